// The whole captioned-video export as a user runs it, in the real program's
// window (under Xvfb, driven through WebKitWebDriver): a generated 60 s
// 1920 × 1080, 30 fps clip with espeak-ng's speech is loaded through the
// preview's drop zone and the open dialog, transcribed with the fake Groq
// service (150 words), styled in the inspector, and exported with the
// toolbar's Export Video button, timed from the click to the notification
// "Video exported successfully!". Run with `npm run bench:window-export`
// (about ten minutes; KAVRI_BENCH_ROUNDS sets the rounds, default 3).
//
//   T_plain   ffmpeg re-encoding the clip with the export's encoder settings,
//             run before the first export and after each round's exports; each
//             export is set against the mean of the plain runs around it
//   T_total   the click on Export Video to the success notification
//
// The machine may be busy with other work, so the rounds take turns and the
// medians are printed, with the CPU seconds each run took (wall time on a
// shared machine moves with the neighbours; CPU time much less).
//
// The breakdown comes from the exporter's own timings (the detail of its
// `kavri:frame-export` performance measure): drawing and reading the picture
// out (encoding) on the page's thread, handing the batches to the bridge and
// waiting for their answers, and the overlay command (the backend's ffmpeg
// run, or, when the export streamed its pictures to an ffmpeg started before
// the drawing, the end of that run: then the waiting for answers is mostly
// the page waiting for the encoder). The batches travel while the next ones
// are drawn, so their own cost
// is measured apart afterwards, in the same window: batches like the last
// export's sent one after another, to a command that ignores them (the
// bridge) and to the real command (the bridge and the backend's writes).
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { FakeService } from '../tests/browser/fake-service';
import type { ExportTimings } from '../web/caption-engine/frame-exporter';
import { startHarness, waitForPage, waitUntil, type Session } from '../tests/window/harness';
import { chooseBoxOpacity, chooseCaptionStyle, exportVideo, installWorkspaceHooks, loadVideo, transcribeWithGroq } from '../tests/window/workspace';

const WIDTH = 1920;
const HEIGHT = 1080;
const FPS = 30;
const DURATION = 60;
const WORD_COUNT = 150;
const ROUNDS = Number(process.env['KAVRI_BENCH_ROUNDS'] ?? 3);
const ENCODER_SETTINGS = ['-c:v', 'libx264', '-preset', 'medium', '-crf', '23', '-pix_fmt', 'yuv420p', '-c:a', 'copy'];
const API_KEY = 'gsk_bench';

const SPOKEN = ['Every', 'caption', 'drawn', 'fresh', 'AMAZING', 'words'];
const GROQ_WORDS = Array.from({ length: WORD_COUNT }, (_, i) => ({ word: SPOKEN[i % SPOKEN.length], start: i * 0.4, end: i * 0.4 + 0.35 }));

interface StyleCase {
  name: string;
  highlight: string;
  animation: string;
  /** The inspector's BG Opacity in percent: the caption's box behind the words. */
  boxOpacity: number;
}
// Only a caption without shapes is drawn on a canvas cut down to it; the last
// case shows what a caption box costs (drawn on the whole frame).
const CASES: StyleCase[] = [
  { name: 'karaoke_fill, no animation', highlight: 'karaoke_fill', animation: 'none', boxOpacity: 0 },
  { name: 'pop + fade', highlight: 'pop', animation: 'fade', boxOpacity: 0 },
  { name: 'pop + fade on a caption box (60 %)', highlight: 'pop', animation: 'fade', boxOpacity: 60 },
];

