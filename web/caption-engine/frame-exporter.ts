// Produces the captioned video: draws every frame of the video's duration with
// a caption renderer of its own, sends the frames in batches into a fresh frame
// folder of the backend, then asks the backend to overlay them on the video.
// A renderer that gives its pixels sends a caption picture only where the
// picture changes (write_frame_images); one that also gives the caption's
// bounds lets the backend start ffmpeg before the first frame is drawn
// (begin_frame_stream), so the video is encoded while the page draws, and
// then draws and reads only that box (cropTo). One that gives neither
// sends a PNG for every frame, as the commands were first written.
import { invoke } from '../shell';
import { publishMeasure, stopwatch } from '../stopwatch';
import { buildCaptionGroups } from './caption-groups';
import { CaptionRenderer, type FrameBox, type FramePixels } from './caption-renderer';
import type { ExportProgress, SubtitleStyle, VideoInfo, Word } from './records';

export interface FrameExportProgress {
  phase: 'rendering' | 'compositing';
  current: number;
  total: number;
  percent: number;
}

export interface ExportOptions {
  videoInfo: VideoInfo;
  words: Word[];
  style: SubtitleStyle;
  outputPath: string;
  onProgress: (progress: FrameExportProgress) => void;
}

/** One caption group as the exporter sees it; `groupIndex` is the renderer's index of the same group. */
export interface ActiveInterval {
  start: number;
  end: number;
  groupIndex: number;
  words: Word[];
}

/** The part of the caption renderer the export uses, so tests can stand in for it. */
export interface FrameRenderer {
  init(): Promise<unknown>;
  setWords(words: readonly Word[]): void;
  setStyle(style: SubtitleStyle): void;
  renderFrameBase64(time: number): string;
  /**
   * A renderer that has both draws `time` without encoding it, and reads the
   * drawn pixels of the frame last drawn (null when it cannot: the export then
   * sends PNG frames).
   */
  drawFrame?(time: number): void;
  readFramePixels?(): FramePixels | null;
  /** Where the caption of `time` lies, without drawing it; null when nothing is shown. */
  sceneBounds?(time: number): SceneBounds | null;
  /**
   * Draws and reads only the part of the frame in the box from now on (the
   * whole frame with null), pictures keeping their places in the frame; true
   * when its canvas is cut down to the box, false when it only reads less.
   */
  cropTo?(box: FrameBox | null): boolean;
  destroy(): void;
}

export interface SceneBounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export type FrameRendererFactory = (width: number, height: number) => FrameRenderer;

/** One frame on its way to the backend. */
export interface FrameDataB64 {
  path: string;
  data_b64: string;
}

/** Styles whose picture changes only when the caption or its active word does, so a frame may be re-used. */
export const CACHEABLE_HIGHLIGHT_STYLES: ReadonlySet<string> = new Set([
  'karaoke_fill',
  'text_color',
  'background',
  'karaoke_outline',
]);

export const FRAMES_PER_BATCH = 50;
export const FRAMES_PER_REPORT = 50;
/** Word times are 0 or more, so no caption covers this time: the frame is empty. */
export const BLANK_FRAME_TIME = -1;
const BLANK_KEY = '__blank__';

/**
 * Where one export spent its time, published when it ends (whatever the
 * outcome) as the detail of a `performance` measure of this name, so a
 * profiler or a benchmark can read it from the page.
 */
export const EXPORT_TIMINGS_MEASURE = 'kavri:frame-export';

export interface ExportTimings {
  /** Frames of the video, and how many the renderer drew (the blank frame included). */
  frames: number;
  drawn: number;
  /** Milliseconds in the renderer: drawing, and reading the picture out of it (when it does both in one call, all of it is drawing). */
  drawMs: number;
  encodeMs: number;
  /** The frame-writing command used, its calls, the pictures they carried (a PNG road's frames are pictures too) and their payload in bytes (text counted as its length). */
  batchCommand: string;
  batches: number;
  pictures: number;
  batchBytes: number;
  /** Milliseconds the page's thread spent handing batches over, and waiting for their answers. */
  batchSendMs: number;
  batchWaitMs: number;
  /** Milliseconds from each batch call to its answer, summed; they run while the next batch is drawn. */
  batchAnswerMs: number;
  /** Milliseconds of the overlay command. */
  overlayMs: number;
  /** Whether ffmpeg ran while the frames were drawn (begin_frame_stream), and the milliseconds spent finding the caption's box for it. */
  streamed: boolean;
  boxMs: number;
  /** Whether the frames were drawn on a canvas cut down to that box (else, with a stream, only the box was read). */
  cropped: boolean;
}

