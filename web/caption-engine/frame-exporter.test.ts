import { afterEach, describe, expect, it } from 'vitest';
import { setShellTransport, type ShellTransport } from '../shell';
import { buildCaptionGroups, findActiveGroup } from './caption-groups';
import { captionStyle } from './caption-style-fixture';
import {
  buildActiveIntervals,
  captionBox,
  compositingProgress,
  CROP_GUARD,
  EXPORT_CANCELLED,
  findActiveInterval,
  findActiveWordIndex,
  frameFilePath,
  FrameExporter,
  INK_MARGIN,
  OUTPUT_IS_INPUT,
  OUTSIDE_STREAM_BOX,
  PIXELS_UNAVAILABLE,
  samePixels,
  widenedBox,
  type ActiveInterval,
  type ExportOptions,
  type FrameDataB64,
  type FrameExportProgress,
  type FrameRenderer,
} from './frame-exporter';
import type { FrameBox, FramePixels } from './caption-renderer';
import type { SubtitleStyle, VideoInfo, Word } from './records';

const FRAMES_DIR = '/tmp/kavri_pixi_0f8fad5b-d9cb-469f-a165-70867728950e';
const VIDEO = '/videos/clip.mp4';
const OUTPUT = '/videos/clip_subtitled.mp4';

type Call = { cmd: string; args: Record<string, unknown> };
type Answer = (call: Call, index: number) => unknown;

/** Records every command; answers like the backend unless a test overrides a command. */
class FakeShell implements ShellTransport {
  fileBase = 'http://127.0.0.1:1/token';
  calls: Call[] = [];
  overrides = new Map<string, Answer>();

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const call = { cmd, args };
    this.calls.push(call);
    const override = this.overrides.get(cmd);
    if (override) return override(call, this.calls.filter((c) => c.cmd === cmd).length);
    switch (cmd) {
      case 'get_export_temp_dir':
        return FRAMES_DIR;
      case 'export_video_pixi':
        return args.outputPath;
      default:
        return null;
    }
  }

  async listen(): Promise<() => void> {
    return () => {};
  }

  names(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  batches(): FrameDataB64[][] {
    return this.calls.filter((c) => c.cmd === 'write_frame_batch_b64').map((c) => c.args.frames as FrameDataB64[]);
  }
}

/** Stands in for the caption renderer: logs its use and returns an image naming the time drawn. */
class FakeRenderer implements FrameRenderer {
  log: string[] = [];
  renders: number[] = [];
  words: readonly Word[] | null = null;
  style: SubtitleStyle | null = null;
  destroyCount = 0;
  initError: unknown = null;
  renderError: { atTime: number; error: unknown } | null = null;
  onInit: (() => void) | null = null;
  onRender: ((time: number) => void) | null = null;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.log.push(`new ${width}x${height}`);
  }

  async init(): Promise<void> {
    this.log.push('init');
    this.onInit?.();
    if (this.initError !== null) throw this.initError;
  }

  setWords(words: readonly Word[]): void {
    this.log.push('setWords');
    this.words = words;
  }

  setStyle(style: SubtitleStyle): void {
    this.log.push('setStyle');
    this.style = style;
  }

  renderFrameBase64(time: number): string {
    if (this.renderError && this.renderError.atTime === time) throw this.renderError.error;
    this.renders.push(time);
    this.onRender?.(time);
    return imageAt(time);
  }

  destroy(): void {
    this.log.push('destroy');
    this.destroyCount++;
  }
}

function imageAt(time: number): string {
  return `png@${time}`;
}

function word(text: string, start: number, end: number): Word {
  return { text, start, end, confidence: 0.9 };
}

function videoInfo(duration: number, fps: number): VideoInfo {
  return { path: VIDEO, filename: 'clip.mp4', width: 640, height: 360, duration, file_size_mb: 1.5, fps, codec: 'h264' };
}

interface Run<R extends FakeRenderer = FakeRenderer> {
  shell: FakeShell;
  exporter: FrameExporter;
  renderers: R[];
  reports: FrameExportProgress[];
  options: ExportOptions;
}

function setUp(overrides: Partial<ExportOptions> = {}, prepare: (renderer: FakeRenderer) => void = () => {}): Run {
  return setUpWith(FakeRenderer, overrides, prepare);
}

/** An exporter whose renderers are `Renderer`s, over a fresh fake shell. */
function setUpWith<R extends FakeRenderer>(
  Renderer: new (width: number, height: number) => R,
  overrides: Partial<ExportOptions>,
  prepare: (renderer: R) => void,
): Run<R> {
  const shell = new FakeShell();
  setShellTransport(shell);
  const renderers: R[] = [];
  const exporter = new FrameExporter((width, height) => {
    const renderer = new Renderer(width, height);
    prepare(renderer);
    renderers.push(renderer);
    return renderer;
  });
  const reports: FrameExportProgress[] = [];
  const options: ExportOptions = {
    videoInfo: videoInfo(10, 29.97),
    words: [word('hello', 0, 20)],
    style: captionStyle({ highlight_style: 'pop', caption_animation: 'none' }),
    outputPath: OUTPUT,
    onProgress: (progress) => reports.push(progress),
    ...overrides,
  };
  return { shell, exporter, renderers, reports, options };
}

/** The error `export` rejects with, exactly as it came. */
async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected the export to fail');
}

function expectCancelled(error: unknown): void {
  expect(error).toBeInstanceOf(Error);
  expect((error as Error).message).toBe(EXPORT_CANCELLED);
}

afterEach(() => setShellTransport(null));

describe('frameFilePath', () => {
  it.each([
    [0, '000000.png'],
    [7, '000007.png'],
    [299, '000299.png'],
    [123456, '123456.png'],
    [999999, '999999.png'],
    [1000000, '1000000.png'],
  ])('frame %i is %s inside the folder', (index, name) => {
    expect(frameFilePath(FRAMES_DIR, index)).toBe(`${FRAMES_DIR}/${name}`);
  });
});

