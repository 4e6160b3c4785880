// The frame exporter in headless Chromium, drawing with the real caption
// renderer and talking to the real backend (kavri-host): the captioned video
// comes out, carries the caption only where the words are, and no frame
// folder is left behind, whether the export succeeds or fails.
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { captionStyle } from '../../web/caption-engine/caption-style-fixture';
import type { VideoInfo } from '../../web/caption-engine/records';
import type { Word } from '../../web/caption-engine/records';
import { launchChromium, serveStatic, type StaticServer, type WatchedPage } from './chromium';
import { CAPTION_FONT } from './renderer-page/contract';
import { openRendererPage } from './renderer-page/open';
import type { HostReply } from './renderer-page/harness';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const HOST = path.join(repoRoot, 'build', 'bin', 'kavri-host');
const WIDTH = 320;
const HEIGHT = 240;
const FPS = 10;
const DURATION = 2;

/** The backend behind its JSON-lines protocol; one reply per request id. */
class Host {
  private nextId = 1;
  private pending = new Map<number, (reply: HostReply) => void>();
  readonly process: ChildProcessWithoutNullStreams;

  constructor(tempDir: string) {
    this.process = spawn(HOST, [], { env: { ...process.env, TMPDIR: tempDir } });
    createInterface({ input: this.process.stdout }).on('line', (line) => {
      const message = JSON.parse(line) as { id?: number; ok?: boolean; value?: unknown; error?: unknown };
      if (message.id === undefined) return; // an event
      this.pending.get(message.id)?.({ ok: message.ok === true, value: message.value, error: message.error });
      this.pending.delete(message.id);
    });
  }

  call(cmd: string, args: Record<string, unknown>): Promise<HostReply> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.process.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    });
  }

  close(): void {
    this.process.stdin.end();
  }
}

/** Counts the pixels of the output's frame at `time` that are close to pure red. */
function redPixelsAt(video: string, time: number): number {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-ss', String(time), '-i', video, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  expect(run.status).toBe(0);
  const data = run.stdout;
  expect(data.length).toBe(WIDTH * HEIGHT * 3);
  let count = 0;
  for (let at = 0; at < data.length; at += 3) if (data[at] > 200 && data[at + 1] < 60 && data[at + 2] < 60) count++;
  return count;
}

function frameCountOf(video: string): number {
  const run = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', video]);
  expect(run.status).toBe(0);
  return Number(run.stdout.toString().trim());
}

let work: string;
let hostTemp: string;
let video: string;
let host: Host;
let browser: Browser;
let server: StaticServer;
let watched: WatchedPage;
let page: Page;

const WORDS: Word[] = [
  { text: 'HI', start: 0, end: 0.5, confidence: 0.9 },
  { text: 'THERE', start: 0.5, end: 1, confidence: 0.9 },
];

function videoInfo(): VideoInfo {
  return { path: video, filename: 'clip.mp4', width: WIDTH, height: HEIGHT, duration: DURATION, file_size_mb: 0, fps: FPS, codec: 'h264' };
}

// A red box behind the caption, so the caption is found in the encoded video by colour.
const STYLE = captionStyle({
  font_name: CAPTION_FONT,
  font_size: 32,
  caption_bg_color: '#FF0000',
  caption_bg_opacity: 1,
  highlight_style: 'karaoke_fill',
  caption_animation: 'none',
  words_per_caption: 2,
});

beforeAll(async () => {
  work = await mkdtemp(path.join(tmpdir(), 'kavri-frame-export-'));
  hostTemp = path.join(work, 'tmp');
  await mkdir(hostTemp);
  video = path.join(work, 'clip.mp4');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=blue:s=${WIDTH}x${HEIGHT}:d=${DURATION}:r=${FPS}`, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', video]);
  expect(made.status).toBe(0);
  host = new Host(hostTemp);

  server = await serveStatic(path.dirname(inject('rendererPageDir')));
  browser = await launchChromium();
  watched = await openRendererPage(browser, server, server.url + path.basename(inject('rendererPageDir')) + '/');
  page = watched.page;
  await page.exposeFunction('kavriHostInvoke', (cmd: string, args: Record<string, unknown>) => host.call(cmd, args));
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  host?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

describe('FrameExporter with the real renderer and backend', () => {
  it('writes the captioned video, the caption only while its words are spoken, and leaves no frame folder', async () => {
    const output = path.join(work, 'clip_subtitled.mp4');
    const info = videoInfo();

    const run = await page.evaluate((options) => window.frameExport(options), {
      videoInfo: info,
      words: WORDS,
      style: STYLE,
      outputPath: output,
    });

    expect(run.error).toBeUndefined();
    expect(run.result).toBe(output);
    expect(run.rendererLeft).toBe(false);
    expect(run.reports).toEqual([
      { phase: 'rendering', current: 1, total: 20, percent: 3 },
      { phase: 'compositing', current: 0, total: 100, percent: 50 },
    ]);
    expect(existsSync(output)).toBe(true);
    expect(frameCountOf(output)).toBe(DURATION * FPS);
    expect(redPixelsAt(output, 0.25)).toBeGreaterThan(500);
    expect(redPixelsAt(output, 0.75)).toBeGreaterThan(500);
    expect(redPixelsAt(output, 1.5)).toBe(0);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(watched.problems).toEqual([]);
  });

  it('passes on the backend message of a failed overlay and deletes the frame folder', async () => {
    const output = path.join(work, 'missing-folder', 'out.mp4');

    const run = await page.evaluate((options) => window.frameExport(options), {
      videoInfo: videoInfo(),
      words: WORDS,
      style: STYLE,
      outputPath: output,
    });

    expect(run.result).toBeUndefined();
    expect(typeof run.error).toBe('string');
    expect(run.error).not.toBe('');
    expect(run.rendererLeft).toBe(false);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(existsSync(output)).toBe(false);
  });

  it('refuses to write over the video itself', async () => {
    const run = await page.evaluate((options) => window.frameExport(options), {
      videoInfo: videoInfo(),
      words: WORDS,
      style: STYLE,
      outputPath: video,
    });

    expect(run.error).toBe(await page.evaluate(() => window.frameExportMessages.outputIsInput));
    expect(await readdir(hostTemp)).toEqual([]);
  });
});
