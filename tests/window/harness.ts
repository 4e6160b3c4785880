// Runs the real program's window under a private Xvfb display and drives it
// through WebKitWebDriver, with a small W3C WebDriver client over fetch.
//
// Layout of one harness (one per test file):
//   Xvfb            -displayfd picks a free display number; never the caller's DISPLAY
//   WebKitWebDriver on a free 127.0.0.1 port, started with the display and the
//                   program's environment (the driver hands its environment to the
//                   program it starts, adding WEBKIT_INSPECTOR_SERVER); it holds one
//                   session at a time, and a new one replaces one left by a failed test
//   launch.sh       what the driver starts in place of the program: runs the program,
//                   logs its process id and exit status, and (through setpriv's
//                   parent-death signal) makes sure the program cannot outlive it
//   home/           fresh XDG data, config and cache folders, kept across the
//                   sessions of one harness so that a restart sees the same data
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** The program under test; KAVRI_WINDOW_PROGRAM may name another build of it (e.g. a sanitizer build). */
export const PROGRAM = process.env['KAVRI_WINDOW_PROGRAM']
  ? path.resolve(process.env['KAVRI_WINDOW_PROGRAM'])
  : path.join(REPO_ROOT, 'build', 'bin', 'kavri-rozivorev-pro');

export const XVFB = '/usr/bin/Xvfb';
export const WEBDRIVER = '/usr/bin/WebKitWebDriver';

/** Where the program keeps its data (local storage included), under XDG_DATA_HOME. */
export const APP_ID = 'dud.azadevidirozid.azu';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Every process started here, so that none outlives the test run even if a
// teardown is skipped (a crash of the runner, an interrupted run).
const started = new Set<ChildProcess>();
const wrapperPids = new Set<number>();
process.once('exit', () => {
  for (const pid of wrapperPids) killQuietly(pid, 'SIGKILL');
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

function killQuietly(pid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

function track(child: ChildProcess): ChildProcess {
  started.add(child);
  child.once('exit', () => started.delete(child));
  return child;
}

/** Resolves with the exit code (or signal name) once `child` has ended, or null after `timeoutMs`. */
export function waitForExit(child: ChildProcess, timeoutMs: number): Promise<number | string | null> {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  if (child.signalCode !== null) return Promise.resolve(child.signalCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.off('exit', onExit);
      resolve(null);
    }, timeoutMs);
    const onExit = (code: number | null, signal: NodeJS.Signals | null) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    };
    child.once('exit', onExit);
  });
}

async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if ((await waitForExit(child, 5_000)) === null) {
    child.kill('SIGKILL');
    await waitForExit(child, 5_000);
  }
}

/** Polls `probe` until it returns a value other than undefined/false/null, or throws `message()` after `timeoutMs`. */
export async function waitUntil<T>(
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs: number,
  message: () => string,
  intervalMs = 100,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > deadline) throw new Error(message());
    await sleep(intervalMs);
  }
}

/** Collects a stream's text, keeping only the last `limit` characters. */
function collect(stream: NodeJS.ReadableStream | null, limit = 64 * 1024): () => string {
  let text = '';
  stream?.setEncoding('utf8');
  stream?.on('data', (chunk: string) => {
    text = (text + chunk).slice(-limit);
  });
  return () => text;
}

// ---------------------------------------------------------------------------
// Xvfb

export interface XDisplay {
  /** The display number: DISPLAY=:number */
  number: number;
  stop(): Promise<void>;
}