describe('buildActiveIntervals', () => {
  const words = [word('a', 0, 1), word('b', 1, 2), word('c', 2.5, 3), word('d', 3, 4), word('e', 4.5, 5)];

  it.each([
    [2, [[0, 2, 2], [2.5, 4, 2], [4.5, 5, 1]]],
    [3, [[0, 3, 3], [3, 5, 2]]],
    [0, words.map((w) => [w.start, w.end, 1])],
    [10, [[0, 5, 5]]],
  ])('cuts runs of %i words', (perCaption, expected) => {
    const intervals = buildActiveIntervals(words, { words_per_caption: perCaption });
    expect(intervals.map((i) => [i.start, i.end, i.words.length])).toEqual(expected);
    expect(intervals.map((i) => i.groupIndex)).toEqual(expected.map((_, index) => index));
    // The same word records, in list order.
    expect(intervals.flatMap((i) => i.words)).toEqual(words);
    intervals.flatMap((i) => i.words).forEach((w, index) => expect(w).toBe(words[index]));
  });

  it('gives no interval for no words', () => {
    expect(buildActiveIntervals([], { words_per_caption: 3 })).toEqual([]);
  });
});

describe('findActiveInterval', () => {
  const intervals = buildActiveIntervals(
    [word('a', 0, 1), word('b', 2, 3), word('c', 4, 5), word('d', 6, 7), word('e', 8, 9)],
    { words_per_caption: 1 },
  );

  it.each([
    [-1, null],
    [0, 0],
    [0.5, 0],
    [1, 0],
    [1.5, null],
    [2, 1],
    [5, 2],
    [6.5, 3],
    [9, 4],
    [9.01, null],
  ])('at %s finds interval %s', (time, expected) => {
    expect(findActiveInterval(intervals, time)?.groupIndex ?? null).toBe(expected);
  });

  it('gives a time where captions touch to the earlier one, the caption the renderer draws', () => {
    const words = [word('a', 0, 1), word('b', 1, 2), word('c', 2, 3), word('d', 3, 4), word('e', 4, 5)];
    const touching = buildActiveIntervals(words, { words_per_caption: 1 });
    const groups = buildCaptionGroups(words, 1);
    for (const time of [0, 0.5, 1, 1.5, 2, 3, 4, 5]) {
      expect(findActiveInterval(touching, time)?.groupIndex, `at ${time}`).toBe(findActiveGroup(groups, time));
    }
  });

  it('finds nothing in an empty list', () => {
    expect(findActiveInterval([], 0)).toBeNull();
  });

  it('misses an interval out of time order that the search passes by', () => {
    const shuffled: ActiveInterval[] = [
      { start: 0, end: 1, groupIndex: 0, words: [] },
      { start: 5, end: 6, groupIndex: 1, words: [] },
      { start: 2, end: 3, groupIndex: 2, words: [] },
    ];
    expect(findActiveInterval(shuffled, 2.5)).toBeNull();
    expect(findActiveInterval(shuffled, 5.5)?.groupIndex).toBe(1);
  });
});

describe('findActiveWordIndex', () => {
  const words = [word('a', 1, 2), word('b', 3, 4), word('c', 4, 5)];

  it.each([
    [0.5, -1],
    [1, 0],
    [1.5, 0],
    [2, 0],
    [2.5, 0],
    [3, 1],
    [4, 1],
    [4.5, 2],
    [5, 2],
    [6, 3],
  ])('at %s is word %i', (time, expected) => {
    expect(findActiveWordIndex(words, time)).toBe(expected);
  });

  it('counts a time before a reversed word that equals its end for the word before it', () => {
    expect(findActiveWordIndex([word('x', 2, 1)], 1)).toBe(-1);
    expect(findActiveWordIndex([word('x', 2, 1)], 1.5)).toBe(1);
  });

  it('is 0 for no words', () => {
    expect(findActiveWordIndex([], 1)).toBe(0);
  });
});

describe('compositingProgress', () => {
  it.each([
    [0, 50],
    [15, 57.5],
    [99, 99.5],
    [100, 100],
  ])('backend %s %% fills the second half at %s %%', (backend, percent) => {
    expect(compositingProgress({ percent: backend, current_time: 1, total_duration: 10 })).toEqual({
      phase: 'compositing',
      current: backend,
      total: 100,
      percent,
    });
  });
});

