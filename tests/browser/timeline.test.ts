// The timeline and the workspace's shortcuts in Chromium, driven with the real
// mouse and keyboard: drags, seeks, zoom, split, delete, the word box, the
// Delete key under a modal dialog, following the playhead.
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import type { Word } from '../../web/caption-engine/records';
import { launchChromium, openWatchedPage, serveStatic, type StaticServer, type WatchedPage } from './chromium';
import type { TimelineScene } from './timeline-page/contract';

const word = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.9 });
const WORDS = [word('one', 0.5, 1), word('two', 1.5, 2.5), word('three', 3, 3.4), word('four', 4, 5)];

let browser: Browser;
let server: StaticServer;
let watched: WatchedPage;
let page: Page;

beforeAll(async () => {
  server = await serveStatic(inject('timelinePageDir'));
  browser = await launchChromium();
  watched = await openWatchedPage(browser, server);
  page = watched.page;
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.timelineHarness !== undefined);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

afterEach(() => {
  expect(watched.problems.splice(0)).toEqual([]);
});

async function mount(scene: TimelineScene): Promise<void> {
  await page.mouse.up();
  await page.evaluate((s) => {
    (document.activeElement as HTMLElement | null)?.blur();
    window.timelineHarness.mount(s);
  }, scene);
}

beforeEach(async () => {
  await mount({ words: WORDS, duration: 10 });
});

type Box = { x: number; y: number; width: number; height: number };
async function boxOf(selector: string, index = 0): Promise<Box> {
  const box = await page.locator(selector).nth(index).boundingBox();
  if (!box) throw new Error(`${selector} #${index} is not on the page`);
  return box;
}
const clip = (index: number) => boxOf('.timeline-clip', index);
const words = () => page.evaluate(() => window.timelineHarness.words());
const updates = () => page.evaluate(() => window.timelineHarness.updates);
const times = (list: Word[]) => list.map((w) => [w.start, w.end]);

/** Presses at (x, y), moves by dx in a few steps and releases. */
async function drag(x: number, y: number, dx: number, steps = 4): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps });
  await page.mouse.up();
}

describe('the strip', () => {
  it('puts each clip at start × 100 px from the content’s left, (end − start) × 100 px wide', async () => {
    const content = await boxOf('.timeline__content');
    const boxes = await Promise.all(WORDS.map((_, i) => clip(i)));
    expect(boxes.map((b) => [b.x - content.x, b.width])).toEqual([
      [50, 50],
      [150, 100],
      [300, 40],
      [400, 100],
    ]);
    expect(content.width).toBe(1000);
    // 4 px inside the 52 px track at top and bottom (above its 1 px bottom border).
    const track = await boxOf('.timeline__track');
    expect([boxes[0]!.y - track.y, track.y + track.height - 1 - (boxes[0]!.y + boxes[0]!.height), track.height]).toEqual([4, 4, 52]);
    expect((await boxOf('.timeline-section')).height).toBe(180);
    expect((await boxOf('.timeline__ruler')).height).toBe(22);
    expect(await page.locator('.timeline__tick').count()).toBe(10);
    expect(await page.locator('.timeline__time-label').allTextContents()).toEqual(['0:00', '', '', '', '', '0:05', '', '', '', '']);
  });

  it('shows the empty state without words', async () => {
    await mount({ words: [], duration: 0 });
    expect(await page.locator('.timeline-toolbar').textContent()).toBe('Transcribe a video to see the timeline');
    expect(await page.locator('.timeline-empty').textContent()).toBe('Timeline will appear here after transcription');
  });
});

