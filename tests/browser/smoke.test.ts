import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { WorkspacePage } from './workspace-page';

const webDir = inject('webDir');

describe('built page', () => {
  it('is a relative-URL build with bundled fonts', async () => {
    const html = await readFile(path.join(webDir, 'index.html'), 'utf8');
    expect(html).toContain('<title>Kavri Rozivorev Pro</title>');
    // Served later from a custom scheme: nothing may point at a server root.
    expect(html).not.toMatch(/\s(?:src|href)="\//);
    expect(html).toMatch(/<script type="module"[^>]*src="\.\/assets\/[^"]+\.js"/);

    const assets = await readdir(path.join(webDir, 'assets'));
    expect(assets.some((f) => /^inter-latin-400-normal.*\.woff2$/.test(f))).toBe(true);
    expect(assets.some((f) => /^jetbrains-mono-latin-400-normal.*\.woff2$/.test(f))).toBe(true);
  });
});

describe('page in Chromium', () => {
  let browser: Browser;
  let workspace: WorkspacePage;
  let page: Page;
  let problems: string[];
  let outsideRequests: string[];

  beforeAll(async () => {
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
  });

  beforeEach(async () => {
    workspace = await WorkspacePage.open(browser, webDir);
    ({ page, problems, outsideRequests } = workspace);
  });

  afterEach(async () => {
    await workspace?.close();
  });

  it('shows the product name with the bundled Inter font and no errors', async () => {

    expect(await page.title()).toBe('Kavri Rozivorev Pro');
    expect(await page.locator('h1').textContent()).toBe('Kavri Rozivorev Pro');

    const loadedFamilies = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts]
        .filter((face) => face.status === 'loaded')
        .map((face) => face.family.replace(/["']/g, ''));
    });
    expect(loadedFamilies).toContain('Inter');
    expect(
      await page.locator('h1').evaluate((el) => getComputedStyle(el).fontFamily),
    ).toMatch(/^"?Inter"?,/);

    expect(outsideRequests).toEqual([]);
    expect(problems).toEqual([]);
  });

  it('has a working WebGL2 context for the caption renderer', async () => {
    const gl = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 4;
      const ctx = canvas.getContext('webgl2');
      if (!ctx) return null;
      ctx.clearColor(1, 0.5, 0, 1);
      ctx.clear(ctx.COLOR_BUFFER_BIT);
      const pixel = new Uint8Array(4);
      ctx.readPixels(0, 0, 1, 1, ctx.RGBA, ctx.UNSIGNED_BYTE, pixel);
      return {
        version: String(ctx.getParameter(ctx.VERSION)),
        maxTextureSize: Number(ctx.getParameter(ctx.MAX_TEXTURE_SIZE)),
        pixel: [...pixel],
      };
    });
    expect(gl, 'canvas.getContext("webgl2") returned null').not.toBeNull();
    expect(gl?.version).toMatch(/^WebGL 2\.0/);
    expect(gl?.maxTextureSize).toBeGreaterThanOrEqual(4096);
    // The clear colour (1, 0.5, 0) must come back: the context really draws.
    expect(gl?.pixel[0]).toBe(255);
    expect(Math.abs((gl?.pixel[1] ?? 0) - 128)).toBeLessThanOrEqual(1);
    expect(gl?.pixel.slice(2)).toEqual([0, 255]);
    expect(problems).toEqual([]);
  });
});
