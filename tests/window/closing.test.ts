// Closing the real program's window while an export runs: the program ends
// as usual, ffmpeg with it, and nothing of the export is left behind: no
// caption document or frame folder in the temporary folder, no partial video
// beside the output, and the output the user had keeps its bytes.
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { childProcesses, startHarness, waitForPage, waitUntil, type WindowHarness } from './harness';
import { listTopLevels, requestClose } from './x11';

const run = promisify(execFile);

const STYLE = {
  font_name: 'Liberation Sans', font_size: 60, font_color: '#FFFFFF', outline_color: '#000000', outline_size: 2,
  highlight_color: '#FFFF00', highlight_style: 'text_color', caption_animation: 'none', caption_bg_color: '#FF0000',
  caption_bg_opacity: 1, position: 'bottom', words_per_caption: 3, highlight_current_word: false, rtl: false,
  emphasize_viral_words: false,
};

let harness: WindowHarness;
let folder: string;
/** The program's own temporary folder (its TMPDIR). */
let programTmp: string;
let clip: string;

beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'kavri-closing-'));
  programTmp = path.join(folder, 'tmp');
  await mkdir(programTmp);
  clip = path.join(folder, 'long.mp4');
  // Long enough to be mid-encode when the window closes.
  // prettier-ignore
  await run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:d=40', '-f', 'lavfi', '-i', 'sine=d=40',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip,
  ]);
  harness = await startHarness({ TMPDIR: programTmp });
}, 180_000);

afterAll(async () => {
  await harness?.stop();
  if (folder) await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('closing the window during an export leaves nothing of it behind', async () => {
  const session = await harness.driver.newSession();
  await waitForPage(session);
  const pid = session.launch.programPid()!;
  const output = path.join(folder, 'long_subtitled.mp4');
  await writeFile(output, "the user's earlier export");

  // A frame export the page was still drawing: its folder with a first batch…
  const frames = await session.run<string>(async () => window.__KAVRI__!.invoke('get_export_temp_dir', {}));
  expect(path.dirname(frames)).toBe(programTmp);
  const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
  await session.run(
    async (dir: string, data: string) =>
      window.__KAVRI__!.invoke('write_frame_batch_b64', { frames: [{ path: `${dir}/000000.png`, data_b64: data }] }),
    frames,
    pixel,
  );
  // …and a burn-in export over the earlier output, left running.
  await session.run(
    (video: string, out: string, style: unknown) => {
      const words = [{ text: 'HELLO', start: 0, end: 20, confidence: 1 }, { text: 'WORLD', start: 20, end: 40, confidence: 1 }];
      void window.__KAVRI__!.invoke('export_video', { videoPath: video, outputPath: out, words, style }).catch(() => {});
    },
    clip,
    output,
    STYLE,
  );
  await waitUntil(
    () => (childProcesses(pid).some((command) => command.includes('ffmpeg') && command.includes('ass=')) ? true : undefined),
    30_000,
    () => `ffmpeg did not start; the program's children: ${childProcesses(pid).join('\n')}`,
  );
  expect(readdirSync(programTmp).some((name) => name.endsWith('.ass'))).toBe(true);
  expect(readdirSync(folder).some((name) => name.startsWith('.kavri_'))).toBe(true);

  // Closed as a user does, with the close button.
  const topLevel = (await listTopLevels(harness.display.number)).find((top) => top.pid === pid);
  expect(topLevel, 'the program has a window').toBeDefined();
  await requestClose(harness.display.number, topLevel!.id);
  expect(await session.launch.waitForExit(20_000), 'exit status after the close button').toBe(0);
  await session.delete().catch(() => undefined);

  expect(readdirSync(programTmp)).toEqual([]);
  expect(readdirSync(folder).sort()).toEqual(['long.mp4', 'long_subtitled.mp4', 'tmp']);
  expect(readFileSync(output, 'utf8')).toBe("the user's earlier export");
  const { stdout } = await run('ps', ['-eo', 'args']);
  expect(stdout.split('\n').filter((line) => line.includes(clip))).toEqual([]);
}, 120_000);
