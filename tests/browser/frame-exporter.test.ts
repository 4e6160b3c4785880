// The frame exporter in headless Chromium, drawing with the real caption
// renderer and talking to the real backend (kavri-host): the captioned video
// comes out, carries the caption only where the words are, and no frame
// folder is left behind, whether the export succeeds or fails.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { cp, mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { captionStyle } from '../../web/caption-engine/caption-style-fixture';
import type { SubtitleStyle, VideoInfo, Word } from '../../web/caption-engine/records';
import { launchChromium, serveStatic, type StaticServer, type WatchedPage } from './chromium';
import { CAPTION_FONT } from './renderer-page/contract';
import { openRendererPage } from './renderer-page/open';
import type { FrameExportRoad, FrameExportRun, HostReply } from './renderer-page/harness';
import type { ExportOptions } from '../../web/caption-engine/frame-exporter';
import { KavriHost } from './kavri-host';

const WIDTH = 320;
const HEIGHT = 240;
const FPS = 10;
const DURATION = 2;

type Rgb = [number, number, number];
const RED: Rgb = [255, 0, 0];
const GREEN: Rgb = [0, 200, 0];

/** The output's frame at `time` as RGB bytes. */
function rgbAt(video: string, time: number, size: { width: number; height: number }): Buffer {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-ss', String(time), '-i', video, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  expect(run.status).toBe(0);
  expect(run.stdout.length).toBe(size.width * size.height * 3);
  return run.stdout;
}

