// What the shell offers the page beyond its own commands — file dialogs, the
// local file server, writing a text file, links, the access list, the
// invocation key and the refusal to navigate away — checked on the real
// program, under Xvfb, through WebKitWebDriver (see harness.ts).
//
// Every file lives in a private temporary folder; the video is made by ffmpeg
// from its test sources. Nothing here reaches beyond 127.0.0.1.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { copyFile, mkdtemp, readdir, rm, symlink } from 'node:fs/promises';
import { createServer, type Server } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { childProcesses, PAGE_URL, startHarness, waitForPage, waitUntil, type Session, type WindowHarness } from './harness';
import { listTopLevels } from './x11';

const run = promisify(execFile);
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The shell's test hook (present with KAVRI_AUTOMATION=1), as the page sees it. */
type TestHooks = { __KAVRI_TEST__: { queueDialogPick(path: string | null): unknown } };

/** What a fetch from the page saw. */
interface Fetched {
  status: number;
  type: string;
  headers: Record<string, string>;
  length: number;
  /** The first bytes of the body, as hex. */
  head: string;
  text: string;
}

let harness: WindowHarness;
let session: Session;
let folder: string;
/** A generated 4 s 320×240 H.264/AAC clip whose name needs percent-encoding. */
let clip: string;
/** A copy of the clip, next to it, that the page is never given. */
let unpicked: string;
let fileBase: string;

/** The file server's address of an absolute path, made as web/shell.ts's convertFileSrc makes it. */
function fileUrl(absolute: string): string {
  return fileBase + absolute.split('/').map(encodeURIComponent).join('/');
}

/** Fetches `url` from the page (origin kavri://app), with `headers`. */
function pageFetch(url: string, headers: Record<string, string> = {}): Promise<Fetched> {
  return session.run<Fetched>(
    async (target: string, sent: Record<string, string>) => {
      const response = await fetch(target, { headers: sent, cache: 'no-store' });
      const body = new Uint8Array(await response.arrayBuffer());
      const seen: Record<string, string> = {};
      response.headers.forEach((value, name) => (seen[name] = value));
      return {
        status: response.status,
        type: response.type,
        headers: seen,
        length: body.length,
        head: Array.from(body.subarray(0, 100), (b) => b.toString(16).padStart(2, '0')).join(''),
        text: new TextDecoder().decode(body),
      };
    },
    url,
    headers,
  );
}

/** Makes the next file dialog answer `pick` without showing itself. */
async function queuePick(pick: string | null): Promise<void> {
  await session.run((p: string | null) => {
    (window as unknown as TestHooks).__KAVRI_TEST__.queueDialogPick(p);
  }, pick);
}

/** Calls a command from the page; reports how it settled. */
function invoke(cmd: string, args: Record<string, unknown> = {}) {
  return session.evaluate((name: string, given: Record<string, unknown>) => window.__KAVRI__!.invoke(name, given), cmd, args);
}

beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'kavri-services-'));
  clip = path.join(folder, 'take one #1.mp4');
  unpicked = path.join(folder, 'not picked.mp4');
  // prettier-ignore
  await run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine',
    '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
    clip,
  ]);
  await copyFile(clip, unpicked);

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

