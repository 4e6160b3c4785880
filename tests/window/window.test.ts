// The real program's window, under Xvfb, driven through WebKitWebDriver.
// See harness.ts for how the processes are laid out.
import { randomUUID } from 'node:crypto';
import { readdirSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import {
  Driver,
  makeProgramHome,
  PAGE_URL,
  waitForPage,
  programEnv,
  spawnProgram,
  startHarness,
  waitForExit,
  waitUntil,
  type Launch,
  type Session,
  type WindowHarness,
} from './harness';
import { listTopLevels, P_MAX_SIZE, P_MIN_SIZE, requestClose, type TopLevel } from './x11';

const TITLE = 'Kavri Rozivorev Pro';

// The test hook of the shell, present only with the automation opt-in
// (window.__KAVRI__ itself is typed by web/shell.ts).
declare global {
  interface Window {
    __KAVRI_TEST__: {
      emitFromWorker(event: string, payload: unknown): unknown;
    };
  }
}

let harness: WindowHarness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.stop();
});


/** The program's mapped top-level windows on our display. */
async function windowsOf(pid: number): Promise<TopLevel[]> {
  return (await listTopLevels(harness.display.number)).filter((window) => window.pid === pid);
}

async function waitForWindowOf(pid: number): Promise<TopLevel> {
  let seen: TopLevel[] = [];
  const windows = await waitUntil(
    async () => {
      seen = await listTopLevels(harness.display.number);
      const own = seen.filter((window) => window.pid === pid && window.title === TITLE);
      return own.length > 0 ? own : undefined;
    },
    30_000,
    () =>
      `no window titled "${TITLE}" of process ${pid} appeared within 30 s; ` +
      `top-level windows: ${JSON.stringify(seen)}`,
  );
  expect(windows, 'exactly one top-level window').toHaveLength(1);
  return windows[0]!;
}