/** What drawing the frames of one export works from. */
interface FramesRun {
  words: readonly Word[];
  style: SubtitleStyle;
  fps: number;
  frameCount: number;
  width: number;
  height: number;
  framesDir: string;
  timings: ExportTimings;
}

function freshTimings(): ExportTimings {
  return {
    frames: 0,
    drawn: 0,
    drawMs: 0,
    encodeMs: 0,
    batchCommand: '',
    batches: 0,
    pictures: 0,
    batchBytes: 0,
    batchSendMs: 0,
    batchWaitMs: 0,
    batchAnswerMs: 0,
    overlayMs: 0,
    streamed: false,
    boxMs: 0,
    cropped: false,
  };
}


export const EXPORT_CANCELLED = 'Export cancelled';
export const PIXELS_UNAVAILABLE = 'The caption renderer could not read back a frame';
export const OUTPUT_IS_INPUT = 'The output file must differ from the input video, or the export would overwrite it';

/** The frame file of a frame index: six digits at least, so ffmpeg reads the sequence in order. */
export function frameFilePath(framesDir: string, index: number): string {
  return `${framesDir}/${String(index).padStart(6, '0')}.png`;
}

/** The second half of the export's progress: the backend's 0–100 % of the overlay run mapped to 50–100 %. */
export function compositingProgress(event: ExportProgress): FrameExportProgress {
  return { phase: 'compositing', current: event.percent, total: 100, percent: 50 + event.percent / 2 };
}

/** The renderer's caption groups, so frame keys name the group the renderer draws. */
export function buildActiveIntervals(words: readonly Word[], style: Pick<SubtitleStyle, 'words_per_caption'>): ActiveInterval[] {
  return buildCaptionGroups(words, style.words_per_caption).map((group, groupIndex) => ({
    start: group.startTime,
    end: group.endTime,
    groupIndex,
    words: group.words,
  }));
}

/**
 * Binary search, both ends inclusive; the list is taken to be in time order
 * without overlaps. Where neighbours touch (one caption ends as the next
 * begins) the earlier one wins, as in the renderer, so that a frame's key
 * names the caption drawn and a re-used image never shows the wrong caption.
 */
export function findActiveInterval(intervals: readonly ActiveInterval[], time: number): ActiveInterval | null {
  let low = 0;
  let high = intervals.length - 1;
  while (low <= high) {
    let middle = Math.floor((low + high) / 2);
    const interval = intervals[middle];
    if (time < interval.start) high = middle - 1;
    else if (time > interval.end) low = middle + 1;
    else {
      while (middle > 0 && intervals[middle - 1].end === time && intervals[middle - 1].start <= time) middle--;
      return intervals[middle];
    }
  }
  return null;
}

/** The word holding the time; in a gap, the word before it (-1 before the first); past all, the count. */
export function findActiveWordIndex(words: readonly Word[], time: number): number {
  for (let index = 0; index < words.length; index++) {
    const word = words[index];
    if (word.start <= time && time <= word.end) return index;
    if (time < word.start && time <= word.end) return index - 1;
  }
  return words.length;
}

function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const createCaptionRenderer: FrameRendererFactory = (width, height) => new CaptionRenderer({ width, height });

export class FrameExporter {
  cancelled = false;
  renderer: FrameRenderer | null = null;

  constructor(private readonly createRenderer: FrameRendererFactory = createCaptionRenderer) {}

  /** Takes effect at the next frame, batch or end of rendering; not once the overlay has begun. */
  cancel(): void {
    this.cancelled = true;
  }

  /** Resolves with the written output path. */
  async export(options: ExportOptions): Promise<string> {
    const since = stopwatch();
    const timings = freshTimings();
    try {
      return await this.run(options, timings);
    } finally {
      publishMeasure(EXPORT_TIMINGS_MEASURE, since, timings);
    }
  }

