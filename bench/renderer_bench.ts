// Time per frame of the caption renderer at 1920 × 1080 on WebGL in headless
// Chromium (software rendering here), against an empty PixiJS scene of the
// same size rendered in the same run. Run with `npm run bench:renderer`.
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { captionStyle } from '../web/caption-engine/caption-style-fixture';
import type { SubtitleStyle, Word } from '../web/caption-engine/records';
import { launchChromium, serveStatic } from '../tests/browser/chromium';
import { CAPTION_FONT } from '../tests/browser/renderer-page/contract';
import { buildRendererPage } from '../tests/browser/renderer-page/build';
import { openRendererPage } from '../tests/browser/renderer-page/open';

const WIDTH = 1920;
const HEIGHT = 1080;
const FPS = 30;
const FRAMES = 300;
const PNG_FRAMES = 60;

// One word every 0.4 s, so the frames cross many captions and re-create their texts.
const WORDS: Word[] = Array.from({ length: 200 }, (_, i) => ({
  text: ['Every', 'caption', 'drawn', 'fresh', 'AMAZING', 'words'][i % 6],
  start: i * 0.4,
  end: i * 0.4 + 0.35,
  confidence: 0.9,
}));

const CASES: [string, SubtitleStyle][] = [
  ['text_color, no entry animation', captionStyle({ font_name: CAPTION_FONT, font_size: 72 })],
  [
    'spotlight (blur) + pop_in + emphasis',
    captionStyle({ font_name: CAPTION_FONT, font_size: 72, highlight_style: 'spotlight', caption_animation: 'pop_in', emphasize_viral_words: true }),
  ],
];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function main(): Promise<void> {
  const pageDir = await mkdtemp(path.join(os.tmpdir(), 'kavri-renderer-bench-'));
  await buildRendererPage(pageDir);
  const server = await serveStatic(pageDir);
  const browser = await launchChromium();
  try {
    const { page, problems } = await openRendererPage(browser, server, server.url);

    // Timed twice: as the page's thread sees it (the drawing is only queued),
    // and with one pixel read back, which waits until the GPU (SwiftShader
    // here) has finished the frame.
    const baseline = await page.evaluate(
      async ({ width, height, frames }) => {
        const h = window.captionHarness;
        const app = new h.Application();
        await app.init({ preference: 'webgl', width, height, backgroundAlpha: 0, antialias: true, resolution: 1, autoDensity: false, autoStart: false });
        const gl = (app.canvas as HTMLCanvasElement).getContext('webgl2');
        const pixel = new Uint8Array(4);
        // The clock is coarse (0.1 ms), so the queued time is one reading over all frames.
        const [queuedAll] = h.timeEach(1, () => {
          for (let i = 0; i < frames; i++) app.render();
        });
        const finished = h.timeEach(frames, () => {
          app.render();
          gl?.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        });
        const png = h.timeEach(frames / 5, () => {
          app.render();
          (app.canvas as HTMLCanvasElement).toDataURL('image/png');
        });
        app.destroy({ removeView: true }, { children: true });
        return { queued: queuedAll / frames, finished, png };
      },
      { width: WIDTH, height: HEIGHT, frames: FRAMES },
    );

    const results = [];
    for (const [name, style] of CASES) {
      const timings = await page.evaluate(
        async ({ width, height, words, style, frames, pngFrames, fps }) => {
          const h = window.captionHarness;
          await h.show({ width, height, words, style });
          const renderer = h.renderer;
          if (!renderer) throw new Error('no renderer');
          const gl = (renderer.app.canvas as HTMLCanvasElement).getContext('webgl2');
          const pixel = new Uint8Array(4);
          const [queuedAll] = h.timeEach(1, () => {
            for (let i = 0; i < frames; i++) renderer.update(i / fps);
          });
          const finished = h.timeEach(frames, (i) => {
            renderer.update(i / fps);
            gl?.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
          });
          let bytes = 0;
          const png = h.timeEach(pngFrames, (i) => {
            bytes += renderer.renderFrameBase64(i / fps).length;
          });
          return { queued: queuedAll / frames, finished, png, renderer: renderer.app.renderer.name, base64Chars: bytes / pngFrames };
        },
        { width: WIDTH, height: HEIGHT, words: WORDS, style, frames: FRAMES, pngFrames: PNG_FRAMES, fps: FPS },
      );
      results.push({ name, ...timings });
    }
    if (problems.length > 0) throw new Error(`the page reported problems: ${problems.join('; ')}`);

    const ms = (value: number) => value.toFixed(2).padStart(6);
    const line = (label: string, times: number[], base: number[]) =>
      `  ${label.padEnd(34)}${ms(median(times))} ms median ${ms(percentile(times, 95))} ms p95   ${(median(times) / median(base)).toFixed(2).padStart(5)} × baseline`;
    console.log(`Caption renderer at ${WIDTH}×${HEIGHT} on ${results[0].renderer} in headless Chromium (SwiftShader);`);
    console.log(`${os.cpus().length} cores (${os.cpus()[0]?.model ?? 'unknown CPU'}); ${FRAMES} frames at ${FPS} fps of media time, ${PNG_FRAMES} PNG frames.`);
    console.log('baseline, an empty PixiJS scene of the same size and options:');
    console.log(`  ${'render, queued'.padEnd(34)}${ms(baseline.queued)} ms mean`);
    console.log(`  ${'render, GPU finished'.padEnd(34)}${ms(median(baseline.finished))} ms median`);
    console.log(`  ${'render + toDataURL'.padEnd(34)}${ms(median(baseline.png))} ms median`);
    for (const r of results) {
      console.log(`${r.name}:`);
      console.log(`  ${'update + render, queued'.padEnd(34)}${ms(r.queued)} ms mean`);
      console.log(line('update + render, GPU finished', r.finished, baseline.finished));
      console.log(line('renderFrameBase64', r.png, baseline.png) + `   (${Math.round(r.base64Chars / 1024)} KiB of base64 a frame)`);
    }
    console.log('A 30 fps preview has 33.3 ms a frame.');
  } finally {
    await browser.close();
    await server.close();
    await rm(pageDir, { recursive: true, force: true });
  }
}

await main();
