// The captioned-video export in the real program's window (WebKitGTK under
// Xvfb): the caption pictures cross the shell's bridge as bytes, a picture
// holds what the window's own PNG of the same canvas would, and Export Video
// in the workspace writes the captioned video through them, leaving no frame
// folder behind.
import { execFile, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { FakeService } from '../browser/fake-service';
import { startHarness, waitForPage, type Session, type WindowHarness } from './harness';
import { chooseCaptionStyle, exportVideo, installWorkspaceHooks, loadVideo, transcribeWithGroq } from './workspace';

const run = promisify(execFile);

const WIDTH = 640;
const HEIGHT = 360;
const FPS = 30;
const DURATION = 2;
const GROQ_WORDS = [
  { word: 'Every', start: 0.2, end: 0.6 },
  { word: 'caption', start: 0.6, end: 1.0 },
  { word: 'counts', start: 1.0, end: 1.4 },
];

let folder: string;
/** The program's own temporary folder (its TMPDIR), where its frame folders go. */
let programTmp: string;
let clip: string;
let groq: FakeService;
let harness: WindowHarness;
let session: Session;

/** What the program left of its frame folders (WebKit keeps other things there too). */
const framesLeft = () => readdirSync(programTmp).filter((name) => name.startsWith('kavri_'));

/** Straight RGBA of an image file, decoded by ffmpeg. */
function rgbaOf(file: string): Buffer {
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 64 * 1024 * 1024 });
  expect(decoded.status, decoded.stderr?.toString()).toBe(0);
  return decoded.stdout;
}

/** RGB of the frame of `video` at `time`. */
function rgbAt(video: string, time: number): Buffer {
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-ss', String(time), '-i', video, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  expect(decoded.status).toBe(0);
  return decoded.stdout;
}

beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'kavri-window-export-'));
  programTmp = path.join(folder, 'tmp');
  await mkdir(programTmp);
  clip = path.join(folder, 'clip.mp4');
  // prettier-ignore
  await run('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `color=c=0x304050:s=${WIDTH}x${HEIGHT}:r=${FPS}:d=${DURATION}`, '-f', 'lavfi', '-i', `sine=d=${DURATION}`,
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
  groq = await FakeService.start({
    routes: [{ method: 'POST', path: '/openai/v1/audio/transcriptions', responses: [{ json: { text: 'Every caption counts', words: GROQ_WORDS } }] }],
  });
  harness = await startHarness({ KAVRI_GROQ_BASE_URL: groq.url, TMPDIR: programTmp });
  session = await harness.driver.newSession();
  await waitForPage(session);
}, 180_000);

