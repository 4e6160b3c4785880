// The workspace's main road in Chromium with the real backend and the fake
// Groq service: a video is loaded and transcribed, its captions show over the
// video at their words' times, the captioned video is exported beside it with
// the progress in the toolbar, and the captions are saved as SRT.
import { execFile } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { FakeService } from './fake-service';
import { eventually, makeWorkFolder, WorkspacePage } from './workspace-page';

const run = promisify(execFile);
const webDir = inject('webDir');
const WIDTH = 320;
const HEIGHT = 240;
const GROQ_WORDS = [
  { word: 'HELLO', start: 0.2, end: 0.7 },
  { word: 'BRIGHT', start: 0.7, end: 1.2 },
  { word: 'WORLD', start: 1.2, end: 1.6 },
  { word: 'AGAIN', start: 2.2, end: 2.6 },
];

let browser: Browser;
let folder: string;
/** A plain blue picture with a tone, in a folder whose name holds a dot. */
let clip: string;
let groq: FakeService;
let workspace: WorkspacePage | undefined;

beforeAll(async () => {
  browser = await launchChromium();
  folder = await makeWorkFolder('kavri-workspace-flows-');
  clip = path.join(folder, 'takes.v2', 'blue clip.webm');
  await run('mkdir', ['-p', path.dirname(clip)]);
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=blue:s=${WIDTH}x${HEIGHT}:r=10:d=3`, '-f', 'lavfi', '-i', 'sine=f=300:d=3',
    '-c:v', 'libvpx-vp9', '-b:v', '100k', '-c:a', 'libopus', '-shortest', clip]);
  groq = await FakeService.start({
    routes: [{ method: 'POST', path: '/openai/v1/audio/transcriptions', responses: [{ json: { text: 'HELLO BRIGHT WORLD AGAIN', words: GROQ_WORDS } }] }],
  });
});

afterAll(async () => {
  await groq?.stop();
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
});

const toastTexts = (page: Page) => page.locator('.toast__message').allTextContents();

async function openTranscribed(): Promise<Page> {
  workspace = await WorkspacePage.open(browser, webDir, { hostEnv: { KAVRI_GROQ_BASE_URL: groq.url } });
  const { page } = workspace;
  workspace.dialogAnswers.push(clip);
  await page.locator('.preview-area .video-preview__dropzone').click();
  await eventually(() => toastTexts(page)).toContain('Loaded: blue clip.webm');
  await workspace.openSidebarTab('Transcription');
  await page.getByLabel('Groq API Key').fill('gsk_flow_key');
  await page.locator('.btn--lg').click();
  await eventually(() => toastTexts(page)).toContain('Transcription complete: 4 words detected');
  await page.locator('canvas.pixi-subtitle-canvas').waitFor();
  return page;
}

/**
 * Seeks the video and counts the caption canvas's opaque pixels in the frame
 * drawn after the seek, read in the same animation frame as the drawing.
 */
async function captionPixelsAt(page: Page, time: number): Promise<number> {
  return page.evaluate(async (at) => {
    const video = document.querySelector<HTMLVideoElement>('video.video-preview__player')!;
    await new Promise<void>((resolve) => {
      video.addEventListener('seeked', () => resolve(), { once: true });
      video.currentTime = at;
    });
    const canvas = document.querySelector<HTMLCanvasElement>('canvas.pixi-subtitle-canvas')!;
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d', { willReadFrequently: true })!;
    // Two frames: the first may still hold the picture of before the seek.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise<void>((resolve) =>
      requestAnimationFrame(() => {
        context.drawImage(canvas, 0, 0);
        resolve();
      }),
    );
    const { data } = context.getImageData(0, 0, copy.width, copy.height);
    let count = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i]! > 128) count++;
    return count;
  }, time);
}

/** Pixels of the output's frame at `time` that are near white: the caption's text on a blue picture. */
async function whitePixelsIn(video: string, time: number): Promise<number> {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-ss', String(time), '-i', video, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    encoding: 'buffer',
    maxBuffer: 16 * 1024 * 1024,
  });
  let count = 0;
  for (let i = 0; i < stdout.length; i += 3) if (stdout[i]! > 200 && stdout[i + 1]! > 200 && stdout[i + 2]! > 200) count++;
  return count;
}

describe('the main road', () => {
  it('shows the transcribed captions over the video only at their words’ times', async () => {
    const page = await openTranscribed();
    expect(workspace!.callsOf('transcribe_groq').map((call) => call.args)).toEqual([
      { videoPath: clip, apiKey: 'gsk_flow_key', language: 'auto', model: 'whisper-large-v3-turbo' },
    ]);
    expect(await page.locator('.toolbar__status').textContent()).toBe('4 words transcribed');
    expect(await page.locator('.workflow-steps__item--active .workflow-steps__label').textContent()).toBe('Style');

    expect(await captionPixelsAt(page, 0.5)).toBeGreaterThan(100);
    expect(await captionPixelsAt(page, 2.4)).toBeGreaterThan(100);
    expect(await captionPixelsAt(page, 0.05)).toBe(0);
    expect(await captionPixelsAt(page, 1.9)).toBe(0);
    expect(workspace!.problems).toEqual([]);
  });

  it('exports the captioned video beside the source with the progress in the toolbar', { timeout: 180_000 }, async () => {
    const page = await openTranscribed();
    const output = path.join(path.dirname(clip), 'blue clip_subtitled.mp4');
    const labels = new Set<string>();
    const exportButton = page.locator('.toolbar__btn--primary');
    await exportButton.click();
    // Sample the button while it works: "Exporting N%" with N moving up.
    const started = Date.now();
    while (Date.now() - started < 120_000) {
      const text = (await exportButton.textContent()) ?? '';
      labels.add(text);
      if ((await toastTexts(page)).some((toast) => toast.startsWith('Video exported successfully!'))) break;
      await page.waitForTimeout(20);
    }
    expect(await toastTexts(page)).toContain(`Video exported successfully!\n${output}`);
    const percents = [...labels].filter((label) => label.startsWith('Exporting ')).map((label) => Number(/^Exporting (\d+)%$/.exec(label)?.[1]));
    expect(percents.length).toBeGreaterThan(0);
    expect(percents.every((percent) => Number.isInteger(percent) && percent >= 0 && percent <= 100)).toBe(true);
    expect(await exportButton.textContent()).toBe('Export Video');
    expect(await page.locator('.workflow-steps__item--completed').count()).toBe(4);

    const [exported] = workspace!.callsOf('export_video_pixi');
    expect(exported!.args['outputPath']).toBe(output);
    const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,width,height', '-of', 'csv=p=0', output]);
    expect(stdout.trim().split('\n')).toContain(`h264,${WIDTH},${HEIGHT}`);
    expect(await whitePixelsIn(output, 0.5)).toBeGreaterThan(50);
    expect(await whitePixelsIn(output, 1.9)).toBe(0);
  });

  it('saves the captions as SRT where the save dialog points, with the video’s name offered', async () => {
    const page = await openTranscribed();
    const target = path.join(folder, 'captions.srt');
    workspace!.dialogAnswers.push(target);
    await page.getByRole('button', { name: 'Export SRT' }).click();
    await eventually(() => toastTexts(page)).toContain(`SRT exported: ${target}`);
    expect(workspace!.dialogs.at(-1)).toEqual({
      kind: 'save',
      options: { defaultPath: 'blue clip.srt', filters: [{ name: 'SRT Subtitles', extensions: ['srt'] }] },
    });
    expect(await readFile(target, 'utf8')).toBe(
      '1\n00:00:00,200 --> 00:00:01,600\nHELLO BRIGHT WORLD\n\n2\n00:00:02,200 --> 00:00:02,600\nAGAIN\n',
    );

    // A cancelled dialog writes nothing and says nothing.
    const before = (await toastTexts(page)).length;
    workspace!.dialogAnswers.push(null);
    await page.keyboard.press('Control+s');
    await eventually(() => workspace!.dialogs.filter((dialog) => dialog.kind === 'save').length).toBe(2);
    await page.waitForTimeout(200);
    expect((await toastTexts(page)).length).toBe(before);
  });

  it('New Project empties the project and its captions; the next video starts clean', async () => {
    const page = await openTranscribed();
    await page.getByRole('button', { name: 'New Project' }).click();
    await eventually(() => page.locator('.toolbar__status').textContent()).toBe('Load a video to start');
    expect(await page.locator('.preview-area .video-preview__dropzone').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Export SRT' }).count()).toBe(0);
    expect(await page.locator('.workflow-steps__item--active .workflow-steps__label').textContent()).toBe('Load Video');

    workspace!.dialogAnswers.push(clip);
    await page.locator('.preview-area .video-preview__dropzone').click();
    await eventually(() => page.locator('.toolbar__status').textContent()).toBe('blue clip.webm');
    await page.locator('canvas.pixi-subtitle-canvas').waitFor();
    expect(await captionPixelsAt(page, 0.5)).toBe(0);
  });
});