describe('FrameExporter.export', () => {
  it('renders 300 frames of a 10 s video at 29.97 fps in six batches and hands them to the overlay', async () => {
    const { shell, exporter, renderers, reports, options } = setUp();

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    expect(shell.names()).toEqual([
      'get_export_temp_dir',
      ...Array<string>(6).fill('write_frame_batch_b64'),
      'export_video_pixi',
    ]);
    expect(shell.calls[0].args).toEqual({});
    const batches = shell.batches();
    expect(batches.map((b) => b.length)).toEqual([50, 50, 50, 50, 50, 50]);
    const frames = batches.flat();
    expect(frames.map((f) => f.path)).toEqual(
      Array.from({ length: 300 }, (_, i) => `${FRAMES_DIR}/${String(i).padStart(6, '0')}.png`),
    );
    // Highlight style pop is never re-used: every frame is drawn at its own time.
    expect(frames.map((f) => f.data_b64)).toEqual(Array.from({ length: 300 }, (_, i) => imageAt(i / 29.97)));
    expect(shell.calls.at(-1)!.args).toEqual({ videoPath: VIDEO, outputPath: OUTPUT, framesDir: FRAMES_DIR, fps: 29.97 });

    expect(reports).toEqual([
      ...[
        [1, 0],
        [51, 9],
        [101, 17],
        [151, 25],
        [201, 34],
        [251, 42],
      ].map(([current, percent]) => ({ phase: 'rendering', current, total: 300, percent })),
      { phase: 'compositing', current: 0, total: 100, percent: 50 },
    ]);

    expect(renderers).toHaveLength(1);
    const [renderer] = renderers;
    expect(renderer.log).toEqual(['new 640x360', 'init', 'setWords', 'setStyle', 'destroy']);
    expect(renderer.words).toBe(options.words);
    expect(renderer.style).toBe(options.style);
    expect(renderer.renders[0]).toBe(-1);
    expect(renderer.renders).toHaveLength(301);
    expect(exporter.renderer).toBeNull();
  });

  it.each([
    // duration, fps, batch sizes, rendering percents
    [4, 30, [50, 50, 20], [0, 21, 42]],
    [4, 25, [50, 50], [1, 26]],
    [1, 30, [30], [2]],
    [2.2, 25, [50, 6], [1, 46]], // 2.2 × 25 is 55.00000000000001 in floating point: 56 frames
    [0, 30, [], []],
  ])('%s s at %s fps: batches %j, reports %j', async (duration, fps, sizes, percents) => {
    const { shell, exporter, renderers, reports, options } = setUp({ videoInfo: videoInfo(duration, fps) });

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    expect(shell.batches().map((b) => b.length)).toEqual(sizes);
    const rendering = reports.filter((r) => r.phase === 'rendering');
    expect(rendering.map((r) => r.percent)).toEqual(percents);
    expect(rendering.map((r) => r.current)).toEqual(percents.map((_, i) => i * 50 + 1));
    expect(reports.at(-1)).toEqual({ phase: 'compositing', current: 0, total: 100, percent: 50 });
    expect(shell.names().at(-1)).toBe('export_video_pixi');
    expect(renderers[0].destroyCount).toBe(1);
  });

  it('with no frame still draws the blank frame once and overlays the empty folder', async () => {
    const { shell, exporter, renderers, reports, options } = setUp({ videoInfo: videoInfo(0, 30) });

    await exporter.export(options);

    expect(shell.names()).toEqual(['get_export_temp_dir', 'export_video_pixi']);
    expect(renderers[0].renders).toEqual([-1]);
    expect(renderers[0].log.at(-1)).toBe('destroy');
    expect(reports).toEqual([{ phase: 'compositing', current: 0, total: 100, percent: 50 }]);
  });

  it('gives frames outside every caption the blank image, and a caption end or word start its caption', async () => {
    // 10 fps: frames at 0.0, 0.1, ... 1.9.
    const words = [word('a', 0.2, 0.5), word('b', 1.0, 1.5)];
    const { shell, exporter, options } = setUp({
      videoInfo: videoInfo(2, 10),
      words,
      style: captionStyle({ highlight_style: 'pop', words_per_caption: 1 }),
    });

    await exporter.export(options);

    const images = shell.batches().flat().map((f) => f.data_b64);
    const blank = imageAt(-1);
    expect(images).toEqual([
      blank,
      blank,
      imageAt(0.2),
      imageAt(0.3),
      imageAt(0.4),
      imageAt(0.5),
      blank,
      blank,
      blank,
      blank,
      imageAt(1.0),
      imageAt(1.1),
      imageAt(1.2),
      imageAt(1.3),
      imageAt(1.4),
      imageAt(1.5),
      blank,
      blank,
      blank,
      blank,
    ]);
  });

  describe('re-use of frames', () => {
    // 10 fps, 30 frames. Caption 0: words 0 (0–0.45) and 1 (0.5–0.95); nothing 1.0–1.4;
    // caption 1: words 2 (1.5–1.95) and 3 (2.0–2.45); nothing from 2.5 on.
    // Four keys (0:0, 0:1, 1:0, 1:1) and 20 frames inside captions.
    const words = [word('a', 0, 0.45), word('b', 0.5, 0.95), word('c', 1.5, 1.95), word('d', 2, 2.45)];
    const captionTimes = [...Array.from({ length: 10 }, (_, i) => i), ...Array.from({ length: 10 }, (_, i) => 15 + i)].map(
      (i) => i / 10,
    );

    it.each([
      ['karaoke_fill', 'none', [-1, 0, 0.5, 1.5, 2]],
      ['text_color', 'none', [-1, 0, 0.5, 1.5, 2]],
      ['background', 'none', [-1, 0, 0.5, 1.5, 2]],
      ['karaoke_outline', 'none', [-1, 0, 0.5, 1.5, 2]],
      ['karaoke_fill', 'fade', [-1, ...captionTimes]],
      ['text_color', 'None', [-1, ...captionTimes]],
      ['pop', 'none', [-1, ...captionTimes]],
      ['glow', 'none', [-1, ...captionTimes]],
    ])('%s with entry animation %s draws %j', async (highlight, animation, drawn) => {
      const { shell, exporter, renderers, options } = setUp({
        videoInfo: videoInfo(3, 10),
        words,
        style: captionStyle({ highlight_style: highlight, caption_animation: animation, words_per_caption: 2 }),
      });

      await exporter.export(options);

      expect(renderers[0].renders).toEqual(drawn);
      const frames = shell.batches().flat();
      expect(frames).toHaveLength(30);
      // Whatever was re-used, every frame is sent.
      expect(frames.map((f) => f.path)).toEqual(Array.from({ length: 30 }, (_, i) => frameFilePath(FRAMES_DIR, i)));
    });

    it('draws once per distinct caption and word, plus the blank frame', async () => {
      const { shell, exporter, renderers, options } = setUp({
        videoInfo: videoInfo(3, 10),
        words,
        style: captionStyle({ highlight_style: 'karaoke_fill', caption_animation: 'none', words_per_caption: 2 }),
      });

      await exporter.export(options);

      const keys = new Set(
        Array.from({ length: 30 }, (_, i) => i / 10).flatMap((t) => {
          const interval = findActiveInterval(buildActiveIntervals(words, { words_per_caption: 2 }), t);
          return interval ? [`${interval.groupIndex}:${findActiveWordIndex(interval.words, t)}`] : [];
        }),
      );
      expect(keys.size).toBe(4);
      expect(renderers[0].renders).toHaveLength(keys.size + 1);
      const images = shell.batches().flat().map((f) => f.data_b64);
      expect(images.slice(0, 10)).toEqual([...Array(5).fill(imageAt(0)), ...Array(5).fill(imageAt(0.5))]);
      expect(images.slice(10, 15)).toEqual(Array(5).fill(imageAt(-1)));
      expect(images.slice(15, 25)).toEqual([...Array(5).fill(imageAt(1.5)), ...Array(5).fill(imageAt(2))]);
      expect(images.slice(25)).toEqual(Array(5).fill(imageAt(-1)));
    });

    it('gives the frames in a gap between two words of a caption the first image of the earlier word', async () => {
      // Word a 0–0.3, gap, word b 0.6–0.9, one caption; 10 fps.
      const { shell, exporter, renderers, options } = setUp({
        videoInfo: videoInfo(1, 10),
        words: [word('a', 0, 0.3), word('b', 0.6, 0.9)],
        style: captionStyle({ highlight_style: 'text_color', caption_animation: 'none', words_per_caption: 2 }),
      });

      await exporter.export(options);

      const images = shell.batches().flat().map((f) => f.data_b64);
      expect(images).toEqual([...Array(6).fill(imageAt(0)), ...Array(4).fill(imageAt(0.6))]);
      expect(renderers[0].renders).toEqual([-1, 0, 0.6]);
    });

    it('gives a time inside an overlapping caption that the search passes by the blank image', async () => {
      const { shell, exporter, renderers, options } = setUp({
        videoInfo: videoInfo(0.8, 10),
        words: [word('a', 0, 0.7), word('b', 0.2, 0.4), word('c', 0.45, 0.55)],
        style: captionStyle({ highlight_style: 'karaoke_fill', caption_animation: 'none', words_per_caption: 1 }),
      });

      await exporter.export(options);

      // Times 0–0.1: caption 0 (middle is caption 1, search goes left); 0.2–0.4: caption 1;
      // 0.5: caption 2; 0.6–0.7: searched past caption 0 (blank).
      expect(renderers[0].renders).toEqual([-1, 0, 0.2, 0.5]);
      const images = shell.batches().flat().map((f) => f.data_b64);
      expect(images).toEqual([
        ...Array(2).fill(imageAt(0)),
        ...Array(3).fill(imageAt(0.2)),
        imageAt(0.5),
        ...Array(2).fill(imageAt(-1)),
      ]);
    });
  });

  it('refuses an output path equal to the video before doing any work', async () => {
    const { shell, exporter, renderers, reports, options } = setUp({ outputPath: VIDEO });

    const error = await rejection(exporter.export(options));

    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(OUTPUT_IS_INPUT);
    expect(shell.calls).toEqual([]);
    expect(renderers).toEqual([]);
    expect(reports).toEqual([]);
  });

  describe('failures before the frame folder exists', () => {
    it('passes on the renderer initialisation error unchanged, asking the backend nothing', async () => {
      const initError = new Error('WebGL unavailable');
      const { shell, exporter, renderers, options } = setUp({}, (r) => (r.initError = initError));

      expect(await rejection(exporter.export(options))).toBe(initError);

      expect(shell.calls).toEqual([]);
      expect(renderers[0].destroyCount).toBe(0);
      expect(exporter.renderer).toBe(renderers[0]);
    });

    it('passes on the folder error unchanged, without cleanup', async () => {
      const { shell, exporter, renderers, options } = setUp();
      shell.overrides.set('get_export_temp_dir', () => Promise.reject('Failed to create temp directory: denied'));

      expect(await rejection(exporter.export(options))).toBe('Failed to create temp directory: denied');

      expect(shell.names()).toEqual(['get_export_temp_dir']);
      expect(renderers[0].renders).toEqual([]);
      expect(renderers[0].destroyCount).toBe(0);
    });
  });

  describe('failures once the frame folder exists', () => {
    it('a failed second batch deletes the folder and passes on the same message', async () => {
      const { shell, exporter, renderers, reports, options } = setUp();
      shell.overrides.set('write_frame_batch_b64', (_, n) => (n === 2 ? Promise.reject('Failed to write frame: disk full') : null));

      expect(await rejection(exporter.export(options))).toBe('Failed to write frame: disk full');

      expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_batch_b64', 'write_frame_batch_b64', 'cleanup_temp_dir']);
      expect(shell.calls.at(-1)!.args).toEqual({ tempDir: FRAMES_DIR });
      expect(shell.batches()[1].map((f) => f.path)[0]).toBe(`${FRAMES_DIR}/000050.png`);
      // The frames of the next batch were drawn while the failed one was on its way; none after.
      expect(renderers[0].renders).toHaveLength(1 + 150);
      expect(renderers[0].destroyCount).toBe(1);
      expect(exporter.renderer).toBeNull();
      expect(reports.map((r) => r.current)).toEqual([1, 51]);
    });

    it('a failed cleanup does not hide the original error', async () => {
      const { shell, exporter, options } = setUp();
      shell.overrides.set('write_frame_batch_b64', () => Promise.reject('Failed to write frame: disk full'));
      shell.overrides.set('cleanup_temp_dir', () => Promise.reject('Failed to remove directory'));

      expect(await rejection(exporter.export(options))).toBe('Failed to write frame: disk full');
      expect(shell.names().at(-1)).toBe('cleanup_temp_dir');
    });

    it('a failed last batch deletes the folder', async () => {
      const { shell, exporter, renderers, options } = setUp({ videoInfo: videoInfo(4, 30) });
      shell.overrides.set('write_frame_batch_b64', (_, n) => (n === 3 ? Promise.reject('short write') : null));

      expect(await rejection(exporter.export(options))).toBe('short write');

      expect(shell.batches().map((b) => b.length)).toEqual([50, 50, 20]);
      expect(shell.names().at(-1)).toBe('cleanup_temp_dir');
      expect(renderers[0].destroyCount).toBe(1);
    });

    it('a failed overlay deletes the folder and passes on its message; the renderer was already gone', async () => {
      const { shell, exporter, renderers, reports, options } = setUp({ videoInfo: videoInfo(1, 30) });
      shell.overrides.set('export_video_pixi', () => Promise.reject('FFmpeg export failed: boom'));

      expect(await rejection(exporter.export(options))).toBe('FFmpeg export failed: boom');

      expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_batch_b64', 'export_video_pixi', 'cleanup_temp_dir']);
      expect(shell.calls.at(-1)!.args).toEqual({ tempDir: FRAMES_DIR });
      expect(renderers[0].destroyCount).toBe(1);
      expect(reports.at(-1)!.phase).toBe('compositing');
      expect(exporter.renderer).toBeNull();
    });

    it('a renderer error mid-way deletes the folder and passes on the same error object', async () => {
      const renderError = new Error('context lost');
      const { shell, exporter, renderers, options } = setUp({}, (r) => (r.renderError = { atTime: 60 / 29.97, error: renderError }));

      expect(await rejection(exporter.export(options))).toBe(renderError);

      expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_batch_b64', 'cleanup_temp_dir']);
      expect(renderers[0].destroyCount).toBe(1);
      expect(exporter.renderer).toBeNull();
    });

    it('a failing blank frame deletes the folder', async () => {
      const renderError = new Error('toDataURL failed');
      const { shell, exporter, renderers, options } = setUp({}, (r) => (r.renderError = { atTime: -1, error: renderError }));

      expect(await rejection(exporter.export(options))).toBe(renderError);

      expect(shell.names()).toEqual(['get_export_temp_dir', 'cleanup_temp_dir']);
      expect(renderers[0].destroyCount).toBe(1);
    });

    it('an error of the progress callback deletes the folder and passes on', async () => {
      const callbackError = new Error('setState after unmount');
      const { shell, exporter, renderers, options } = setUp({
        onProgress: () => {
          throw callbackError;
        },
      });

      expect(await rejection(exporter.export(options))).toBe(callbackError);

      expect(shell.names()).toEqual(['get_export_temp_dir', 'cleanup_temp_dir']);
      expect(renderers[0].destroyCount).toBe(1);
    });
  });

  describe('drawing while a batch is on its way', () => {
    /** Renders, reports, calls and answers of one export, in the order they happened. */
    function loggedRun(overrides: Partial<ExportOptions> = {}, prepare: (renderer: FakeRenderer) => void = () => {}) {
      const log: string[] = [];
      const run = setUp({ onProgress: (p) => log.push(`report ${p.current}`), ...overrides }, (r) => {
        r.onRender = (time) => log.push(`draw ${Math.round(time * 30)}`);
        prepare(r);
      });
      const answer = run.shell.invoke.bind(run.shell);
      run.shell.invoke = async (cmd, args) => {
        const n = run.shell.calls.filter((c) => c.cmd === cmd).length + 1;
        log.push(`call ${cmd} ${n}`);
        // The backend answers a batch only after the page has had time to go on drawing.
        if (cmd === 'write_frame_batch_b64') await new Promise((resolve) => setTimeout(resolve, 5));
        try {
          return await answer(cmd, args);
        } finally {
          log.push(`answer ${cmd} ${n}`);
        }
      };
      return { ...run, log };
    }

    it('draws the next batch meanwhile, yet sends one batch at a time and reports in the sequential order', async () => {
      // 4 s at 30 fps: 120 frames, batches of 50, 50 and 20.
      const { exporter, options, log } = loggedRun({ videoInfo: videoInfo(4, 30) });

      await expect(exporter.export(options)).resolves.toBe(OUTPUT);

      const at = (entry: string) => {
        expect(log).toContain(entry);
        return log.indexOf(entry);
      };
      // Frames 50 to 99 are drawn before the first batch has been answered.
      expect(at('draw 99')).toBeLessThan(at('answer write_frame_batch_b64 1'));
      // Each batch is sent only once the one before it has been answered.
      expect(at('answer write_frame_batch_b64 1')).toBeLessThan(at('call write_frame_batch_b64 2'));
      expect(at('answer write_frame_batch_b64 2')).toBeLessThan(at('call write_frame_batch_b64 3'));
      // A report of a frame drawn meanwhile follows the answer and precedes the next batch.
      expect(log.filter((e) => e.startsWith('report') || e.startsWith('call') || e.startsWith('answer'))).toEqual([
        'call get_export_temp_dir 1',
        'answer get_export_temp_dir 1',
        'report 1',
        'call write_frame_batch_b64 1',
        'answer write_frame_batch_b64 1',
        'report 51',
        'call write_frame_batch_b64 2',
        'answer write_frame_batch_b64 2',
        'report 101',
        'call write_frame_batch_b64 3',
        'answer write_frame_batch_b64 3',
        'report 0',
        'call export_video_pixi 1',
        'answer export_video_pixi 1',
      ]);
    });

    it('lets the batch on its way be answered before the folder is removed after a failure', async () => {
      const drawError = new Error('context lost');
      const { exporter, options, log } = loggedRun({ videoInfo: videoInfo(4, 30) }, (r) => (r.renderError = { atTime: 60 / 30, error: drawError }));

      expect(await rejection(exporter.export(options))).toBe(drawError);

      expect(log.filter((e) => !e.startsWith('draw'))).toEqual([
        'call get_export_temp_dir 1',
        'answer get_export_temp_dir 1',
        'report 1',
        'call write_frame_batch_b64 1',
        'answer write_frame_batch_b64 1',
        'call cleanup_temp_dir 1',
        'answer cleanup_temp_dir 1',
      ]);
    });
  });

  describe('cancellation', () => {
    it('during a batch write lets that batch be written, draws nothing more and deletes the folder twice', async () => {
      const { shell, exporter, renderers, options } = setUp();
      shell.overrides.set('write_frame_batch_b64', () => {
        exporter.cancel();
        return null;
      });

      expectCancelled(await rejection(exporter.export(options)));

      expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_batch_b64', 'cleanup_temp_dir', 'cleanup_temp_dir']);
      expect(shell.calls.slice(-2).map((c) => c.args)).toEqual([{ tempDir: FRAMES_DIR }, { tempDir: FRAMES_DIR }]);
      expect(shell.batches()[0]).toHaveLength(50);
      expect(renderers[0].renders).toHaveLength(1 + 50);
      expect(renderers[0].destroyCount).toBe(1);
      expect(exporter.renderer).toBeNull();
    });

    it('during a partial last batch skips that batch', async () => {
      // 20 frames: no full batch, so the cancel comes from the progress report of frame 0.
      const { shell, exporter, options } = setUp({
        videoInfo: videoInfo(2, 10),
        onProgress: () => exporter.cancel(),
      });

      expectCancelled(await rejection(exporter.export(options)));

      expect(shell.names()).toEqual(['get_export_temp_dir', 'cleanup_temp_dir', 'cleanup_temp_dir']);
    });

    it('while the renderer initialises draws only the blank frame', async () => {
      let exporter!: FrameExporter;
      const run = setUp({}, (r) => (r.onInit = () => exporter.cancel()));
      exporter = run.exporter;

      expectCancelled(await rejection(exporter.export(run.options)));

      expect(run.renderers[0].renders).toEqual([-1]);
      expect(run.shell.names()).toEqual(['get_export_temp_dir', 'cleanup_temp_dir', 'cleanup_temp_dir']);
      expect(run.renderers[0].destroyCount).toBe(1);
      expect(run.reports).toEqual([]);
    });

    it('a failed cleanup after the cancel takes the place of the cancel error', async () => {
      const { shell, exporter, options } = setUp();
      shell.overrides.set('write_frame_batch_b64', () => {
        exporter.cancel();
        return null;
      });
      shell.overrides.set('cleanup_temp_dir', () => Promise.reject('Failed to remove directory'));

      expect(await rejection(exporter.export(options))).toBe('Failed to remove directory');
    });

    it('before export is forgotten', async () => {
      const { exporter, options } = setUp({ videoInfo: videoInfo(1, 30) });
      exporter.cancel();

      await expect(exporter.export(options)).resolves.toBe(OUTPUT);
      expect(exporter.cancelled).toBe(false);
    });

    it('during the overlay has no effect', async () => {
      const { shell, exporter, renderers, options } = setUp({ videoInfo: videoInfo(1, 30) });
      shell.overrides.set('export_video_pixi', (call) => {
        exporter.cancel();
        return call.args.outputPath;
      });

      await expect(exporter.export(options)).resolves.toBe(OUTPUT);
      expect(shell.names()).not.toContain('cleanup_temp_dir');
      expect(renderers[0].destroyCount).toBe(1);
    });
  });

  it('runs a second export afresh after a cancelled one', async () => {
    const { shell, exporter, renderers, options } = setUp({ videoInfo: videoInfo(2, 30) });
    shell.overrides.set('write_frame_batch_b64', () => {
      exporter.cancel();
      return null;
    });
    expectCancelled(await rejection(exporter.export(options)));

    shell.overrides.delete('write_frame_batch_b64');
    shell.calls = [];
    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    expect(renderers).toHaveLength(2);
    expect(renderers[1].renders).toHaveLength(61);
    expect(shell.batches().map((b) => b.length)).toEqual([50, 10]);
    expect(renderers.map((r) => r.destroyCount)).toEqual([1, 1]);
  });
});

