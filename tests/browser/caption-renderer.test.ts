// The caption renderer on WebGL in headless Chromium, checked by its pixels:
// where ink is, which colour it has, and where there is none.
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { captionStyle } from '../../web/caption-engine/caption-style-fixture';
import type { SubtitleStyle, Word } from '../../web/caption-engine/records';
import { launchChromium, serveStatic, type StaticServer, type WatchedPage } from './chromium';
import { CAPTION_FONT, type Ink, type InkFilter, type Scene } from './renderer-page/contract';
import { openRendererPage } from './renderer-page/open';

const WIDTH = 640;
const HEIGHT = 360;
const BLUE: [number, number, number] = [0, 0, 255];
const RED: [number, number, number] = [255, 0, 0];
const WHITE: [number, number, number] = [255, 255, 255];

// Two captions of three and one word: 0–3 s and 3–4 s.
const WORDS: Word[] = ['ONE', 'TWO', 'THREE', 'FOUR'].map((text, i) => ({ text, start: i, end: i + 1, confidence: 0.9 }));

/** White words outlined in black on an opaque blue box; the spoken word red. */
function style(overrides: Partial<SubtitleStyle> = {}): SubtitleStyle {
  return captionStyle({
    font_name: CAPTION_FONT,
    font_size: 40,
    font_color: '#FFFFFF',
    outline_color: '#000000',
    outline_size: 3,
    highlight_color: '#FF0000',
    caption_bg_color: '#0000FF',
    caption_bg_opacity: 1,
    ...overrides,
  });
}

let browser: Browser;
let server: StaticServer;
let watched: WatchedPage;
let page: Page;

