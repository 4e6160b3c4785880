// What the tests read of the videos the application writes, through
// ffprobe and ffmpeg: the streams, the pixels of a frame, the frames'
// hashes and the loudness of a stretch of sound.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface MediaFacts {
  streams: Array<Record<string, unknown>>;
  format: Record<string, unknown>;
}

/** ffprobe's streams and format of a file. */
export async function probeMedia(file: string): Promise<MediaFacts> {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', file]);
  return JSON.parse(stdout) as MediaFacts;
}

/** One decoded frame at `seconds`, as RGB bytes, row by row. */
export async function frameAt(file: string, seconds: number): Promise<Buffer> {
  const { stdout } = await run(
    'ffmpeg',
    ['-v', 'error', '-ss', String(seconds), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
  );
  return stdout;
}

/** The MD5 of every decoded frame of the first video stream, in order. */
export async function frameHashes(file: string): Promise<string[]> {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v:0', '-f', 'framemd5', '-'], { maxBuffer: 16 * 1024 * 1024 });
  return stdout
    .split('\n')
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => line.split(',').pop()!.trim());
}

/** The mean loudness, in dB, of `seconds` of the first audio stream from `start`; -Infinity for digital silence. */
export async function meanVolume(file: string, start: number, seconds: number): Promise<number> {
  const { stderr } = await run('ffmpeg', [
    '-hide_banner', '-nostats', '-ss', String(start), '-t', String(seconds), '-i', file,
    '-map', '0:a:0', '-af', 'volumedetect', '-f', 'null', '-',
  ]);
  const found = /mean_volume: (-?[\d.]+|-inf) dB/.exec(stderr);
  if (!found) throw new Error(`no mean volume in:\n${stderr}`);
  return found[1] === '-inf' ? -Infinity : Number(found[1]);
}