/**
 * A renderer that also gives its drawn pixels: the picture of a time is a
 * 2 × 1 box whose bytes name the time, or what `pictureOf` makes of it; the
 * blank time gives an empty box.
 */
class PixelRenderer extends FakeRenderer {
  drawnTimes: number[] = [];
  current = Number.NaN;
  pictureOf: (time: number) => FramePixels | null = (time) =>
    time < 0 ? { x: 0, y: 0, width: 0, height: 0, data: new Uint8Array(0) } : boxNaming(time);

  drawFrame(time: number): void {
    this.drawnTimes.push(time);
    this.current = time;
  }

  readFramePixels(): FramePixels | null {
    return this.pictureOf(this.current);
  }
}

function boxNaming(time: number, x = 10, y = 20): FramePixels {
  const code = Math.round(time * 100) + 1;
  return { x, y, width: 2, height: 1, data: new Uint8Array([code & 255, code >> 8, 0, 255, code & 255, code >> 8, 0, 255]) };
}

interface ImagesCall {
  framesDir: string;
  width: number;
  height: number;
  images: Array<{ index: number; x: number; y: number; width: number; height: number }>;
  pixels: Uint8Array;
}

function setUpPictures(overrides: Partial<ExportOptions> = {}, prepare: (renderer: PixelRenderer) => void = () => {}) {
  const run = setUpWith(PixelRenderer, overrides, prepare);
  const { shell } = run;
  Object.assign(shell, { carriesBytes: true });
  const imageCalls = () => shell.calls.filter((c) => c.cmd === 'write_frame_images').map((c) => c.args as unknown as ImagesCall);
  /** Every picture sent, in order: its first frame and the time its bytes name (-1 for a blank one). */
  const pictures = () =>
    imageCalls().flatMap((call) => {
      let at = 0;
      return call.images.map((image) => {
        const bytes = call.pixels.subarray(at, at + image.width * image.height * 4);
        at += bytes.length;
        return [image.index, bytes.length === 0 ? -1 : (bytes[0] + bytes[1] * 256 - 1) / 100];
      });
    });
  return { ...run, imageCalls, pictures };
}

