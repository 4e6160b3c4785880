// The frame exporter in headless Chromium, drawing with the real caption
// renderer and talking to the real backend (kavri-host): the captioned video
// comes out, carries the caption only where the words are, and no frame
// folder is left behind, whether the export succeeds or fails.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { captionStyle } from '../../web/caption-engine/caption-style-fixture';
import type { VideoInfo } from '../../web/caption-engine/records';
import type { Word } from '../../web/caption-engine/records';
import { launchChromium, serveStatic, type StaticServer, type WatchedPage } from './chromium';
import { CAPTION_FONT } from './renderer-page/contract';
import { openRendererPage } from './renderer-page/open';
import type { HostReply } from './renderer-page/harness';
import { KavriHost } from './kavri-host';

const WIDTH = 320;
const HEIGHT = 240;
const FPS = 10;
const DURATION = 2;

type Rgb = [number, number, number];
const RED: Rgb = [255, 0, 0];
const GREEN: Rgb = [0, 200, 0];

/** Counts the pixels of the output's frame at `time` that lie within 60 of `colour` in every channel. */
function pixelsNear(video: string, time: number, size: { width: number; height: number }, colour: Rgb): number {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-ss', String(time), '-i', video, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  expect(run.status).toBe(0);
  const data = run.stdout;
  expect(data.length).toBe(size.width * size.height * 3);
  let count = 0;
  for (let at = 0; at < data.length; at += 3) {
    if (Math.abs(data[at] - colour[0]) < 60 && Math.abs(data[at + 1] - colour[1]) < 60 && Math.abs(data[at + 2] - colour[2]) < 60) count++;
  }
  return count;
}

const redPixelsAt = (output: string, time: number) => pixelsNear(output, time, { width: WIDTH, height: HEIGHT }, RED);

function streamsOf(video: string): string[] {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type', '-of', 'csv=p=0', video]);
  expect(run.status).toBe(0);
  return run.stdout.toString().trim().split('\n');
}

function frameCountOf(video: string): number {
  const run = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', video]);
  expect(run.status).toBe(0);
  return Number(run.stdout.toString().trim());
}

let work: string;
let hostTemp: string;
let video: string;
let host: KavriHost;
let browser: Browser;
let server: StaticServer;
let watched: WatchedPage;
let page: Page;
/** Every command of the page passes here on its way to the backend; a test may put itself in between. */
let toBackend: (cmd: string, args: Record<string, unknown>) => Promise<HostReply>;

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
  host = new KavriHost(hostTemp);

  server = await serveStatic(path.dirname(inject('rendererPageDir')));
  browser = await launchChromium();
  watched = await openRendererPage(browser, server, server.url + path.basename(inject('rendererPageDir')) + '/');
  page = watched.page;
  await page.exposeFunction('kavriHostInvoke', (cmd: string, args: Record<string, unknown>) => toBackend(cmd, args));
});

beforeEach(() => {
  toBackend = (cmd, args) => host.call(cmd, args);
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

describe('the main road: a 3 s 640 × 360 video captioned end to end', () => {
  const size = { width: 640, height: 360 };
  const fps = 30;
  let source: string;
  // Two captions of three words with a gap between them: six (caption, word) keys.
  const words: Word[] = [
    { text: 'ONE', start: 0.2, end: 0.6, confidence: 0.9 },
    { text: 'TWO', start: 0.6, end: 1.0, confidence: 0.9 },
    { text: 'THREE', start: 1.0, end: 1.4, confidence: 0.9 },
    { text: 'FOUR', start: 1.8, end: 2.2, confidence: 0.9 },
    { text: 'FIVE', start: 2.2, end: 2.6, confidence: 0.9 },
    { text: 'SIX', start: 2.6, end: 2.9, confidence: 0.9 },
  ];
  const style = captionStyle({
    font_name: CAPTION_FONT,
    font_size: 40,
    caption_bg_color: '#00C800',
    caption_bg_opacity: 1,
    highlight_style: 'karaoke_fill',
    caption_animation: 'none',
    words_per_caption: 3,
  });
  const info = (): VideoInfo => ({ path: source, filename: 'road.mp4', ...size, duration: 3, file_size_mb: 0, fps, codec: 'h264' });

  beforeAll(() => {
    source = path.join(work, 'road.mp4');
    const made = spawnSync('ffmpeg', [
      '-v', 'error',
      '-f', 'lavfi', '-i', `color=c=blue:s=${size.width}x${size.height}:d=3:r=${fps}`,
      '-f', 'lavfi', '-i', 'sine=d=3',
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', source,
    ]);
    expect(made.status).toBe(0);
  });

  it('writes every frame, shows the caption box while words are spoken, draws each key once and reports in order', async () => {
    const output = path.join(work, 'road_subtitled.mp4');

    const run = await page.evaluate((options) => window.frameExport(options), { videoInfo: info(), words, style, outputPath: output });

    expect(run.error).toBeUndefined();
    expect(run.result).toBe(output);
    expect(run.rendererLeft).toBe(false);
    // The blank frame, then one drawing per (caption, word) key: frames under a repeated key are re-used.
    expect(run.renders).toBe(6 + 1);
    expect(run.reports).toEqual([
      { phase: 'rendering', current: 1, total: 90, percent: 1 },
      { phase: 'rendering', current: 51, total: 90, percent: 28 },
      { phase: 'compositing', current: 0, total: 100, percent: 50 },
    ]);
    expect(frameCountOf(output)).toBe(90);
    expect(streamsOf(output)).toEqual(['video', 'audio']);
    for (const time of [0.4, 1.2, 2.4]) expect(pixelsNear(output, time, size, GREEN), `at ${time} s`).toBeGreaterThan(2000);
    for (const time of [0.1, 1.6]) expect(pixelsNear(output, time, size, GREEN), `at ${time} s`).toBe(0);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(watched.problems).toEqual([]);
  });

  it('cleans up after a failed second batch and passes the backend message on unchanged', async () => {
    const output = path.join(work, 'road_failed.mp4');
    let batches = 0;
    let backendError: unknown;
    toBackend = async (cmd, args) => {
      if (cmd === 'write_frame_batch_b64' && ++batches === 2) {
        // A folder where the batch's first frame must go: the write fails in the backend, as on a full or broken disk.
        const frames = args['frames'] as { path: string }[];
        await mkdir(frames[0].path);
        const reply = await host.call(cmd, args);
        backendError = reply.error;
        return reply;
      }
      return host.call(cmd, args);
    };

    const run = await page.evaluate((options) => window.frameExport(options), { videoInfo: info(), words, style, outputPath: output });

    expect(batches).toBe(2);
    expect(backendError).toMatch(/^Write error for .*\/000050\.png: /);
    expect(run.error).toBe(backendError);
    expect(run.rendererLeft).toBe(false);
    expect(run.reports.map((report) => report.phase)).toEqual(['rendering', 'rendering']);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(existsSync(output)).toBe(false);
  });
});
