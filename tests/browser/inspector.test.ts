// The style inspector in Chromium, wired to the real backend: the presets with
// their chips and favourites (kept over a reload), the caption fonts that
// get_fonts lists loaded into the page, the colour fields with their recent
// colours, and what the controls report to the root's style.
import { copyFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { makeWorkFolder, WorkspacePage } from './workspace-page';

const webDir = inject('webDir');
let browser: Browser;
let workspace: WorkspacePage | undefined;
let folder: string | undefined;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
  if (folder) await rm(folder, { recursive: true, force: true });
  folder = undefined;
});

interface ListedFont {
  name: string;
  path: string;
  family_name: string;
}

const cardNames = (page: Page) => page.locator('.preset-card__name').allTextContents();
const card = (page: Page, name: string) => page.locator('.preset-card', { has: page.locator('.preset-card__name', { hasText: name }) });
const tab = (page: Page, label: string) => page.locator('.inspector .tab-bar__tab', { hasText: label });
const colorField = (page: Page, label: string) =>
  page.locator('.color-picker-enhanced', { has: page.locator('.form-group__label', { hasText: label }) });

/** The families of the page's font faces, each with the states of its faces. */
function faceStates(page: Page): Promise<Record<string, string[]>> {
  return page.evaluate(() => {
    const states: Record<string, string[]> = {};
    for (const face of document.fonts) (states[face.family.replace(/"/g, '')] ??= []).push(face.status);
    return states;
  });
}

/** Waits until each family has a loaded face; font loading runs one face after another. */
async function waitForFaces(page: Page, families: string[]): Promise<void> {
  await expect
    .poll(async () => {
      const states = await faceStates(page);
      return families.filter((family) => !states[family]?.includes('loaded'));
    }, { timeout: 20_000 })
    .toEqual([]);
}

/** The fonts the page's latest get_fonts answered. */
async function listedFonts(ws: WorkspacePage): Promise<ListedFont[]> {
  await expect.poll(() => ws.callsOf('get_fonts').at(-1)?.reply?.ok).toBe(true);
  return ws.callsOf('get_fonts').at(-1)!.reply!.value as ListedFont[];
}

/** Waits until the page has loaded every listed font: a reload or the end of a test would abort their requests. */
async function fontsSettled(ws: WorkspacePage): Promise<void> {
  await waitForFaces(ws.page, (await listedFonts(ws)).map((font) => font.family_name));
}

describe('the presets', () => {
  it('shows 20 cards, the Creator chip in table order, and a starred preset first, also after a reload', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    expect(await page.locator('.inspector .tab-bar__tab--active').textContent()).toBe('Presets');
    expect(await page.locator('.preset-card').count()).toBe(20);
    expect(await page.locator('.preset-chip').allTextContents()).toEqual(['All', 'Trending', 'Creator', 'Effects', 'Professional', 'Regional']);

    await page.locator('.preset-chip', { hasText: 'Creator' }).click();
    expect(await cardNames(page)).toEqual(['Tovarin', 'Dravel Style', 'Quenzo Style', 'Podcast Clean']);

    const star = card(page, 'Quenzo Style').locator('.preset-card__fav');
    expect(await star.evaluate((node) => getComputedStyle(node).opacity)).toBe('0');
    await star.click();
    expect(await cardNames(page)).toEqual(['Quenzo Style', 'Tovarin', 'Dravel Style', 'Podcast Clean']);
    expect(await page.evaluate(() => localStorage.getItem('kavri_favorite_presets'))).toBe('["Quenzo Style"]');

    await fontsSettled(workspace);
    await workspace.reload();
    expect(await page.locator('.preset-chip--active').textContent()).toBe('All');
    expect((await cardNames(page))[0]).toBe('Quenzo Style');
    await page.mouse.move(0, 0);
    const kept = card(page, 'Quenzo Style').locator('.preset-card__fav');
    expect(await kept.getAttribute('title')).toBe('Remove from favorites');
    expect(await kept.evaluate((node) => [getComputedStyle(node).opacity, getComputedStyle(node).color])).toEqual(['1', 'rgb(255, 215, 0)']);
    await page.locator('.preset-chip', { hasText: 'Creator' }).click();
    expect(await cardNames(page)).toEqual(['Quenzo Style', 'Tovarin', 'Dravel Style', 'Podcast Clean']);
    expect(workspace.problems).toEqual([]);
  });

  it('draws each sample in its preset\'s look: font, colours, outline and background strip', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    const look = (name: string) =>
      card(page, name).evaluate((node) => {
        const sample = node.querySelector('.preset-card__sample') as HTMLElement;
        const preview = node.querySelector('.preset-card__preview') as HTMLElement;
        const css = getComputedStyle(sample);
        return {
          text: sample.textContent,
          font: css.fontFamily,
          color: css.color,
          world: getComputedStyle(sample.querySelector('span')!).color,
          shadow: css.textShadow,
          direction: css.direction,
          strip: getComputedStyle(preview).backgroundColor,
          gradient: getComputedStyle(preview).backgroundImage !== 'none',
        };
      });
    expect(await look('Tovarin')).toEqual({
      text: 'Hello World', font: 'Montserrat', color: 'rgb(176, 176, 176)', world: 'rgb(0, 0, 0)', shadow: 'none', direction: 'ltr', strip: 'rgb(255, 255, 255)', gradient: false,
    });
    expect(await look('Podcast Clean')).toMatchObject({ strip: 'rgba(0, 0, 0, 0.45)', gradient: false });
    expect(await look('Urdu / Arabic')).toMatchObject({ direction: 'rtl', gradient: true });
    expect((await look('TikTok Viral')).shadow).toBe('rgb(0, 0, 0) 0px 0px 3px, rgb(0, 0, 0) 1px 1px 0px, rgb(0, 0, 0) -1px -1px 0px');
  });

  it('Enter and Space on a focused star toggle the favourite only: no preset applied, nothing reaches the window', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await page.evaluate(() => {
      (window as unknown as { keysSeen: string[] }).keysSeen = [];
      window.addEventListener('keydown', (event) => (window as unknown as { keysSeen: string[] }).keysSeen.push(event.code));
    });
    await card(page, 'Typewriter').locator('.preset-card__fav').focus();
    await page.keyboard.press('Enter');
    expect((await cardNames(page))[0]).toBe('Typewriter');
    await card(page, 'Typewriter').locator('.preset-card__fav').focus();
    await page.keyboard.press('Space');
    await card(page, 'Hindi / Devanagari').locator('.preset-card__fav').focus();
    await page.keyboard.press('Space');
    expect((await cardNames(page)).slice(0, 2)).toEqual(['Hindi / Devanagari', 'TikTok Viral']);
    expect(await page.evaluate(() => localStorage.getItem('kavri_favorite_presets'))).toBe('["Hindi / Devanagari"]');
    expect(await page.evaluate(() => (window as unknown as { keysSeen: string[] }).keysSeen)).toEqual([]);
    expect(await page.evaluate(() => [window.scrollY, document.querySelector('.inspector .tab-content')!.scrollTop])).toEqual([0, 0]);

    // The style is still the default: no preset was applied.
    await tab(page, 'Text').click();
    expect(await page.getByLabel('Font Size').inputValue()).toBe('70');
    expect(await colorField(page, 'Highlight Color').locator('.color-picker-enhanced__trigger').getAttribute('title')).toBe('Highlight Color: #FFFF00');
    await tab(page, 'Layout').click();
    expect(await page.getByLabel('Entry Animation').inputValue()).toBe('none');
  });

  it('pressing a card applies the preset to the style the other tabs show', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await card(page, 'Podcast Clean').click();
    await tab(page, 'Text').click();
    expect(await page.getByLabel('Font Family').inputValue()).toBe('Inter');
    expect(await page.getByLabel('Font Size').inputValue()).toBe('52');
    expect(await page.locator('.slider__value').allTextContents()).toEqual(['52', '45%', '2']);
    expect(await colorField(page, 'Highlight Color').locator('.color-picker-enhanced__hex').innerText()).toBe('#7C83FD');
    await tab(page, 'Style').click();
    expect(await page.getByLabel('Highlight Style').inputValue()).toBe('text_color');
    await tab(page, 'Layout').click();
    expect(await page.getByLabel('Entry Animation').inputValue()).toBe('fade');
    expect(await page.getByLabel('Words per line').inputValue()).toBe('5');
  });

  it('ignores stored favourites and recent colours that the page did not write, item by item', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await fontsSettled(workspace);
    await page.evaluate(() => {
      localStorage.setItem('kavri_favorite_presets', '["Karaoke", 7, null, {"name":"Tovarin"}, ["Cinematic"]]');
      localStorage.setItem('kavri_recent_colors', '["#00ff00", 12, "red", "#abc", null, "</style>"]');
    });
    await workspace.reload();
    await fontsSettled(workspace);
    expect(await page.locator('.preset-card').count()).toBe(20);
    expect(await page.locator('.preset-card__fav--active').count()).toBe(1);
    expect((await cardNames(page))[0]).toBe('Karaoke');
    await tab(page, 'Text').click();
    await colorField(page, 'Text Color').locator('.color-picker-enhanced__trigger').click();
    const recent = colorField(page, 'Text Color').locator('.color-picker-enhanced__swatches').nth(1).locator('button');
    expect(await recent.evaluateAll((nodes) => nodes.map((node) => (node as HTMLElement).title))).toEqual(['#00ff00']);

    await page.evaluate(() => {
      localStorage.setItem('kavri_favorite_presets', '{not json');
      localStorage.setItem('kavri_recent_colors', '{"0":"#ffffff"}');
    });
    await workspace.reload();
    await fontsSettled(workspace);
    expect(await page.locator('.preset-card__fav--active').count()).toBe(0);
    await tab(page, 'Text').click();
    await colorField(page, 'Text Color').locator('.color-picker-enhanced__trigger').click();
    expect(await page.locator('.color-picker-enhanced__section-label').allTextContents()).toEqual(['Swatches']);
    expect(workspace.problems).toEqual([]);
  });
});