/** Starts Xvfb on a display number of its own choosing; resolves once it accepts clients. */
export async function startXvfb(): Promise<XDisplay> {
  const child = track(
    spawn(XVFB, ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  const stderr = collect(child.stderr);
  const number = await new Promise<number>((resolve, reject) => {
    let text = '';
    const fail = (why: string) => reject(new Error(`Xvfb did not start: ${why}\n${stderr()}`));
    const timer = setTimeout(() => fail('no display number within 20 s'), 20_000);
    const pipe = child.stdio[3] as NodeJS.ReadableStream;
    pipe.setEncoding('utf8');
    pipe.on('data', (chunk: string) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(Number.parseInt(text, 10));
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      fail(error.message);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      fail(`it exited (${code ?? signal})`);
    });
  });
  if (!Number.isInteger(number)) throw new Error(`Xvfb gave no display number\n${stderr()}`);
  return { number, stop: () => stopProcess(child) };
}

// ---------------------------------------------------------------------------
// The program's environment

export interface ProgramHome {
  root: string;
  dataHome: string;
  /** $XDG_DATA_HOME/dud.azadevidirozid.azu */
  appDataDir: string;
}

export async function makeProgramHome(prefix = 'kavri-window-'): Promise<ProgramHome> {
  const root = await mkdtemp(path.join(tmpdir(), prefix));
  const dataHome = path.join(root, 'home', 'data');
  await mkdir(dataHome, { recursive: true });
  await mkdir(path.join(root, 'home', 'config'), { recursive: true });
  await mkdir(path.join(root, 'home', 'cache'), { recursive: true });
  return { root, dataHome, appDataDir: path.join(dataHome, APP_ID) };
}

/**
 * The environment the program runs in: the caller's, with no display of its own,
 * isolated XDG folders, and no D-Bus session bus (so that a copy of the program
 * already running on a developer's desktop cannot take over, and none is
 * autolaunched and left behind).
 */
export function programEnv(
  home: ProgramHome,
  display: number | null,
  extra: Record<string, string> = {},
): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'KAVRI_AUTOMATION', 'WEBKIT_INSPECTOR_SERVER', 'GDK_BACKEND']) {
    delete env[name];
  }
  if (display !== null) env['DISPLAY'] = `:${display}`;
  env['XDG_DATA_HOME'] = home.dataHome;
  env['XDG_CONFIG_HOME'] = path.join(home.root, 'home', 'config');
  env['XDG_CACHE_HOME'] = path.join(home.root, 'home', 'cache');
  env['DBUS_SESSION_BUS_ADDRESS'] = `unix:path=${path.join(home.root, 'no-session-bus')}`;
  return { ...env, ...extra };
}

// ---------------------------------------------------------------------------
// WebDriver client

export class WebDriverError extends Error {
  constructor(
    readonly command: string,
    readonly error: string,
    message: string,
  ) {
    super(`${command}: ${error}: ${message}`);
  }
}

async function wd(
  base: string,
  method: 'GET' | 'POST' | 'DELETE',
  route: string,
  body?: unknown,
  timeoutMs = 60_000,
): Promise<unknown> {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let parsed: { value?: unknown };
  try {
    parsed = JSON.parse(text) as { value?: unknown };
  } catch {
    throw new WebDriverError(`${method} ${route}`, `HTTP ${response.status}`, text);
  }
  const value = parsed.value as { error?: string; message?: string } | null | undefined;
  if (!response.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(`${method} ${route}`, value?.error ?? `HTTP ${response.status}`, value?.message ?? text);
  }
  return parsed.value;
}

