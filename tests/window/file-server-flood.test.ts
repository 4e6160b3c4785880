// The local file server against a hostile local process: 1,100 idle
// connections held open to it must neither starve the page's own requests
// nor use up the program's descriptors. Run on the real program, under Xvfb,
// through WebKitWebDriver (see harness.ts); nothing reaches beyond 127.0.0.1.
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startHarness, waitForPage, waitUntil, type Session, type WindowHarness } from './harness';

const run = promisify(execFile);

/** How many connections the flood holds: more than the 1,024 descriptors a desktop process commonly has. */
const FLOOD = 1_100;
/** The server's cap on its connections (LocalFileServer::kMaxConnections). */
const MAX_CONNECTIONS = 48;

/** The shell's test hook (present with KAVRI_AUTOMATION=1), as the page sees it. */
type TestHooks = { __KAVRI_TEST__: { queueDialogPick(path: string | null): unknown } };

let harness: WindowHarness;
let session: Session;
let folder: string;
let picked: string;
let fileBase: string;

/** A process's limit on open files, soft and hard, from /proc (Infinity for unlimited). */
function openFileLimit(pid: number | 'self'): { soft: number; hard: number } {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('Max open files'));
  const [soft, hard] = (line ?? '').split(/\s{2,}/).slice(1, 3);
  const value = (text: string | undefined) => (text === 'unlimited' ? Infinity : Number(text));
  return { soft: value(soft), hard: value(hard) };
}

function openDescriptors(pid: number): number {
  return readdirSync(`/proc/${pid}/fd`).length;
}

/** The file server's address of an absolute path, made as web/shell.ts's convertFileSrc makes it. */
function fileUrl(absolute: string): string {
  return fileBase + absolute.split('/').map(encodeURIComponent).join('/');
}

beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'kavri-flood-'));
  picked = path.join(folder, 'flood check.bin');
  await writeFile(picked, randomBytes(4096));

  // This process holds the whole flood; Node cannot raise its own limit, prlimit can.
  const own = openFileLimit('self');
  if (own.soft < FLOOD + 500) {
    if (own.hard < FLOOD + 500) throw new Error(`the open-file limit (hard ${own.hard}) is too low for ${FLOOD} connections`);
    await run('prlimit', [`--pid=${process.pid}`, `--nofile=${own.hard}:${own.hard}`]);
  }

  harness = await startHarness();
  session = await harness.driver.newSession();
  await waitForPage(session);
  fileBase = (await session.execute('return window.__KAVRI__.fileBase')) as string;
}, 180_000);

afterAll(async () => {
  await session?.delete().catch(() => undefined);
  await harness?.stop();
  if (folder) await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

describe('the local file server under a flood of idle connections', () => {
  test('the page still gets its file at once, and the program holds few descriptors', async () => {
    const pid = session.launch.programPid()!;
    // The soft limit of a usual desktop session, as the program would meet it
    // there (a test runner's may be far higher), so that the flood could use
    // up its descriptors.
    const limit = openFileLimit(pid);
    await run('prlimit', [`--pid=${pid}`, `--nofile=1024:${limit.hard}`]);
    expect(openFileLimit(pid).soft).toBe(1024);

    await session.run((file: string) => {
      (window as unknown as TestHooks).__KAVRI_TEST__.queueDialogPick(file);
    }, picked);
    expect(await session.run(() => window.__KAVRI__!.invoke('plugin:dialog|open', {}))).toBe(picked);
    const url = fileUrl(picked);
    const port = Number(new URL(url).port);
    const descriptorsBefore = openDescriptors(pid);

    const flood: Socket[] = [];
    let closedByServer = 0;
    try {
      await Promise.all(
        Array.from({ length: FLOOD }, (_, i) => {
          const socket = connect({ host: '127.0.0.1', port });
          flood.push(socket);
          // A connection closed to make room may be reset; that is expected.
          socket.on('error', () => undefined);
          socket.once('close', () => closedByServer++);
          return new Promise<void>((resolve, reject) => {
            socket.once('connect', () => {
              // Half of them begin a request and never end it.
              if (i % 2 === 1) socket.write(`GET ${new URL(url).pathname} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
              resolve();
            });
            socket.once('error', reject);
          });
        }),
      );

      const fetched = await session.run<{ status: number; hex: string }>(async (target: string) => {
        const response = await fetch(target, { cache: 'no-store', signal: AbortSignal.timeout(20_000) });
        const body = new Uint8Array(await response.arrayBuffer());
        return { status: response.status, hex: Array.from(body, (b) => b.toString(16).padStart(2, '0')).join('') };
      }, url);
      expect(fetched.status).toBe(200);
      expect(fetched.hex).toBe(readFileSync(picked).toString('hex'));

      // The server closed all but a few of the flood to make room for the page...
      await waitUntil(
        () => closedByServer >= FLOOD - MAX_CONNECTIONS,
        20_000,
        () => `only ${closedByServer} of ${FLOOD} idle connections were closed`,
      );
      // ...and never held more than its cap of them.
      const held = openDescriptors(pid) - descriptorsBefore;
      expect(held, `descriptors gained by the program while ${FLOOD - closedByServer} flood connections stay open`).toBeLessThan(
        MAX_CONNECTIONS + 100,
      );
    } finally {
      for (const socket of flood) socket.destroy();
    }
  });
});
