// The workspace's frame in Chromium, wired to the real backend: the page grid
// at the window's smallest size, the first step, the toolbar of a fresh start
// and the encoder badge fed by detect_gpu.
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { WorkspacePage } from './workspace-page';

const webDir = inject('webDir');
let browser: Browser;
let workspace: WorkspacePage | undefined;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
});

type Box = { x: number; y: number; width: number; height: number };

async function boxes(page: WorkspacePage['page'], selectors: string[]): Promise<Record<string, Box>> {
  const found: Record<string, Box> = {};
  for (const selector of selectors) {
    const box = await page.locator(selector).boundingBox();
    if (!box) throw new Error(`${selector} is not on the page`);
    found[selector] = box;
  }
  return found;
}

describe('a fresh start at 1200 × 800', () => {
  it('lays out the bands and columns at their sizes, with the bundled fonts and no scrolling', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;

    expect(await page.title()).toBe('Kavri Rozivorev Pro');
    const look = await page.evaluate(async () => {
      await document.fonts.ready;
      const root = getComputedStyle(document.documentElement);
      return {
        bgPrimary: root.getPropertyValue('--bg-primary').trim().toUpperCase(),
        bodyBackground: getComputedStyle(document.body).backgroundColor,
        bodyFont: getComputedStyle(document.body).fontFamily,
        loaded: [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replace(/["']/g, '')),
        scroll: { height: document.documentElement.scrollHeight, width: document.documentElement.scrollWidth },
      };
    });
    expect(look.bgPrimary).toBe('#0D1117');
    expect(look.bodyBackground).toBe('rgb(13, 17, 23)');
    expect(look.bodyFont).toMatch(/^"?Inter"?,/);
    expect(look.loaded).toContain('Inter');
    expect(look.scroll).toEqual({ height: 800, width: 1200 });

    const b = await boxes(page, ['.workflow-steps', '.toolbar', '.workspace', '.timeline-section', '.app-footer', '.sidebar-left', '.preview-area', '.inspector']);
    expect([b['.workflow-steps']!.height, b['.toolbar']!.height, b['.workspace']!.height, b['.timeline-section']!.height, b['.app-footer']!.height]).toEqual([36, 46, 510, 180, 28]);
    expect([b['.workflow-steps']!.y, b['.toolbar']!.y, b['.workspace']!.y, b['.timeline-section']!.y, b['.app-footer']!.y]).toEqual([0, 36, 82, 592, 772]);
    expect([b['.sidebar-left']!.width, b['.preview-area']!.width, b['.inspector']!.width]).toEqual([280, 620, 300]);
    expect([b['.sidebar-left']!.x, b['.preview-area']!.x, b['.inspector']!.x]).toEqual([0, 280, 900]);

    // Nothing scrolls the page, not even a wheel over it.
    await page.mouse.move(600, 400);
    await page.mouse.wheel(0, 500);
    expect(await page.evaluate(() => [window.scrollX, window.scrollY])).toEqual([0, 0]);
    expect(workspace.problems).toEqual([]);
    expect(workspace.outsideRequests).toEqual([]);
  });

  it('shows step 1 active, the fresh toolbar and the exact footer', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;

    expect(await page.locator('.workflow-steps__label').allTextContents()).toEqual(['Load Video', 'Transcribe', 'Style', 'Export']);
    expect(await page.locator('.workflow-steps__item--active .workflow-steps__label').allTextContents()).toEqual(['Load Video']);
    expect(await page.locator('.workflow-steps__item--completed').count()).toBe(0);
    expect(await page.locator('.workflow-steps__connector').count()).toBe(3);

    expect(await page.locator('.toolbar__title').textContent()).toBe('Kavri Rozivorev Pro');
    expect(await page.locator('.toolbar__logo').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    expect(await page.locator('.toolbar__status').textContent()).toBe('Load a video to start');
    expect(await page.getByRole('button', { name: 'New Project' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Export SRT' }).count()).toBe(0);
    const exportButton = page.locator('.toolbar__btn--primary');
    expect(await exportButton.textContent()).toBe('Export Video');
    expect(await exportButton.isDisabled()).toBe(true);
    expect(await page.locator('button[title="Undo (Ctrl+Z)"]').isDisabled()).toBe(true);
    expect(await page.locator('button[title="Redo (Ctrl+Y)"]').isDisabled()).toBe(true);

    expect(await page.locator('.app-footer__shortcuts').textContent()).toBe(
      'Space: Play/Pause · Ctrl+Z: Undo · Ctrl+Y: Redo · Ctrl+S: Export SRT · Ctrl+E: Export Video · Arrows: Nudge',
    );
    expect(await page.locator('.app-footer__version').textContent()).toBe('v2.0.0');
  });
});

describe('the encoder badge', () => {
  it('asks the real backend once and shows its answer (CPU on this machine)', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    // The probe starts ffmpeg once per encoder: over a second on this machine.
    await expect.poll(() => workspace!.callsOf('detect_gpu')[0]?.reply, { timeout: 15_000 }).toEqual({
      ok: true,
      value: { available: false, encoder: 'libx264', name: 'CPU' },
    });
    expect(await workspace.page.locator('.toolbar__badge').textContent()).toBe('CPU');
    expect(workspace.callsOf('detect_gpu')).toHaveLength(1);
    expect(workspace.callsOf('detect_gpu')[0]!.args).toEqual({});
  });

  it('turns from "CPU" to the encoder the backend names', async () => {
    let release: (() => void) | undefined;
    const answered = new Promise<void>((resolve) => (release = resolve));
    const page = await WorkspacePage.openWith(browser, webDir, (ws) => {
      ws.routes.set('detect_gpu', async () => {
        await answered;
        return { ok: true, value: { available: true, encoder: 'h264_nvenc', name: 'NVIDIA NVENC' } };
      });
    });
    workspace = page;
    expect(await page.page.locator('.toolbar__badge').textContent()).toBe('CPU');
    release!();
    await expect.poll(() => page.page.locator('.toolbar__badge').textContent()).toBe('NVIDIA NVENC');
  });

  it('stays "CPU" without a notification when detection fails', async () => {
    workspace = await WorkspacePage.openWith(browser, webDir, (ws) => {
      ws.routes.set('detect_gpu', () => ({ ok: false, error: 'no encoder probe' }));
    });
    await expect.poll(() => workspace!.callsOf('detect_gpu').length).toBe(1);
    await workspace.page.waitForTimeout(200);
    expect(await workspace.page.locator('.toolbar__badge').textContent()).toBe('CPU');
    expect(await workspace.page.locator('.toast-container').count()).toBe(0);
    expect(workspace.problems).toEqual(['console: GPU detection failed: no encoder probe']);
  });
});
