// The captioned-video exports against a plain re-encode of the same clip, all
// measured in one run on a generated 1920 × 1080, 30 fps, 60 s clip with audio
// and 150 words, 3 a caption. Run with `npm run bench:export` (a few minutes).
//   T_plain    ffmpeg re-encoding the clip with the exports' encoder settings
//   T_backend  export_video_pixi laying a pre-rendered folder of 1800 frames over it
//   T_ass      export_video burning the captions in with libass
//   T_total    the whole export from the page: FrameExporter in headless Chromium
//              drawing every frame and sending its caption pictures (base64
//              text here, where Playwright carries the calls), the real
//              backend (kavri-host) writing and overlaying them
// Targets: T_backend ≤ 1.25 × T_plain, T_ass ≤ 1.1 × T_plain, T_total ≤ 2 ×
// T_plain for the styles whose frames are re-used (karaoke_fill, no animation).
import { spawnSync } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { captionStyle } from '../web/caption-engine/caption-style-fixture';
import type { SubtitleStyle, VideoInfo, Word } from '../web/caption-engine/records';
import { launchChromium, serveStatic } from '../tests/browser/chromium';
import { KavriHost } from '../tests/browser/kavri-host';
import { CAPTION_FONT } from '../tests/browser/renderer-page/contract';
import { buildRendererPage } from '../tests/browser/renderer-page/build';
import { openRendererPage } from '../tests/browser/renderer-page/open';

const WIDTH = 1920;
const HEIGHT = 1080;
const FPS = 30;
const DURATION = 60;
const FRAMES = FPS * DURATION;

const WORDS: Word[] = Array.from({ length: 150 }, (_, i) => ({
  text: ['Every', 'caption', 'drawn', 'fresh', 'AMAZING', 'words'][i % 6],
  start: i * 0.4,
  end: i * 0.4 + 0.35,
  confidence: 0.9,
}));

const BASE_STYLE = { font_name: CAPTION_FONT, font_size: 72, words_per_caption: 3 };
const ALL_CASES: [string, SubtitleStyle][] = [
  ['karaoke_fill + no animation', captionStyle({ ...BASE_STYLE, highlight_style: 'karaoke_fill', caption_animation: 'none' })],
  ['pop + fade', captionStyle({ ...BASE_STYLE, highlight_style: 'pop', caption_animation: 'fade' })],
];
// KAVRI_BENCH_QUICK=1 leaves out the slow pop + fade case while tuning.
const PAGE_CASES = process.env['KAVRI_BENCH_QUICK'] === '1' ? ALL_CASES.slice(0, 1) : ALL_CASES;

