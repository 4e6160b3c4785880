// The page's secret commands on the real program under Xvfb. As the harness
// starts it, the program has no session bus: it must start and work as
// before, keep the key for the running session only, and have forgotten it
// after a restart. Given a private keyring (tests/keyring), the key goes into
// the keyring and is there after a restart.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startPrivateKeyring, type PrivateKeyring } from '../keyring/private-keyring';
import { startHarness, waitForPage, waitUntil, type Session, type WindowHarness } from './harness';

const KEY = 'gsk_windowTest0123456789abcdef';
const ENTRY = 'kavri_groq_api_key';

/** Calls a command from the page; reports how it settled. */
function invoke(session: Session, cmd: string, args: Record<string, unknown>) {
  return session.evaluate(
    (name: string, given: Record<string, unknown>) => window.__KAVRI__!.invoke(name, given),
    cmd,
    args,
  );
}

/** Ends the session and waits for the program to be gone. */
async function closeSession(session: Session): Promise<void> {
  await session.delete();
  expect(await session.launch.waitForExit(30_000), 'the program ended').not.toBeNull();
}

async function startedSession(harness: WindowHarness): Promise<Session> {
  const session = await harness.driver.newSession();
  await waitForPage(session);
  return session;
}

describe('without a keyring', () => {
  let harness: WindowHarness;

  beforeAll(async () => {
    harness = await startHarness();
  });

  afterAll(async () => {
    await harness?.stop();
  });

  test('the program starts, keeps the key for the running session only and says why, without the key', async () => {
    const first = await startedSession(harness);
    expect(await invoke(first, 'plugin:secret|get', { name: ENTRY })).toEqual({
      ok: true,
      value: { value: null, store: 'session' },
    });
    expect(await invoke(first, 'plugin:secret|set', { name: ENTRY, value: KEY })).toEqual({
      ok: true,
      value: { store: 'session' },
    });
    expect(await invoke(first, 'plugin:secret|get', { name: ENTRY })).toEqual({
      ok: true,
      value: { value: KEY, store: 'session' },
    });
    // Only the page's own entry.
    expect(await invoke(first, 'plugin:secret|get', { name: 'kavri_recent_colors' })).toEqual({
      ok: false,
      type: 'string',
      isError: false,
      reason: 'Refused: the page may not use that secret entry',
    });
    // The page still reaches the backend as before.
    expect(await invoke(first, 'get_fonts', {})).toMatchObject({ ok: true });

    const notices = await waitUntil(
      () => {
        const lines = harness.driver.output().split('\n').filter((line) => line.includes('kept for this session only'));
        return lines.length > 0 ? lines : undefined;
      },
      5_000,
      () => `no notice on the program's standard error:\n${harness.driver.output().split('\n').slice(-20).join('\n')}`,
    );
    expect(notices).toHaveLength(1);
    expect(harness.driver.output()).not.toContain(KEY);
    await closeSession(first);

    // The next start has forgotten it.
    const second = await startedSession(harness);
    expect(await invoke(second, 'plugin:secret|get', { name: ENTRY })).toEqual({
      ok: true,
      value: { value: null, store: 'session' },
    });
    await closeSession(second);
  });
});

describe('with a keyring', () => {
  let keyring: PrivateKeyring;
  let harness: WindowHarness;

  beforeAll(async () => {
    keyring = await startPrivateKeyring();
    harness = await startHarness(keyring.env);
  });

  afterAll(async () => {
    await harness?.stop();
    await keyring?.stop();
  });

  test('the key is kept in the keyring and is there after a restart, until it is deleted', async () => {
    const first = await startedSession(harness);
    expect(await invoke(first, 'plugin:secret|set', { name: ENTRY, value: KEY })).toEqual({
      ok: true,
      value: { store: 'keyring' },
    });
    await closeSession(first);

    const second = await startedSession(harness);
    expect(await invoke(second, 'plugin:secret|get', { name: ENTRY })).toEqual({
      ok: true,
      value: { value: KEY, store: 'keyring' },
    });
    expect(await invoke(second, 'plugin:secret|delete', { name: ENTRY })).toEqual({
      ok: true,
      value: { store: 'keyring' },
    });
    expect(await invoke(second, 'plugin:secret|get', { name: ENTRY })).toEqual({
      ok: true,
      value: { value: null, store: 'keyring' },
    });
    expect(harness.driver.output()).not.toContain('kept for this session only');
    expect(harness.driver.output()).not.toContain(KEY);
    await closeSession(second);
  });
});