/** Counts the pixels of the output's frame at `time` that lie within 60 of `colour` in every channel. */
function pixelsNear(video: string, time: number, size: { width: number; height: number }, colour: Rgb): number {
  const data = rgbAt(video, time, size);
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

/** The export of the test page, on one road (see window.frameExport). */
function frameExport(options: Omit<ExportOptions, 'onProgress'>, road: FrameExportRoad = 'stream'): Promise<FrameExportRun> {
  return page.evaluate(([given, chosen]) => window.frameExport(given, chosen), [options, road] as const);
}

describe('FrameExporter with the real renderer and backend', () => {
  it.each<FrameExportRoad>(['stream', 'stream-narrow', 'pictures', 'png'])('writes the captioned video, the caption only while its words are spoken, and leaves no frame folder (%s)', async (road) => {
    const output = path.join(work, `clip_subtitled_${road}.mp4`);
    const info = videoInfo();

    const run = await frameExport({ videoInfo: info, words: WORDS, style: STYLE, outputPath: output }, road);

    expect(run.error).toBeUndefined();
    expect(run.result).toBe(output);
    expect(run.rendererLeft).toBe(false);
    // Drawing starts over when the stream refused a picture outside its box.
    const drawn = road === 'stream-narrow' ? 2 : 1;
    expect(run.reports).toEqual([
      ...Array.from({ length: drawn }, () => ({ phase: 'rendering', current: 1, total: 20, percent: 3 })),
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

  it('draws a caption without a box again on the whole frame when its ink crosses the edge of a box too small for it', async () => {
    // Red words on no box: the stream draws only its box, cut down from the frame.
    const red = { ...STYLE, caption_bg_opacity: 0, font_color: '#FF0000', highlight_color: '#FF0000', outline_size: 0 };
    const outputs = { 'stream-narrow': path.join(work, 'red_narrow.mp4'), pictures: path.join(work, 'red_pictures.mp4') };
    const runs = [];
    for (const [road, output] of Object.entries(outputs)) {
      runs.push(await frameExport({ videoInfo: videoInfo(), words: WORDS, style: red, outputPath: output }, road as FrameExportRoad));
    }

    expect(runs.map((run) => run.error)).toEqual([undefined, undefined]);
    expect(runs[0].reports.filter((report) => report.phase === 'rendering')).toHaveLength(2);
    for (const time of [0.25, 0.75]) {
      const [narrow, whole] = Object.values(outputs).map((output) => redPixelsAt(output, time));
      expect(whole, `at ${time} s`).toBeGreaterThan(100);
      expect(narrow, `at ${time} s`).toBe(whole);
    }
    expect(await readdir(hostTemp)).toEqual([]);
  });

  it('passes on the backend message of a failed overlay and deletes the frame folder', async () => {
    const output = path.join(work, 'missing-folder', 'out.mp4');

    const run = await frameExport({ videoInfo: videoInfo(), words: WORDS, style: STYLE, outputPath: output });

    expect(run.result).toBeUndefined();
    expect(typeof run.error).toBe('string');
    expect(run.error).not.toBe('');
    expect(run.rendererLeft).toBe(false);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(existsSync(output)).toBe(false);
  });

  it('refuses to write over the video itself', async () => {
    const run = await frameExport({ videoInfo: videoInfo(), words: WORDS, style: STYLE, outputPath: video });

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

  it.each<FrameExportRoad>(['stream', 'pictures', 'png'])('writes every frame, shows the caption box while words are spoken, draws each key once and reports in order (%s)', async (road) => {
    const output = path.join(work, `road_subtitled_${road}.mp4`);

    const run = await frameExport({ videoInfo: info(), words, style, outputPath: output }, road);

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

  it('cleans up after a failed second batch and passes the backend message on unchanged (png)', async () => {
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

    const run = await frameExport({ videoInfo: info(), words, style, outputPath: output }, 'png');

    expect(batches).toBe(2);
    expect(backendError).toMatch(/^Write error for .*\/000050\.png: /);
    expect(run.error).toBe(backendError);
    expect(run.rendererLeft).toBe(false);
    expect(run.reports.map((report) => report.phase)).toEqual(['rendering', 'rendering']);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(existsSync(output)).toBe(false);
  });
  it('cleans up after a failed second batch of pictures and passes the backend message on unchanged (pictures)', async () => {
    const output = path.join(work, 'road_failed_pictures.mp4');
    let batches = 0;
    let backendError: unknown;
    toBackend = async (cmd, args) => {
      if (cmd === 'write_frame_images' && ++batches === 2) {
        // A folder where the batch's first picture must go.
        const first = (args['images'] as { index: number }[])[0].index;
        await mkdir(path.join(args['framesDir'] as string, `${String(first).padStart(6, '0')}.tga`));
        const reply = await host.call(cmd, args);
        backendError = reply.error;
        return reply;
      }
      return host.call(cmd, args);
    };

    const run = await frameExport({ videoInfo: info(), words, style, outputPath: output }, 'pictures');

    expect(batches).toBe(2);
    expect(backendError).toMatch(/^Write error for .*\/0000[5-8]\d\.tga: /);
    expect(run.error).toBe(backendError);
    expect(run.rendererLeft).toBe(false);
    expect(await readdir(hostTemp)).toEqual([]);
    expect(existsSync(output)).toBe(false);
  });

  it('ends the running ffmpeg after a failed batch of a stream, and leaves neither the video nor a part of it (stream)', async () => {
    const output = path.join(work, 'road_failed_stream.mp4');
    let batches = 0;
    toBackend = async (cmd, args) => {
      if (cmd === 'write_frame_images' && ++batches === 2) return { ok: false, error: 'Write error: the disk is full' };
      return host.call(cmd, args);
    };
    const before = await readdir(work);

    const run = await frameExport({ videoInfo: info(), words, style, outputPath: output }, 'stream');

    expect(run.error).toBe('Write error: the disk is full');
    expect(run.rendererLeft).toBe(false);
    expect(await readdir(hostTemp)).toEqual([]);
    // The half-written video is gone with its ffmpeg.
    expect(await readdir(work)).toEqual(before);
  });
});

// The page's caption pictures against today's export, a PNG for every frame:
// what the backend is given to lay over the video (each frame's caption
// layer, straight RGBA) and the captioned video that comes out.
describe('caption pictures and PNG frames give the same captions', () => {
  const size = { width: 640, height: 360 };
  const fps = 30;
  const duration = 2;
  const frames = fps * duration;
  let source: string;
  const words: Word[] = [
    { text: 'EVERY', start: 0.1, end: 0.5, confidence: 0.9 },
    { text: 'caption', start: 0.5, end: 0.8, confidence: 0.9 },
    { text: 'AMAZING', start: 0.9, end: 1.2, confidence: 0.9 },
    { text: 'drawn', start: 1.4, end: 1.7, confidence: 0.9 },
    { text: 'fresh', start: 1.7, end: 1.95, confidence: 0.9 },
  ];
  const info = (): VideoInfo => ({ path: source, filename: 'same.mp4', ...size, duration, file_size_mb: 0, fps, codec: 'h264' });

  beforeAll(() => {
    source = path.join(work, 'same.mp4');
    const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${size.width}x${size.height}:rate=${fps}:d=${duration}`,
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', source]);
    expect(made.status).toBe(0);
  });

  /** Exports on `road`, keeping a copy of the frame folder as the overlay gets it. */
  async function exportKeeping(style: SubtitleStyle, road: FrameExportRoad, name: string): Promise<{ folder: string; output: string }> {
    const folder = path.join(work, `kept-${name}-${road}`);
    const output = path.join(work, `${name}-${road}.mp4`);
    toBackend = async (cmd, args) => {
      if (cmd === 'export_video_pixi') await cp(args['framesDir'] as string, folder, { recursive: true });
      return host.call(cmd, args);
    };
    const run = await frameExport({ videoInfo: info(), words, style, outputPath: output }, road);
    expect(run.error).toBeUndefined();
    return { folder, output };
  }

  /** A caption picture (its box, with its place in the image ID "kavri-picture FW FH X Y W H") on its transparent frame, straight RGBA. */
  function pictureOnFrame(file: string): Buffer {
    const bytes = readFileSync(file);
    const [width, height, x, y, boxWidth, boxHeight] = bytes.subarray(18, 18 + bytes[0]).toString('latin1').split(' ').slice(1).map(Number);
    const frame = Buffer.alloc(width * height * 4);
    if (boxWidth === 0 || boxHeight === 0) return frame;
    const box = rgbaOf(path.dirname(file), ['-i', file]);
    expect(box.length).toBe(boxWidth * boxHeight * 4);
    for (let row = 0; row < boxHeight; row++) box.copy(frame, ((y + row) * width + x) * 4, row * boxWidth * 4, (row + 1) * boxWidth * 4);
    return frame;
  }

  /** Decodes images (a PNG sequence, or one file) to straight RGBA, one after another. */
  function rgbaOf(folder: string, pattern: string[]): Buffer {
    const run = spawnSync('ffmpeg', ['-v', 'error', ...pattern.map((part) => part.replace('FOLDER', folder)), '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], {
      maxBuffer: 512 * 1024 * 1024,
    });
    expect(run.status, run.stderr?.toString()).toBe(0);
    return run.stdout;
  }

  // Without a caption box the stream's pictures are drawn on a canvas cut down to the caption.
  it.each([
    ['karaoke_fill', 'none', 0.6],
    ['pop', 'fade', 0.6],
    ['glow', 'slide_up', 0.6],
    ['pop', 'fade', 0],
  ])('%s with entry animation %s, caption box opacity %s', async (highlight, animation, boxOpacity) => {
    const style = captionStyle({
      font_name: CAPTION_FONT,
      font_size: 44,
      outline_size: 3,
      caption_bg_color: '#203040',
      caption_bg_opacity: boxOpacity,
      highlight_style: highlight,
      caption_animation: animation,
      words_per_caption: 3,
    });
    const name = `${highlight}-${animation}-${boxOpacity}`;
    const png = await exportKeeping(style, 'png', name);
    const pictures = await exportKeeping(style, 'pictures', name);
    const streamed = await exportKeeping(style, 'stream', name);

    // The layers: frame i of the PNGs against the picture shown at frame i.
    const frameBytes = size.width * size.height * 4;
    const pngLayers = rgbaOf(png.folder, ['-framerate', String(fps), '-i', 'FOLDER/%06d.png']);
    expect(pngLayers.length).toBe(frames * frameBytes);
    const starts = (await readdir(pictures.folder))
      .filter((file) => /^\d+\.tga$/.test(file))
      .map((file) => Number(file.slice(0, -4)))
      .sort((a, b) => a - b);
    expect(starts[0]).toBe(0);
    expect(starts.length).toBeLessThan(frames);
    const pictureLayers = Buffer.concat(starts.map((start) => pictureOnFrame(path.join(pictures.folder, `${String(start).padStart(6, '0')}.tga`))));
    expect(pictureLayers.length).toBe(starts.length * frameBytes);
    let worst = { difference: 0, at: '' };
    let inked = 0;
    for (let frame = 0; frame < frames; frame++) {
      const shown = starts.filter((start) => start <= frame).length - 1;
      const expected = pngLayers.subarray(frame * frameBytes, (frame + 1) * frameBytes);
      const got = pictureLayers.subarray(shown * frameBytes, (shown + 1) * frameBytes);
      for (let at = 0; at < frameBytes; at += 4) {
        if (expected[at + 3] > 0) inked++;
        // Where both are fully transparent the colour is no part of the picture.
        const channels = expected[at + 3] === 0 && got[at + 3] === 0 ? [3] : [0, 1, 2, 3];
        for (const c of channels) {
          const difference = Math.abs(expected[at + c] - got[at + c]);
          if (difference > worst.difference) worst = { difference, at: `frame ${frame}, pixel ${(at / 4) % size.width},${Math.floor(at / 4 / size.width)}, channel ${c}` };
        }
      }
    }
    expect(inked).toBeGreaterThan(frames * 1000);
    expect(worst.difference, worst.at).toBeLessThanOrEqual(2);

    // The videos: the caption pixels at sampled times.
    for (const time of [0.15, 0.6, 1.0, 1.5, 1.9]) {
      const [a, b] = [png.output, pictures.output].map((video) => rgbAt(video, time, size));
      const layer = pngLayers.subarray(Math.ceil(time * fps - 1e-9) * frameBytes);
      let apart = 0;
      for (let pixel = 0; pixel < size.width * size.height; pixel++) {
        if (layer[pixel * 4 + 3] === 0) continue;
        for (let c = 0; c < 3; c++) apart = Math.max(apart, Math.abs(a[pixel * 3 + c] - b[pixel * 3 + c]));
      }
      expect(apart, `caption pixels at ${time} s`).toBeLessThanOrEqual(2);
    }

    // Right at each change of picture, and the frame before it: a picture laid
    // over one frame late (or early) shows the neighbour's caption there.
    const [pngVideo, picturesVideo] = [png.output, pictures.output].map((video) => rgbaOf(work, ['-i', video]));
    expect(picturesVideo.length).toBe(pngVideo.length);
    expect(pngVideo.length).toBe(frames * frameBytes);
    const changes = starts.filter((start) => start > 0);
    expect(changes.length).toBeGreaterThan(3);
    for (const frame of changes.flatMap((start) => [start - 1, start])) {
      // Pixels the caption covers in this frame or in the one after or before it.
      const covered = [frame - 1, frame, frame + 1].filter((near) => near >= 0 && near < frames).map((near) => pngLayers.subarray(near * frameBytes));
      const [a, b] = [pngVideo, picturesVideo].map((video) => video.subarray(frame * frameBytes, (frame + 1) * frameBytes));
      let apart = 0;
      for (let at = 0; at < frameBytes; at += 4) {
        if (covered.every((layer) => layer[at + 3] === 0)) continue;
        for (let c = 0; c < 3; c++) apart = Math.max(apart, Math.abs(a[at + c] - b[at + c]));
      }
      expect(apart, `caption pixels at frame ${frame}, around a change of picture`).toBeLessThanOrEqual(2);
    }

    // Streamed while they were drawn, the same pictures give the same video, frame for frame.
    const streamedVideo = rgbaOf(work, ['-i', streamed.output]);
    expect(streamedVideo.length).toBe(picturesVideo.length);
    let apart = 0;
    for (let at = 0; at < streamedVideo.length; at++) apart = Math.max(apart, Math.abs(streamedVideo[at] - picturesVideo[at]));
    expect(apart, 'the streamed video against the pictures\' one').toBeLessThanOrEqual(2);
  });
});