describe('dragging with the mouse', () => {
  it('moves a clip, one list per movement, each from the word at the press', async () => {
    const b = await clip(1);
    await drag(b.x + b.width / 2, b.y + b.height / 2, 50, 5);
    expect(times(await words())).toEqual([
      [0.5, 1],
      [2, 3],
      [3, 3.4],
      [4, 5],
    ]);
    const lists = await updates();
    expect(lists).toHaveLength(5);
    expect(lists.map((list) => list[1]!.start)).toEqual([1.6, 1.7, 1.8, 1.9, 2].map((t) => expect.closeTo(t, 10)));
    const content = await boxOf('.timeline__content');
    expect((await clip(1)).x - content.x).toBe(200);
    expect(await page.locator('.timeline-clip').nth(1).getAttribute('class')).toBe('timeline-clip timeline-clip--selected');
  });

  it('stops a right-edge drag 0.1 s after the start', async () => {
    const b = await clip(1);
    await drag(b.x + b.width - 2, b.y + b.height / 2, -400);
    expect(times(await words())[1]).toEqual([1.5, 1.6]);
    expect(await page.locator('.timeline-clip').nth(1).evaluate((el: HTMLElement) => el.style.width)).toBe('10px');
  });

  it('gives a word of length 0 a 2 px clip, which the theme’s inner spacing keeps wide enough to resize', async () => {
    await mount({ words: [word('', 2, 2)], duration: 10 });
    expect(await page.locator('.timeline-clip').evaluate((el: HTMLElement) => el.style.width)).toBe('2px');
    const b = await clip(0);
    expect(b.width).toBe(18);
    await drag(b.x + b.width - 2, b.y + b.height / 2, 60);
    expect(times(await words())).toEqual([[2, 2.6]]);
    const moved = await clip(0);
    await drag(moved.x + moved.width / 2, moved.y + moved.height / 2, -100);
    expect(times(await words())).toEqual([[1, 1.6]]);
  });

  it('leaves a left-edge drag at the last start more than 0.1 s before the end', async () => {
    const b = await clip(3);
    await page.mouse.move(b.x + 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 2 + 85, b.y + b.height / 2);
    await page.mouse.move(b.x + 2 + 95, b.y + b.height / 2);
    await page.mouse.up();
    expect((await words())[3]!.start).toBeCloseTo(4.85, 10);
    expect((await words())[3]!.end).toBe(5);
  });

  it('moves a word left until it starts at 0, keeping its length', async () => {
    const b = await clip(0);
    await drag(b.x + b.width / 2, b.y + b.height / 2, -300);
    expect(times(await words())[0]).toEqual([0, 0.5]);
  });
});

describe('seeking, zoom and following the playhead', () => {
  it('seeks where the ruler is clicked, and the playhead follows', async () => {
    const ruler = await boxOf('.timeline__ruler');
    await page.mouse.click(ruler.x + 250, ruler.y + 10);
    expect(await page.evaluate(() => window.timelineHarness.seeks)).toEqual([2.5]);
    const content = await boxOf('.timeline__content');
    expect((await boxOf('.timeline__playhead')).x - content.x).toBe(250);
    expect(await page.locator('.timeline-toolbar__time').textContent()).toBe('0:02 / 0:10');
  });

  it('zooms with Ctrl + wheel over the strip and keeps the page at its size', async () => {
    const strip = await boxOf('.timeline');
    await page.mouse.move(strip.x + 100, strip.y + 60);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    // Layout keeps 1/64 px.
    await expect.poll(async () => (await clip(1)).width).toBeCloseTo(100 * 0.9 * 0.9 * 1.1, 1);
    expect(await page.evaluate(() => window.visualViewport?.scale)).toBe(1);
    expect(await page.evaluate(() => window.innerWidth)).toBe(1200);
  });

  it('scrolls to keep the playhead in view, and leaves a scroll of the user alone until it moves', async () => {
    await mount({ words: WORDS, duration: 120 });
    const strip = page.locator('.timeline');
    const width = await strip.evaluate((el) => el.clientWidth);
    await page.evaluate(() => window.timelineHarness.setCurrentTime(60));
    await expect.poll(() => strip.evaluate((el) => el.scrollLeft), { timeout: 5000 }).toBeCloseTo(6000 - width / 2, 0);
    // Within the view: nothing scrolls.
    await page.evaluate(() => window.timelineHarness.setCurrentTime(61));
    await page.waitForTimeout(300);
    expect(await strip.evaluate((el) => el.scrollLeft)).toBeCloseTo(6000 - width / 2, 0);
    await strip.evaluate((el) => el.scrollTo({ left: 0 }));
    await page.waitForTimeout(300);
    expect(await strip.evaluate((el) => el.scrollLeft)).toBe(0);
    await page.evaluate(() => window.timelineHarness.setCurrentTime(61.5));
    await expect.poll(() => strip.evaluate((el) => el.scrollLeft), { timeout: 5000 }).toBeCloseTo(6150 - width / 2, 0);
  });

  it('seeks by the scroll offset when the strip is scrolled', async () => {
    await mount({ words: WORDS, duration: 120 });
    await page.locator('.timeline').evaluate((el) => el.scrollTo({ left: 1000 }));
    const strip = await boxOf('.timeline');
    await page.mouse.click(strip.x + 300, strip.y + 10);
    expect(await page.evaluate(() => window.timelineHarness.seeks)).toEqual([13]);
  });
});

