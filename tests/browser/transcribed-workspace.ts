// The steps that the end-to-end checks of the editing workspace share: a small
// clip with espeak-ng's speech, the workspace opened on it with the real
// backend and the fake Groq service, the clip loaded and transcribed the way
// a user does it, and the caption read back as pixels from the caption canvas
// over the video at a chosen time.
import { execFile } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';
import { launchChromium } from './chromium';
import type { Word } from '../../web/caption-engine/records';
import { FakeService } from './fake-service';
import { eventually, makeWorkFolder, WorkspacePage } from './workspace-page';

const run = promisify(execFile);

/** The clip's size: the caption canvas has it too. */
export const CLIP_WIDTH = 1280;
export const CLIP_HEIGHT = 720;
export const CLIP_SECONDS = 6;

/**
 * What the fake Groq service hears in the clip, as Groq words (`word`, not
 * `text`): three sentences of three words, so with three words a caption
 * each sentence is one caption.
 */
export const SPOKEN: Array<{ word: string; start: number; end: number }> = [
  { word: 'Hello', start: 0.2, end: 0.6 },
  { word: 'bright', start: 0.6, end: 1 },
  { word: 'world.', start: 1, end: 1.5 },
  { word: 'Captions', start: 1.8, end: 2.2 },
  { word: 'move', start: 2.2, end: 2.6 },
  { word: 'fast.', start: 2.6, end: 3.1 },
  { word: 'Edit', start: 3.4, end: 3.8 },
  { word: 'them', start: 3.8, end: 4.2 },
  { word: 'now.', start: 4.2, end: 4.8 },
];

/** The words the workspace holds after the transcription. */
export const TRANSCRIBED: Word[] = SPOKEN.map(({ word, start, end }) => ({ text: word, start, end, confidence: 0.95 }));

/**
 * A 6 s 1280 × 720 VP9/Opus clip of the test pattern whose sound is espeak-ng
 * speaking the transcript, made in `folder`.
 */
export async function makeSpeechClip(folder: string): Promise<string> {
  const speech = path.join(folder, 'speech.wav');
  const clip = path.join(folder, 'spoken clip.webm');
  await run('espeak-ng', ['-w', speech, SPOKEN.map((w) => w.word).join(' ')]);
  await run('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${CLIP_WIDTH}x${CLIP_HEIGHT}:rate=25:duration=${CLIP_SECONDS}`,
    '-i', speech, '-af', 'apad', '-t', String(CLIP_SECONDS),
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '300k', '-c:a', 'libopus', clip,
  ]);
  return clip;
}

const toastTexts = (page: Page) => page.locator('.toast__message').allTextContents();

/** Waits until a notification with exactly this text is shown. */
async function toastShown(page: Page, text: string): Promise<void> {
  await eventually(() => toastTexts(page)).toContain(text);
}

declare global {
  interface Window {
    shownToasts?: string[];
  }
}

/** From now on, the page keeps the text of every notification it shows, so none is missed once it has gone. */
function logToasts(page: Page): Promise<void> {
  return page.evaluate(() => {
    const shown: string[] = (window.shownToasts = []);
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof Element)) continue;
          const messages = node.matches('.toast__message') ? [node] : [...node.querySelectorAll('.toast__message')];
          for (const message of messages) shown.push(message.textContent ?? '');
        }
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
}

/** The workspace of one test, with the clip loaded and transcribed. */
export class TranscribedWorkspace {
  private constructor(
    readonly workspace: WorkspacePage,
    readonly groq: FakeService,
    private readonly data: string,
  ) {}

  get page(): Page {
    return this.workspace.page;
  }

  /**
   * Opens the workspace with its backend pointed at a fake Groq service that
   * hears the words of SPOKEN, loads `clip` through the preview's drop zone and the open
   * dialog, and transcribes it with Groq; resolves once the caption canvas is
   * over the video.
   */
  static async open(browser: Browser, webDir: string, clip: string): Promise<TranscribedWorkspace> {
    const answer = { text: SPOKEN.map((w) => w.word).join(' '), words: SPOKEN };
    const groq = await FakeService.start({
      routes: [{ method: 'POST', path: '/openai/v1/audio/transcriptions', responses: [{ json: answer }] }],
    });
    const data = await makeWorkFolder('kavri-transcribed-data-');
    let workspace: WorkspacePage | undefined;
    try {
      workspace = await WorkspacePage.open(browser, webDir, {
        hostEnv: { XDG_DATA_HOME: data, KAVRI_GROQ_BASE_URL: groq.url, KAVRI_MODEL_BASE_URL: 'http://127.0.0.1:9' },
      });
      const { page } = workspace;
      workspace.dialogAnswers.push(clip);
      await page.locator('.preview-area .video-preview__dropzone').click();
      await toastShown(page, `Loaded: ${path.basename(clip)}`);
      await workspace.openSidebarTab('Transcription');
      await page.getByLabel('Groq API Key').fill('gsk_e2e_key');
      await page.locator('.btn--lg').click();
      await toastShown(page, `Transcription complete: ${SPOKEN.length} words detected`);
      await page.locator('canvas.pixi-subtitle-canvas').waitFor();
      await logToasts(page);
      return new TranscribedWorkspace(workspace, groq, data);
    } catch (error) {
      await workspace?.close();
      await groq.stop();
      await rm(data, { recursive: true, force: true });
      throw error;
    }
  }

  /** The notifications shown since the transcription completed, in order. */
  shownToasts(): Promise<string[]> {
    return this.page.evaluate(() => window.shownToasts ?? []);
  }