describe('the caption fonts', () => {
  it('fills the font list from the real get_fonts, loads every face, and a chosen font draws the preview in its face', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    const fonts = await listedFonts(workspace);
    expect(fonts.map((font) => font.family_name)).toEqual(expect.arrayContaining(['Bangers', 'BebasNeue', 'Montserrat', 'NotoSans', 'Poppins', 'Roboto']));
    expect(workspace.callsOf('get_fonts')).toHaveLength(1);
    expect(workspace.callsOf('get_fonts')[0]!.args).toEqual({});

    // In list order, so once the last has loaded every one was tried; a failure would be in the problems.
    await waitForFaces(page, fonts.map((font) => font.family_name));

    await tab(page, 'Text').click();
    const select = page.getByLabel('Font Family');
    // Headed by the style's Arial, which the folder does not hold.
    expect(await select.locator('option').evaluateAll((nodes) => nodes.map((node) => [(node as HTMLOptionElement).value, node.textContent]))).toEqual(
      [['Arial', 'Arial'], ...fonts.map((font) => [font.family_name, font.name])],
    );
    const swatch = page.locator('.font-preview-swatch');
    // The width of the sample text itself, which depends on the face it is drawn in.
    const width = () =>
      swatch.evaluate((node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect().width;
      });
    const arialWidth = await width();
    await select.selectOption('Bangers');
    expect(await select.inputValue()).toBe('Bangers');
    expect(await swatch.evaluate((node) => getComputedStyle(node).fontFamily)).toBe('Bangers, sans-serif');
    expect(await page.evaluate(() => document.fonts.check('16px "Bangers"'))).toBe(true);
    const bangersWidth = await width();
    await select.selectOption('Liberation Sans');
    expect(await width()).toBe(arialWidth);
    expect(bangersWidth).not.toBe(arialWidth);
    expect(workspace.problems).toEqual([]);
  });

  it('loads a font whose path holds parentheses, quotes and spaces, and reports a file that is no font without dropping it from the list', async () => {
    folder = await makeWorkFolder('kavri-inspector-fonts-');
    const fontsDir = path.resolve('build/bin/fonts');
    const odd = path.join(folder, `Odd (Copy) "one" it's.ttf`);
    const broken = path.join(folder, 'Broken.ttf');
    await copyFile(path.join(fontsDir, 'Bangers-Regular.ttf'), odd);
    await writeFile(broken, 'not a font at all');
    const listed: ListedFont[] = [
      { name: 'Broken', path: broken, family_name: 'BrokenFamily' },
      { name: 'Odd', path: odd, family_name: 'OddFamily' },
    ];
    workspace = await WorkspacePage.openWith(browser, webDir, (ws) => ws.routes.set('get_fonts', () => ({ ok: true, value: listed })));
    const { page } = workspace;
    await waitForFaces(page, ['OddFamily']);
    expect((await faceStates(page))['BrokenFamily']).toBeUndefined();
    expect(workspace.problems).toHaveLength(1);
    expect(workspace.problems[0]).toMatch(/^console: Failed to load font Broken: /);
    await tab(page, 'Text').click();
    expect(await page.getByLabel('Font Family').locator('option').allTextContents()).toEqual(['Arial', 'Broken', 'Odd']);
  });
});