async function select(index: number): Promise<void> {
  const b = await clip(index);
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
}

describe('split, delete and the word box', () => {
  it('splits at the playhead into an empty selected part that takes typed text on Enter', async () => {
    await select(3);
    await page.evaluate(() => window.timelineHarness.setCurrentTime(4.5));
    await page.getByRole('button', { name: 'Split' }).click();
    const box = page.locator('.timeline-toolbar__edit');
    expect(await box.inputValue()).toBe('');
    await box.fill('five');
    await box.press('Enter');
    expect(await box.evaluate((el) => el === document.activeElement)).toBe(false);
    expect((await words()).slice(3)).toEqual([word('four', 4, 4.5), word('five', 4.5, 5)]);
  });

  it('deletes the selected word with the Delete key, but not while typing in the word box', async () => {
    await select(1);
    const box = page.locator('.timeline-toolbar__edit');
    await box.click();
    await box.press('Home');
    await box.press('Delete');
    expect(await box.inputValue()).toBe('wo');
    expect((await words()).map((w) => w.text)).toEqual(['one', 'two', 'three', 'four']);
    await page.locator('.timeline-toolbar__time').click();
    expect((await words()).map((w) => w.text)).toEqual(['one', 'wo', 'three', 'four']);
    await page.keyboard.press('Delete');
    expect((await words()).map((w) => w.text)).toEqual(['one', 'three', 'four']);
    expect(await page.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
  });

  it('ignores the Delete key while a modal dialog is open', async () => {
    await select(0);
    const answer = page.evaluate(() => window.timelineHarness.confirm());
    await page.locator('.confirm-modal').waitFor();
    await page.keyboard.press('Delete');
    expect((await words())).toHaveLength(4);
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(await answer).toBe(false);
    await page.keyboard.press('Delete');
    expect((await words()).map((w) => w.text)).toEqual(['two', 'three', 'four']);
  });

  it('commits typed text to its own word when another clip is pressed', async () => {
    await select(0);
    const box = page.locator('.timeline-toolbar__edit');
    await box.fill('uno');
    const b = await clip(1);
    await drag(b.x + b.width / 2, b.y + b.height / 2, 100, 2);
    expect((await words()).slice(0, 2)).toEqual([word('uno', 0.5, 1), word('two', 2.5, 3.5)]);
    expect(await box.inputValue()).toBe('two');
  });
});

describe('the shortcuts beside the timeline', () => {
  it('undoes the workspace with Ctrl+Z in the word box, not the box’s own typing', async () => {
    await select(1);
    const box = page.locator('.timeline-toolbar__edit');
    await box.click();
    await page.keyboard.type('xy');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Shift+Z');
    await page.keyboard.press('Control+y');
    expect(await box.inputValue()).toBe('twoxy');
    expect(await page.evaluate(() => window.timelineHarness.actions)).toEqual(['undo', 'redo', 'redo']);
  });

  it('toggles playback with Space outside text fields, which keep their space', async () => {
    await page.keyboard.press('Space');
    await select(0);
    const box = page.locator('.timeline-toolbar__edit');
    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.press('Space');
    expect(await box.inputValue()).toBe('one ');
    await page.evaluate(() => {
      const editable = document.body.appendChild(document.createElement('div'));
      editable.contentEditable = 'true';
      editable.className = 'editable';
      editable.textContent = 'x';
    });
    await page.locator('.editable').click();
    await page.keyboard.press('Space');
    expect(await page.evaluate(() => window.timelineHarness.actions)).toEqual(['toggle-playback']);
    await page.evaluate(() => document.querySelector('.editable')!.remove());
  });

  it('nudges the playhead with the arrows, 5 s with Shift, within the video', async () => {
    const current = () => page.evaluate(() => window.timelineHarness.currentTime());
    await page.keyboard.press('ArrowLeft');
    expect(await current()).toBe(0);
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await current()).toBe(6);
    await page.keyboard.press('Shift+ArrowRight');
    expect(await current()).toBe(10);
    await page.keyboard.press('ArrowLeft');
    expect(await current()).toBe(9);
    const content = await boxOf('.timeline__content');
    expect((await boxOf('.timeline__playhead')).x - content.x).toBe(900);
  });
});