  /** Presses `keys` and waits for the notification `text` that it shows. */
  async pressFor(keys: string, text: string): Promise<void> {
    const before = (await this.shownToasts()).length;
    await this.page.keyboard.press(keys);
    await eventually(async () => (await this.shownToasts()).slice(before)).toContain(text);
  }

  /** The video element's state. */
  video(): Promise<{ currentTime: number; paused: boolean; duration: number }> {
    return this.page
      .locator('video.video-preview__player')
      .evaluate((video: HTMLVideoElement) => ({ currentTime: video.currentTime, paused: video.paused, duration: video.duration }));
  }

  /** The caption over the video at `time` (the video is paused and moved there when it stands elsewhere). */
  captionAt(time: number, colours: Record<string, RGB> = {}): Promise<CaptionPicture> {
    return readCaption(this.page, time, colours);
  }

  async close(): Promise<void> {
    await this.workspace.close();
    await this.groq.stop();
    await rm(this.data, { recursive: true, force: true });
  }
}

export type RGB = [number, number, number];

/** What the caption canvas shows at one time. */
export interface CaptionPicture {
  /** Pixels with any ink (alpha above 0). */
  ink: number;
  /** The box around them, in canvas pixels, right and bottom included; null without ink. */
  box: { left: number; top: number; right: number; bottom: number } | null;
  /** A hash of every RGBA byte: the same picture gives the same hash. */
  hash: string;
  /** For each asked colour, the number of opaque pixels within 40 of it on each channel. */
  near: Record<string, number>;
}

/**
 * Reads the caption canvas once the preview has drawn it for `time`. The
 * preview draws from its own animation-frame callback, and only when the
 * picture changes; the workspace page keeps the canvas's drawing buffer, so
 * the last picture drawn can be read in a later frame.
 */
async function readCaption(page: Page, time: number, colours: Record<string, RGB>): Promise<CaptionPicture> {
  return page.evaluate(
    async ({ time, colours }) => {
      const video = document.querySelector<HTMLVideoElement>('video.video-preview__player')!;
      video.pause();
      if (video.currentTime !== time) {
        const seeked = new Promise((resolve) => video.addEventListener('seeked', resolve, { once: true }));
        video.currentTime = time;
        await seeked;
      }
      // One frame for the page's own updates (new words or style reach the renderer in effects), then the read.
      await new Promise((resolve) => requestAnimationFrame(resolve));
      await new Promise((resolve) => setTimeout(resolve, 0));
      const source = document.querySelector<HTMLCanvasElement>('canvas.pixi-subtitle-canvas')!;
      const pixels = await new Promise<Uint8ClampedArray>((resolve) =>
        requestAnimationFrame(() => {
          const copy = document.createElement('canvas');
          copy.width = source.width;
          copy.height = source.height;
          const context = copy.getContext('2d', { willReadFrequently: true })!;
          context.drawImage(source, 0, 0);
          resolve(context.getImageData(0, 0, copy.width, copy.height).data);
        }),
      );
      let ink = 0;
      let left = Infinity;
      let top = Infinity;
      let right = -1;
      let bottom = -1;
      let hash = 0x811c9dc5;
      const names = Object.keys(colours);
      const near: Record<string, number> = Object.fromEntries(names.map((name) => [name, 0]));
      for (let i = 0; i < pixels.length; i += 4) {
        for (let c = 0; c < 4; c++) hash = Math.imul(hash ^ pixels[i + c]!, 0x01000193);
        const alpha = pixels[i + 3]!;
        if (alpha === 0) continue;
        ink++;
        const x = (i / 4) % source.width;
        const y = Math.floor(i / 4 / source.width);
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
        if (alpha < 250) continue;
        for (const name of names) {
          const [r, g, b] = colours[name]!;
          if (Math.abs(pixels[i]! - r) <= 40 && Math.abs(pixels[i + 1]! - g) <= 40 && Math.abs(pixels[i + 2]! - b) <= 40) near[name]!++;
        }
      }
      return {
        ink,
        box: ink === 0 ? null : { left, top, right, bottom },
        hash: (hash >>> 0).toString(16),
        near,
      };
    },
    { time, colours },
  );
}

/** Polls the caption at `time` until `check` passes; returns the picture that passed. */
export async function captionSettles(
  ws: TranscribedWorkspace,
  time: number,
  check: (picture: CaptionPicture) => boolean,
  colours: Record<string, RGB> = {},
): Promise<CaptionPicture> {
  let last: CaptionPicture | undefined;
  await eventually(async () => {
    last = await ws.captionAt(time, colours);
    return check(last);
  }).toBe(true);
  return last!;
}

/**
 * The hooks of a test file on the speech clip: one browser and one clip for
 * the file, and a fresh transcribed workspace per test (`open`), closed after it.
 */
export function speechClipSuite(folderPrefix: string): { open(): Promise<TranscribedWorkspace> } {
  const webDir = inject('webDir');
  let browser: Browser | undefined;
  let folder = '';
  let clip = '';
  let current: TranscribedWorkspace | undefined;
  beforeAll(async () => {
    folder = await makeWorkFolder(folderPrefix);
    [clip, browser] = await Promise.all([makeSpeechClip(folder), launchChromium()]);
  });
  afterAll(async () => {
    await browser?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });
  afterEach(async () => {
    await current?.close();
    current = undefined;
  });
  return {
    async open() {
      if (!browser) throw new Error('the suite has not started');
      current = await TranscribedWorkspace.open(browser, webDir, clip);
      return current;
    },
  };
}
