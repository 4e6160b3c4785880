// Loading a video into the workspace in Chromium with the real backend: the
// open dialog, the probe, the player with its info row and the caption canvas
// laid over it, a failed probe, and a dropped file.
import { spawnSync } from 'node:child_process';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { eventually, makeWorkFolder, WorkspacePage } from './workspace-page';

const webDir = inject('webDir');
let browser: Browser;
let workspace: WorkspacePage | undefined;
let work: string;
let clip: string;

beforeAll(async () => {
  work = await makeWorkFolder();
  // A folder with a dot in its name, as users have.
  clip = path.join(work, 'my.videos', 'clip.webm');
  spawnSync('mkdir', ['-p', path.dirname(clip)]);
  const made = spawnSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=320x240:r=25:d=3', '-f', 'lavfi', '-i', 'sine=f=440:d=3',
    '-c:v', 'libvpx-vp9', '-b:v', '200k', '-c:a', 'libopus', '-shortest', clip,
  ]);
  expect(made.status, made.stderr.toString()).toBe(0);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
});

const toastTexts = (ws: WorkspacePage) => ws.page.locator('.toast__message').allTextContents();

describe('loading a video', () => {
  it('picks a file through the dialog, probes it, plays it and lays the caption canvas over it', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    expect(await page.locator('.preview-area .video-preview__dropzone strong').textContent()).toBe('Drop your video here');
    expect(await page.locator('.preview-area .video-preview__format-tag').allTextContents()).toEqual(['MP4', 'AVI', 'MKV', 'MOV', 'WebM']);

    workspace.dialogAnswers.push(clip);
    await page.locator('.preview-area .video-preview__dropzone').click();
    await eventually(() => toastTexts(workspace!)).toContain('Loading video...');
    await eventually(() => toastTexts(workspace!)).toContain('Loaded: clip.webm');
    expect(workspace.dialogs).toEqual([
      { kind: 'open', options: { multiple: false, filters: [{ name: 'Video', extensions: ['mp4', 'avi', 'mkv', 'mov', 'webm', 'wmv', 'flv'] }] } },
    ]);
    expect(workspace.callsOf('get_video_info').map((call) => call.args)).toEqual([{ path: clip }]);

    const info = page.locator('.video-preview__info > span');
    expect(await info.evaluateAll((items) => items.map((item) => [item.getAttribute('title'), item.textContent]))).toEqual([
      ['Resolution', '320×240'],
      ['Duration', '0:03'],
      ['File Size', expect.stringMatching(/^0\.\d MB$/)],
      ['Codec', 'VP9'],
    ]);
    expect(await page.locator('.toolbar__status').textContent()).toBe('clip.webm');
    expect(await page.locator('.workflow-steps__item--active .workflow-steps__label').textContent()).toBe('Transcribe');
    expect(await page.getByRole('button', { name: 'New Project' }).isEnabled()).toBe(true);

    // The video plays from the local file address.
    const played = await page.locator('video.video-preview__player').evaluate(async (video: HTMLVideoElement) => {
      video.muted = true;
      await video.play();
      // A busy machine may take a while to get the decoder going: wait for the time to move, not for a fixed spell.
      for (let waited = 0; video.currentTime <= 0.2 && waited < 10_000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      video.pause();
      return { time: video.currentTime, width: video.videoWidth, height: video.videoHeight };
    });
    expect(played.time).toBeGreaterThan(0.2);
    expect([played.width, played.height]).toEqual([320, 240]);

    // Scaled to fit the preview area (enlarged here), the canvas of the video's own size over it.
    await page.locator('canvas.pixi-subtitle-canvas').waitFor();
    const geometry = await page.evaluate(() => {
      const frame = document.querySelector('.video-preview__frame')!.getBoundingClientRect();
      const wrapper = document.querySelector('.video-preview__wrapper')!.getBoundingClientRect();
      const canvas = document.querySelector<HTMLCanvasElement>('canvas.pixi-subtitle-canvas')!;
      const shown = canvas.getBoundingClientRect();
      return {
        frame: [frame.width, frame.height],
        wrapper: [wrapper.width, wrapper.height],
        canvas: [canvas.width, canvas.height],
        shown: [shown.width, shown.height],
        canvases: document.querySelectorAll('canvas.pixi-subtitle-canvas').length,
      };
    });
    const scale = Math.min(geometry.wrapper[0]! / 320, geometry.wrapper[1]! / 240);
    expect(scale).toBeGreaterThan(1);
    expect(geometry.frame[0]).toBeCloseTo(320 * scale, 0);
    expect(geometry.frame[1]).toBeCloseTo(240 * scale, 0);
    expect(geometry.canvas).toEqual([320, 240]);
    expect(geometry.shown[0]).toBeCloseTo(320 * scale, 0);
    expect(geometry.canvases).toBe(1);
    expect(workspace.problems).toEqual([]);
  });

  it('reports a file that is not a video and keeps the drop zone', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const text = path.join(work, 'notes.txt');
    await writeFile(text, 'not a video\n');
    workspace.dialogAnswers.push(text);
    await workspace.page.locator('.preview-area .video-preview__dropzone').click();
    await eventually(async () => (await toastTexts(workspace!)).find((t) => t.startsWith('Failed to load video: '))).toBeTruthy();
    const reply = workspace.callsOf('get_video_info')[0]!.reply!;
    expect(reply.ok).toBe(false);
    expect(await toastTexts(workspace)).toContain(`Failed to load video: ${String(reply.error)}`);
    expect(await workspace.page.locator('.preview-area .video-preview__dropzone').count()).toBe(1);
    expect(await workspace.page.locator('.toolbar__status').textContent()).toBe('Load a video to start');
  });

  it('does nothing when the dialog is cancelled', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    workspace.dialogAnswers.push(null);
    await workspace.page.locator('.preview-area .video-preview__dropzone').click();
    await eventually(() => workspace!.dialogs.length).toBe(1);
    await workspace.page.waitForTimeout(200);
    expect(workspace.callsOf('get_video_info')).toEqual([]);
    expect(await workspace.page.locator('.toast').count()).toBe(0);
  });

  it('loads the first of the dropped files by its path; a file without one does nothing', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const drop = (paths: Array<string | null>) =>
      workspace!.page.locator('.preview-area .video-preview__dropzone').evaluate(async (zone, list) => {
        const transfer = new DataTransfer();
        for (const [index, path] of list.entries()) {
          const file = new File(['x'], `f${index}.webm`, { type: 'video/webm' });
          if (path !== null) Object.defineProperty(file, 'path', { value: path });
          transfer.items.add(file);
        }
        zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
        await new Promise((resolve) => setTimeout(resolve, 50));
        const active = zone.classList.contains('video-preview__dropzone--active');
        zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
        return active;
      }, paths);

    expect(await drop([null])).toBe(true);
    await workspace.page.waitForTimeout(1300);
    expect(workspace.callsOf('get_video_info')).toEqual([]);

    await drop([clip, '/nowhere/second.webm', '/nowhere/third.webm']);
    await eventually(() => workspace!.callsOf('get_video_info').map((call) => call.args)).toEqual([{ path: clip }]);
    await workspace.page.locator('.video-preview__player').waitFor();
  });
});
