// Names of what the workspace writes: the captioned video beside its source
// and the suggested name of an SRT file.

const SUFFIX = '_subtitled.mp4';

/** Splits a path into its folder part (with the trailing separator) and its file name. */
function splitPath(path: string): [folder: string, name: string] {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return [path.slice(0, cut + 1), path.slice(cut + 1)];
}

/**
 * The captioned video's path: in the source's folder, the file name with its
 * last extension replaced by "_subtitled.mp4" (a file name without one gets
 * it appended). Only the file name is looked at, so a "." in a folder name
 * never cuts the path, and the result is never the source itself.
 */
export function subtitledVideoPath(videoPath: string): string {
  const [folder, name] = splitPath(videoPath);
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return folder + stem + SUFFIX;
}

/** The SRT name offered by the save dialog: the video's file name with ".srt" for its last extension. */
export function srtFileName(videoFilename: string | null | undefined): string {
  if (!videoFilename) return 'subtitles.srt';
  const dot = videoFilename.lastIndexOf('.');
  return dot === -1 ? videoFilename : videoFilename.slice(0, dot) + '.srt';
}

/** The backend's encoding percent (0–100) as the second half of the export bar, halves rounded up. */
export function encodingPercent(backendPercent: number): number {
  return Math.floor(50 + backendPercent / 2 + 0.5);
}