function ffmpeg(args: string[]): void {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr.toString()}`);
}

async function seconds(work: () => Promise<void> | void): Promise<number> {
  const start = performance.now();
  await work();
  return (performance.now() - start) / 1000;
}

async function main(): Promise<void> {
  const work = await mkdtemp(path.join(os.tmpdir(), 'kavri-export-bench-'));
  const hostTemp = path.join(work, 'tmp');
  await mkdir(hostTemp);
  const host = new KavriHost(hostTemp);
  let compositingStarted = 0;
  host.onEvent = ({ event }) => {
    if (event === 'export-progress' && compositingStarted === 0) compositingStarted = performance.now();
  };
  const pageDir = path.join(work, 'page');
  await buildRendererPage(pageDir);
  const server = await serveStatic(pageDir);
  const browser = await launchChromium();
  const call = async <T>(cmd: string, args: Record<string, unknown>): Promise<T> => {
    const reply = await host.call(cmd, args);
    if (!reply.ok) throw new Error(`${cmd}: ${String(reply.error)}`);
    return reply.value as T;
  };

  try {
    const clip = path.join(work, 'clip.mp4');
    ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=${WIDTH}x${HEIGHT}:rate=${FPS}:d=${DURATION}`, '-f', 'lavfi', '-i', `sine=d=${DURATION}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
    const info: VideoInfo = await call('get_video_info', { path: clip });
    const { encoder } = await call<{ encoder: string }>('detect_gpu', {});

    const plain = await seconds(() =>
      ffmpeg(['-i', clip, '-c:v', encoder, '-preset', 'medium', '-crf', '23', '-pix_fmt', 'yuv420p', '-c:a', 'copy', path.join(work, 'plain.mp4')]),
    );

    // A caption-sized white box on a transparent frame, 1800 times.
    const frame = path.join(work, 'frame.png');
    ffmpeg(['-f', 'lavfi', '-i', `color=c=white:s=${WIDTH}x${HEIGHT},format=rgba,geq=r=255:g=255:b=255:a=255*between(X\\,560\\,1360)*between(Y\\,880\\,1000)`,
      '-frames:v', '1', frame]);
    const framesDir = await call<string>('get_export_temp_dir', {});
    for (let i = 0; i < FRAMES; i++) await copyFile(frame, path.join(framesDir, `${String(i).padStart(6, '0')}.png`));
    const backend = await seconds(() =>
      call('export_video_pixi', { videoPath: clip, outputPath: path.join(work, 'overlay.mp4'), framesDir, fps: FPS }),
    );

    let ass: number | string;
    try {
      ass = await seconds(() => call('export_video', { videoPath: clip, outputPath: path.join(work, 'ass.mp4'), words: WORDS, style: PAGE_CASES[0][1] }));
    } catch (error) {
      ass = error instanceof Error ? error.message : String(error);
    }

    const { page, problems } = await openRendererPage(browser, server, server.url);
    // The batch writes are timed in Node: from the call's arrival to the backend's answer.
    let batchSeconds = 0;
    let batchChars = 0;
    await page.exposeFunction('kavriHostInvoke', async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'write_frame_images') batchChars += (args['pixels'] as string).length;
      else if (cmd === 'write_frame_batch_b64') for (const frame of args['frames'] as { data_b64: string }[]) batchChars += frame.data_b64.length;
      else return host.call(cmd, args);
      const start = performance.now();
      const reply = await host.call(cmd, args);
      batchSeconds += (performance.now() - start) / 1000;
      return reply;
    });
    const totals: { name: string; total: number; rendering: number; renders: number; renderSeconds: number; batchSeconds: number; batchMiB: number }[] = [];
    for (const [name, style] of PAGE_CASES) {
      compositingStarted = 0;
      batchSeconds = 0;
      batchChars = 0;
      const start = performance.now();
      const run = await page.evaluate((options) => window.frameExport(options), {
        videoInfo: info,
        words: WORDS,
        style,
        outputPath: path.join(work, `page-${totals.length}.mp4`),
      });
      if (run.error !== undefined) throw new Error(`${name}: ${run.error}`);
      const end = performance.now();
      totals.push({ name, total: (end - start) / 1000, rendering: (compositingStarted - start) / 1000, renders: run.renders, renderSeconds: run.renderMs / 1000, batchSeconds, batchMiB: batchChars / 2 ** 20 });
    }
    if (problems.length > 0) throw new Error(`the page reported problems: ${problems.join('; ')}`);

    const ratio = (value: number) => (value / plain).toFixed(3);
    console.log(`${os.cpus().length} cores (${os.cpus()[0]?.model ?? 'unknown CPU'}), encoder ${encoder}; ${WIDTH}x${HEIGHT}, ${FPS} fps, ${DURATION} s, ${WORDS.length} words`);
    console.log(`T_plain    ${plain.toFixed(2)} s`);
    console.log(`T_backend  ${backend.toFixed(2)} s   T_backend / T_plain = ${ratio(backend)} (target <= 1.25)`);
    if (typeof ass === 'number') console.log(`T_ass      ${ass.toFixed(2)} s   T_ass / T_plain = ${ratio(ass)} (target <= 1.1)`);
    else console.log(`T_ass      not measured: ${ass}`);
    for (const t of totals) {
      console.log(
        `T_total    ${t.total.toFixed(2)} s   T_total / T_plain = ${ratio(t.total)}   ${t.name}: ` +
          `${t.renders} frames drawn in ${t.renderSeconds.toFixed(2)} s; ${t.rendering.toFixed(2)} s until the overlay began, of which ` +
          `${t.batchSeconds.toFixed(2)} s in the backend's batch writes (${t.batchMiB.toFixed(0)} MiB of base64)`,
      );
    }
    console.log('Target T_total <= 2 x T_plain for the styles whose frames are re-used (karaoke_fill + no animation).');
  } finally {
    await browser.close();
    await server.close();
    host.close();
    await rm(work, { recursive: true, force: true });
  }
}

await main();
