// The preview's life cycle in jsdom, with a stand-in for the caption renderer
// (jsdom has no WebGL) that records what the preview asks of it and lets the
// test decide when its start completes. The real renderer over a real video
// is exercised in Chromium (tests/browser/workspace-video.test.ts).
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { setShellTransport } from '../shell';
import { DEFAULT_STYLE } from './state';
import { click, render, settle, type Rendered } from './test/render';
import { formatDuration, VideoPreview, type VideoPreviewProps } from './VideoPreview';

const { StandIn, made } = vi.hoisted(() => {
  const made: InstanceType<typeof StandIn>[] = [];

  class StandIn {
    log: string[] = [];
    isDestroyed = false;
    canvas = document.createElement('canvas');
    words: readonly Word[] | null = null;
    style: SubtitleStyle | null = null;
    dropped: ((x: number, y: number) => void) | null = null;
    private finish!: (canvas: HTMLCanvasElement) => void;
    private fail!: (error: Error) => void;
    constructor(readonly options: { width: number; height: number; transparent?: boolean }) {
      made.push(this);
    }
    init() {
      this.log.push('init');
      return new Promise<HTMLCanvasElement>((resolve, reject) => {
        this.finish = resolve;
        this.fail = reject;
      });
    }
    async ready() {
      await act(async () => this.finish(this.canvas));
    }
    async failInit() {
      await act(async () => this.fail(new Error('no WebGL')));
    }
    setWords(words: readonly Word[]) {
      this.log.push('setWords');
      this.revision++;
      this.words = words;
    }
    setStyle(style: SubtitleStyle) {
      this.log.push('setStyle');
      this.style = style;
    }
    revision = 0;
    updates: number[] = [];
    update(time: number) {
      this.updates.push(time);
    }
    enableDrag(callback: (x: number, y: number) => void) {
      this.log.push('enableDrag');
      this.dropped = callback;
    }
    disableDrag() {
      if (this.isDestroyed) throw new Error('disableDrag after destroy');
      this.log.push('disableDrag');
      this.dropped = null;
    }
    destroy() {
      this.log.push('destroy');
      this.isDestroyed = true;
      this.canvas.remove();
    }
  }
  return { StandIn, made };
});

vi.mock('../caption-engine/caption-renderer', () => ({ CaptionRenderer: StandIn }));

const shellCalls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
let dialogAnswer: unknown = null;

beforeEach(() => {
  made.length = 0;
  shellCalls.length = 0;
  setShellTransport({
    fileBase: 'http://127.0.0.1:1/token',
    async invoke(cmd, args = {}) {
      shellCalls.push({ cmd, args });
      if (cmd === 'plugin:dialog|open') return dialogAnswer;
      throw new Error(`unexpected ${cmd}`);
    },
    async listen() {
      return () => {};
    },
  });
});

afterEach(() => setShellTransport(null));

const VIDEO: VideoInfo = { path: '/v/clip.mp4', filename: 'clip.mp4', width: 640, height: 360, duration: 3725, file_size_mb: 12.345, fps: 30, codec: 'h264' };
const OTHER: VideoInfo = { ...VIDEO, path: '/v/other.mp4', filename: 'other.mp4', width: 320, height: 240 };
const WORDS: Word[] = [{ text: 'hi', start: 0, end: 1, confidence: 0.9 }];

function props(overrides: Partial<VideoPreviewProps> = {}): VideoPreviewProps {
  return {
    videoInfo: VIDEO,
    onVideoLoad: () => {},
    words: WORDS,
    style: { ...DEFAULT_STYLE },
    currentTime: 0,
    onTimeUpdate: () => {},
    seekTime: null,
    onSeekComplete: () => {},
    showSubtitles: true,
    ...overrides,
  };
}

let view: Rendered;
afterEach(() => view?.unmount());

const canvases = () => view.container.querySelectorAll('.video-preview__scaled-container canvas.pixi-subtitle-canvas');