describe('the colour fields', () => {
  it('typing "ff0000" and Enter reaches the style and Recent, which every field shows after the tab is shown again', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await tab(page, 'Text').click();
    const text = colorField(page, 'Text Color');
    await text.locator('.color-picker-enhanced__trigger').click();
    const entry = text.locator('.color-picker-enhanced__hex-input');
    expect(await entry.inputValue()).toBe('#FFFFFF'.slice(1));
    await entry.fill('ff0000');
    await entry.press('Enter');

    const trigger = text.locator('.color-picker-enhanced__trigger');
    expect(await trigger.getAttribute('title')).toBe('Text Color: #ff0000');
    expect(await text.locator('.color-picker-enhanced__hex').innerText()).toBe('#FF0000');
    expect(await entry.evaluate((node) => getComputedStyle(node).textTransform)).toBe('uppercase');
    expect(await text.locator('.color-picker-enhanced__swatch').evaluate((node) => getComputedStyle(node).backgroundColor)).toBe('rgb(255, 0, 0)');
    expect(await text.locator('.color-picker-enhanced__section-label').allTextContents()).toEqual(['Swatches', 'Recent']);
    expect(await text.locator('.color-picker-enhanced__swatch-btn--active').evaluateAll((nodes) => nodes.map((node) => (node as HTMLElement).title))).toEqual(['#FF0000', '#ff0000']);
    expect(await page.evaluate(() => localStorage.getItem('kavri_recent_colors'))).toBe('["#ff0000"]');

    // A press elsewhere closes the panel; the colour was applied once.
    await page.locator('.inspector .form-group__label', { hasText: 'Font Size' }).click();
    expect(await page.locator('.color-picker-enhanced__panel').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('kavri_recent_colors'))).toBe('["#ff0000"]');

    await tab(page, 'Style').click();
    await tab(page, 'Text').click();
    const background = colorField(page, 'Background');
    await background.locator('.color-picker-enhanced__trigger').click();
    expect(await background.locator('.color-picker-enhanced__swatches').nth(1).locator('button').getAttribute('title')).toBe('#ff0000');
    expect(await colorField(page, 'Text Color').locator('.color-picker-enhanced__trigger').getAttribute('title')).toBe('Text Color: #ff0000');
    expect(workspace.problems).toEqual([]);
  });

  it('a swatch applies its colour and leaves the panel open above the rows below it', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await tab(page, 'Text').click();
    const outline = colorField(page, 'Outline Color');
    await outline.locator('.color-picker-enhanced__trigger').click();
    await outline.locator('.color-picker-enhanced__swatch-btn[title="#FFD700"]').first().click();
    await outline.locator('.color-picker-enhanced__swatch-btn[title="#4ECDC4"]').first().click();
    expect(await outline.locator('.color-picker-enhanced__panel').count()).toBe(1);
    expect(await outline.locator('.color-picker-enhanced__trigger').getAttribute('title')).toBe('Outline Color: #4ECDC4');
    expect(await page.evaluate(() => localStorage.getItem('kavri_recent_colors'))).toBe('["#4ECDC4","#FFD700"]');
    const panel = await outline.locator('.color-picker-enhanced__panel').boundingBox();
    // Over the Highlight Color row, which lies under the panel.
    const row = await colorField(page, 'Highlight Color').boundingBox();
    expect(row!.y).toBeGreaterThan(panel!.y);
    const onTop = await page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y)?.closest('.color-picker-enhanced__panel') !== null,
      { x: panel!.x + panel!.width / 2, y: row!.y + row!.height / 2 },
    );
    expect(onTop).toBe(true);
  });

  it('scrolls the column so that a panel opened near its foot is seen whole, with its trigger, and nothing else moves', async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    const { page } = workspace;
    await tab(page, 'Text').click();
    const background = colorField(page, 'Background');
    await background.locator('.color-picker-enhanced__trigger').click();
    const column = (await page.locator('.inspector .tab-content').boundingBox())!;
    const panel = (await background.locator('.color-picker-enhanced__panel').boundingBox())!;
    const trigger = (await background.locator('.color-picker-enhanced__trigger').boundingBox())!;
    expect(await page.locator('.inspector .tab-content').evaluate((node) => node.scrollTop)).toBeGreaterThan(0);
    expect(panel.y + panel.height).toBeLessThanOrEqual(column.y + column.height);
    expect(trigger.y).toBeGreaterThanOrEqual(column.y);
    expect(await page.evaluate(() => ['.app', '.workspace', '.inspector'].map((selector) => document.querySelector(selector)!.scrollTop))).toEqual([0, 0, 0]);
    expect(await page.evaluate(() => [window.scrollX, window.scrollY])).toEqual([0, 0]);
  });
});