  private async run(options: ExportOptions, timings: ExportTimings): Promise<string> {
    const { videoInfo, words, style, outputPath, onProgress } = options;
    if (outputPath === videoInfo.path) throw new Error(OUTPUT_IS_INPUT);

    this.cancelled = false;
    const { fps, duration } = videoInfo;
    const frameCount = Math.ceil(duration * fps);
    timings.frames = frameCount;

    const renderer = this.createRenderer(videoInfo.width, videoInfo.height);
    this.renderer = renderer;
    await renderer.init();
    renderer.setWords(words);
    renderer.setStyle(style);

    // Failures up to here leave no folder behind, so they pass on without cleanup.
    let framesDir = await invoke<string>('get_export_temp_dir', {});

    try {
      const frames = { words, style, fps, frameCount, width: videoInfo.width, height: videoInfo.height, onProgress, timings };
      const streamed = await this.beginStream(renderer, { ...frames, framesDir, videoPath: videoInfo.path, outputPath });
      try {
        await this.renderFrames(renderer, { ...frames, framesDir });
      } catch (error) {
        if (!streamed || !String(error).includes(OUTSIDE_STREAM_BOX)) throw error;
        // A caption's ink reached past the box found for the stream: draw
        // again into files, laid over the video once all are drawn.
        await invoke('cleanup_temp_dir', { tempDir: framesDir });
        timings.streamed = false;
        timings.cropped = false;
        renderer.cropTo?.(null);
        framesDir = await invoke<string>('get_export_temp_dir', {});
        await this.renderFrames(renderer, { ...frames, framesDir });
      }
      renderer.destroy();
      this.renderer = null;

      if (this.cancelled) {
        await invoke('cleanup_temp_dir', { tempDir: framesDir });
        throw new Error(EXPORT_CANCELLED);
      }

      onProgress(compositingProgress({ percent: 0, current_time: 0, total_duration: videoInfo.duration }));
      const overlay = stopwatch();
      const written = await invoke<string>('export_video_pixi', {
        videoPath: videoInfo.path,
        outputPath,
        framesDir,
        fps,
      });
      timings.overlayMs = overlay();
      return written;
    } catch (error) {
      if (this.renderer) {
        try {
          this.renderer.destroy();
        } catch {
          // The export's own error is the one worth reporting.
        }
      }
      this.renderer = null;
      try {
        await invoke('cleanup_temp_dir', { tempDir: framesDir });
      } catch {
        // A failed cleanup must not hide why the export failed.
      }
      throw error;
    }
  }

  /**
   * Starts the backend's ffmpeg before the first frame is drawn (our own
   * command begin_frame_stream), so that it encodes while the page draws:
   * the caption pictures then go into its stream instead of files. It needs
   * the box every picture lies in, found first from the caption's bounds at
   * every frame to be drawn, widened by INK_MARGIN for shadows and blur.
   * False, and the frames go to files as before, when the renderer cannot
   * give pictures or bounds, nothing is shown, or the backend refuses.
   */
  private async beginStream(renderer: FrameRenderer, run: FramesRun & { videoPath: string; outputPath: string }): Promise<boolean> {
    if (!renderer.sceneBounds || !renderer.drawFrame || !renderer.readFramePixels) return false;
    const finding = stopwatch();
    const box = captionBox(renderer.sceneBounds.bind(renderer), run);
    run.timings.boxMs = finding();
    if (!box) return false;
    try {
      await invoke('begin_frame_stream', {
        framesDir: run.framesDir,
        videoPath: run.videoPath,
        outputPath: run.outputPath,
        fps: run.fps,
        width: run.width,
        height: run.height,
        boxX: box.x,
        boxY: box.y,
        boxWidth: box.width,
        boxHeight: box.height,
      });
    } catch (error) {
      console.warn('The export runs without a stream:', error);
      return false;
    }
    run.timings.streamed = true;
    // Only the box is drawn and read, with a ring of CROP_GUARD around it:
    // ink that crosses the box's edge shows in the ring, and the backend
    // refuses that picture, so nothing is cut off unseen.
    run.timings.cropped = renderer.cropTo?.(widenedBox(box, CROP_GUARD, run.width, run.height)) ?? false;
    return true;
  }