describe('the services the shell offers the page', () => {
  test('a picked video: its path, its probe, playback and seeking in a <video>, byte ranges', async () => {
    expect(fileBase).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/[^/]+$/);
    const size = statSync(clip).size;

    await queuePick(clip);
    const picked = await invoke('plugin:dialog|open', {
      options: { filters: [{ name: 'Video', extensions: ['mp4'] }] },
    });
    expect(picked).toEqual({ ok: true, value: clip });

    const info = await invoke('get_video_info', { path: clip });
    expect(info.ok, JSON.stringify(info)).toBe(true);
    const video = (info as { value: Record<string, unknown> }).value;
    expect(Object.keys(video).sort()).toEqual(
      ['codec', 'duration', 'file_size_mb', 'filename', 'fps', 'height', 'path', 'width'].sort(),
    );
    expect(video).toMatchObject({ path: clip, filename: 'take one #1.mp4', width: 320, height: 240, fps: 25, codec: 'h264' });
    expect(video['duration'] as number).toBeGreaterThan(3.9);
    expect(video['duration'] as number).toBeLessThan(4.2);
    expect(video['file_size_mb'] as number).toBeCloseTo(size / 1048576, 6);

    // A <video> made by the page plays the file from the file server and seeks in it.
    const url = fileUrl(clip);
    expect(url).toContain('/take%20one%20%231.mp4');
    const playback = await session.run<{
      duration: number;
      size: [number, number];
      advanced: number;
      seekedAt: number;
      error: unknown;
    }>(async (src: string) => {
      const element = document.createElement('video');
      element.muted = true;
      element.preload = 'auto';
      document.body.appendChild(element);
      const once = (name: string, ms: number) =>
        new Promise<void>((resolve, reject) => {
          const timer = setTimeout(
            () => reject(`no '${name}' within ${ms} ms (readyState ${element.readyState}, error ${element.error?.code})`),
            ms,
          );
          element.addEventListener(name, () => (clearTimeout(timer), resolve()), { once: true });
          element.addEventListener('error', () => (clearTimeout(timer), reject(`media error ${element.error?.code}: ${element.error?.message}`)), { once: true });
        });
      try {
        const canPlay = once('canplay', 20_000);
        element.src = src;
        await canPlay;
        await element.play();
        const started = element.currentTime;
        const deadline = Date.now() + 10_000;
        while (element.currentTime < started + 0.5) {
          if (Date.now() > deadline) throw `playback did not advance: currentTime ${element.currentTime}, paused ${element.paused}`;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        const advanced = element.currentTime - started;
        element.pause();
        const seeked = once('seeked', 10_000);
        element.currentTime = 2.5;
        await seeked;
        return {
          duration: element.duration,
          size: [element.videoWidth, element.videoHeight] as [number, number],
          advanced,
          seekedAt: element.currentTime,
          error: element.error?.code ?? null,
        };
      } finally {
        element.removeAttribute('src');
        element.load();
        element.remove();
      }
    }, url);
    expect(playback.error).toBeNull();
    expect(playback.size).toEqual([320, 240]);
    expect(playback.duration).toBeGreaterThan(3.9);
    expect(playback.advanced).toBeGreaterThanOrEqual(0.5);
    expect(Math.abs(playback.seekedAt - 2.5), `seeked to ${playback.seekedAt}`).toBeLessThan(0.05);

    // Byte ranges: the first 100 bytes, exactly; nothing past the end.
    const first = await pageFetch(url, { Range: 'bytes=0-99' });
    expect(first.status).toBe(206);
    expect(first.length).toBe(100);
    expect(first.headers['content-range']).toBe(`bytes 0-99/${size}`);
    expect(first.head).toBe(readFileSync(clip).subarray(0, 100).toString('hex'));
    expect(first.headers['content-type']).toBe('video/mp4');

    const tail = await pageFetch(url, { Range: `bytes=${size - 10}-` });
    expect([tail.status, tail.length, tail.headers['content-range']]).toEqual([206, 10, `bytes ${size - 10}-${size - 1}/${size}`]);

    const past = await pageFetch(url, { Range: `bytes=${size}-` });
    expect([past.status, past.length]).toEqual([416, 0]);
    expect(past.headers['content-range']).toBe(`bytes */${size}`);

    const whole = await pageFetch(url);
    expect([whole.status, whole.length]).toEqual([200, size]);
  });

  test('files the page was not given are refused (403), and a wrong token reads as missing (404)', async () => {
    // A second pick, of the same clip: reading it stays allowed, nothing else becomes so.
    await queuePick(clip);
    expect(await invoke('plugin:dialog|open', {})).toEqual({ ok: true, value: clip });
    expect((await pageFetch(fileUrl(clip), { Range: 'bytes=0-0' })).status).toBe(206);

    const alias = path.join(folder, 'alias.mp4');
    await symlink('/etc/hostname', alias);
    const refused: Record<string, number> = {};
    for (const [name, url] of Object.entries({
      'a sibling never picked': fileUrl(unpicked),
      '/etc/hostname': fileUrl('/etc/hostname'),
      'a symlink to /etc/hostname beside the pick': fileUrl(alias),
      'the folder of the pick': fileUrl(folder),
      // Past the pick with an encoded "/..": decoded by the server, not by the URL parser.
      'the pick, then %2F..%2F to the sibling': `${fileUrl(clip)}%2F..%2F${encodeURIComponent(path.basename(unpicked))}`,
      'an encoded "/../" walk from the folder': `${fileUrl(folder)}%2F..%2F..%2Fetc%2Fhostname`,
    })) {
      refused[name] = (await pageFetch(url)).status;
    }
    expect(refused).toEqual({
      'a sibling never picked': 403,
      '/etc/hostname': 403,
      'a symlink to /etc/hostname beside the pick': 403,
      'the folder of the pick': 403,
      'the pick, then %2F..%2F to the sibling': 403,
      'an encoded "/../" walk from the folder': 403,
    });

    const token = fileBase.slice(fileBase.lastIndexOf('/') + 1);
    const origin = fileBase.slice(0, fileBase.lastIndexOf('/'));
    const wrongToken = `${origin}/${token.slice(0, -1)}${token.endsWith('0') ? '1' : '0'}`;
    const encodedClip = clip.split('/').map(encodeURIComponent).join('/');
    expect((await pageFetch(wrongToken + encodedClip)).status, 'a token one character off').toBe(404);
    expect((await pageFetch(`${origin}/${token}x${encodedClip}`)).status, 'a longer token').toBe(404);
    expect((await pageFetch(origin + encodedClip)).status, 'no token').toBe(404);
  });

  test('save: only the chosen target is written, exactly; a cancelled dialog answers null', async () => {
    const target = path.join(folder, 'sous-titres é #2.srt');
    await queuePick(target);
    expect(await invoke('plugin:dialog|save', { options: { defaultPath: 'subs.srt' } })).toEqual({ ok: true, value: target });

    const contents = '1\n00:00:00,000 --> 00:00:01,500\nÇa va — naïve café ✓ 🎬\r\n\n2\n00:00:01,500 --> 00:00:03,000\n「字幕」 "quoted" \\ \t end\n';
    expect(await invoke('plugin:fs|write_text_file', { path: target, contents })).toEqual({ ok: true, value: null });
    expect(readFileSync(target)).toEqual(Buffer.from(contents, 'utf8'));
    // A second write replaces the first entirely.
    expect(await invoke('plugin:fs|write_text_file', { path: target, contents: 'short ✓' })).toEqual({ ok: true, value: null });
    expect(readFileSync(target, 'utf8')).toBe('short ✓');
    // What was saved, the page may read back.
    const readBack = await pageFetch(fileUrl(target));
    expect([readBack.status, readBack.text]).toEqual([200, 'short ✓']);

    const before = await readdir(folder);
    const clipBytes = readFileSync(clip);
    const forbidden = [
      path.join(folder, 'elsewhere.srt'),
      // The opened clip: picked for reading, not for writing.
      clip,
      // Through the target's own folder, by another name.
      `${folder}/./../${path.basename(folder)}/elsewhere.srt`,
      // The target taken as a folder.
      `${target}/../elsewhere.srt`,
      // Relative to wherever the program runs.
      'sous-titres é #2.srt',
    ];
    for (const other of forbidden) {
      const outcome = await invoke('plugin:fs|write_text_file', { path: other, contents: 'must not be written' });
      expect(outcome, other).toEqual({ ok: false, type: 'string', isError: false, reason: `forbidden path: ${other}` });
    }
    expect((await readdir(folder)).sort()).toEqual(before.sort());
    expect(readFileSync(clip).equals(clipBytes), 'the clip is unchanged').toBe(true);
    expect(readFileSync(target, 'utf8')).toBe('short ✓');

    await queuePick(null);
    expect(await invoke('plugin:dialog|save', { options: { defaultPath: 'subs.srt' } })).toEqual({ ok: true, value: null });
    await queuePick(null);
    expect(await invoke('plugin:dialog|open', { options: { multiple: true } })).toEqual({ ok: true, value: null });
    // A cancelled save grants nothing new.
    const later = path.join(folder, 'later.srt');
    expect(await invoke('plugin:fs|write_text_file', { path: later, contents: 'x' })).toMatchObject({
      ok: false,
      reason: `forbidden path: ${later}`,
    });
    expect(existsSync(later)).toBe(false);
  });

  test('service commands outside the access list are refused; permitted but unbuilt ones are not found', async () => {
    const refusedNames = [
      'plugin:fs|size',
      'plugin:shell|execute',
      'plugin:shell|spawn',
      'plugin:window|close',
      'plugin:webview|create_webview',
      'plugin:fs|write_text_file_anywhere',
    ];
    for (const name of refusedNames) {
      expect(await invoke(name, { path: '/etc/passwd' }), name).toEqual({
        ok: false,
        type: 'string',
        isError: false,
        reason: `Command ${name} not allowed by ACL`,
      });
    }
    for (const name of ['plugin:window|title', 'plugin:fs|read_text_file']) {
      expect(await invoke(name, { path: '/etc/passwd' }), name).toEqual({
        ok: false,
        type: 'string',
        isError: false,
        reason: `Command ${name} not found`,
      });
    }

    const pid = session.launch.programPid()!;
    const processesBefore = childProcesses(pid);
    const windowsBefore = await listTopLevels(harness.display.number);
    for (const link of ['file:///etc/passwd', '/etc/passwd', 'javascript:alert(1)', ' https://127.0.0.1/']) {
      const outcome = await invoke('plugin:shell|open', { path: link });
      expect(outcome.ok, `${link} was opened`).toBe(false);
      expect(outcome, link).toMatchObject({ type: 'string', isError: false });
      // Refused by the link rule, not tried and failed.
      const reason = (outcome as { reason: string }).reason;
      expect(reason.startsWith(`url ${link} does not match `), reason).toBe(true);
    }
    await sleep(1_000);
    expect(childProcesses(pid), 'no process was started for the refused links').toEqual(processesBefore);
    expect(await listTopLevels(harness.display.number), 'no window appeared').toEqual(windowsBefore);
  });

  test('a call carrying a wrong invocation key is never answered, and later calls still are', async () => {
    const wrongKey = 'f'.repeat(32);
    const diagnostics = () => session.output().split('\n').filter((line) => line.includes('invocation key'));
    const before = diagnostics().length;

    const result = await session.run<{ settled: string[]; fonts: boolean }>(async (key: string) => {
      const channel = (window as unknown as {
        webkit: { messageHandlers: { kavri: { postMessage(message: unknown): Promise<unknown> } } };
      }).webkit.messageHandlers.kavri;
      const settled: string[] = [];
      const watch = (label: string, call: Promise<unknown>) =>
        call.then(
          (value) => settled.push(`${label} resolved: ${String(value)}`),
          (reason) => settled.push(`${label} rejected: ${String(reason)}`),
        );
      watch('wrong key', channel.postMessage({ cmd: 'get_fonts', args: {}, key }));
      watch('no key', channel.postMessage({ cmd: 'get_fonts', args: {} }));
      watch('key as a number', channel.postMessage({ cmd: 'get_fonts', args: {}, key: 0 }));
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      const fonts = await window.__KAVRI__!.invoke('get_fonts');
      // Still nothing, after a call that was answered.
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { settled, fonts: Array.isArray(fonts) };
    }, wrongKey);
    expect(result).toEqual({ settled: [], fonts: true });

    // One diagnostic line each, on the program's stderr, naming no key.
    const lines = await waitUntil(
      () => {
        const seen = diagnostics().slice(before);
        return seen.length >= 3 ? seen : undefined;
      },
      5_000,
      () => `expected 3 diagnostic lines about the key; output:\n${session.output().split('\n').slice(-20).join('\n')}`,
    );
    expect(lines).toHaveLength(3);
    for (const line of lines) {
      expect(line).not.toContain(wrongKey);
      expect(line, 'no key-like hex run').not.toMatch(/[0-9a-f]{16}/i);
    }
  });

  test('get_fonts makes the listed font files readable by the page, with CORS for the page only', async () => {
    const fonts = (await session.run(() => window.__KAVRI__!.invoke('get_fonts'))) as { path: string }[];
    expect(fonts.length).toBeGreaterThan(0);
    const font = fonts[0]!.path;
    const url = fileUrl(font);

    const fetched = await pageFetch(url);
    expect(fetched.status, font).toBe(200);
    expect(fetched.type, 'a CORS response the page may read').toBe('cors');
    expect(fetched.headers['content-type']).toMatch(/^font\/(ttf|otf)$/);
    expect(fetched.length).toBe(statSync(font).size);
    expect(fetched.head).toBe(readFileSync(font).subarray(0, 100).toString('hex'));

    // The page can load it as a face.
    const loaded = await session.run<string>(async (src: string) => {
      const face = new FontFace('kavri-services-test', `url("${src}")`);
      await face.load();
      return face.status;
    }, url);
    expect(loaded).toBe('loaded');

    // The headers themselves, as the server sends them: CORS for kavri://app only.
    const forPage = await fetch(url, { headers: { Origin: 'kavri://app' } });
    expect([forPage.status, forPage.headers.get('access-control-allow-origin')]).toEqual([200, 'kavri://app']);
    await forPage.arrayBuffer();
    const forOther = await fetch(url, { headers: { Origin: 'http://127.0.0.1:9' } });
    expect([forOther.status, forOther.headers.get('access-control-allow-origin')]).toEqual([200, null]);
    await forOther.arrayBuffer();

    // Listing a font opens that file, not its folder.
    const listed = new Set(fonts.map((f) => f.path));
    const fontFolder = path.dirname(font);
    const neighbours = (await readdir(fontFolder, { recursive: true }))
      .map((name) => path.join(fontFolder, name))
      .filter((file) => !listed.has(file) && statSync(file).isFile());
    expect(neighbours.length, `${fontFolder} holds files that were not listed`).toBeGreaterThan(0);
    expect((await pageFetch(fileUrl(neighbours[0]!))).status, neighbours[0]).toBe(403);
  });

  test('the page cannot navigate away from kavri://app', async () => {
    // A local listener stands in for a web site: the shell must refuse before any request is made.
    let connections = 0;
    const server: Server = createServer((socket) => {
      connections++;
      socket.destroy();
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const port = (server.address() as { port: number }).port;
    try {
      const pid = session.launch.programPid()!;
      for (const target of [`http://127.0.0.1:${port}/`, 'file:///etc/passwd', `${fileUrl(clip)}`]) {
        await session.execute('location.href = arguments[0]; return null', [target]);
        await sleep(1_000);
        expect(await session.execute('return location.href'), target).toBe(PAGE_URL);
        expect(await session.url(), target).toBe(PAGE_URL);
        expect(await session.execute("return !!document.querySelector('h1') && !!window.__KAVRI__"), target).toBe(true);
      }
      // Nor open a window of its own.
      await session.execute('window.open(arguments[0]); return null', [`http://127.0.0.1:${port}/popup`]);
      await sleep(1_000);
      expect((await listTopLevels(harness.display.number)).filter((w) => w.pid === pid)).toHaveLength(1);
      expect(connections, 'requests that reached the stand-in site').toBe(0);

      // And the page still works.
      expect(await invoke('get_fonts')).toMatchObject({ ok: true });
    } finally {
      await new Promise((resolve) => server.close(resolve));
    }
  });
});
