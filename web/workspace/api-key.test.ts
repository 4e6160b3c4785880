import { afterEach, describe, expect, it } from 'vitest';
import { setShellTransport, type ShellTransport } from '../shell';
import { apiKeyStore, clearApiKey, readApiKey, saveApiKey, type KeyStore } from './api-key';

const KEY = 'gsk_0123456789abcdefghij';

/** A shell that answers the secret commands from `answer` and records each call. */
function fakeShell(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const transport: ShellTransport = {
    fileBase: 'http://127.0.0.1:1/t',
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (message) {
        return Promise.reject(message);
      }
    },
    listen: () => Promise.resolve(() => {}),
  };
  setShellTransport(transport);
  return calls;
}

/** A shell that keeps the entry as the real one does, in the given store. */
function keepingShell(store: KeyStore) {
  let kept: string | null = null;
  return fakeShell((cmd, args) => {
    expect(args['name']).toBe('kavri_groq_api_key');
    if (cmd === 'plugin:secret|get') return { value: kept, store };
    if (cmd === 'plugin:secret|set') {
      kept = args['value'] as string;
      return { store };
    }
    if (cmd === 'plugin:secret|delete') {
      kept = null;
      return { store };
    }
    throw `Command ${cmd} not allowed by ACL`;
  });
}

const reasonOf = (promise: Promise<unknown>) => promise.then(() => 'resolved', (reason: unknown) => reason);

afterEach(() => setShellTransport(null));

describe('the API key module', () => {
  it.each<KeyStore>(['keyring', 'session'])('saves, reads and clears through the shell (%s)', async (store) => {
    const calls = keepingShell(store);
    expect(await readApiKey()).toBe('');
    expect(await apiKeyStore()).toBe(store);
    expect(await saveApiKey(`  ${KEY} `)).toBe(store);
    // Kept exactly as given: trimming is the caller's.
    expect(await readApiKey()).toBe(`  ${KEY} `);
    await clearApiKey();
    expect(await readApiKey()).toBe('');
    expect(calls.map((c) => c.cmd)).toEqual([
      'plugin:secret|get',
      'plugin:secret|get',
      'plugin:secret|set',
      'plugin:secret|get',
      'plugin:secret|delete',
      'plugin:secret|get',
    ]);
    expect(calls[2]!.args).toEqual({ name: 'kavri_groq_api_key', value: `  ${KEY} ` });
  });

  it('never touches local storage', async () => {
    localStorage.clear();
    keepingShell('keyring');
    await saveApiKey(KEY);
    await readApiKey();
    await clearApiKey();
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ['the key in the message', `Failed to keep ${KEY} in the keyring`, 'Failed to keep ••• in the keyring'],
    ['the key twice, as an Error', new Error(`${KEY}|${KEY}`), '•••|•••'],
    ['no key in the message', 'Command plugin:secret|set not allowed by ACL', 'Command plugin:secret|set not allowed by ACL'],
  ])('a failed save rejects with the shell\'s text, the key masked (%s)', async (_case, failure, expected) => {
    fakeShell(() => {
      throw failure;
    });
    const reason = await reasonOf(saveApiKey(KEY));
    expect(reason).toBe(expected);
    expect(String(reason)).not.toContain(KEY);
  });

  it('a save whose transport throws at once still masks the key', async () => {
    setShellTransport({
      fileBase: '',
      invoke: (_cmd, args) => {
        throw new Error(`cannot send ${JSON.stringify(args)}`);
      },
      listen: () => Promise.resolve(() => {}),
    });
    const reason = await reasonOf(saveApiKey(KEY));
    expect(typeof reason).toBe('string');
    expect(String(reason)).not.toContain(KEY);
    expect(String(reason)).toContain('•••');
  });

  it.each<[string, () => Promise<unknown>]>([
    ['readApiKey', readApiKey],
    ['apiKeyStore', apiKeyStore],
    ['clearApiKey', clearApiKey],
  ])('%s rejects with the shell\'s plain message', async (_name, run) => {
    fakeShell(() => {
      throw 'the keyring answered nothing';
    });
    expect(await reasonOf(run())).toBe('the keyring answered nothing');
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['a bare text', KEY],
    ['no store', { value: KEY }],
    ['an unknown store', { value: KEY, store: 'localStorage' }],
    ['a value that is no text', { value: 42, store: 'keyring' }],
  ])('an unexpected answer to a read (%s) rejects without the key', async (_case, answer) => {
    fakeShell(() => answer);
    for (const run of [readApiKey, apiKeyStore]) {
      const reason = await reasonOf(run());
      expect(reason).toBe('The shell gave an unexpected answer about the API key');
    }
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['no store', {}],
    ['an unknown store', { store: 'disk' }],
  ])('an unexpected answer to a save (%s) rejects', async (_case, answer) => {
    fakeShell(() => answer);
    expect(await reasonOf(saveApiKey(KEY))).toBe('The shell gave an unexpected answer about the API key');
  });
});