/** The key under which WebDriver names an element. */
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What a page function returned or threw, as seen from the page. */
export type Outcome =
  | { ok: true; value: unknown }
  | { ok: false; type: string; isError: boolean; reason: unknown };

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
    readonly capabilities: Record<string, unknown>,
    readonly launch: Launch,
    /** The driver's and the program's recent output, for failure messages. */
    readonly output: () => string = () => '',
  ) {}

  private call(method: 'GET' | 'POST' | 'DELETE', route: string, body?: unknown): Promise<unknown> {
    return wd(this.base, method, `/session/${this.id}${route}`, body);
  }

  title(): Promise<string> {
    return this.call('GET', '/title') as Promise<string>;
  }

  url(): Promise<string> {
    return this.call('GET', '/url') as Promise<string>;
  }

  windowRect(): Promise<Rect> {
    return this.call('GET', '/window/rect') as Promise<Rect>;
  }

  setWindowRect(rect: Partial<Rect>): Promise<Rect> {
    return this.call('POST', '/window/rect', rect) as Promise<Rect>;
  }

  execute(script: string, args: unknown[] = []): Promise<unknown> {
    return this.call('POST', '/execute/sync', { script, args });
  }

  executeAsync(script: string, args: unknown[] = []): Promise<unknown> {
    return this.call('POST', '/execute/async', { script, args });
  }

  /**
   * Runs `fn` (an async function, given as source text or a function whose
   * source is sent) in the page with `args`, and reports how it settled.
   * WebKit's driver does not wait for a returned promise, so this goes through
   * the asynchronous script's callback.
   */
  async evaluate(fn: string | ((...args: never[]) => unknown), ...args: unknown[]): Promise<Outcome> {
    const source = typeof fn === 'string' ? fn : fn.toString();
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve()
        .then(() => (${source})(...args))
        .then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (reason) => done({
            ok: false,
            type: typeof reason,
            isError: reason instanceof Error,
            reason: reason instanceof Error ? String(reason) : reason,
          }),
        );`;
    return (await this.executeAsync(script, args)) as Outcome;
  }

  /** Like evaluate, but throws unless the function resolved; returns its value. */
  async run<T = unknown>(fn: string | ((...args: never[]) => unknown), ...args: unknown[]): Promise<T> {
    const outcome = await this.evaluate(fn, ...args);
    if (!outcome.ok) {
      throw new Error(
        `page function failed (${outcome.type}): ${JSON.stringify(outcome.reason)}` +
          `\n--- driver and program output (last lines) ---\n${this.output().split('\n').slice(-20).join('\n')}`,
      );
    }
    return outcome.value as T;
  }

  /**
   * The first element that a CSS selector (or, starting with "/" or "(", an
   * XPath expression) finds; fails with WebDriver's "no such element" otherwise.
   */
  async element(selector: string): Promise<string> {
    const using = selector.startsWith('/') || selector.startsWith('(') ? 'xpath' : 'css selector';
    const found = (await this.call('POST', '/element', { using, value: selector })) as Record<string, string>;
    if (typeof found[ELEMENT_KEY] !== 'string') throw new Error(`no element reference for ${selector}: ${JSON.stringify(found)}`);
    return found[ELEMENT_KEY];
  }

  /** A real click on the element's centre, through WebDriver "Element Click" (it is scrolled into view first). */
  async click(selector: string): Promise<void> {
    await this.call('POST', `/element/${await this.element(selector)}/click`, {});
  }

  /**
   * Real key presses into the element, through WebDriver "Element Send Keys":
   * "\uE007" is Enter, "\uE003" Backspace.
   */
  async type(selector: string, text: string): Promise<void> {
    await this.call('POST', `/element/${await this.element(selector)}/value`, { text });
  }

  /** The window's picture as PNG bytes (WebDriver "Take Screenshot"). */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.call('GET', '/screenshot')) as string, 'base64');
  }

  /** WebDriver "Close Window": closes the program's one window. */
  closeWindow(): Promise<unknown> {
    return this.call('DELETE', '/window');
  }

  /** Ends the session; a session the driver has already dropped (its program gone) is fine. */
  async delete(): Promise<void> {
    try {
      await this.call('DELETE', '');
    } catch (error) {
      if (!(error instanceof WebDriverError && error.error === 'invalid session id')) throw error;
    }
  }
}

/** The address of the embedded page. */
export const PAGE_URL = 'kavri://app/index.html';

/** Waits until the page has loaded and React has rendered its heading; returns the page's URL. */
export async function waitForPage(session: Session, timeoutMs = 30_000): Promise<string> {
  let last = '';
  return waitUntil(
    async () => {
      try {
        const state = (await session.execute(
          "return [document.readyState, location.href, !!document.querySelector('h1')]",
        )) as [string, string, boolean];
        last = JSON.stringify(state);
        return state[0] === 'complete' && state[2] ? state[1] : undefined;
      } catch (error) {
        last = String(error);
        return undefined;
      }
    },
    timeoutMs,
    () => `the page did not finish loading within ${timeoutMs / 1000} s; last seen: ${last}`,
  );
}

/** One start of the program by the driver, as recorded by launch.sh. */
export class Launch {
  constructor(
    private readonly log: string,
    /** Process id of launch.sh, the program's parent. */
    readonly wrapperPid: number,
  ) {}

  /** The program's process id (launch.sh's one child), or null once it has gone. */
  programPid(): number | null {
    try {
      const children = readFileSync(`/proc/${this.wrapperPid}/task/${this.wrapperPid}/children`, 'utf8').trim();
      return children ? Number.parseInt(children.split(/\s+/)[0]!, 10) : null;
    } catch {
      return null;
    }
  }

  /** The program's exit status as the shell reports it (128 + N for signal N), or null while it runs. */
  exitStatus(): number | null {
    return readLaunchLog(this.log).exits.get(this.wrapperPid) ?? null;
  }

  /** Waits for the program to end; resolves with its exit status, or null after `timeoutMs`. */
  async waitForExit(timeoutMs: number): Promise<number | null> {
    try {
      return await waitUntil(() => this.exitStatus() ?? undefined, timeoutMs, () => 'timeout');
    } catch {
      return null;
    }
  }
}

function readLaunchLog(log: string): { starts: number[]; exits: Map<number, number> } {
  const starts: number[] = [];
  const exits = new Map<number, number>();
  const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
  for (const line of text.split('\n')) {
    const [kind, pid, status] = line.split(' ');
    if (kind === 'start') starts.push(Number(pid));
    else if (kind === 'exit') exits.set(Number(pid), Number(status));
  }
  return { starts, exits };
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port')),
      );
    });
  });
}

export interface DriverOptions {
  display: number;
  home: ProgramHome;
  /** Set KAVRI_AUTOMATION=1 for the program (default true). */
  automation?: boolean;
  /** More variables for the program (and the driver), e.g. its own TMPDIR. */
  env?: Record<string, string>;
}

export class Driver {
  private readonly launchLog: string;
  private readonly launches: Launch[] = [];

  private constructor(
    private readonly child: ChildProcess,
    readonly url: string,
    private readonly wrapper: string,
    launchLog: string,
    /** The driver's output, including the program's own stdout and stderr. */
    readonly output: () => string,
  ) {
    this.launchLog = launchLog;
  }

  static async start(options: DriverOptions): Promise<Driver> {
    const { display, home } = options;
    const dir = await mkdtemp(path.join(home.root, 'driver-'));
    const launchLog = path.join(dir, 'launches.log');
    const wrapper = path.join(dir, 'launch.sh');
    await writeFile(
      wrapper,
      [
        '#!/bin/bash',
        '# Started by WebKitWebDriver in place of the program: runs it with the',
        "# driver's arguments, logs its exit status, and ties its life to this script's.",
        `echo "start $$" >> ${shellQuote(launchLog)}`,
        `setpriv --pdeathsig KILL -- ${shellQuote(PROGRAM)} "$@"`,
        'status=$?',
        `echo "exit $$ $status" >> ${shellQuote(launchLog)}`,
        'exit "$status"',
        '',
      ].join('\n'),
    );
    await chmod(wrapper, 0o755);

    const env = programEnv(home, display, {
      ...(options.automation === false ? {} : { KAVRI_AUTOMATION: '1' }),
      ...options.env,
    });
    let lastFailure = '';
    for (let attempt = 0; attempt < 3; attempt++) {
      const port = await freePort();
      const args = [`--port=${port}`, '--host=127.0.0.1', '--replace-on-new-session'];
      const child = track(spawn(WEBDRIVER, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }));
      let output = '';
      const append = (chunk: string) => {
        output = (output + chunk).slice(-256 * 1024);
      };
      child.stdout?.setEncoding('utf8').on('data', append);
      child.stderr?.setEncoding('utf8').on('data', append);
      const url = `http://127.0.0.1:${port}`;
      const ready = await waitUntil(
        async () => {
          if (child.exitCode !== null || child.signalCode !== null) return 'exited';
          try {
            const status = (await wd(url, 'GET', '/status', undefined, 2_000)) as { ready?: boolean };
            return status.ready ? 'ready' : undefined;
          } catch {
            return undefined;
          }
        },
        20_000,
        () => `WebKitWebDriver did not become ready on ${url}\n${output}`,
      );
      if (ready === 'ready') return new Driver(child, url, wrapper, launchLog, () => output);
      lastFailure = output;
      await stopProcess(child);
    }
    throw new Error(`WebKitWebDriver did not start:\n${lastFailure}`);
  }

  /**
   * Starts the program through the driver and opens an automation session on
   * its window. Fails early if the program exits first, and after `timeoutMs`
   * if no session comes (the driver itself would wait for ever).
   */
  async newSession(timeoutMs = 60_000, signal?: AbortSignal): Promise<Session> {
    const before = new Set(readLaunchLog(this.launchLog).starts);
    const capabilities = {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.wrapper, args: [] } } },
    };
    const abort = new AbortController();
    const request = fetch(`${this.url}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: JSON.stringify(capabilities),
      signal: abort.signal,
    }).then(async (response) => ({ status: response.status, text: await response.text() }));
    const answer: { result?: { status: number; text: string }; error?: unknown } = {};
    request.then(
      (result) => (answer.result = result),
      (error: unknown) => (answer.error = error),
    );

    const ourLaunch = () => readLaunchLog(this.launchLog).starts.find((pid) => !before.has(pid));
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const pid = ourLaunch();
      if (pid !== undefined) {
        wrapperPids.add(pid);
        if (!this.launches.some((launch) => launch.wrapperPid === pid)) {
          this.launches.push(new Launch(this.launchLog, pid));
        }
      }
      if (answer.error !== undefined) throw answer.error;
      if (answer.result) break;
      const launch = this.launches.find((l) => l.wrapperPid === pid);
      const status = launch?.exitStatus();
      if (status !== undefined && status !== null) {
        abort.abort();
        throw new Error(
          `the program exited with status ${status} before an automation session started` +
            `\n--- driver and program output ---\n${this.output()}`,
        );
      }
      if (signal?.aborted) {
        abort.abort();
        throw new Error('new session: given up');
      }
      if (Date.now() > deadline) {
        abort.abort();
        throw new Error(
          `no automation session within ${timeoutMs / 1000} s ` +
            `(program ${pid === undefined ? 'not started' : `running as launch.sh pid ${pid}`})` +
            `\n--- driver and program output ---\n${this.output()}`,
        );
      }
      await sleep(100);
    }
    const result = answer.result;
    let body: {
      value?: { sessionId?: string; capabilities?: Record<string, unknown>; error?: string; message?: string };
    };
    try {
      body = JSON.parse(result.text) as typeof body;
    } catch {
      throw new Error(`new session: HTTP ${result.status}: ${result.text}`);
    }
    if (!body.value?.sessionId) {
      throw new WebDriverError(
        'POST /session',
        body.value?.error ?? `HTTP ${result.status}`,
        `${body.value?.message ?? result.text}\n${this.output()}`,
      );
    }
    const pid = ourLaunch();
    const launch = this.launches.find((l) => l.wrapperPid === pid);
    if (!launch) throw new Error(`a session started but launch.sh logged no start\n${this.output()}`);
    return new Session(this.url, body.value.sessionId, body.value.capabilities ?? {}, launch, this.output);
  }

  /** The starts of the program so far, oldest first. */
  get started(): readonly Launch[] {
    return this.launches;
  }

  /** Kills every program it started that is still running, and waits until they are gone. */
  async killPrograms(): Promise<void> {
    for (const launch of this.launches) {
      if (launch.exitStatus() !== null) continue;
      const program = launch.programPid();
      killQuietly(launch.wrapperPid, 'SIGKILL'); // the program follows (parent-death signal)
      if (program !== null) killQuietly(program, 'SIGKILL');
      if (program !== null) {
        await waitUntil(
          () => !existsSync(`/proc/${program}/stat`) || isZombie(program),
          10_000,
          () => `process ${program} did not end`,
        );
      }
    }
  }

  /** Ends every program it started that is still running, then the driver itself. */
  async stop(): Promise<void> {
    await this.killPrograms();
    for (const launch of this.launches) wrapperPids.delete(launch.wrapperPid);
    await stopProcess(this.child);
  }
}

function isZombie(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return true;
  }
}

function shellQuote(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

// ---------------------------------------------------------------------------
// Everything for one test file

export interface WindowHarness {
  display: XDisplay;
  home: ProgramHome;
  driver: Driver;
  stop(): Promise<void>;
}

/** Fails with a clear message unless the program has been built. */
export function requireProgram(): void {
  if (!existsSync(PROGRAM)) {
    throw new Error(`${PROGRAM} does not exist: build the project first (cmake --build build)`);
  }
  for (const tool of [XVFB, WEBDRIVER]) {
    if (!existsSync(tool)) {
      throw new Error(`${tool} is missing: run scripts/setup.sh (Debian packages xvfb, webkit2gtk-driver)`);
    }
  }
}

export async function startHarness(env: Record<string, string> = {}): Promise<WindowHarness> {
  requireProgram();
  const home = await makeProgramHome();
  let display: XDisplay | null = null;
  try {
    display = await startXvfb();
    const driver = await Driver.start({ display: display.number, home, env });
    const shown = display;
    return {
      display: shown,
      home,
      driver,
      async stop() {
        await driver.stop();
        await shown.stop();
        await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      },
    };
  } catch (error) {
    await display?.stop();
    await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    throw error;
  }
}

/** Starts the program directly (no driver), with its output collected. */
export function spawnProgram(env: NodeJS.ProcessEnv): {
  child: ChildProcess;
  stdout: () => string;
  stderr: () => string;
} {
  const child = track(spawn(PROGRAM, [], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  return { child, stdout: collect(child.stdout), stderr: collect(child.stderr) };
}

/** The program's child processes (WebKit's own helpers included), as "pid command line". */
export function childProcesses(pid: number): string[] {
  const found: string[] = [];
  for (const task of readdirSyncSafe(`/proc/${pid}/task`)) {
    let children = '';
    try {
      children = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
    } catch {
      continue;
    }
    for (const child of children.trim().split(/\s+/).filter(Boolean)) {
      let command = '';
      try {
        command = readFileSync(`/proc/${child}/cmdline`, 'utf8').replaceAll('\0', ' ').trim();
      } catch {
        // gone meanwhile
      }
      found.push(`${child} ${command}`);
    }
  }
  return found.sort();
}

function readdirSyncSafe(dir: string): string[] {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}