describe('FrameExporter.export with a renderer that gives its pixels', () => {
  it('sends a picture only where a frame differs from the one before, and lets the overlay show each until the next', async () => {
    // 10 fps, 30 frames; the karaoke_fill keys as in the re-use tests above.
    const words = [word('a', 0, 0.45), word('b', 0.5, 0.95), word('c', 1.5, 1.95), word('d', 2, 2.45)];
    const { shell, exporter, renderers, reports, options, imageCalls, pictures } = setUpPictures({
      videoInfo: videoInfo(3, 10),
      words,
      style: captionStyle({ highlight_style: 'karaoke_fill', caption_animation: 'none', words_per_caption: 2 }),
    });

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_images', 'export_video_pixi']);
    expect(renderers[0].drawnTimes).toEqual([-1, 0, 0.5, 1.5, 2]);
    expect(renderers[0].renders).toEqual([]);
    expect(pictures()).toEqual([
      [0, 0],
      [5, 0.5],
      [10, -1],
      [15, 1.5],
      [20, 2],
      [25, -1],
    ]);
    const [call] = imageCalls();
    expect(call.framesDir).toBe(FRAMES_DIR);
    expect([call.width, call.height]).toEqual([640, 360]);
    expect(call.images[0]).toEqual({ index: 0, x: 10, y: 20, width: 2, height: 1 });
    expect(call.images[2]).toEqual({ index: 10, x: 0, y: 0, width: 0, height: 0 });
    expect(call.pixels).toBeInstanceOf(Uint8Array);
    expect(call.pixels).toHaveLength(4 * 8);
    expect(shell.calls.at(-1)!.args).toEqual({ videoPath: VIDEO, outputPath: OUTPUT, framesDir: FRAMES_DIR, fps: 10 });
    expect(reports).toEqual([
      { phase: 'rendering', current: 1, total: 30, percent: 2 },
      { phase: 'compositing', current: 0, total: 100, percent: 50 },
    ]);
    expect(renderers[0].destroyCount).toBe(1);
  });

  it('draws every frame of a style that is not re-used, and leaves out pictures equal to the one before', async () => {
    // Frame 3 draws what frame 2 drew, frame 6 moves the box: only content and place count.
    const { exporter, renderers, options, pictures } = setUpPictures(
      { videoInfo: videoInfo(1, 10), words: [word('a', 0, 0.7)], style: captionStyle({ highlight_style: 'pop', words_per_caption: 1 }) },
      (r) => {
        r.pictureOf = (time) => (time < 0 ? { x: 0, y: 0, width: 0, height: 0, data: new Uint8Array(0) } : boxNaming(Math.min(time, 0.2), time >= 0.6 ? 11 : 10));
      },
    );

    await exporter.export(options);

    expect(renderers[0].drawnTimes).toEqual([-1, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7]);
    expect(pictures()).toEqual([
      [0, 0],
      [1, 0.1],
      [2, 0.2],
      [6, 0.2],
      [8, -1],
    ]);
  });

  it('writes only the batches that hold a change, yet reports and yields as the PNG frames do', async () => {
    // One picture for the whole of a 10 s caption at 29.97 fps: the first batch carries it, the other five nothing.
    const { shell, exporter, reports, options, pictures } = setUpPictures({}, (r) => {
      r.pictureOf = (time) => (time < 0 ? { x: 0, y: 0, width: 0, height: 0, data: new Uint8Array(0) } : boxNaming(1));
    });
    let yields = 0;
    const timeout = globalThis.setTimeout;
    globalThis.setTimeout = ((fn: () => void, ms?: number) => {
      yields++;
      return timeout(fn, ms);
    }) as typeof setTimeout;
    try {
      await exporter.export(options);
    } finally {
      globalThis.setTimeout = timeout;
    }

    expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_images', 'export_video_pixi']);
    expect(pictures()).toEqual([[0, 1]]);
    expect(yields).toBe(6);
    expect(reports.map((r) => [r.current, r.percent])).toEqual([
      [1, 0],
      [51, 9],
      [101, 17],
      [151, 25],
      [201, 34],
      [251, 42],
      [0, 50],
    ]);
  });

  it('falls back to PNG frames when the renderer cannot read its pixels', async () => {
    const { shell, exporter, renderers, options } = setUpPictures({ videoInfo: videoInfo(1, 10) }, (r) => (r.pictureOf = () => null));

    await exporter.export(options);

    expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_batch_b64', 'export_video_pixi']);
    expect(shell.batches()[0]).toHaveLength(10);
    // The probe drew the blank frame once, then the PNG road drew it again with every frame.
    expect(renderers[0].drawnTimes).toEqual([-1]);
    expect(renderers[0].renders).toHaveLength(11);
  });

  it('a failed picture batch deletes the folder and passes on the same message', async () => {
    const { shell, exporter, renderers, options } = setUpPictures({ videoInfo: videoInfo(4, 30) });
    shell.overrides.set('write_frame_images', (_, n) => (n === 2 ? Promise.reject('Write error for /x/000050.tga: disk full') : null));

    expect(await rejection(exporter.export(options))).toBe('Write error for /x/000050.tga: disk full');

    expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_images', 'write_frame_images', 'cleanup_temp_dir']);
    expect(renderers[0].destroyCount).toBe(1);
    expect(exporter.renderer).toBeNull();
  });

  it('a renderer that stops giving pixels midway fails the export and removes the folder', async () => {
    const { shell, exporter, options } = setUpPictures({ videoInfo: videoInfo(1, 10) }, (r) => {
      const first = r.pictureOf;
      r.pictureOf = (time) => (time >= 0.5 ? null : first(time));
    });

    const error = await rejection(exporter.export(options));

    expect((error as Error).message).toBe(PIXELS_UNAVAILABLE);
    expect(shell.names()).toEqual(['get_export_temp_dir', 'cleanup_temp_dir']);
  });

  it('a cancel during a picture batch lets it be written and draws no further frame', async () => {
    const { shell, exporter, renderers, options } = setUpPictures({ videoInfo: videoInfo(4, 30) });
    shell.overrides.set('write_frame_images', () => {
      exporter.cancel();
      return null;
    });

    expectCancelled(await rejection(exporter.export(options)));

    expect(shell.names()).toEqual(['get_export_temp_dir', 'write_frame_images', 'cleanup_temp_dir', 'cleanup_temp_dir']);
    // The cancel came as the first batch was handed over: the blank frame and that batch's 50.
    expect(renderers[0].drawnTimes).toHaveLength(1 + 50);
  });
});

