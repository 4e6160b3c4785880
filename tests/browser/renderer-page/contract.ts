// What the caption renderer test page offers the tests in Node: the names and
// shapes they share, free of PixiJS (which Node cannot load).
import type { Application } from 'pixi.js';
import type { CaptionRenderer } from '../../../web/caption-engine/caption-renderer';
import type { SubtitleStyle, Word } from '../../../web/caption-engine/records';

/** The caption font the tests draw with (not installed on the machine, so it comes only from this page). */
export const CAPTION_FONT = 'Bangers';

export interface Scene {
  width: number;
  height: number;
  words: Word[];
  style: SubtitleStyle;
}

export type Rgba = [number, number, number, number];

/** Bounding box (inclusive) and count of the pixels that matched; `count` 0 means none. */
export interface Ink {
  count: number;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface InkFilter {
  /** Only pixels within `tolerance` of this colour on every channel (straight, not premultiplied). */
  rgb?: [number, number, number];
  tolerance?: number;
  /** Only pixels at least this opaque; default 1. */
  minAlpha?: number;
  /** Only inside this box (inclusive). */
  within?: { left: number; top: number; right: number; bottom: number };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CaptionHarness {
  CaptionRenderer: typeof CaptionRenderer;
  /** PixiJS's own application, for a baseline: an empty scene of the same size. */
  Application: typeof Application;
  loadCaptionFont(): Promise<void>;
  /** The renderer of the last `show`, initialised, its canvas on the page at (0, 0) in its pixel size. */
  renderer: CaptionRenderer | null;
  show(scene: Scene): Promise<void>;
  /** `update(time)` on the shown renderer, and the drawn pixels kept for `pixel` and `ink`. */
  frame(time: number): void;
  /** Keeps the pixels of an image (for example a decoded PNG frame) instead. */
  capture(image: CanvasImageSource, width: number, height: number): void;
  pixel(x: number, y: number): Rgba;
  ink(filter?: InkFilter): Ink;
  /** The word texts' bounds on the frame, in row order (left to right). */
  wordBounds(): Box[];
  /** Drops reported to the drag callback, in percent. */
  drops: [number, number][];
  /** Milliseconds of each of `count` calls of `step`, measured here in the page. */
  timeEach(count: number, step: (index: number) => void): number[];
}

declare global {
  interface Window {
    captionHarness: CaptionHarness;
  }
}

