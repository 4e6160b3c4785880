// The built page in Chromium with its shell transport wired to the real
// backend (kavri-host). The test stands in for the window shell's own
// services: it answers the open and save dialogs from a queue, writes text
// files only where the save dialog pointed (as the shell does), and serves
// local files with byte ranges, as the shell's file server does. The backend
// keeps secrets in the run's private keyring (global-setup.ts).
import { createReadStream } from 'node:fs';
import { mkdir, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { expect, inject } from 'vitest';
import { contentTypeFor, openWatchedPage, serveStatic, type StaticServer } from './chromium';
import { KavriHost } from './kavri-host';
import type { HostReply } from './renderer-page/harness';

export type { HostReply };

/** One command the page sent, with its answer once it came. */
export interface CommandCall {
  cmd: string;
  args: Record<string, unknown>;
  reply?: HostReply;
}

export type CommandRoute = (cmd: string, args: Record<string, unknown>) => Promise<HostReply> | HostReply;

declare global {
  interface Window {
    kavriShellCall(cmd: string, args: Record<string, unknown>): Promise<HostReply>;
    kavriShellEmit(event: string, payload: unknown): void;
  }
}

/**
 * Serves local files by absolute path under /local/, with single byte ranges,
 * and CORS headers for the page's own origin (font faces need them), as the
 * shell's file server does.
 */
async function serveLocalFiles(pageOrigin: string): Promise<{ base: string; server: Server }> {
  const server = createServer((req, res) => {
    void (async () => {
      const url = new URL(req.url ?? '/', 'http://localhost');
      if (!url.pathname.startsWith('/local/')) {
        res.writeHead(404).end();
        return;
      }
      const file = decodeURIComponent(url.pathname.slice('/local'.length));
      const info = await stat(file).catch(() => null);
      if (!info?.isFile()) {
        res.writeHead(404).end();
        return;
      }
      const headers: Record<string, string | number> = {
        'Content-Type': contentTypeFor(file),
        'Accept-Ranges': 'bytes',
        'Cache-Control': 'no-store',
        Vary: 'Origin',
      };
      if (req.headers.origin === pageOrigin) headers['Access-Control-Allow-Origin'] = pageOrigin;
      const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
      if (range && info.size > 0) {
        let start = range[1] ? Number(range[1]) : info.size - Number(range[2]);
        let end = range[1] && range[2] ? Number(range[2]) : info.size - 1;
        start = Math.max(0, start);
        end = Math.min(end, info.size - 1);
        if (start > end) {
          res.writeHead(416, { 'Content-Range': `bytes */${info.size}` }).end();
          return;
        }
        res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${info.size}`, 'Content-Length': end - start + 1 });
        createReadStream(file, { start, end }).pipe(res);
        return;
      }
      res.writeHead(200, { ...headers, 'Content-Length': info.size });
      createReadStream(file).pipe(res);
    })().catch(() => {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${(server.address() as AddressInfo).port}/local`, server };
}

export interface WorkspaceOptions {
  /** More variables for the backend, such as the fake services' addresses (the keyring's bus is added). */
  hostEnv?: Record<string, string>;
  /** Page size; the window's smallest size by default. */
  viewport?: { width: number; height: number };
  /** What shows that the page has started; the workspace's `.app` by default. */
  readySelector?: string;
}

/** One page of the application with its own backend and temporary folder. */
export class WorkspacePage {
  /** Every command the page sent, in order. */
  readonly calls: CommandCall[] = [];
  /** Answers for the next open and save dialogs, in order: a path, or null for Cancel. */
  readonly dialogAnswers: Array<string | null> = [];
  /** Options of every dialog the page opened. */
  readonly dialogs: Array<{ kind: 'open' | 'save'; options: Record<string, unknown> }> = [];
  /** Commands answered here instead of by the backend (for answers no real machine here gives). */
  readonly routes = new Map<string, CommandRoute>();
  private readonly savePaths = new Set<string>();

  private constructor(
    readonly page: Page,
    readonly context: BrowserContext,
    readonly problems: string[],
    readonly outsideRequests: string[],
    readonly host: KavriHost,
    /** The backend's TMPDIR. */
    readonly hostTemp: string,
    private readonly servers: { web: StaticServer; files: Server },
    private readonly readySelector: string,
  ) {}

  static open(browser: Browser, webDir: string, options: WorkspaceOptions = {}): Promise<WorkspacePage> {
    return WorkspacePage.openWith(browser, webDir, () => {}, options);
  }

  /** Opens the page after `prepare` has set routes or dialog answers that the page's start needs. */
  static async openWith(
    browser: Browser,
    webDir: string,
    prepare: (workspace: WorkspacePage) => void,
    options: WorkspaceOptions = {},
  ): Promise<WorkspacePage> {
    const hostTemp = await mkdtemp(path.join(tmpdir(), 'kavri-workspace-host-'));
    const host = new KavriHost(hostTemp, { ...inject('keyringEnv'), ...options.hostEnv });
    const web = await serveStatic(webDir);
    const files = await serveLocalFiles(new URL(web.url).origin);
    const { context, page, problems, outsideRequests } = await openWatchedPage(browser, web, [files.base]);
    await page.setViewportSize(options.viewport ?? { width: 1200, height: 800 });
    const readySelector = options.readySelector ?? '.app';
    const workspace = new WorkspacePage(page, context, problems, outsideRequests, host, hostTemp, { web, files: files.server }, readySelector);
    prepare(workspace);
    host.onEvent = ({ event, payload }) => {
      void page.evaluate(([name, data]) => window.kavriShellEmit(name as string, data), [event, payload] as const).catch(() => {});
    };
    await page.exposeFunction('kavriShellCall', (cmd: string, args: Record<string, unknown>) => workspace.call(cmd, args));
    await page.addInitScript((fileBase: string) => {
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      window.kavriShellEmit = (event, payload) => {
        for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
      };
      window.__KAVRI__ = {
        fileBase,
        async invoke(cmd, args = {}) {
          const reply = await window.kavriShellCall(cmd, args);
          if (!reply.ok) throw reply.error;
          return reply.value;
        },
        async listen(event, handler) {
          const set = listeners.get(event) ?? new Set();
          listeners.set(event, set);
          const own = (payload: unknown) => handler(payload);
          set.add(own);
          return () => {
            set.delete(own);
          };
        },
      };
    }, files.base);
    // The preview draws its caption only when the picture changes, and a WebGL
    // canvas is readable only in the frame that drew it: the tests read the
    // caption canvas at any moment, so its drawing buffer is kept.
    await page.addInitScript(() => {
      const getContext = HTMLCanvasElement.prototype.getContext as (this: HTMLCanvasElement, type: string, options?: object) => unknown;
      (HTMLCanvasElement.prototype as { getContext: unknown }).getContext = function (this: HTMLCanvasElement, type: string, options?: object) {
        const kept = type === 'webgl' || type === 'webgl2' ? { ...options, preserveDrawingBuffer: true } : options;
        return getContext.call(this, type, kept);
      };
    });
    await page.goto(web.url, { waitUntil: 'load' });
    await page.locator(readySelector).waitFor();
    return workspace;
  }

  private async call(cmd: string, args: Record<string, unknown>): Promise<HostReply> {
    const record: CommandCall = { cmd, args };
    this.calls.push(record);
    record.reply = await this.answer(cmd, args);
    return record.reply;
  }

  private async answer(cmd: string, args: Record<string, unknown>): Promise<HostReply> {
    const route = this.routes.get(cmd);
    if (route) return route(cmd, args);
    if (cmd === 'plugin:dialog|open' || cmd === 'plugin:dialog|save') {
      const kind = cmd.endsWith('open') ? 'open' : 'save';
      this.dialogs.push({ kind, options: (args['options'] ?? {}) as Record<string, unknown> });
      if (this.dialogAnswers.length === 0) return { ok: false, error: `no answer queued for the ${kind} dialog` };
      const picked = this.dialogAnswers.shift() ?? null;
      if (kind === 'save' && picked !== null) this.savePaths.add(picked);
      return { ok: true, value: picked };
    }
    if (cmd === 'plugin:fs|write_text_file') {
      const target = String(args['path']);
      if (!this.savePaths.has(target)) return { ok: false, error: `Refused: ${target} was not chosen in a save dialog` };
      try {
        await writeFile(target, String(args['contents']), 'utf8');
        return { ok: true, value: null };
      } catch (error) {
        return { ok: false, error: String(error) };
      }
    }
    return this.host.call(cmd, args);
  }

  /** Commands with this name, in the order the page sent them. */
  callsOf(cmd: string): CommandCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** Reloads the page (its backend and settings stay). */
  /** Opens a tab of the left sidebar (it starts on Media), as a user does. */
  async openSidebarTab(label: string): Promise<void> {
    await this.page.locator('.sidebar-left .tab-bar__tab', { hasText: label }).click();
  }

  async reload(): Promise<void> {
    await this.page.reload({ waitUntil: 'load' });
    await this.page.locator(this.readySelector).waitFor();
  }

  async close(): Promise<void> {
    await this.context.close().catch(() => {});
    this.host.close();
    await this.servers.web.close();
    this.servers.files.closeAllConnections();
    await new Promise<void>((resolve) => this.servers.files.close(() => resolve()));
    await rm(this.hostTemp, { recursive: true, force: true });
  }
}

/** A private folder for a test's own files. */
export async function makeWorkFolder(prefix = 'kavri-workspace-'): Promise<string> {
  const folder = await mkdtemp(path.join(tmpdir(), prefix));
  await mkdir(folder, { recursive: true });
  return folder;
}

/**
 * expect.poll with room for a busy machine: the backend's child processes and
 * the page's rendering share the cores with other tests.
 */
export function eventually<T>(read: () => T | Promise<T>, timeout = 20_000) {
  return expect.poll(read, { timeout, interval: 50 });
}