/** A pixel renderer that also gives the caption's bounds and can draw a part of the frame alone. */
class BoundedRenderer extends PixelRenderer {
  crops: Array<FrameBox | null> = [];

  sceneBounds(time: number) {
    this.log.push(`bounds ${time}`);
    return { minX: 100, minY: 300, maxX: 300, maxY: 340 };
  }

  cropTo(box: FrameBox | null): boolean {
    this.log.push(box ? `crop ${box.x},${box.y} ${box.width}x${box.height}` : 'crop none');
    this.crops.push(box);
    return true;
  }

  drawFrame(time: number): void {
    this.log.push(`draw ${time}`);
    super.drawFrame(time);
  }
}

describe('FrameExporter.export streaming to an ffmpeg begun at once', () => {
  const streamed = (prepare: (shell: FakeShell) => void = () => {}) => {
    const run = setUpWith(BoundedRenderer, { videoInfo: videoInfo(1, 10), words: [word('a', 0, 0.7)], style: captionStyle({ highlight_style: 'pop' }) }, () => {});
    Object.assign(run.shell, { carriesBytes: true });
    prepare(run.shell);
    return run;
  };
  // The blank frame, then the frames of word a (0–0.7 s at 10 fps).
  const DRAWS = ['draw -1', ...Array.from({ length: 8 }, (_, i) => `draw ${i / 10}`)];
  // The bounds above, widened by the ink margin and kept in the 640 × 360 frame.
  const box = { x: 100 - INK_MARGIN, y: 300 - INK_MARGIN, width: 200 + 2 * INK_MARGIN, height: 360 - (300 - INK_MARGIN) };

  it('begins the stream with the caption box, then draws only the box and a guard ring around it', async () => {
    const { shell, exporter, renderers, options } = streamed();

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    const begin = shell.calls.find((call) => call.cmd === 'begin_frame_stream')!;
    expect(begin.args).toMatchObject({ boxX: box.x, boxY: box.y, boxWidth: box.width, boxHeight: box.height, width: 640, height: 360 });
    const [renderer] = renderers;
    // The ring reaches past the box except where the box meets the frame's edge.
    expect(renderer.crops).toEqual([{ x: box.x - CROP_GUARD, y: box.y - CROP_GUARD, width: box.width + 2 * CROP_GUARD, height: box.height + CROP_GUARD }]);
    const cropped = renderer.log.findIndex((entry) => entry.startsWith('crop '));
    expect(renderer.log.slice(cropped + 1).every((entry) => !entry.startsWith('bounds'))).toBe(true);
    expect(renderer.log.slice(cropped + 1).filter((entry) => entry.startsWith('draw'))).toEqual(DRAWS);
    expect(shell.names()).toEqual(['get_export_temp_dir', 'begin_frame_stream', 'write_frame_images', 'export_video_pixi']);
  });

  it('draws the whole frame again into files once the backend refuses a picture outside the box', async () => {
    const { shell, exporter, renderers, options } = streamed((fake) =>
      fake.overrides.set('write_frame_images', (_call, index) => {
        if (index === 1) throw new Error(`frame 0 ${OUTSIDE_STREAM_BOX}`);
        return null;
      }),
    );

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    const [renderer] = renderers;
    expect(renderer.crops).toEqual([expect.objectContaining({ x: box.x - CROP_GUARD }), null]);
    // Nothing is drawn between the refusal and the whole canvas coming back.
    const uncropped = renderer.log.indexOf('crop none');
    expect(renderer.log.slice(uncropped + 1).filter((entry) => entry.startsWith('draw'))).toEqual(DRAWS);
    expect(shell.names()).toEqual([
      'get_export_temp_dir',
      'begin_frame_stream',
      'write_frame_images',
      'cleanup_temp_dir',
      'get_export_temp_dir',
      'write_frame_images',
      'export_video_pixi',
    ]);
  });

  it('crops nothing when the backend will not stream', async () => {
    const { exporter, renderers, options } = streamed((fake) =>
      fake.overrides.set('begin_frame_stream', () => {
        throw new Error('no stream today');
      }),
    );

    await expect(exporter.export(options)).resolves.toBe(OUTPUT);

    expect(renderers[0].crops).toEqual([]);
  });
});

