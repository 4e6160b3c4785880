// The page's API key module in Chromium, wired to the real backend: kept in
// the run's private desktop keyring (a real gnome-keyring-daemon), so it
// survives a reload of the page and a new backend; and, where the backend
// finds no keyring, kept for that backend's run only. Never in local storage.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { buildTestPage } from './test-page';
import { WorkspacePage, type WorkspaceOptions } from './workspace-page';

const KEY = 'gsk_browserTest0123456789abcdefXYZ';
const ENTRY = 'kavri_groq_api_key';
const keyringEnv = inject('keyringEnv');

let browser: Browser;
let pageParent: string;
let pageDir: string;
const opened: WorkspacePage[] = [];

beforeAll(async () => {
  pageParent = await mkdtemp(path.join(tmpdir(), 'kavri-api-key-page-'));
  pageDir = path.join(pageParent, 'page');
  await buildTestPage(path.join(path.dirname(fileURLToPath(import.meta.url)), 'api-key-page'), pageDir);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  if (pageParent) await rm(pageParent, { recursive: true, force: true });
});

afterEach(async () => {
  for (const workspace of opened.splice(0)) await workspace.close();
});

async function openPage(options: WorkspaceOptions = {}): Promise<WorkspacePage> {
  const workspace = await WorkspacePage.open(browser, pageDir, { readySelector: '.api-key-page', ...options });
  opened.push(workspace);
  return workspace;
}

const readApiKey = (w: WorkspacePage) => w.page.evaluate(() => window.kavriApiKey.readApiKey());
const saveApiKey = (w: WorkspacePage, key: string) => w.page.evaluate((k) => window.kavriApiKey.saveApiKey(k), key);
const clearApiKey = (w: WorkspacePage) => w.page.evaluate(() => window.kavriApiKey.clearApiKey());
const apiKeyStore = (w: WorkspacePage) => w.page.evaluate(() => window.kavriApiKey.apiKeyStore());

/** What an independent client (secret-tool) finds in the run's keyring, or null. */
function inKeyring(): Promise<string | null> {
  return new Promise((resolve, reject) => {
    execFile('secret-tool', ['lookup', 'name', ENTRY], { env: { ...process.env, ...keyringEnv } }, (error, stdout, stderr) => {
      if (!error) resolve(stdout);
      else if (error.code === 1 && stderr === '') resolve(null);
      else reject(new Error(`secret-tool failed: ${stderr || error.message}`));
    });
  });
}

describe('the Groq API key', () => {
  it('is kept in the desktop keyring: a reload and a new backend read it back, and clear removes it', async () => {
    const first = await openPage();
    await clearApiKey(first);
    expect(await readApiKey(first)).toBe('');
    expect(await apiKeyStore(first)).toBe('keyring');

    expect(await saveApiKey(first, KEY)).toBe('keyring');
    expect(await inKeyring()).toBe(KEY);

    await first.reload();
    expect(await readApiKey(first)).toBe(KEY);

    // Another backend process, as at the next start of the program.
    const second = await openPage();
    expect(await readApiKey(second)).toBe(KEY);
    expect(await apiKeyStore(second)).toBe('keyring');

    await clearApiKey(second);
    expect(await inKeyring()).toBeNull();
    await first.reload();
    expect(await readApiKey(first)).toBe('');

    for (const workspace of [first, second]) {
      expect(await workspace.page.evaluate(() => localStorage.length), 'local storage entries').toBe(0);
      expect(workspace.problems).toEqual([]);
    }
    // Only the secret commands were used, always for the one entry.
    const calls = [...first.calls, ...second.calls];
    expect(new Set(calls.map((call) => call.cmd))).toEqual(
      new Set(['plugin:secret|get', 'plugin:secret|set', 'plugin:secret|delete']),
    );
    expect(calls.every((call) => call.args['name'] === ENTRY)).toBe(true);
  });

  it('is kept for the running session only where the backend finds no keyring', async () => {
    const noBus = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(pageParent, 'no-session-bus')}` };
    const workspace = await openPage({ hostEnv: noBus });
    expect(await apiKeyStore(workspace)).toBe('session');
    expect(await saveApiKey(workspace, KEY)).toBe('session');
    expect(await inKeyring()).toBeNull();

    // The same backend still has it after a reload of the page...
    await workspace.reload();
    expect(await readApiKey(workspace)).toBe(KEY);
    // ...a new one, as at the next start, does not.
    const next = await openPage({ hostEnv: noBus });
    expect(await readApiKey(next)).toBe('');

    await clearApiKey(workspace);
    expect(await readApiKey(workspace)).toBe('');
    expect(await workspace.page.evaluate(() => localStorage.length)).toBe(0);
  });
});
