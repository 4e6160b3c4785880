// The timeline and the keyboard shortcuts end to end in Chromium: a clip
// transcribed through the real backend and the fake Groq service, its words
// dragged, split, deleted and retyped on the timeline, and the video itself
// sought, played and nudged from the ruler and the keyboard.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { TRANSCRIBED, speechClipSuite, TranscribedWorkspace } from './transcribed-workspace';
import { eventually } from './workspace-page';

const suite = speechClipSuite('kavri-timeline-workspace-');
let ws: TranscribedWorkspace | undefined;

type Box = { x: number; y: number; width: number; height: number };

async function boxOf(page: Page, selector: string, index = 0): Promise<Box> {
  const box = await page.locator(selector).nth(index).boundingBox();
  if (!box) throw new Error(`${selector} #${index} is not on the page`);
  return box;
}

/** Each clip's left edge from the content's, and the width the timeline gives it (the theme's padding may draw it wider), in pixels. */
async function clipPlaces(page: Page): Promise<Array<[number, number]>> {
  const content = await boxOf(page, '.timeline__content');
  const clips = await page
    .locator('.timeline-clip')
    .evaluateAll((nodes) => nodes.map((node) => [node.getBoundingClientRect().x, Number.parseFloat((node as HTMLElement).style.width)]));
  return clips.map(([x, width]) => [Math.round(x! - content.x), Math.round(width!)]);
}

const clipTexts = (page: Page) => page.locator('.timeline-clip__text').allTextContents();

/** Presses at (x, y), moves by dx in a few steps and releases. */
async function drag(page: Page, x: number, y: number, dx: number): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
}

const placesOf = (words: Array<{ start: number; end: number }>) =>
  words.map((w): [number, number] => [Math.round(w.start * 100), Math.round((w.end - w.start) * 100)]);

