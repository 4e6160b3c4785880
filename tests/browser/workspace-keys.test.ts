// The workspace's window shortcuts and the timeline in the built page, wired
// to the real backend, before anything is loaded.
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

describe('a fresh start', () => {
  it('shows the empty timeline below the preview row', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    expect(await page.locator('.timeline-section .timeline-toolbar__hint').textContent()).toBe('Transcribe a video to see the timeline');
    expect(await page.locator('.timeline-section .timeline-empty').textContent()).toBe('Timeline will appear here after transcription');
    expect(await page.locator('.timeline').count()).toBe(0);
    expect((await page.locator('.timeline-section').boundingBox())?.height).toBe(180);
  });

  it('keeps the keys of every shortcut from the page, also when they have nothing to act on', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    // Seen after the workspace's own listener, which was added first.
    await page.evaluate(() => {
      (window as unknown as { seen: string[] }).seen = [];
      window.addEventListener('keydown', (event) => {
        (window as unknown as { seen: string[] }).seen.push(`${event.key}:${event.defaultPrevented}`);
      });
    });
    for (const keys of ['Control+s', 'Control+e', 'Control+z', 'Control+y', 'Control+Shift+Z', 'Space', 'ArrowLeft', 'Shift+ArrowRight', 'a', 'Delete']) {
      await page.keyboard.press(keys);
    }
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual([
      'Control:false',
      's:true',
      'Control:false',
      'e:true',
      'Control:false',
      'z:true',
      'Control:false',
      'y:true',
      'Control:false',
      'Shift:false',
      'Z:true',
      ' :true',
      'ArrowLeft:true',
      'Shift:false',
      'ArrowRight:true',
      'a:false',
      'Delete:false',
    ]);
    expect(workspace.dialogs).toEqual([]);
    expect(workspace.problems).toEqual([]);
  });
});