  private async renderFrames(
    renderer: FrameRenderer,
    run: FramesRun & { onProgress: (progress: FrameExportProgress) => void },
  ): Promise<void> {
    const { fps, frameCount, onProgress } = run;
    const sink = pictureSink(renderer, run) ?? pngSink(renderer, run);
    const blankImage = sink.blank;
    const intervals = buildActiveIntervals(run.words, run.style);
    const reuse = reusesPictures(run.style);
    let lastKey = '';
    let lastImage: FrameImage = blankImage;
    let pending = 0;

    // One batch at a time is on its way to the backend while the next one is
    // drawn: drawing and writing overlap, yet the backend sees the batches one
    // after another and in order. Reports of frames drawn meanwhile wait for
    // that batch's answer, so they come where a strictly sequential export
    // would have sent them, and are dropped with their batch on a cancel.
    let sending: Promise<unknown> | null = null;
    let heldReports: FrameExportProgress[] = [];
    const answered = async (): Promise<void> => {
      if (!sending) return;
      const write = sending;
      sending = null;
      const waiting = stopwatch();
      await write;
      run.timings.batchWaitMs += waiting();
      // The only place the page can repaint or run `cancel` while frames are drawn.
      await yieldToPage();
      if (this.cancelled) return;
      const reports = heldReports;
      heldReports = [];
      for (const report of reports) onProgress(report);
    };

    try {
      for (let index = 0; index < frameCount && !this.cancelled; index++) {
        const time = index / fps;
        const interval = findActiveInterval(intervals, time);
        let image: FrameImage;
        if (!interval) {
          image = blankImage;
          lastKey = BLANK_KEY;
          lastImage = blankImage;
        } else if (reuse) {
          const key = pictureKey(interval, time);
          if (key !== lastKey) {
            lastKey = key;
            lastImage = sink.draw(time);
          }
          image = lastImage;
        } else {
          image = sink.draw(time);
        }
        sink.add(index, image);
        pending++;

        if (index % FRAMES_PER_REPORT === 0) {
          const report: FrameExportProgress = {
            phase: 'rendering',
            current: index + 1,
            total: frameCount,
            percent: Math.round(((index + 1) / frameCount) * 50),
          };
          if (sending) heldReports.push(report);
          else onProgress(report);
        }

        if (pending === FRAMES_PER_BATCH) {
          await answered();
          if (this.cancelled) break;
          sending = sink.send();
          pending = 0;
        }
      }

      await answered();
      if (pending > 0 && !this.cancelled) {
        const waiting = stopwatch();
        await sink.send();
        run.timings.batchWaitMs += waiting();
      }
    } catch (error) {
      // The folder is removed after a failure: first let the backend finish the batch it is writing.
      if (sending) await (sending as Promise<unknown>).catch(() => {});
      throw error;
    }
  }
}

/** Whether the style's picture changes only with the caption and its spoken word, so frames may share one. */
function reusesPictures(style: SubtitleStyle): boolean {
  return CACHEABLE_HIGHLIGHT_STYLES.has(style.highlight_style) && style.caption_animation === 'none';
}

/** What a re-usable picture at `time` shows: its caption and the spoken word. */
function pictureKey(interval: ActiveInterval, time: number): string {
  return `${interval.groupIndex}:${findActiveWordIndex(interval.words, time)}`;
}

/** How far ink may reach beyond the caption's bounds: drop shadows and blur are drawn around a text, not counted in its bounds. */
export const INK_MARGIN = 32;

/** Pixels drawn around the stream's box, where a picture that leaves the box shows. */
export const CROP_GUARD = 1;

/** The box grown by `margin` on every side, within a frame of width × height. */
export function widenedBox(box: FrameBox, margin: number, width: number, height: number): FrameBox {
  const x = Math.max(0, box.x - margin);
  const y = Math.max(0, box.y - margin);
  return { x, y, width: Math.min(width, box.x + box.width + margin) - x, height: Math.min(height, box.y + box.height + margin) - y };
}

/** The backend's answer when a picture leaves the box its stream was begun with. */
export const OUTSIDE_STREAM_BOX = 'lies outside the caption box of the export';

/**
 * The box, in whole pixels of the frame, that holds the caption at every
 * frame the export draws, widened by INK_MARGIN; null when no frame shows one.
 */
export function captionBox(
  boundsAt: (time: number) => SceneBounds | null,
  run: { words: readonly Word[]; style: SubtitleStyle; fps: number; frameCount: number; width: number; height: number },
): FrameBox | null {
  const intervals = buildActiveIntervals(run.words, run.style);
  const reuse = reusesPictures(run.style);
  let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
  let lastKey = '';
  for (let index = 0; index < run.frameCount; index++) {
    const time = index / run.fps;
    const interval = findActiveInterval(intervals, time);
    if (!interval) continue;
    if (reuse) {
      const key = pictureKey(interval, time);
      if (key === lastKey) continue;
      lastKey = key;
    }
    const bounds = boundsAt(time);
    if (!bounds) continue;
    left = Math.min(left, bounds.minX);
    top = Math.min(top, bounds.minY);
    right = Math.max(right, bounds.maxX);
    bottom = Math.max(bottom, bounds.maxY);
  }
  if (!(right > left && bottom > top)) return null;
  const [x, y] = [Math.floor(left), Math.floor(top)];
  const box = widenedBox({ x, y, width: Math.ceil(right) - x, height: Math.ceil(bottom) - y }, INK_MARGIN, run.width, run.height);
  return box.width > 0 && box.height > 0 ? box : null;
}

/** A frame's picture as a sink keeps it: PNG text, or a caption picture. */
type FrameImage = string | FramePixels;

/**
 * Where the frames go: `draw` renders a time into a picture, `add` takes the
 * picture of a frame into the pending batch, `send` writes that batch.
 */