describe('widenedBox', () => {
  it.each([
    ['inside the frame', { x: 10, y: 20, width: 30, height: 40 }, 2, { x: 8, y: 18, width: 34, height: 44 }],
    ['at the top left corner', { x: 1, y: 0, width: 30, height: 40 }, 2, { x: 0, y: 0, width: 33, height: 42 }],
    ['at the bottom right corner', { x: 600, y: 330, width: 40, height: 30 }, 2, { x: 598, y: 328, width: 42, height: 32 }],
    ['the whole frame', { x: 0, y: 0, width: 640, height: 360 }, 5, { x: 0, y: 0, width: 640, height: 360 }],
  ])('%s', (_name, given, margin, widened) => {
    expect(widenedBox(given, margin, 640, 360)).toEqual(widened);
  });
});

describe('samePixels', () => {
  const box = (x: number, bytes: number[]): FramePixels => ({ x, y: 0, width: bytes.length / 4, height: 1, data: new Uint8Array(bytes) });
  it.each<[string, FramePixels, FramePixels, boolean]>([
    ['equal', box(1, [1, 2, 3, 4]), box(1, [1, 2, 3, 4]), true],
    ['moved', box(1, [1, 2, 3, 4]), box(2, [1, 2, 3, 4]), false],
    ['one byte apart', box(1, [1, 2, 3, 4, 5, 6, 7, 8]), box(1, [1, 2, 3, 4, 5, 6, 7, 9]), false],
    ['both empty', box(0, []), box(0, []), true],
    ['unaligned views', { ...box(1, [1, 2, 3, 4]), data: new Uint8Array([0, 1, 2, 3, 4]).subarray(1) }, box(1, [1, 2, 3, 4]), true],
  ])('%s', (_, a, b, same) => {
    expect(samePixels(a, b)).toBe(same);
  });
});