interface ExportRun {
  seconds: number;
  cpu: { page: number; backend: number };
  timings: ExportTimings;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function runTool(program: string, args: string[]): void {
  const run = spawnSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr.toString()}`);
}

/** Wall and CPU seconds of one ffmpeg run (CPU from /usr/bin/time). */
function timedFfmpeg(args: string[]): Promise<{ seconds: number; cpu: number }> {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const child = spawn('/usr/bin/time', ['-f', '%U %S', 'ffmpeg', '-v', 'error', '-nostdin', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`ffmpeg failed: ${stderr}`));
      const [user, system] = stderr.trim().split('\n').at(-1)!.split(' ').map(Number);
      resolve({ seconds: (performance.now() - start) / 1000, cpu: user + system });
    });
  });
}

/** CPU seconds of a process, with those of its children it has waited for. */
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
  // utime, stime, cutime, cstime are fields 14 to 17; the text after ") " starts at field 3.
  return fields.slice(11, 15).reduce((sum, ticks) => sum + Number(ticks), 0) / 100;
}

function childPids(pid: number): number[] {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** The WebKit web process that runs the page: the program's child named WebKitWebProcess. */
function webProcessPid(programPid: number): number {
  for (const pid of childPids(programPid)) {
    if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) return pid;
  }
  throw new Error('no WebKitWebProcess under the program');
}

async function exportOnce(session: Session, programPid: number, webPid: number): Promise<ExportRun> {
  const cpuBefore = { page: cpuSeconds(webPid), backend: cpuSeconds(programPid) };
  await session.run(() => performance.clearMeasures('kavri:frame-export'));
  const done = await exportVideo(session, 900_000);
  if (!done.text.startsWith('Video exported successfully!')) throw new Error(done.text);
  const timings = await session.run<ExportTimings>(() => {
    const entries = performance.getEntriesByName('kavri:frame-export');
    return (entries.at(-1) as PerformanceMeasure).detail as ExportTimings;
  });
  return {
    seconds: done.seconds,
    cpu: { page: cpuSeconds(webPid) - cpuBefore.page, backend: cpuSeconds(programPid) - cpuBefore.backend },
    timings,
  };
}

interface BatchCosts {
  bridgeMs: number;
  writeMs: number;
}

/**
 * The bridge and the backend's writes apart, for the batches of one export:
 * a sample of batches like its own (same command, same bytes per call) sent
 * one after another with nothing drawn meanwhile, once to a command that
 * ignores them (the bridge's round trip) and once to the real command into a
 * frame folder of its own; both scaled to the export's number of batches.
 * On a busy machine this outlasts the driver's script timeout, so it runs on
 * in the page and its result is fetched once it is there.
 */
async function batchCosts(session: Session, t: ExportTimings): Promise<BatchCosts> {
  if (t.batches === 0) return { bridgeMs: 0, writeMs: 0 };
  type Settled = { costs?: BatchCosts; error?: string };
  await session.run(
    `(timings, width, height) => {
      window.kavriBatchCosts = undefined;
      (${measureBatches.toString()})(timings, width, height).then(
        (costs) => (window.kavriBatchCosts = { costs }),
        (error) => (window.kavriBatchCosts = { error: String(error) }),
      );
    }`,
    t,
    WIDTH,
    HEIGHT,
  );
  const settled = await waitUntil(
    () => session.run<Settled | null>(() => (window as unknown as { kavriBatchCosts?: Settled }).kavriBatchCosts ?? null),
    600_000,
    () => 'the batch calibration did not end within 10 minutes',
    500,
  );
  if (!settled.costs) throw new Error(`batch calibration: ${settled.error}`);
  return settled.costs;
}

/** Runs in the page (see batchCosts). */
async function measureBatches(timings: ExportTimings, width: number, height: number): Promise<BatchCosts> {
  const shell = window.__KAVRI__!;
  const framesDir = (await shell.invoke('get_export_temp_dir', {})) as string;
  const sample = Math.min(timings.batches, 8);
  const time = async (call: (i: number) => Promise<unknown>) => {
    let best = Infinity;
    // The quicker of two passes: the machine may be busy.
    for (let pass = 0; pass < 2; pass++) {
      const start = performance.now();
      for (let i = 0; i < sample; i++) await call(i);
      best = Math.min(best, performance.now() - start);
    }
    return (best / sample) * timings.batches;
  };
  let ignored: (i: number) => Promise<unknown>;
  let written: (i: number) => Promise<unknown>;
  const perBatch = Math.max(1, Math.round(timings.pictures / timings.batches));
  if (timings.batchCommand === 'write_frame_batch_b64') {
    const perFrame = Math.max(4, Math.round(timings.batchBytes / timings.pictures / 4) * 4);
    const batch = (first: number) =>
      Array.from({ length: perBatch }, (_, i) => ({
        path: `${framesDir}/${String(first + i).padStart(6, '0')}.png`,
        data_b64: 'A'.repeat(Math.max(0, perFrame - framesDir.length - 11)),
      }));
    ignored = (i) => shell.invoke('cleanup_temp_dir', { tempDir: '', frames: batch(i * perBatch) });
    written = (i) => shell.invoke('write_frame_batch_b64', { frames: batch(i * perBatch) });
  } else if (timings.batchCommand === 'write_frame_images') {
    // Pictures of the export's mean size, as wide as it allows.
    const pixelsEach = Math.max(1, Math.round(timings.batchBytes / timings.pictures / 4));
    const boxWidth = Math.min(width, pixelsEach);
    const boxHeight = Math.min(height, Math.max(1, Math.floor(pixelsEach / boxWidth)));
    const pixels = new Uint8Array(perBatch * boxWidth * boxHeight * 4).fill(128);
    const images = (first: number) =>
      Array.from({ length: perBatch }, (_, i) => ({ index: first + i, x: 0, y: height - boxHeight, width: boxWidth, height: boxHeight }));
    ignored = () => shell.invoke('cleanup_temp_dir', { tempDir: '', pixels });
    written = (i) => shell.invoke('write_frame_images', { framesDir, width, height, images: images(i * perBatch), pixels });
  } else {
    throw new Error(`no calibration for ${timings.batchCommand}`);
  }
  const bridgeMs = await time(ignored);
  const roundTrip = await time(written);
  await shell.invoke('cleanup_temp_dir', { tempDir: framesDir });
  return { bridgeMs, writeMs: Math.max(0, roundTrip - bridgeMs) };
}

async function main(): Promise<void> {
  const work = await mkdtemp(path.join(os.tmpdir(), 'kavri-window-export-bench-'));
  const programTmp = path.join(work, 'tmp');
  await mkdir(programTmp);
  const clip = path.join(work, 'clip.mp4');
  const speech = path.join(work, 'speech.wav');
  runTool('espeak-ng', ['-w', speech, GROQ_WORDS.map((w) => w.word).join(' ')]);
  // prettier-ignore
  runTool('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=${WIDTH}x${HEIGHT}:rate=${FPS}:d=${DURATION}`, '-i', speech,
    '-filter_complex', `[1:a]apad,atrim=0:${DURATION}[a]`, '-map', '0:v', '-map', '[a]',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip]);

  const groq = await FakeService.start({
    routes: [{ method: 'POST', path: '/openai/v1/audio/transcriptions', responses: [{ json: { text: GROQ_WORDS.map((w) => w.word).join(' '), words: GROQ_WORDS } }] }],
  });
  const harness = await startHarness({ KAVRI_GROQ_BASE_URL: groq.url, TMPDIR: programTmp });
  const loadBefore = os.loadavg();
  try {
    const session = await harness.driver.newSession();
    await waitForPage(session);
    const programPid = session.launch.programPid()!;
    const webPid = webProcessPid(programPid);
    await session.setWindowRect({ width: 1400, height: 900 });
    await installWorkspaceHooks(session);
    await loadVideo(session, clip);
    await transcribeWithGroq(session, API_KEY, WORD_COUNT);

    const plainOutput = path.join(work, 'plain.mp4');
    const plain = () => timedFfmpeg(['-i', clip, ...ENCODER_SETTINGS, plainOutput]);
    const plains = [await plain()];
    const runs: ExportRun[][] = CASES.map(() => []);
    for (let round = 0; round < ROUNDS; round++) {
      for (const [index, style] of CASES.entries()) {
        await chooseCaptionStyle(session, style.highlight, style.animation);
        await chooseBoxOpacity(session, style.boxOpacity);
        runs[index].push(await exportOnce(session, programPid, webPid));
      }
      plains.push(await plain());
    }

    const cpus = os.cpus();
    console.log(`${cpus.length} cores (${cpus[0]?.model ?? 'unknown CPU'}), no GPU; load average ${loadBefore.map((l) => l.toFixed(1)).join(' ')} before, ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} after`);
    console.log(`${WIDTH}x${HEIGHT}, ${FPS} fps, ${DURATION} s, ${WORD_COUNT} words, 3 a caption; ${ROUNDS} rounds; the real window (WebKitGTK under Xvfb)`);
    console.log(`T_plain   ${plains.map((p) => p.seconds.toFixed(1)).join(' ')} s   (CPU ${plains.map((p) => p.cpu.toFixed(0)).join(' ')} s)`);
    for (const [index, style] of CASES.entries()) {
      const ratios = runs[index].map((run, round) => run.seconds / ((plains[round].seconds + plains[round + 1].seconds) / 2));
      const cpuRatios = runs[index].map((run, round) => (run.cpu.page + run.cpu.backend) / ((plains[round].cpu + plains[round + 1].cpu) / 2));
      console.log(
        `T_total   ${runs[index].map((r) => r.seconds.toFixed(1)).join(' ')} s   T_total / T_plain = ${ratios.map((r) => r.toFixed(2)).join(' ')}, ` +
          `median ${median(ratios).toFixed(2)}   CPU / plain CPU median ${median(cpuRatios).toFixed(2)}   ${style.name}`,
      );
      for (const [round, { timings: t, cpu }] of runs[index].entries()) {
        const s = (ms: number) => (ms / 1000).toFixed(1);
        console.log(
          `  round ${round + 1}: ${t.streamed ? `streamed to ffmpeg (box found in ${s(t.boxMs)} s${t.cropped ? ', drawn cut down to it' : ''}), ` : ''}drawing ${s(t.drawMs)} s, encoding ${s(t.encodeMs)} s, handing batches ${s(t.batchSendMs)} s, ` +
            `waiting for answers ${s(t.batchWaitMs)} s, overlay ${s(t.overlayMs)} s (after the drawing); CPU page ${cpu.page.toFixed(0)} s, backend and ffmpeg ${cpu.backend.toFixed(0)} s`,
        );
      }
    }

    // The breakdown of each style's last run; the batches' own cost is measured now, with no export running.
    for (const [index, style] of CASES.entries()) {
      const last = runs[index].at(-1)!;
      const t = last.timings;
      const s = (ms: number) => (ms / 1000).toFixed(1);
      let alone: string;
      try {
        const costs = await batchCosts(session, t);
        alone = `alone, the bridge would take ${s(costs.bridgeMs)} s and the backend's writes ${s(costs.writeMs)} s`;
      } catch (error) {
        alone = `their cost alone was not measured (${String(error).split('\n')[0]})`;
      }
      console.log(
        `  ${style.name}, last run: ${t.frames} frames, ${t.drawn} drawn. The page's thread: drawing ${s(t.drawMs)} s, encoding ${s(t.encodeMs)} s ` +
          `(when one call does both, all counts as drawing), handing ${t.batches} batches (${(t.batchBytes / 2 ** 20).toFixed(0)} MiB, ${t.batchCommand}) ` +
          `(${t.pictures} pictures) to the bridge ${s(t.batchSendMs)} s, waiting for their answers ${s(t.batchWaitMs)} s. ` +
          `The batches from call to answer ${s(t.batchAnswerMs)} s, overlapping the drawing; ${alone}. The overlay (ffmpeg) ${s(t.overlayMs)} s = ` +
          `${(t.overlayMs / 1000 / plains.at(-1)!.seconds).toFixed(2)} x the last T_plain. CPU: page ${last.cpu.page.toFixed(0)} s, backend and ffmpeg ${last.cpu.backend.toFixed(0)} s`,
      );
    }
    await session.delete();
    console.log('Targets: T_total <= 1.25 x T_plain for karaoke_fill without animation, <= 2.5 x for pop + fade (no box).');
  } finally {
    await harness.stop();
    await groq.stop();
    await rm(work, { recursive: true, force: true });
  }
}

await main();