interface FrameSink {
  blank: FrameImage;
  draw(time: number): FrameImage;
  add(index: number, image: FrameImage): void;
  send(): Promise<unknown>;
}

interface SinkRun {
  framesDir: string;
  width: number;
  height: number;
  timings: ExportTimings;
}

function timedSend(timings: ExportTimings, command: string, args: Record<string, unknown>, bytes: number): Promise<unknown> {
  const since = stopwatch();
  timings.batches++;
  timings.batchBytes += bytes;
  const answer = invoke(command, args).finally(() => {
    timings.batchAnswerMs += since();
  });
  timings.batchSendMs += since();
  return answer;
}

/** Every frame as a PNG file of its own, through write_frame_batch_b64. */
function pngSink(renderer: FrameRenderer, run: SinkRun): FrameSink {
  const { timings } = run;
  timings.batchCommand = 'write_frame_batch_b64';
  let batch: FrameDataB64[] = [];
  const draw = (time: number): string => {
    const drawing = stopwatch();
    const image = renderer.renderFrameBase64(time);
    timings.drawMs += drawing();
    timings.drawn++;
    return image;
  };
  return {
    blank: draw(BLANK_FRAME_TIME),
    draw,
    add(index, image) {
      batch.push({ path: frameFilePath(run.framesDir, index), data_b64: image as string });
    },
    send() {
      const frames = batch;
      batch = [];
      const bytes = frames.reduce((sum, frame) => sum + frame.path.length + frame.data_b64.length, 0);
      timings.pictures += frames.length;
      return timedSend(timings, 'write_frame_batch_b64', { frames }, bytes);
    },
  };
}

/**
 * The caption pictures of our own protocol with the backend
 * (write_frame_images): a picture only where a frame differs from the one
 * before, cut to the box of its drawn pixels and sent as raw RGBA, which the
 * backend shows from that frame until the next picture. Null when the
 * renderer cannot give its pixels; the export then writes PNG frames.
 */
function pictureSink(renderer: FrameRenderer, run: SinkRun): FrameSink | null {
  if (!renderer.drawFrame || !renderer.readFramePixels) return null;
  const { timings } = run;
  const draw = (time: number): FramePixels | null => {
    const drawing = stopwatch();
    renderer.drawFrame!(time);
    timings.drawMs += drawing();
    timings.drawn++;
    const reading = stopwatch();
    const pixels = renderer.readFramePixels!();
    timings.encodeMs += reading();
    return pixels;
  };
  const blank = draw(BLANK_FRAME_TIME);
  if (!blank) return null;
  timings.batchCommand = 'write_frame_images';

  let images: Array<{ index: number; x: number; y: number; width: number; height: number }> = [];
  let parts: Uint8Array[] = [];
  let bytes = 0;
  let last: FramePixels | null = null;
  return {
    blank,
    draw(time) {
      const pixels = draw(time);
      if (!pixels) throw new Error(PIXELS_UNAVAILABLE);
      return pixels;
    },
    add(index, image) {
      const pixels = image as FramePixels;
      if (last && samePixels(last, pixels)) return;
      last = pixels;
      images.push({ index, x: pixels.x, y: pixels.y, width: pixels.width, height: pixels.height });
      parts.push(pixels.data);
      bytes += pixels.data.length;
    },
    send() {
      if (images.length === 0) return Promise.resolve(null);
      const pixels = new Uint8Array(bytes);
      let at = 0;
      for (const part of parts) {
        pixels.set(part, at);
        at += part.length;
      }
      const args = { framesDir: run.framesDir, width: run.width, height: run.height, images, pixels };
      timings.pictures += images.length;
      images = [];
      parts = [];
      bytes = 0;
      return timedSend(timings, 'write_frame_images', args, pixels.length);
    },
  };
}

/** The same box with the same pixels. */
export function samePixels(a: FramePixels, b: FramePixels): boolean {
  if (a === b) return true;
  if (a.x !== b.x || a.y !== b.y || a.width !== b.width || a.height !== b.height) return false;
  const left = a.data;
  const right = b.data;
  if (left.length !== right.length) return false;
  if (left.byteOffset % 4 === 0 && right.byteOffset % 4 === 0 && left.length % 4 === 0) {
    const l = new Uint32Array(left.buffer, left.byteOffset, left.length / 4);
    const r = new Uint32Array(right.buffer, right.byteOffset, right.length / 4);
    for (let i = 0; i < l.length; i++) if (l[i] !== r[i]) return false;
    return true;
  }
  for (let i = 0; i < left.length; i++) if (left[i] !== right[i]) return false;
  return true;
}