beforeAll(async () => {
  // Served from a sub-folder, so that only relative URLs reach the page's files
  // (the application's page lives under a custom scheme).
  server = await serveStatic(path.dirname(inject('rendererPageDir')));
  browser = await launchChromium();
  watched = await openRendererPage(browser, server, server.url + path.basename(inject('rendererPageDir')) + '/');
  page = watched.page;
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// Every test, and the page's loading before the first, leaves no console error behind.
afterEach(() => {
  const problems = watched.problems.splice(0);
  watched.warnings.length = 0;
  expect(problems).toEqual([]);
});

async function show(overrides: Partial<SubtitleStyle> = {}, words: Word[] = WORDS): Promise<void> {
  const scene: Scene = { width: WIDTH, height: HEIGHT, words, style: style(overrides) };
  await page.evaluate((s) => window.captionHarness.show(s), scene);
}

/** Draws `time` and finds the ink that matches the filter. */
async function inkAt(time: number, filter: InkFilter = {}): Promise<Ink> {
  return page.evaluate(
    ({ time, filter }) => {
      window.captionHarness.frame(time);
      return window.captionHarness.ink(filter);
    },
    { time, filter },
  );
}

function centre(ink: Ink): { x: number; y: number } {
  return { x: (ink.left + ink.right + 1) / 2, y: (ink.top + ink.bottom + 1) / 2 };
}

function area(ink: Ink) {
  return { left: ink.left, top: ink.top, right: ink.right, bottom: ink.bottom };
}

describe('the test page', () => {
  it('draws on WebGL with the caption font it loaded', async () => {
    await show();
    const facts = await page.evaluate((family) => {
      const h = window.captionHarness;
      h.frame(0.5);
      return {
        loaded: document.fonts.check(`40px "${family}"`),
        rendererName: h.renderer?.app.renderer.name,
        widths: h.wordBounds().map((b) => b.width),
      };
    }, CAPTION_FONT);
    expect(facts.rendererName).toBe('webgl');
    expect(facts.loaded).toBe(true);
    // PixiJS loaded its WebGL renderer lazily, from the page's own assets folder.
    const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
    const pageFolder = page.url();
    expect(fetched.some((url) => url.startsWith(`${pageFolder}assets/WebGLRenderer-`))).toBe(true);

    // The same words in a family the page does not hold fall back to another face, of other widths.
    await show({ font_name: 'No Such Caption Font' });
    const fallback = await page.evaluate(() => {
      window.captionHarness.frame(0.5);
      return window.captionHarness.wordBounds().map((b) => b.width);
    });
    expect(fallback).toHaveLength(3);
    fallback.forEach((width, i) => expect(Math.abs(width - facts.widths[i])).toBeGreaterThan(2));
    expect(watched.outsideRequests).toEqual([]);
  });
});

describe('a caption frame', () => {
  it('is transparent outside the background box, corners included', async () => {
    await show();
    const all = await inkAt(0.5);
    const box = await page.evaluate((rgb) => window.captionHarness.ink({ rgb, tolerance: 3 }), BLUE);
    expect(all.count).toBeGreaterThan(1000);
    expect(area(all)).toEqual(area(box));
    const corners = await page.evaluate(
      ([w, h]) => [[0, 0], [w - 1, 0], [0, h - 1], [w - 1, h - 1]].map(([x, y]) => window.captionHarness.pixel(x, y)),
      [WIDTH, HEIGHT],
    );
    expect(corners).toEqual(Array(4).fill([0, 0, 0, 0]));
  });

  it.each([
    [1, 255],
    [0.5, 128],
  ])('at background opacity %s fills the padding strip with the background colour at alpha %s', async (opacity, alpha) => {
    await show({ caption_bg_opacity: opacity });
    const box = await inkAt(0.5);
    const words = await page.evaluate(() => window.captionHarness.wordBounds());
    const row = {
      left: Math.min(...words.map((w) => w.x)),
      right: Math.max(...words.map((w) => w.x + w.width)),
      top: Math.min(...words.map((w) => w.y)),
      bottom: Math.max(...words.map((w) => w.y + w.height)),
    };
    // Padding max(6, 0.12 × 40) = 6 on each side of the laid-out words.
    expect(row.left - box.left).toBeCloseTo(6, 0);
    expect(box.right + 1 - row.right).toBeCloseTo(6, 0);
    expect(row.top - box.top).toBeCloseTo(6, 0);
    expect(box.bottom + 1 - row.bottom).toBeCloseTo(6, 0);

    // The strips left and right of the words, clear of the rounded corners (radius 10).
    const strips = [
      { left: box.left + 1, right: Math.floor(row.left) - 1, top: box.top + 10, bottom: box.bottom - 10 },
      { left: Math.ceil(row.right) + 1, right: box.right - 1, top: box.top + 10, bottom: box.bottom - 10 },
    ];
    for (const strip of strips) {
      const size = (strip.right - strip.left + 1) * (strip.bottom - strip.top + 1);
      expect(size).toBeGreaterThan(50);
      const ink = await page.evaluate(
        ({ within, rgb, alpha }) => window.captionHarness.ink({ within, rgb, tolerance: 3, minAlpha: alpha - 1 }),
        { within: strip, rgb: BLUE, alpha },
      );
      expect(ink.count).toBe(size);
      const pixel = await page.evaluate(([x, y]) => window.captionHarness.pixel(x, y), [strip.left, strip.top]);
      expect(Math.abs(pixel[3] - alpha)).toBeLessThanOrEqual(1);
    }
  });

  it.each([
    [0, false],
    [0.01, false],
    [0.02, true],
  ])('at background opacity %s has a box: %s', async (opacity, drawn) => {
    await show({ caption_bg_opacity: opacity });
    const box = await inkAt(0.5, { rgb: BLUE, tolerance: 3 });
    expect(box.count > 0).toBe(drawn);
    // The words are there either way.
    expect((await page.evaluate((rgb) => window.captionHarness.ink({ rgb, tolerance: 3, minAlpha: 255 }), WHITE)).count).toBeGreaterThan(500);
  });

  it.each([
    ['bottom', {}, { x: WIDTH / 2, y: HEIGHT - 70 }],
    ['center', { position: 'center' }, { x: WIDTH / 2, y: HEIGHT / 2 }],
    ['top', { position: 'top' }, { x: WIDTH / 2, y: 50 }],
    ['a dragged x and y', { position: 'top', x: 25, y: 40 }, { x: 160, y: 144 }],
    ['x without y (by position)', { position: 'top', x: 25 }, { x: WIDTH / 2, y: 50 }],
  ])('is centred on its placement point: %s', async (_name, overrides: Partial<SubtitleStyle>, point) => {
    await show({ ...overrides, highlight_current_word: false });
    const ink = await inkAt(0.5);
    const middle = centre(ink);
    expect(Math.abs(middle.x - point.x)).toBeLessThanOrEqual(1.5);
    expect(Math.abs(middle.y - point.y)).toBeLessThanOrEqual(1.5);
    // The words' own ink sits inside the box, around the same point.
    const words = await page.evaluate((rgb) => window.captionHarness.ink({ rgb, tolerance: 3, minAlpha: 255 }), WHITE);
    expect(Math.abs(centre(words).x - point.x)).toBeLessThan(12);
    expect(Math.abs(centre(words).y - point.y)).toBeLessThan(12);
  });

  it('shows the earlier caption at the instant one ends and the next begins', async () => {
    await show();
    const shown = await page.evaluate(() => {
      window.captionHarness.frame(3);
      return window.captionHarness.renderer?.wordTexts.map((text) => text.text);
    });
    expect(shown).toEqual(['ONE', 'TWO', 'THREE']);
  });

  it.each([-1, 4.5])('at %s s, outside every caption, is empty', async (time) => {
    await show();
    expect((await inkAt(0.5)).count).toBeGreaterThan(0);
    expect((await inkAt(time)).count).toBe(0);
  });

  it('is empty without words, and shows them once they come', async () => {
    await show({}, []);
    expect((await inkAt(0.5)).count).toBe(0);
    await page.evaluate((words) => window.captionHarness.renderer?.setWords(words), WORDS);
    expect((await inkAt(0.5)).count).toBeGreaterThan(0);
  });
});

describe('words of a caption', () => {
  it('stand in one centred row, 8 pixels apart, a spoken word pushing its neighbours', async () => {
    await show({ caption_bg_opacity: 0 });
    for (const time of [0.5, 1.5, 2.5]) {
      const words = await page.evaluate((t) => {
        window.captionHarness.frame(t);
        return window.captionHarness.wordBounds();
      }, time);
      const gaps = words.slice(1).map((w, i) => w.x - (words[i].x + words[i].width));
      gaps.forEach((gap) => expect(gap).toBeCloseTo(8, 3));
      const rowMiddle = (words[0].x + words[2].x + words[2].width) / 2;
      expect(rowMiddle).toBeCloseTo(WIDTH / 2, 3);
    }
  });

  it.each([
    [false, 0.5, 0],
    [false, 2.5, 2],
    [true, 0.5, 2],
    [true, 2.5, 0],
  ])('right to left %s: at %s s the spoken word is drawn in slot %s from the left', async (rtl, time, slot) => {
    await show({ rtl, caption_bg_opacity: 0 });
    const red = await inkAt(time, { rgb: RED, tolerance: 10, minAlpha: 255 });
    const words = await page.evaluate(() => window.captionHarness.wordBounds());
    const row = await page.evaluate(() => window.captionHarness.renderer?.wordTexts.map((text) => text.text));
    expect(row).toEqual(rtl ? ['THREE', 'TWO', 'ONE'] : ['ONE', 'TWO', 'THREE']);
    expect(red.count).toBeGreaterThan(100);
    const word = words[slot];
    expect(red.left).toBeGreaterThanOrEqual(word.x);
    expect(red.right).toBeLessThanOrEqual(word.x + word.width);
  });

  it.each([
    [0.5, 0],
    [1.5, 1],
    [2.5, 2],
  ])('with the background style, at %s s, have a box behind word %s alone', async (time, slot) => {
    await show({ highlight_style: 'background', caption_bg_opacity: 0 });
    const box = await inkAt(time, { rgb: RED, tolerance: 8, minAlpha: 150 });
    const words = await page.evaluate(() => window.captionHarness.wordBounds());
    // 4 pixels around the word's bounds, antialiased at the edge.
    const word = words[slot];
    expect(Math.abs(box.left - (word.x - 4))).toBeLessThanOrEqual(1.5);
    expect(Math.abs(box.right + 1 - (word.x + word.width + 4))).toBeLessThanOrEqual(1.5);
    expect(Math.abs(box.top - (word.y - 4))).toBeLessThanOrEqual(1.5);
    expect(Math.abs(box.bottom + 1 - (word.y + word.height + 4))).toBeLessThanOrEqual(1.5);
    const pixel = await page.evaluate(([x, y]) => window.captionHarness.pixel(x, y), [word.x - 2, word.y + word.height / 2]);
    expect(pixel).toEqual([255, 0, 0, 204]);
  });

  it.each([
    ['two overlapping words', [0, 2, 1, 3, 3, 4], 1.5, [0, 1]],
    ['a pause between two words', [0, 0.8, 1, 2, 2, 3], 0.9, []],
  ])('with the background style, mark each spoken word: %s', async (_name, times, time, boxed) => {
    const words = WORDS.slice(0, 3).map((word, i) => ({ ...word, start: times[2 * i], end: times[2 * i + 1] }));
    await show({ highlight_style: 'background', caption_bg_opacity: 0 }, words);
    const white = await inkAt(time, { rgb: WHITE, tolerance: 3, minAlpha: 255 });
    expect(white.count).toBeGreaterThan(500);
    const bounds = await page.evaluate(() => window.captionHarness.wordBounds());
    const marked = [];
    for (const [slot, word] of bounds.entries()) {
      // Inside the word's own bounds: its box shows between the glyphs; a neighbour's box reaches only 4 pixels past it.
      const within = { left: Math.ceil(word.x), right: Math.floor(word.x + word.width) - 1, top: Math.ceil(word.y), bottom: Math.floor(word.y + word.height) - 1 };
      const red = await page.evaluate((filter) => window.captionHarness.ink(filter), { rgb: RED, tolerance: 8, minAlpha: 150, within });
      if (red.count > 0) marked.push(slot);
    }
    expect(marked).toEqual(boxed);
  });

  it('fade in from nothing at each caption start while the box stands', async () => {
    const secondLater = WORDS.map((word, i) => (i === 3 ? { ...word, start: 3.5, end: 4.5 } : word));
    await show({ caption_animation: 'fade' }, secondLater);
    for (const [time, glyphs] of [
      [0, false],
      [0.5, true],
      [3.5, false],
      [4, true],
    ] as const) {
      const all = await inkAt(time);
      const box = await page.evaluate((rgb) => window.captionHarness.ink({ rgb, tolerance: 3 }), BLUE);
      expect(box.count).toBeGreaterThan(1000);
      expect(all.count > box.count, `glyphs at ${time} s`).toBe(glyphs);
    }
  });

  it('under the spotlight style, all but the spoken word are blurred by one shared filter', async () => {
    await show({ highlight_style: 'spotlight' });
    const filters = await page.evaluate(() => {
      const h = window.captionHarness;
      h.frame(1.5);
      const texts = h.renderer?.wordTexts ?? [];
      return { counts: texts.map((t) => t.filters?.length ?? 0), shared: texts[0].filters?.[0] === texts[2].filters?.[0] };
    });
    expect(filters).toEqual({ counts: [1, 0, 1], shared: true });
  });
});

describe('dragging the caption', () => {
  async function wordMiddle(slot: number): Promise<{ x: number; y: number }> {
    const words = await page.evaluate(() => window.captionHarness.wordBounds());
    const word = words[slot];
    return { x: word.x + word.width / 2, y: word.y + word.height / 2 };
  }

  async function drops(): Promise<[number, number][]> {
    return page.evaluate(() => window.captionHarness.drops);
  }

  it('moves the words with the pointer and reports the drop in percent of the frame', async () => {
    await show({ highlight_current_word: false });
    await page.evaluate(() => {
      const h = window.captionHarness;
      h.renderer?.enableDrag((x, y) => h.drops.push([x, y]));
    });
    expect(await page.evaluate(() => window.captionHarness.renderer?.app.canvas.style.pointerEvents)).toBe('auto');
    await inkAt(0.5);
    const grip = await wordMiddle(1);

    // A press beside the caption starts nothing, so its release reports nothing.
    await page.mouse.click(20, 20);
    expect(await drops()).toEqual([]);

    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + 50, grip.y - 60, { steps: 3 });
    // Switching dragging off and on again in the middle of a drag does not end it.
    await page.evaluate(() => {
      const h = window.captionHarness;
      h.renderer?.disableDrag();
      h.renderer?.enableDrag((x, y) => h.drops.push([x, y]));
    });
    await page.mouse.move(grip.x + 100, grip.y - 150, { steps: 3 });
    expect(await drops()).toEqual([]);

    // While dragging, a frame leaves the words where the pointer put them; the box stays at rest.
    const box = await inkAt(0.5, { rgb: BLUE, tolerance: 3 });
    const words = await page.evaluate((rgb) => window.captionHarness.ink({ rgb, tolerance: 3, minAlpha: 255 }), WHITE);
    expect(centre(box).x).toBeCloseTo(WIDTH / 2, 0);
    expect(centre(box).y).toBeCloseTo(HEIGHT - 70, 0);
    expect(Math.abs(centre(words).x - (WIDTH / 2 + 100))).toBeLessThan(12);
    expect(Math.abs(centre(words).y - (HEIGHT - 70 - 150))).toBeLessThan(12);

    await page.mouse.up();
    const [drop, ...more] = await drops();
    expect(more).toEqual([]);
    expect(drop[0]).toBeCloseTo(((WIDTH / 2 + 100) / WIDTH) * 100, 6);
    expect(drop[1]).toBeCloseTo(((HEIGHT - 70 - 150) / HEIGHT) * 100, 6);

    // The preview hands the drop back as the style's x and y: the caption now rests there.
    const dropped = style({ highlight_current_word: false, x: drop[0], y: drop[1] });
    await page.evaluate((s) => window.captionHarness.renderer?.setStyle(s), dropped);
    const moved = centre(await inkAt(0.5));
    expect(Math.abs(moved.x - (WIDTH / 2 + 100))).toBeLessThanOrEqual(1.5);
    expect(Math.abs(moved.y - (HEIGHT - 70 - 150))).toBeLessThanOrEqual(1.5);

    // Dropped beyond the frame's bottom right: above 100 percent, not clamped.
    const again = await wordMiddle(1);
    await page.mouse.move(again.x, again.y);
    await page.mouse.down();
    await page.mouse.move(again.x + 300, again.y + 260, { steps: 4 });
    await page.mouse.up();
    const [, outside] = await drops();
    expect(outside[0]).toBeCloseTo(((WIDTH / 2 + 400) / WIDTH) * 100, 6);
    expect(outside[1]).toBeCloseTo(((HEIGHT - 70 + 110) / HEIGHT) * 100, 6);
    expect(outside[0]).toBeGreaterThan(100);
    expect(outside[1]).toBeGreaterThan(100);

    await page.evaluate(() => window.captionHarness.renderer?.disableDrag());
    expect(await page.evaluate(() => window.captionHarness.renderer?.app.canvas.style.pointerEvents)).toBe('none');
  });
});

describe('frames as PNG', () => {
  it('renderFrameBase64 gives the drawn frame as base64 PNG without a data-URL prefix', async () => {
    await show();
    const drawn = await inkAt(0.5);
    const png = await page.evaluate(async (time) => {
      const h = window.captionHarness;
      const base64 = h.renderer?.renderFrameBase64(time) ?? '';
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const header = new DataView(bytes.buffer);
      h.capture(await createImageBitmap(new Blob([bytes], { type: 'image/png' })), 640, 360);
      return {
        prefix: base64.slice(0, 5),
        alphabet: /^[A-Za-z0-9+/]+=*$/.test(base64),
        signature: [...bytes.slice(0, 8)],
        width: header.getUint32(16),
        height: header.getUint32(20),
        ink: h.ink(),
      };
    }, 0.5);
    expect(png.prefix).not.toBe('data:');
    expect(png.alphabet).toBe(true);
    expect(png.signature).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect([png.width, png.height]).toEqual([WIDTH, HEIGHT]);
    expect(png.ink).toEqual(drawn);
  });

  it('drawFrame and readFramePixels give the drawn box of the whole frame, and leave the canvas whole for the next PNG', async () => {
    await show();
    const drawn = await inkAt(1.5);
    const read = await page.evaluate(async (time) => {
      const h = window.captionHarness;
      const renderer = h.renderer!;
      renderer.drawFrame(time);
      const part = renderer.readFramePixels();
      const bytes = Uint8Array.from(atob(renderer.renderFrameBase64(time)), (c) => c.charCodeAt(0));
      h.capture(await createImageBitmap(new Blob([bytes], { type: 'image/png' })), 640, 360);
      const header = new DataView(bytes.buffer);
      return {
        box: part && { left: part.x, top: part.y, right: part.x + part.width - 1, bottom: part.y + part.height - 1 },
        opaque: part ? part.data.filter((_, i) => i % 4 === 3 && part.data[i] === 255).length : 0,
        png: [header.getUint32(16), header.getUint32(20)],
        ink: h.ink(),
      };
    }, 1.5);
    expect(read.box).toEqual(area(drawn));
    expect(read.opaque).toBeGreaterThan(1000);
    expect(read.png).toEqual([WIDTH, HEIGHT]);
    expect(read.ink).toEqual(drawn);
  });

  // With and without the box, a word under its drop shadow, an entry animation
  // half-way; whether the renderer crops (it draws no shapes cropped).
  const LOOKS: [string, Partial<SubtitleStyle>, number, boolean][] = [
    ['a box behind the words', {}, 1.5, false],
    ['a box behind the spoken word', { caption_bg_opacity: 0, highlight_style: 'background' }, 1.5, false],
    ['no box', { caption_bg_opacity: 0 }, 1.5, true],
    ['pop, its shadow, no box', { caption_bg_opacity: 0, highlight_style: 'pop' }, 2.1, true],
    ['half-way through pop_in, at the top', { caption_bg_opacity: 0, caption_animation: 'pop_in', position: 'top' }, 3.05, true],
  ];

  it.each(LOOKS)('sceneBounds lie close around the ink of the frame (%s)', async (_name, overrides, time) => {
    await show(overrides);
    const drawn = await inkAt(time);
    const bounds = await page.evaluate((t) => window.captionHarness.renderer!.sceneBounds(t), time);
    expect(drawn.count).toBeGreaterThan(100);
    expect(bounds).not.toBeNull();
    // No ink beyond them by more than the margin the export leaves, and none of their sides far from the ink.
    const margin = 32;
    expect(drawn.left).toBeGreaterThanOrEqual(bounds!.minX - margin);
    expect(drawn.top).toBeGreaterThanOrEqual(bounds!.minY - margin);
    expect(drawn.right).toBeLessThanOrEqual(bounds!.maxX + margin);
    expect(drawn.bottom).toBeLessThanOrEqual(bounds!.maxY + margin);
    expect(bounds!.minX).toBeGreaterThanOrEqual(drawn.left - margin);
    expect(bounds!.minY).toBeGreaterThanOrEqual(drawn.top - margin);
    expect(bounds!.maxX).toBeLessThanOrEqual(drawn.right + margin);
    expect(bounds!.maxY).toBeLessThanOrEqual(drawn.bottom + margin);
  });

  it.each(LOOKS)('cropped to a box, draws the pixels of the whole frame there, in their places (%s)', async (_name, overrides, time, crops) => {
    await show(overrides);
    const read = await page.evaluate((t) => {
      const renderer = window.captionHarness.renderer!;
      const picture = () => {
        renderer.drawFrame(t);
        const part = renderer.readFramePixels()!;
        return { x: part.x, y: part.y, width: part.width, height: part.height, data: Array.from(part.data) };
      };
      const canvas = renderer.app.canvas as HTMLCanvasElement;
      const whole = picture();
      const bounds = renderer.sceneBounds(t)!;
      // An odd offset, and a box that reaches the frame's edge.
      const x = Math.max(0, Math.floor(bounds.minX) - 33);
      const y = Math.max(0, Math.floor(bounds.minY) - 33);
      const cropped = renderer.cropTo({ x, y, width: Math.min(canvas.width, Math.ceil(bounds.maxX) + 33) - x, height: canvas.height - y });
      const inBox = picture();
      const size = [canvas.width, canvas.height];
      const croppedBounds = renderer.sceneBounds(t);
      renderer.cropTo(null);
      const again = picture();
      return { whole, cropped, inBox, size, box: { x, y }, bounds, croppedBounds, again, after: [canvas.width, canvas.height] };
    }, time);
    expect(read.cropped).toBe(crops);
    expect(read.size).toEqual(crops ? [expect.any(Number), HEIGHT - read.box.y] : [WIDTH, HEIGHT]);
    if (crops) expect(read.size[0]).toBeLessThan(WIDTH);
    expect(read.inBox).toEqual(read.whole);
    for (const side of ['minX', 'minY', 'maxX', 'maxY'] as const) expect(read.croppedBounds![side]).toBeCloseTo(read.bounds[side], 6);
    expect(read.again).toEqual(read.whole);
    expect(read.after).toEqual([WIDTH, HEIGHT]);
  });

  it('with a box behind the words, keeps its whole canvas and reads only the part of the frame asked for', async () => {
    await show();
    const read = await page.evaluate((t) => {
      const renderer = window.captionHarness.renderer!;
      renderer.drawFrame(t);
      const whole = renderer.readFramePixels()!;
      // The left half of the caption, from a row inside it to the frame's foot.
      const box = { x: whole.x - 5, y: whole.y + 7, width: Math.floor(whole.width / 2) + 5, height: 360 - (whole.y + 7) };
      const cut = renderer.cropTo(box);
      renderer.drawFrame(t);
      const part = renderer.readFramePixels()!;
      // Every pixel of the part is the whole picture's pixel at the same place.
      let apart = 0;
      for (let row = 0; row < part.height; row++) {
        for (let x = 0; x < part.width * 4; x++) {
          const there = ((part.y - whole.y + row) * whole.width + (part.x - whole.x)) * 4 + x;
          apart = Math.max(apart, Math.abs(part.data[row * part.width * 4 + x] - whole.data[there]));
        }
      }
      const canvas = renderer.app.canvas as HTMLCanvasElement;
      renderer.cropTo(null);
      return { cut, size: [canvas.width, canvas.height], box, part: { x: part.x, y: part.y, width: part.width, height: part.height }, whole: { x: whole.x, y: whole.y, width: whole.width, height: whole.height }, apart };
    }, 1.5);
    expect(read.cut).toBe(false);
    expect(read.size).toEqual([WIDTH, HEIGHT]);
    // The part is the whole picture within the box: its left side (the box starts left of the ink), cut at the box's top and right.
    expect(read.part).toEqual({ x: read.whole.x, y: read.box.y, width: read.box.x + read.box.width - read.whole.x, height: read.whole.y + read.whole.height - read.box.y });
    expect(read.apart).toBe(0);
  });

  it('renderFrame resolves to a PNG Blob of the frame', async () => {
    await show();
    const drawn = await inkAt(1.5);
    const blob = await page.evaluate(async (time) => {
      const h = window.captionHarness;
      const frame = await h.renderer?.renderFrame(time);
      if (!frame) return null;
      h.capture(await createImageBitmap(frame), 640, 360);
      return { type: frame.type, ink: h.ink() };
    }, 1.5);
    expect(blob).toEqual({ type: 'image/png', ink: drawn });
  });
});

describe('the renderer life', () => {
  it('draws nothing and fails nothing before its set-up completes', async () => {
    const outcome = await page.evaluate(async ({ words, style }) => {
      const h = window.captionHarness;
      const renderer = new h.CaptionRenderer({ width: 64, height: 64 });
      renderer.setWords(words);
      renderer.setStyle(style);
      const pending = renderer.init();
      renderer.update(0.5);
      const textsBefore = renderer.wordTexts.length;
      await pending;
      renderer.update(0.5);
      const textsAfter = renderer.wordTexts.length;
      renderer.destroy();
      return { textsBefore, textsAfter };
    }, { words: WORDS, style: style() });
    expect(outcome).toEqual({ textsBefore: 0, textsAfter: 3 });
  });

  it('is destroyed once: a second destroy and a later update are harmless', async () => {
    await show();
    await inkAt(0.5);
    const after = await page.evaluate(() => {
      const h = window.captionHarness;
      const renderer = h.renderer;
      if (!renderer) throw new Error('no renderer');
      const canvas = renderer.app.canvas as HTMLCanvasElement;
      const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
      renderer.destroy();
      renderer.destroy();
      renderer.update(0.5);
      renderer.disableDrag();
      h.renderer = null;
      return { destroyed: renderer.isDestroyed, onPage: canvas.isConnected, contextLost: gl?.isContextLost() };
    });
    expect(after).toEqual({ destroyed: true, onPage: false, contextLost: true });
  });

  it('destroyed while its set-up runs, releases the late application and its WebGL context', async () => {
    await show();
    const outcome = await page.evaluate(async () => {
      const h = window.captionHarness;
      const keeper = h.renderer;
      if (!keeper) throw new Error('no renderer');
      // More than the browser keeps alive at once: a leaked context would evict the oldest, the keeper's.
      const errors: string[] = [];
      for (let i = 0; i < 20; i++) {
        const renderer = new h.CaptionRenderer({ width: 64, height: 64 });
        const pending = renderer.init();
        renderer.destroy();
        errors.push(await pending.then(() => 'resolved', (error: Error) => error.message));
        if (!renderer.isDestroyed) errors.push('not destroyed');
      }
      const gl = (keeper.app.canvas as HTMLCanvasElement).getContext('webgl2');
      return { errors: [...new Set(errors)], keeperLost: gl?.isContextLost() };
    });
    expect(outcome).toEqual({ errors: ['The caption renderer was destroyed before it was ready'], keeperLost: false });
    expect((await inkAt(0.5)).count).toBeGreaterThan(1000);
    expect(watched.warnings.filter((w) => /WebGL/i.test(w))).toEqual([]);
  });
});
