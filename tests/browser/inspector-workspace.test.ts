// The style inspector end to end in Chromium: a clip transcribed through the
// real backend and the fake Groq service, styled with a preset, a caption
// font and a typed colour, each read back from the caption canvas over the
// video and each taken back by one Ctrl+Z.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { captionSettles, speechClipSuite, TranscribedWorkspace, type CaptionPicture, type RGB } from './transcribed-workspace';
import { eventually } from './workspace-page';

const suite = speechClipSuite('kavri-inspector-workspace-');
let ws: TranscribedWorkspace | undefined;

/** Within "Captions move fast.", the second caption: "Captions" spoken. */
const TIME = 2;
const COLOURS: Record<string, RGB> = { white: [255, 255, 255], red: [255, 0, 0] };

const tab = (page: Page, label: string) => page.locator('.inspector .tab-bar__tab', { hasText: label });
const card = (page: Page, name: string) => page.locator('.preset-card', { has: page.locator('.preset-card__name', { hasText: name }) });
const colorField = (page: Page, label: string) =>
  page.locator('.color-picker-enhanced', { has: page.locator('.form-group__label', { hasText: label }) });
const width = (picture: CaptionPicture) => picture.box!.right - picture.box!.left + 1;

describe('the inspector over a transcribed clip', () => {
  it('changes the caption over the video with a preset, a font and a typed colour, each undone by one Ctrl+Z', async () => {
    ws = await suite.open();
    const { page } = ws;
    const plain = await ws.captionAt(TIME, COLOURS);
    expect(plain.near['white']).toBeGreaterThan(1000);
    expect(plain.near['red']).toBe(0);
    const backToPlain = (picture: CaptionPicture) => picture.hash === plain.hash;

    expect(await page.locator('.preset-card').count()).toBe(20);
    await card(page, 'TikTok Viral').click();
    await captionSettles(ws, TIME, (picture) => picture.ink > 1000 && picture.hash !== plain.hash);
    await ws.pressFor('Control+z', 'Undo: Style change');
    await captionSettles(ws, TIME, backToPlain);

    // The font list is get_fonts' answer; the caption takes a chosen font's own face once it has loaded.
    await tab(page, 'Text').click();
    const fonts = ws.workspace.callsOf('get_fonts')[0]!.reply!.value as Array<{ name: string; family_name: string }>;
    const select = page.getByLabel('Font Family');
    expect(await select.locator('option').evaluateAll((nodes) => nodes.map((node) => (node as HTMLOptionElement).value))).toEqual(
      ['Arial', ...fonts.map((font) => font.family_name)],
    );
    await eventually(() => page.evaluate(() => document.fonts.check('70px "Bangers"'))).toBe(true);
    // Chosen as a user does, with the list's type-ahead: a list already showing Bangers would report no change.
    expect(await select.inputValue()).toBe('Arial');
    await select.focus();
    await page.keyboard.press('b');
    expect(await select.inputValue()).toBe('Bangers');
    const bangers = await captionSettles(ws, TIME, (picture) => picture.ink > 1000 && picture.hash !== plain.hash);
    // A face that had not loaded would fall back to Arial and draw the plain caption again; Bangers'
    // narrow letters draw the same words at least a tenth narrower.
    expect(width(bangers)).toBeLessThan(0.9 * width(plain));
    await ws.pressFor('Control+z', 'Undo: Style change');
    await captionSettles(ws, TIME, backToPlain);
    expect(await select.inputValue()).toBe('Arial');

    // A typed colour: the caption's words turn red; Ctrl+Z with the caret still in the field takes it back.
    const text = colorField(page, 'Text Color');
    await text.locator('.color-picker-enhanced__trigger').click();
    const entry = text.locator('.color-picker-enhanced__hex-input');
    await entry.fill('ff0000');
    await entry.press('Enter');
    const red = await captionSettles(ws, TIME, (picture) => picture.near['red']! > 1000, COLOURS);
    expect(red.near['white']).toBe(0);
    expect(await text.locator('.color-picker-enhanced__section-label').allTextContents()).toEqual(['Swatches', 'Recent']);
    expect(await text.locator('.color-picker-enhanced__swatches').nth(1).locator('button').getAttribute('title')).toBe('#ff0000');
    await ws.pressFor('Control+z', 'Undo: Style change');
    expect(await entry.evaluate((node) => node === document.activeElement)).toBe(true);
    await captionSettles(ws, TIME, backToPlain);
    expect(await text.locator('.color-picker-enhanced__trigger').getAttribute('title')).toBe('Text Color: #FFFFFF');
    expect(await ws.shownToasts()).toEqual(['Undo: Style change', 'Undo: Style change', 'Undo: Style change']);
    expect(ws.workspace.problems).toEqual([]);
  });
});