describe('the timeline of a transcribed clip', () => {
  it('places the words at 100 px a second, drags and resizes them, and seeks the video from the ruler', async () => {
    ws = await suite.open();
    const { page } = ws;
    expect(await clipPlaces(page)).toEqual(placesOf(TRANSCRIBED));
    expect(await clipTexts(page)).toEqual(TRANSCRIBED.map((w) => w.text));

    // "move", 2.2–2.6 s, 50 px to the right: 2.7–3.1 s.
    const move = await boxOf(page, '.timeline-clip', 4);
    await drag(page, move.x + move.width / 2, move.y + move.height / 2, 50);
    expect((await clipPlaces(page))[4]).toEqual([270, 40]);
    expect(await page.locator('.timeline-clip').nth(4).getAttribute('class')).toBe('timeline-clip timeline-clip--selected');
    expect(await page.locator('.timeline-toolbar__edit').inputValue()).toBe('move');

    // Its right edge dragged far to the left stops 0.1 s after its start.
    const moved = await boxOf(page, '.timeline-clip', 4);
    await drag(page, moved.x + moved.width - 2, moved.y + moved.height / 2, -300);
    expect((await clipPlaces(page))[4]).toEqual([270, 10]);
    expect(await page.getByTitle('Undo').isEnabled()).toBe(true);

    const ruler = await boxOf(page, '.timeline__ruler');
    await page.mouse.click(ruler.x + 250, ruler.y + 10);
    await eventually(async () => (await ws!.video()).currentTime).toBe(2.5);
    const content = await boxOf(page, '.timeline__content');
    expect((await boxOf(page, '.timeline__playhead')).x - content.x).toBe(250);
    expect(await page.locator('.timeline-toolbar__time').textContent()).toBe('0:02 / 0:06');
    expect(ws.workspace.problems).toEqual([]);
  });

  it('splits at the playhead, deletes with the key but not from the word box, zooms, and Ctrl+Z in the box undoes the workspace', async () => {
    ws = await suite.open();
    const { page } = ws;
    // A press in the middle of "now." (4.2–4.8 s) selects it and seeks there: 4.5 s.
    const now = await boxOf(page, '.timeline-clip', 8);
    await page.mouse.click(now.x + now.width / 2, now.y + now.height / 2);
    await eventually(async () => (await ws!.video()).currentTime).toBe(4.5);
    await page.getByRole('button', { name: 'Split' }).click();
    expect(await clipTexts(page)).toEqual([...TRANSCRIBED.map((w) => w.text), '']);
    expect((await clipPlaces(page)).slice(8)).toEqual([
      [420, 30],
      [450, 30],
    ]);
    expect(await page.locator('.timeline-clip--selected').count()).toBe(1);
    expect(await page.locator('.timeline-clip').nth(9).getAttribute('class')).toBe('timeline-clip timeline-clip--selected');
    const box = page.locator('.timeline-toolbar__edit');
    expect(await box.inputValue()).toBe('');

    // Ctrl+Z with the caret in the word box takes back the split, not the typing.
    await box.click();
    await page.keyboard.type('xy');
    await ws.pressFor('Control+z', 'Undo: Timeline edit');
    expect(await clipTexts(page)).toEqual(TRANSCRIBED.map((w) => w.text));
    expect((await clipPlaces(page))[8]).toEqual([420, 60]);

    // Delete typed into the word box is the box's own; elsewhere it removes the selected word.
    const world = await boxOf(page, '.timeline-clip', 2);
    await page.mouse.click(world.x + world.width / 2, world.y + world.height / 2);
    expect(await box.inputValue()).toBe('world.');
    await box.click();
    await box.press('Home');
    await box.press('Delete');
    expect(await box.inputValue()).toBe('orld.');
    expect(await clipTexts(page)).toEqual(TRANSCRIBED.map((w) => w.text));
    await page.locator('.timeline-toolbar__time').click();
    expect((await clipTexts(page))[2]).toBe('orld.');
    await page.keyboard.press('Delete');
    expect(await clipTexts(page)).toEqual(TRANSCRIBED.filter((_, i) => i !== 2).map((w) => w.text));
    expect(await page.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);

    // Ctrl + wheel over the strip: 0.9 × for a wheel turned towards the user, 1.1 × the other way.
    const strip = await boxOf(page, '.timeline');
    await page.mouse.move(strip.x + 100, strip.y + 60);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 100);
    await page.keyboard.up('Control');
    await eventually(async () => (await boxOf(page, '.timeline-clip', 0)).width).toBeCloseTo(40 * 0.9, 1);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await eventually(async () => (await boxOf(page, '.timeline-clip', 0)).width).toBeCloseTo(40 * 0.9 * 1.1 * 1.1, 1);
    const duration = (ws.workspace.callsOf('get_video_info')[0]!.reply!.value as { duration: number }).duration;
    expect((await boxOf(page, '.timeline__content')).width).toBeCloseTo(duration * 100 * 0.9 * 1.1 * 1.1, 1);
    expect(ws.workspace.problems).toEqual([]);
  });

  it('plays and pauses the video with Space and nudges it with the arrows, within the video', async () => {
    ws = await suite.open();
    const { page } = ws;
    const duration = (ws.workspace.callsOf('get_video_info')[0]!.reply!.value as { duration: number }).duration;
    expect(duration).toBeCloseTo(6, 1);
    await page.locator('video.video-preview__player').evaluate((video: HTMLVideoElement) => (video.muted = true));

    // From a button just pressed, Space plays the video and does not press the button again.
    await page.getByTitle('Zoom in').click();
    const zoomed = (await boxOf(page, '.timeline__content')).width;
    await page.keyboard.press('Space');
    await eventually(async () => (await ws!.video()).paused).toBe(false);
    await page.keyboard.press('Space');
    await eventually(async () => (await ws!.video()).paused).toBe(true);
    expect((await boxOf(page, '.timeline__content')).width).toBe(zoomed);

    const ruler = await boxOf(page, '.timeline__ruler');
    await page.mouse.click(ruler.x + 0.3 * zoomed / duration, ruler.y + 10);
    await eventually(async () => (await ws!.video()).currentTime).toBeCloseTo(0.3, 2);
    // Each press moves from where the last one went, never below 0 nor beyond the video's end.
    for (const [keys, time] of [
      ['ArrowLeft', 0],
      ['ArrowRight', 1],
      ['Shift+ArrowRight', 6],
      ['ArrowRight', duration],
      ['Shift+ArrowLeft', duration - 5],
      ['Shift+ArrowLeft', 0],
    ] as const) {
      await page.keyboard.press(keys);
      await eventually(async () => (await ws!.video()).currentTime).toBeCloseTo(time, 5);
    }
    expect(ws.workspace.problems).toEqual([]);
  });
});