describe('caption renderer life cycle', () => {
  it('hands a renderer that becomes ready the words and style of that moment', async () => {
    const base = props();
    view = render(<VideoPreview {...base} />);
    expect(made).toHaveLength(1);
    expect(made[0]!.options).toEqual({ width: 640, height: 360, transparent: true });
    const later: Word[] = [{ text: 'later', start: 0, end: 1, confidence: 0.9 }];
    const laterStyle = { ...base.style, font_size: 99 };
    view.rerender(<VideoPreview {...base} words={later} style={laterStyle} />);
    await made[0]!.ready();
    expect(made[0]!.words).toBe(later);
    expect(made[0]!.style).toBe(laterStyle);
    expect(made[0]!.log.slice(0, 3)).toEqual(['init', 'setWords', 'setStyle']);
    expect(canvases()).toHaveLength(1);
    expect(made[0]!.canvas.style.cssText).toContain('position: absolute');
    expect(made[0]!.canvas.style.pointerEvents).toBe('none');
    expect(made[0]!.canvas.style.zIndex).toBe('10');
  });

  it('replacing the video while the first renderer starts leaves only the new canvas', async () => {
    const base = props();
    view = render(<VideoPreview {...base} />);
    view.rerender(<VideoPreview {...base} videoInfo={OTHER} />);
    expect(made).toHaveLength(2);
    await made[1]!.ready();
    await made[0]!.ready();
    expect(made[0]!.isDestroyed).toBe(true);
    expect(canvases()).toHaveLength(1);
    expect(canvases()[0]).toBe(made[1]!.canvas);
  });

  it('ends dragging before destroying, when the video changes and when the preview goes', async () => {
    const changes: Array<Partial<SubtitleStyle>> = [];
    const base = props({ onStyleChange: (fields) => changes.push(fields) });
    view = render(<VideoPreview {...base} />);
    await made[0]!.ready();
    expect(made[0]!.log).toContain('enableDrag');
    made[0]!.dropped!(-12.5, 104.25);
    expect(changes).toEqual([{ x: -12.5, y: 104.25 }]);

    view.rerender(<VideoPreview {...base} videoInfo={OTHER} />);
    expect(made[0]!.log.slice(-2)).toEqual(['disableDrag', 'destroy']);
    await made[1]!.ready();
    view.unmount();
    expect(made[1]!.log.slice(-2)).toEqual(['disableDrag', 'destroy']);
  });

  it('a failed start leaves the video without an overlay; the next video tries again', async () => {
    const base = props();
    view = render(<VideoPreview {...base} />);
    await made[0]!.failInit();
    expect(canvases()).toHaveLength(0);
    expect(view.container.querySelector('video')).not.toBeNull();
    view.rerender(<VideoPreview {...base} videoInfo={OTHER} />);
    await made[1]!.ready();
    expect(canvases()).toHaveLength(1);
  });
});