afterAll(async () => {
  await session?.delete().catch(() => undefined);
  await harness?.stop();
  await groq?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

describe('caption pictures through the window', () => {
  test('cross the bridge as bytes, also from a view into a larger buffer', async () => {
    const framesDir = await session.run<string>(() => window.__KAVRI__!.invoke('get_export_temp_dir', {}) as Promise<string>);
    const answer = await session.run<unknown>(async (dir: string) => {
      // Opaque pixels, whose straight colour is their own; the box's bytes start 3 bytes into the buffer.
      const buffer = new Uint8Array(3 + 7 * 5 * 4 + 9);
      for (let i = 0; i < 7 * 5; i++) buffer.set([i * 7, 255 - i, (i * 37) % 256, 255], 3 + i * 4);
      return window.__KAVRI__!.invoke('write_frame_images', {
        framesDir: dir,
        width: 16,
        height: 8,
        images: [{ index: 0, x: 4, y: 2, width: 7, height: 5 }],
        pixels: buffer.subarray(3, 3 + 7 * 5 * 4),
      });
    }, framesDir);
    expect(answer).toBeNull();
    // The picture keeps the box, its place in the frame written in its image ID.
    const file = path.join(framesDir, '000000.tga');
    const tga = readFileSync(file);
    expect(tga.subarray(18, 18 + tga[0]).toString('latin1')).toBe('kavri-picture 16 8 4 2 7 5');
    const rgba = rgbaOf(file);
    expect(rgba.length).toBe(7 * 5 * 4);
    for (let i = 0; i < 7 * 5; i++) expect([...rgba.subarray(i * 4, i * 4 + 4)], `pixel ${i}`).toEqual([i * 7, 255 - i, (i * 37) % 256, 255]);
    await session.run((dir: string) => window.__KAVRI__!.invoke('cleanup_temp_dir', { tempDir: dir }), framesDir);
    expect(framesLeft()).toEqual([]);
  });

  test("are refused, and nothing runs, without the glue's key", async () => {
    const framesDir = await session.run<string>(() => window.__KAVRI__!.invoke('get_export_temp_dir', {}) as Promise<string>);
    const outcomes = await session.run<string[]>(async (dir: string) => {
      const head = new TextEncoder().encode(
        JSON.stringify({
          cmd: 'write_frame_images',
          args: { framesDir: dir, width: 4, height: 4, images: [{ index: 0, x: 0, y: 0, width: 0, height: 0 }] },
          bytes: [{ name: 'pixels', size: 0 }],
        }),
      );
      const body = new Uint8Array(4 + head.length);
      new DataView(body.buffer).setUint32(0, head.length, true);
      body.set(head, 4);
      const tries: Array<Record<string, string>> = [{ 'X-Kavri-Key': 'guessed' }, {}];
      return Promise.all(
        tries.map((headers) =>
          fetch('kavri://app/.kavri-call', { method: 'POST', body, headers }).then(
            (response) => `answered ${response.status}`,
            () => 'refused',
          ),
        ),
      );
    }, framesDir);
    expect(outcomes).toEqual(['refused', 'refused']);
    expect(readdirSync(framesDir)).toEqual([]);
    await session.run((dir: string) => window.__KAVRI__!.invoke('cleanup_temp_dir', { tempDir: dir }), framesDir);
  });

  test("hold what the window's own PNG of the same canvas holds, every alpha and colour", async () => {
    const framesDir = await session.run<string>(() => window.__KAVRI__!.invoke('get_export_temp_dir', {}) as Promise<string>);
    // Row a holds alpha a (1 to 255); column c the premultiplied colours min(c, a) and a - min(c, a).
    const png = await session.run<string>(async (dir: string) => {
      const canvas = document.createElement('canvas');
      canvas.width = 256;
      canvas.height = 255;
      const gl = canvas.getContext('webgl2', { premultipliedAlpha: true, preserveDrawingBuffer: true, antialias: false })!;
      gl.enable(gl.SCISSOR_TEST);
      for (let a = 1; a <= 255; a++) {
        for (let c = 0; c < 256; c++) {
          const colour = Math.min(c, a);
          gl.scissor(c, 255 - a, 1, 1);
          gl.clearColor(colour / 255, (a - colour) / 255, (a >> 1) / 255, a / 255);
          gl.clear(gl.COLOR_BUFFER_BIT);
        }
      }
      const read = new Uint8Array(256 * 255 * 4);
      gl.readPixels(0, 0, 256, 255, gl.RGBA, gl.UNSIGNED_BYTE, read);
      const rows = new Uint8Array(read.length);
      for (let y = 0; y < 255; y++) rows.set(read.subarray((254 - y) * 1024, (255 - y) * 1024), y * 1024);
      await window.__KAVRI__!.invoke('write_frame_images', {
        framesDir: dir,
        width: 256,
        height: 255,
        images: [{ index: 0, x: 0, y: 0, width: 256, height: 255 }],
        pixels: rows,
      });
      return canvas.toDataURL('image/png').slice('data:image/png;base64,'.length);
    }, framesDir);
    const pngFile = path.join(folder, 'canvas.png');
    await writeFile(pngFile, Buffer.from(png, 'base64'));
    const fromPng = rgbaOf(pngFile);
    const fromPicture = rgbaOf(path.join(framesDir, '000000.tga'));
    expect(fromPicture.length).toBe(fromPng.length);
    let differing = 0;
    for (let i = 0; i < fromPng.length; i++) if (fromPng[i] !== fromPicture[i]) differing++;
    expect(differing).toBe(0);
    await session.run((dir: string) => window.__KAVRI__!.invoke('cleanup_temp_dir', { tempDir: dir }), framesDir);
  });
});

test('Export Video in the workspace writes the captioned video from caption pictures and leaves no frame folder', async () => {
  await installWorkspaceHooks(session);
  await loadVideo(session, clip);
  await transcribeWithGroq(session, 'gsk_window_test', GROQ_WORDS.length);
  await chooseCaptionStyle(session, 'karaoke_fill', 'none');

  const done = await exportVideo(session, 120_000);

  const output = path.join(folder, 'clip_subtitled.mp4');
  expect(done.text).toBe(`Video exported successfully!${'\n'}${output}`);
  const timings = await session.run<{ batchCommand: string; pictures: number; frames: number; streamed: boolean; cropped: boolean }>(
    () => (performance.getEntriesByName('kavri:frame-export').at(-1) as PerformanceMeasure).detail,
  );
  expect(timings.batchCommand).toBe('write_frame_images');
  // Encoded while drawn, on a canvas cut down to the caption (it has no box).
  expect([timings.streamed, timings.cropped]).toEqual([true, true]);
  expect(timings.frames).toBe(FPS * DURATION);
  // The blank start, three words, the blank end.
  expect(timings.pictures).toBe(5);
  expect(existsSync(output)).toBe(true);
  expect(framesLeft()).toEqual([]);

  // White or yellow (karaoke-filled) caption pixels over the dark clip while words are spoken, none before or after.
  const light = (frame: Buffer) => {
    let count = 0;
    for (let i = 0; i < frame.length; i += 3) if (frame[i] > 200 && frame[i + 1] > 200) count++;
    return count;
  };
  for (const time of [0.4, 0.8, 1.2]) expect(light(rgbAt(output, time)), `at ${time} s`).toBeGreaterThan(300);
  for (const time of [0.05, 1.7]) expect(light(rgbAt(output, time)), `at ${time} s`).toBe(0);
}, 180_000);