describe('the window, driven through WebDriver', () => {
  let session: Session;
  let pid: number;

  beforeAll(async () => {
    session = await harness.driver.newSession();
    await waitForPage(session);
    const programPid = session.launch.programPid();
    if (programPid === null) throw new Error('the program is not running');
    pid = programPid;
  });

  afterAll(async () => {
    // How the program ends is checked below; here it only has to go.
    await session?.delete().catch(() => undefined);
    await harness.driver.killPrograms();
  });

  test('opens one 1400×900 window titled "Kavri Rozivorev Pro" on kavri://app/index.html', async () => {
    expect(await session.url()).toBe(PAGE_URL);
    expect(await session.title()).toBe(TITLE);
    expect(await session.windowRect()).toMatchObject({ width: 1400, height: 900 });

    // The X window itself, as a window manager sees it.
    const [window, ...others] = await windowsOf(pid);
    expect(others, 'one top-level window only').toEqual([]);
    expect(window).toMatchObject({ title: TITLE, width: 1400, height: 900 });
  });

  test('cannot be made smaller than 1200×800, in each direction, and has no upper bound', async () => {
    // The size hints a window manager enforces when the user drags the border.
    const [window] = await windowsOf(pid);
    const hints = window?.sizeHints;
    expect(hints, 'WM_NORMAL_HINTS is set').toBeTruthy();
    expect(hints!.flags & P_MIN_SIZE, 'a minimum size is given').toBe(P_MIN_SIZE);
    expect([hints!.minWidth, hints!.minHeight]).toEqual([1200, 800]);
    if (hints!.flags & P_MAX_SIZE) {
      expect(Math.min(hints!.maxWidth, hints!.maxHeight), 'no real maximum size').toBeGreaterThanOrEqual(32767);
    }

    // And GTK's own enforcement, which holds without a window manager.
    const small = await session.setWindowRect({ width: 900, height: 600 });
    expect(small.width).toBeGreaterThanOrEqual(1200);
    expect(small.height).toBeGreaterThanOrEqual(800);
    expect(await session.windowRect()).toMatchObject({ width: small.width, height: small.height });
    expect((await windowsOf(pid))[0], 'the X window too').toMatchObject({ width: small.width, height: small.height });

    expect(await session.setWindowRect({ width: 1000, height: 1000 })).toMatchObject({ width: 1200, height: 1000 });
    expect(await session.setWindowRect({ width: 1500, height: 700 })).toMatchObject({ width: 1500, height: 800 });
    expect(await session.setWindowRect({ width: 1200, height: 800 })).toMatchObject({ width: 1200, height: 800 });

    expect(await session.setWindowRect({ width: 1800, height: 1000 })).toMatchObject({ width: 1800, height: 1000 });
    expect((await windowsOf(pid))[0]).toMatchObject({ width: 1800, height: 1000 });
    // The page follows the window.
    expect(await session.execute('return window.innerWidth')).toBe(1800);

    await session.setWindowRect({ width: 1400, height: 900 });
  });

  test("runs the page's module script with its styles and bundled fonts, all from kavri://", async () => {
    const page = await session.run<{
      heading: string;
      moduleScripts: string[];
      background: string;
      inter: { status: string; family: string }[];
      interReady: boolean;
    }>(async () => {
      const inter = await document.fonts.load('600 16px Inter');
      await document.fonts.ready;
      return {
        heading: document.querySelector('h1')?.textContent ?? '',
        moduleScripts: Array.from(document.querySelectorAll('script[type="module"]')).map(
          (script) => (script as HTMLScriptElement).src,
        ),
        background: getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim().toUpperCase(),
        inter: inter.map((face) => ({ status: face.status, family: face.family })),
        interReady: document.fonts.check('600 16px Inter'),
      };
    });
    // React renders the heading: the bundled module script ran.
    expect(page.heading).toBe(TITLE);
    expect(page.moduleScripts.length).toBeGreaterThan(0);
    for (const src of page.moduleScripts) expect(src.startsWith('kavri://app/')).toBe(true);
    // The stylesheet was served and applied.
    expect(page.background).toBe('#0D1117');
    // The font files the stylesheet points at were served (right type, same origin) and decoded.
    expect(page.inter.length).toBeGreaterThan(0);
    for (const face of page.inter) expect(face).toEqual({ status: 'loaded', family: 'Inter' });
    expect(page.interReady).toBe(true);
  });

  test('lays out the step bar, the toolbar and the three columns at their sizes in WebKitGTK', async () => {
    await session.setWindowRect({ width: 1200, height: 800 });
    const layout = await waitUntil(
      async () => {
        const seen = await session.run<{ inner: [number, number]; boxes: Record<string, [number, number, number, number]>; scroll: [number, number]; badge: string; active: string[] }>(() => {
          const box = (selector: string): [number, number, number, number] => {
            const rect = document.querySelector(selector)!.getBoundingClientRect();
            return [rect.x, rect.y, rect.width, rect.height];
          };
          return {
            inner: [window.innerWidth, window.innerHeight],
            boxes: Object.fromEntries(
              ['.workflow-steps', '.toolbar', '.workspace', '.timeline-section', '.app-footer', '.sidebar-left', '.preview-area', '.inspector'].map((s) => [s, box(s)]),
            ),
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            badge: document.querySelector('.toolbar__badge')?.textContent ?? '',
            active: [...document.querySelectorAll('.workflow-steps__item--active')].map((n) => n.textContent ?? ''),
          };
        });
        return seen.inner[0] === 1200 && seen.inner[1] === 800 ? seen : undefined;
      },
      10_000,
      () => 'the page did not become 1200 × 800',
    );
    const heights = ['.workflow-steps', '.toolbar', '.workspace', '.timeline-section', '.app-footer'].map((s) => layout.boxes[s]![3]);
    expect(heights).toEqual([36, 46, 510, 180, 28]);
    const columns = ['.sidebar-left', '.preview-area', '.inspector'].map((s) => [layout.boxes[s]![0], layout.boxes[s]![2]]);
    expect(columns).toEqual([[0, 280], [280, 620], [900, 300]]);
    expect(layout.scroll).toEqual([1200, 800]);
    expect(layout.badge).toBe('CPU');
    expect(layout.active).toEqual(['1Load Video']);
  });

  test('invoke rejects with the plain message string, each call with its own', async () => {
    const unknown = await session.evaluate(() => window.__KAVRI__!.invoke('x'));
    expect(unknown).toEqual({ ok: false, type: 'string', isError: false, reason: 'Command x not found' });

    const missingVideo = await session.evaluate(() =>
      window.__KAVRI__!.invoke('get_video_info', { path: '/nonexistent/kavri-window-test/missing.mp4' }),
    );
    expect(missingVideo).toEqual({ ok: false, type: 'string', isError: false, reason: 'FFprobe failed' });

    // Many calls in flight at once: every promise settles with its own command's outcome.
    const names = Array.from({ length: 24 }, (_, i) => `no_such_command_${i}_é"\\`);
    type Settled = { status: string; reason?: unknown; isArray?: boolean };
    const settled = await session.run<Settled[]>(async (list: string[]) => {
      const calls = list.flatMap((name) => [window.__KAVRI__!.invoke(name), window.__KAVRI__!.invoke('get_fonts')]);
      const results = await Promise.allSettled(calls);
      return results.map((result) =>
        result.status === 'fulfilled'
          ? { status: 'fulfilled', isArray: Array.isArray(result.value) }
          : { status: 'rejected', reason: result.reason },
      );
    }, names);
    expect(settled).toEqual(
      names.flatMap((name) => [
        { status: 'rejected', reason: `Command ${name} not found` },
        { status: 'fulfilled', isArray: true },
      ]),
    );
  });

  test('invoke("get_fonts") resolves with the caption fonts', async () => {
    const fonts = await session.run<unknown>(() => window.__KAVRI__!.invoke('get_fonts'));
    expect(Array.isArray(fonts)).toBe(true);
    const list = fonts as Record<string, unknown>[];
    expect(list.length).toBeGreaterThan(0);
    for (const font of list) {
      expect(Object.keys(font).sort()).toEqual(['family_name', 'name', 'path']);
      expect(typeof font['name']).toBe('string');
      expect(typeof font['family_name']).toBe('string');
      expect(font['path']).toMatch(/^\/.*\.(ttf|otf)$/i);
    }
  });

  test('events emitted from a worker thread reach listeners in order, and unlisten stops them', async () => {
    const payloads = [
      { n: 1, text: 'first' },
      {
        n: 2,
        text: 'quotes " backslash \\ newline \n tab \t unicode é ✓ 🎬',
        list: [1, 2.5, -3, null, true, false, ''],
      },
      { n: 3, nested: { deep: { deeper: ['a', { b: 'c' }] } }, empty: {}, none: [] },
    ];
    const result = await session.run<{ first: unknown[]; second: unknown[]; other: unknown[] }>(
      async (sent: unknown[]) => {
        const api = window.__KAVRI__!;
        const test = window.__KAVRI_TEST__;
        const first: unknown[] = [];
        const second: unknown[] = [];
        const other: unknown[] = [];
        const unlistenFirst = await api.listen('kavri-window-test', (payload) => first.push(payload));
        await api.listen('kavri-window-test', (payload) => second.push(payload));
        await api.listen('kavri-window-test-other', (payload) => other.push(payload));
        const arrived = async (list: unknown[], count: number) => {
          const deadline = Date.now() + 10_000;
          while (list.length < count) {
            if (Date.now() > deadline) throw `only ${list.length} of ${count} events arrived: ${JSON.stringify(list)}`;
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
        };

        for (const payload of sent) await test.emitFromWorker('kavri-window-test', payload);
        await arrived(first, sent.length);
        await arrived(second, sent.length);

        unlistenFirst();
        await test.emitFromWorker('kavri-window-test', 'after unlisten');
        await arrived(second, sent.length + 1);
        // Anything still queued for the first listener would have come before this.
        await new Promise((resolve) => setTimeout(resolve, 200));
        return { first, second, other };
      },
      payloads,
    );
    expect(result.first).toEqual(payloads);
    expect(result.second).toEqual([...payloads, 'after unlisten']);
    expect(result.other).toEqual([]);
  });
});

describe('closing and starting again', () => {
  afterEach(async () => {
    await harness.driver.killPrograms();
  });

  test('WebDriver "close window" ends the program with status 0', async () => {
    const session = await harness.driver.newSession();
    await waitForPage(session);
    // The driver answers with the windows still open: none, once the program's one window has closed.
    const left = await session.closeWindow().catch((error: unknown) => String(error));
    const status = await session.launch.waitForExit(15_000);
    expect({ left, status }, 'status null: still running 15 s later').toEqual({ left: [], status: 0 });
  });

  test('ending the WebDriver session ends the program with status 0', async () => {
    const session = await harness.driver.newSession();
    await waitForPage(session);
    const deleted = await session.delete().then(
      () => 'deleted',
      (error: unknown) => String(error),
    );
    const status = await session.launch.waitForExit(15_000);
    expect({ deleted, status }, 'status null: still running 15 s later').toEqual({ deleted: 'deleted', status: 0 });
  });

  test('local storage survives closing the window and starting again', async () => {
    const value = `kept ${randomUUID()}`;

    const first = await harness.driver.newSession();
    await waitForPage(first);
    expect(await first.run((v: string) => {
      localStorage.setItem('kavri-window-test', v);
      return localStorage.getItem('kavri-window-test');
    }, value)).toBe(value);
    // Closed as a user does, with the close button.
    const window = await waitForWindowOf(first.launch.programPid()!);
    await requestClose(harness.display.number, window.id);
    expect(await first.launch.waitForExit(15_000), 'exit status after the close button').toBe(0);
    await first.delete();

    expect(readdirSync(harness.home.appDataDir).length, `${harness.home.appDataDir} holds the data`).toBeGreaterThan(0);

    const second = await harness.driver.newSession();
    await waitForPage(second);
    expect(await second.run(() => localStorage.getItem('kavri-window-test'))).toBe(value);
  });
});

describe('started without WebDriver', () => {
  test("the window's close button ends the program with status 0", async () => {
    const program = spawnProgram(programEnv(harness.home, harness.display.number));
    const pid = program.child.pid!;
    try {
      const window = await waitForWindowOf(pid);
      expect(window).toMatchObject({ title: TITLE, width: 1400, height: 900 });
      // What a window manager sends when the user clicks the close button.
      await requestClose(harness.display.number, window.id);
      const status = await waitForExit(program.child, 30_000);
      expect(status, `exit status after WM_DELETE_WINDOW; stderr:\n${program.stderr()}`).toBe(0);
    } finally {
      program.child.kill('SIGKILL');
    }
  });

  test('without KAVRI_AUTOMATION=1 the driver cannot take control', async () => {
    const home = await makeProgramHome('kavri-window-noauto-');
    const driver = await Driver.start({ display: harness.display.number, home, automation: false });
    const giveUp = new AbortController();
    try {
      const attempt = driver.newSession(120_000, giveUp.signal).then(
        () => 'a session was granted',
        (error: unknown) => String(error),
      );
      // The program starts and shows its window ...
      let launch: Launch | undefined;
      await waitUntil(
        async () => {
          launch = driver.started[0];
          const pid = launch?.programPid();
          return pid != null && (await windowsOf(pid)).some((window) => window.title === TITLE);
        },
        30_000,
        () => `the program started by the driver showed no window\n${driver.output()}`,
      );
      // ... and, some seconds on, it still runs without having granted a session.
      const outcome = await Promise.race([attempt, new Promise((resolve) => setTimeout(resolve, 5_000, 'no session'))]);
      expect(outcome).toBe('no session');
      expect(launch!.exitStatus(), 'the program is still running').toBeNull();
    } finally {
      giveUp.abort();
      await driver.stop();
      await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  });

  test('without a display it exits with status 101 and one line on stderr', async () => {
    const env = programEnv(harness.home, null);
    expect(env['DISPLAY']).toBeUndefined();
    expect(env['WAYLAND_DISPLAY']).toBeUndefined();
    const program = spawnProgram(env);
    try {
      const status = await waitForExit(program.child, 30_000);
      expect(status, `stderr:\n${program.stderr()}`).toBe(101);
      expect(program.stderr()).toMatch(/^[^\n]*\S[^\n]*\n?$/);
    } finally {
      program.child.kill('SIGKILL');
    }
  });
});