describe('captionBox', () => {
  // Two captions: 0–1 s (words at 0–0.5 and 0.5–1) and 2–3 s; nothing between.
  const words: Word[] = [
    { text: 'a', start: 0, end: 0.5, confidence: 1 },
    { text: 'b', start: 0.5, end: 1, confidence: 1 },
    { text: 'c', start: 2, end: 3, confidence: 1 },
  ];
  const run = (overrides: Partial<SubtitleStyle>, width = 640, height = 360) => ({
    words,
    style: captionStyle({ words_per_caption: 2, ...overrides }),
    fps: 10,
    frameCount: 30,
    width,
    height,
  });

  it('holds the bounds at every frame drawn, widened by the ink margin and kept in the frame', () => {
    const asked: number[] = [];
    // The caption grows with time; the second caption lies lower.
    const box = captionBox((time) => {
      asked.push(time);
      return time < 2 ? { minX: 100 - time, minY: 200, maxX: 300 + 10 * time, maxY: 240 } : { minX: 150, minY: 300, maxX: 200, maxY: 350 };
    }, run({ highlight_style: 'pop', caption_animation: 'fade' }));
    expect(box).toEqual({ x: 99 - INK_MARGIN, y: 200 - INK_MARGIN, width: 310 + INK_MARGIN - (99 - INK_MARGIN), height: 360 - (200 - INK_MARGIN) });
    // Every frame with a caption, none between the captions.
    expect(asked.map((time) => Math.round(time * 10))).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29]);
  });

  it('asks once per caption and spoken word where frames are re-used', () => {
    const asked: number[] = [];
    captionBox((time) => {
      asked.push(time);
      return { minX: 0, minY: 0, maxX: 10, maxY: 10 };
    }, run({ highlight_style: 'karaoke_fill', caption_animation: 'none' }));
    expect(asked.map((time) => Math.round(time * 10))).toEqual([0, 6, 20]); // word a holds through 0.5 s, its end
  });

  it.each([
    ['nothing is ever shown', () => null],
    ['the caption lies wholly outside the frame', () => ({ minX: 700, minY: 10, maxX: 800, maxY: 50 })],
  ])('is null when %s', (_name, bounds) => {
    expect(captionBox(bounds, run({ highlight_style: 'pop', caption_animation: 'none' }))).toBeNull();
  });
});