describe('drawing the overlay', () => {
  // Display frames are handed out by the test: `frames` holds the callbacks asked for.
  const frames: FrameRequestCallback[] = [];
  const displayFrames = (count: number) => {
    for (let i = 0; i < count; i++) frames.shift()?.(0);
  };
  beforeEach(() => {
    frames.length = 0;
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  async function shown() {
    view = render(<VideoPreview {...props()} />);
    await made[0]!.ready();
    return { renderer: made[0]!, element: view.container.querySelector('video')! };
  }

  it('draws a time once, and again only when the time or what the renderer draws from has changed', async () => {
    const { renderer, element } = await shown();
    displayFrames(5);
    expect(renderer.updates).toEqual([0]);
    // A paused video asks for no frames until something may have changed.
    expect(frames).toHaveLength(0);
    element.currentTime = 2;
    element.dispatchEvent(new Event('seeked'));
    displayFrames(3);
    expect(renderer.updates).toEqual([0, 2]);
    expect(frames).toHaveLength(0);
    view.rerender(<VideoPreview {...props({ words: [...WORDS] })} />); // new words: a new revision
    displayFrames(3);
    expect(renderer.updates).toEqual([0, 2, 2]);
    view.rerender(<VideoPreview {...props({ words: [...WORDS], showSubtitles: false })} />);
    displayFrames(3);
    expect(renderer.updates).toEqual([0, 2, 2, -1]);
  });

  it('follows the time on every display frame while the video plays, and stops when it pauses', async () => {
    const { renderer, element } = await shown();
    displayFrames(1);
    let paused = false;
    Object.defineProperty(element, 'paused', { configurable: true, get: () => paused });
    element.dispatchEvent(new Event('play'));
    for (const time of [0.5, 0.5, 1, 1.5]) {
      element.currentTime = time;
      expect(frames).toHaveLength(1); // one frame asked for at a time
      displayFrames(1);
    }
    expect(renderer.updates).toEqual([0, 0.5, 1, 1.5]);
    paused = true;
    element.currentTime = 1.6;
    element.dispatchEvent(new Event('pause'));
    displayFrames(1);
    expect(renderer.updates).toEqual([0, 0.5, 1, 1.5, 1.6]);
    expect(frames).toHaveLength(0);
  });
});

describe('seeking', () => {
  it('applies a pending seek to the video element and acknowledges it', () => {
    const done = vi.fn();
    view = render(<VideoPreview {...props({ seekTime: 12.5, onSeekComplete: done })} />);
    expect(view.container.querySelector('video')!.currentTime).toBe(12.5);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('keeps a seek pending while no video is shown, and applies it once one is', () => {
    const done = vi.fn();
    const base = props({ videoInfo: null, seekTime: 4, onSeekComplete: done });
    view = render(<VideoPreview {...base} />);
    expect(done).not.toHaveBeenCalled();
    view.rerender(<VideoPreview {...base} videoInfo={VIDEO} />);
    expect(view.container.querySelector('video')!.currentTime).toBe(4);
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('views', () => {
  it('shows the player while another video loads, the loading view only without one', () => {
    view = render(<VideoPreview {...props({ isLoading: true })} />);
    expect(view.container.querySelector('video')).not.toBeNull();
    expect(view.container.querySelector('.video-preview__loading')).toBeNull();
    view.rerender(<VideoPreview {...props({ videoInfo: null, isLoading: true })} />);
    expect(view.container.querySelector('.video-preview__loading-text')?.textContent).toBe('Loading video...');
    expect(view.container.querySelector('.video-preview__dropzone')).toBeNull();
  });

  it('the compact variant is a drop zone under its own class and makes no renderer', () => {
    view = render(<VideoPreview {...props({ videoInfo: null, compact: true, words: [] })} />);
    expect(view.container.firstElementChild?.className).toBe('video-preview video-preview--compact');
    expect(view.container.querySelector('.video-preview__dropzone')).not.toBeNull();
    expect(made).toHaveLength(0);
  });

  it('shows the facts of the video in the info row', () => {
    view = render(<VideoPreview {...props()} />);
    const items = [...view.container.querySelectorAll('.video-preview__info > span')].map((item) => [item.getAttribute('title'), item.textContent]);
    expect(items).toEqual([
      ['Resolution', '640×360'],
      ['Duration', '62:05'],
      ['File Size', '12.3 MB'],
      ['Codec', 'H264'],
    ]);
    expect(view.container.querySelector('video')!.getAttribute('src')).toBe('http://127.0.0.1:1/token/v/clip.mp4');
  });

  it.each([
    [0, '0:00'],
    [59.9, '0:59'],
    [60, '1:00'],
    [3725, '62:05'],
  ])('duration %f s reads %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('opening a file', () => {
  it('a click on the drop zone opens the dialog with the video filter and loads the answer', async () => {
    const loaded: string[] = [];
    dialogAnswer = '/v/picked.mkv';
    view = render(<VideoPreview {...props({ videoInfo: null, onVideoLoad: (path) => loaded.push(path) })} />);
    click(view.container.querySelector('.video-preview__dropzone'));
    await settle();
    await settle();
    expect(shellCalls).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { multiple: false, filters: [{ name: 'Video', extensions: ['mp4', 'avi', 'mkv', 'mov', 'webm', 'wmv', 'flv'] }] } } },
    ]);
    expect(loaded).toEqual(['/v/picked.mkv']);
  });

  it('a cancelled dialog loads nothing', async () => {
    const loaded: string[] = [];
    dialogAnswer = null;
    view = render(<VideoPreview {...props({ videoInfo: null, onVideoLoad: (path) => loaded.push(path) })} />);
    click(view.container.querySelector('.video-preview__dropzone'));
    await settle();
    expect(loaded).toEqual([]);
  });

  it('the player view opens no dialog', async () => {
    view = render(<VideoPreview {...props()} />);
    click(view.container.querySelector('.video-preview__frame'));
    await settle();
    expect(shellCalls).toEqual([]);
  });
});
