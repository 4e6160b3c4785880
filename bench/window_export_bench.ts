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
// run). The batches travel while the next ones are drawn, so their own cost
// is measured apart afterwards, in the same window: batches like the last
// export's sent one after another, to a command that ignores them (the
// bridge) and to the real command (the bridge and the backend's writes).
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { FakeService } from '../tests/browser/fake-service';
import { startHarness, waitForPage, waitUntil, type Session } from '../tests/window/harness';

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
}
const CASES: StyleCase[] = [
  { name: 'karaoke_fill, no animation', highlight: 'karaoke_fill', animation: 'none' },
  { name: 'pop + fade', highlight: 'pop', animation: 'fade' },
];

/** The exporter's timings, as in web/caption-engine/frame-exporter.ts. */
interface ExportTimings {
  frames: number;
  drawn: number;
  drawMs: number;
  encodeMs: number;
  batchCommand: string;
  batches: number;
  batchBytes: number;
  batchSendMs: number;
  batchWaitMs: number;
  batchAnswerMs: number;
  overlayMs: number;
}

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

// Page-side helpers, run in the window. They press and set controls the way
// React sees a user's input, and note the time of each notification.
const PAGE_HELPERS = () => {
  const noted: { text: string; at: number }[] = [];
  new MutationObserver(() => {
    for (const node of document.querySelectorAll('.toast__message')) {
      const text = node.textContent ?? '';
      if (!(node as HTMLElement).dataset['benchSeen']) {
        (node as HTMLElement).dataset['benchSeen'] = '1';
        noted.push({ text, at: performance.now() });
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
  const setValue = (element: HTMLInputElement | HTMLSelectElement, value: string, event: string) => {
    const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(event, { bubbles: true }));
  };
  const labelled = (text: string) => {
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent?.trim().startsWith(text));
    return label?.htmlFor ? (document.getElementById(label.htmlFor) as HTMLInputElement | null) : null;
  };
  (window as unknown as { bench: unknown }).bench = {
    noted,
    click(selector: string) {
      const element = document.querySelector<HTMLElement>(selector);
      if (!element) throw new Error(`nothing matches ${selector}`);
      element.click();
      return performance.now();
    },
    clickTab(text: string) {
      const tab = [...document.querySelectorAll<HTMLElement>('.inspector [role="tab"]')].find((b) => b.textContent?.trim() === text);
      if (!tab) throw new Error(`no tab ${text}`);
      tab.click();
    },
    typeInto(label: string, value: string) {
      const input = labelled(label);
      if (!input) throw new Error(`no field ${label}`);
      setValue(input, value, 'input');
    },
    choose(ariaLabel: string, value: string) {
      const select = document.querySelector<HTMLSelectElement>(`select[aria-label="${ariaLabel}"]`);
      if (!select) throw new Error(`no select ${ariaLabel}`);
      setValue(select, value, 'change');
    },
  };
};

type Bench = {
  noted: { text: string; at: number }[];
  click(selector: string): number;
  clickTab(text: string): void;
  typeInto(label: string, value: string): void;
  choose(ariaLabel: string, value: string): void;
};
type BenchWindow = { bench: Bench; __KAVRI_TEST__: { queueDialogPick(path: string): void } };

/** Waits for a notification beginning with one of `texts` noted after `since` (page time); returns it. */
async function notification(session: Session, since: number, texts: string[], timeoutMs: number): Promise<{ text: string; at: number }> {
  return waitUntil(
    async () => {
      const noted = await session.run<{ text: string; at: number }[]>(() => (window as unknown as BenchWindow).bench.noted);
      return noted.find((note) => note.at >= since && texts.some((text) => note.text.startsWith(text)));
    },
    timeoutMs,
    () => `no notification ${texts.join(' / ')} within ${timeoutMs / 1000} s`,
    500,
  );
}

async function prepareWorkspace(session: Session, clip: string): Promise<void> {
  await session.setWindowRect({ width: 1400, height: 900 });
  await session.run(PAGE_HELPERS);
  const since = await session.run<number>((file: string) => {
    const w = window as unknown as BenchWindow;
    w.__KAVRI_TEST__.queueDialogPick(file);
    return w.bench.click('.preview-area .video-preview__dropzone');
  }, clip);
  const loaded = await notification(session, since, ['Loaded: ', 'Failed to load video'], 60_000);
  if (!loaded.text.startsWith('Loaded: ')) throw new Error(loaded.text);

  const asked = await session.run<number>((key: string) => {
    const bench = (window as unknown as BenchWindow).bench;
    bench.typeInto('Groq API Key', key);
    return performance.now();
  }, API_KEY);
  // React has the key once the button is enabled.
  await waitUntil(
    () => session.run<boolean>(() => !(document.querySelector('.btn--lg') as HTMLButtonElement).disabled),
    10_000,
    () => 'the Transcribe button stayed disabled',
  );
  await session.run(() => (window as unknown as BenchWindow).bench.click('.btn--lg'));
  const done = await notification(session, asked, ['Transcription complete', 'Transcription failed'], 120_000);
  if (done.text !== `Transcription complete: ${WORD_COUNT} words detected`) throw new Error(done.text);
}

async function chooseStyle(session: Session, style: StyleCase): Promise<void> {
  await session.run(
    async (highlight: string, animation: string) => {
      const bench = (window as unknown as BenchWindow).bench;
      const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
      bench.clickTab('Style');
      await settle();
      bench.choose('Highlight Style', highlight);
      bench.clickTab('Layout');
      await settle();
      bench.choose('Entry Animation', animation);
      await settle();
      const chosen = document.querySelector<HTMLSelectElement>('select[aria-label="Entry Animation"]')!.value;
      if (chosen !== animation) throw new Error(`the animation is ${chosen}`);
    },
    style.highlight,
    style.animation,
  );
}

async function exportOnce(session: Session, programPid: number, webPid: number): Promise<ExportRun> {
  const cpuBefore = { page: cpuSeconds(webPid), backend: cpuSeconds(programPid) };
  const clicked = await session.run<number>(() => {
    performance.clearMeasures('kavri:frame-export');
    return (window as unknown as BenchWindow).bench.click('button[title="Export Video (Ctrl+E)"]');
  });
  const done = await notification(session, clicked, ['Video exported successfully!', 'Export failed'], 900_000);
  if (!done.text.startsWith('Video exported successfully!')) throw new Error(done.text);
  const timings = await session.run<ExportTimings>(() => {
    const entries = performance.getEntriesByName('kavri:frame-export');
    return (entries.at(-1) as PerformanceMeasure).detail as ExportTimings;
  });
  return {
    seconds: (done.at - clicked) / 1000,
    cpu: { page: cpuSeconds(webPid) - cpuBefore.page, backend: cpuSeconds(programPid) - cpuBefore.backend },
    timings,
  };
}

/**
 * The bridge and the backend's writes apart, for the batches of one export:
 * a sample of batches like its own (same command, same bytes per call) sent
 * one after another with nothing drawn meanwhile, once to a command that
 * ignores them (the bridge's round trip) and once to the real command into a
 * frame folder of its own; both scaled to the export's number of batches.
 */
async function batchCosts(session: Session, t: ExportTimings): Promise<{ bridgeMs: number; writeMs: number }> {
  if (t.batches === 0) return { bridgeMs: 0, writeMs: 0 };
  return session.run<{ bridgeMs: number; writeMs: number }>(
    async (timings: ExportTimings) => {
      const shell = window.__KAVRI__!;
      const framesDir = (await shell.invoke('get_export_temp_dir', {})) as string;
      const perBatch = timings.frames / timings.batches;
      const perFrame = Math.max(4, Math.round(timings.batchBytes / timings.frames / 4) * 4);
      const batch = (first: number) =>
        Array.from({ length: perBatch }, (_, i) => ({
          path: `${framesDir}/${String(first + i).padStart(6, '0')}.png`,
          data_b64: 'A'.repeat(perFrame - framesDir.length - 11),
        }));
      const sample = Math.min(timings.batches, 8);
      const time = async (call: (i: number) => Promise<unknown>) => {
        const start = performance.now();
        for (let i = 0; i < sample; i++) await call(i);
        return ((performance.now() - start) / sample) * timings.batches;
      };
      if (timings.batchCommand !== 'write_frame_batch_b64') throw new Error(`no calibration for ${timings.batchCommand}`);
      const bridgeMs = await time((i) => shell.invoke('cleanup_temp_dir', { tempDir: '', frames: batch(i * perBatch) }));
      const roundTrip = await time((i) => shell.invoke('write_frame_batch_b64', { frames: batch(i * perBatch) }));
      await shell.invoke('cleanup_temp_dir', { tempDir: framesDir });
      return { bridgeMs, writeMs: roundTrip - bridgeMs };
    },
    t,
  );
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
    await prepareWorkspace(session, clip);

    const plainOutput = path.join(work, 'plain.mp4');
    const plain = () => timedFfmpeg(['-i', clip, ...ENCODER_SETTINGS, plainOutput]);
    const plains = [await plain()];
    const runs: ExportRun[][] = CASES.map(() => []);
    for (let round = 0; round < ROUNDS; round++) {
      for (const [index, style] of CASES.entries()) {
        await chooseStyle(session, style);
        runs[index].push(await exportOnce(session, programPid, webPid));
      }
      plains.push(await plain());
    }

    const costs = [];
    for (const caseRuns of runs) costs.push(await batchCosts(session, caseRuns.at(-1)!.timings));
    await session.delete();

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
      const last = runs[index].at(-1)!;
      const t = last.timings;
      const s = (ms: number) => (ms / 1000).toFixed(1);
      console.log(
        `  last run: ${t.frames} frames, ${t.drawn} drawn. The page's thread: drawing ${s(t.drawMs)} s, encoding ${s(t.encodeMs)} s ` +
          `(when one call does both, all counts as drawing), handing ${t.batches} batches (${(t.batchBytes / 2 ** 20).toFixed(0)} MiB, ${t.batchCommand}) ` +
          `to the bridge ${s(t.batchSendMs)} s, waiting for their answers ${s(t.batchWaitMs)} s. ` +
          `The batches from call to answer ${s(t.batchAnswerMs)} s, overlapping the drawing; alone, the bridge would take ${s(costs[index].bridgeMs)} s ` +
          `and the backend's writes ${s(costs[index].writeMs)} s. The overlay (ffmpeg) ${s(t.overlayMs)} s = ` +
          `${(t.overlayMs / 1000 / plains.at(-1)!.seconds).toFixed(2)} x the last T_plain. CPU: page ${last.cpu.page.toFixed(0)} s, backend and ffmpeg ${last.cpu.backend.toFixed(0)} s`,
      );
    }
    console.log('Targets: T_total <= 1.25 x T_plain for karaoke_fill without animation, <= 2.5 x for pop + fade.');
  } finally {
    await harness.stop();
    await groq.stop();
    await rm(work, { recursive: true, force: true });
  }
}

await main();
