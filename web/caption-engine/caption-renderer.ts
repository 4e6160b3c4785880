// Draws the caption of one video at one media time on a transparent PixiJS
// scene of the video's pixel size. It draws only when called (no ticker), so
// the preview and the frame export show the same picture for the same time.
import {
  Application,
  BlurFilter,
  Container,
  extensions,
  ExtensionType,
  Graphics,
  Text,
  TextStyle,
  type FederatedPointerEvent,
  type WebGLRenderer,
} from 'pixi.js';
import { showCaptionEntry } from './caption-animations/entry';
import { buildCaptionGroups, findActiveGroup, type CaptionGroup } from './caption-groups';
import {
  backgroundBox,
  getTargetPosition,
  MIN_BACKGROUND_OPACITY,
  rowCentres,
  wordHighlightBox,
  type RoundedRect,
  type TargetPosition,
} from './caption-layout';
import type { WordText } from './highlight-styles/contract';
import { getHighlightStyle } from './highlight-styles/registry';
import type { SubtitleStyle, Word } from './records';
import { applyWordLook, resetWordLook, wordMoment } from './word-look';
import { WordTextStyle } from './word-text-style';

export interface CaptionRendererOptions {
  /** The frame size in pixels: the video's width and height. */
  width: number;
  height: number;
  /** Accepted for the preview's sake and not read: the scene is always transparent. */
  transparent?: boolean;
}

/**
 * The drawn part of a frame: the smallest box around every pixel that is not
 * fully transparent, and those pixels as RGBA with premultiplied alpha (as
 * WebGL keeps them), rows top to bottom. An empty frame has an empty box
 * (all 0) and no data.
 */
export interface FramePixels {
  x: number;
  y: number;
  width: number;
  height: number;
  data: Uint8Array;
}

/** A box of whole pixels in the frame; y counts down from the top. */
export interface FrameBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Called once when a dragged caption is dropped: its centre in percent of the frame, neither rounded nor clamped. */
export type CaptionDropCallback = (xPercent: number, yPercent: number) => void;

export const RENDERER_DESTROYED_DURING_INIT = 'The caption renderer was destroyed before it was ready';
export const RENDERER_NOT_READY = 'The caption renderer is not initialised';
export const PNG_ENCODING_FAILED = 'toBlob failed';

/**
 * PixiJS draws a batch of sprites from as many textures as the GPU binds at
 * once (16 or more), with a shader that picks each pixel's texture through a
 * chain of branches. Without a GPU, Mesa's software rasteriser pays for the
 * chain on every pixel: it made drawing a caption cost several times what the
 * same sprites cost from one texture. A caption has a handful of sprites, so
 * a batch per texture costs a few more draw calls and nothing else.
 */
const MAX_BATCH_TEXTURES = 1;
class BatchTextureLimit {
  // Below PixiJS's own systems (priority -1), so it meets a new context after
  // them, and before the pipes build their shaders from the limit.
  static extension = { type: [ExtensionType.WebGLSystem], name: 'captionBatchTextures', priority: -100 } as const;

  constructor(private readonly renderer: WebGLRenderer) {}

  contextChange(): void {
    const { limits } = this.renderer;
    limits.maxBatchableTextures = Math.min(limits.maxBatchableTextures, MAX_BATCH_TEXTURES);
  }

  destroy(): void {}
}
extensions.add(BatchTextureLimit);

const HIGHLIGHT_BOX_COLOR = '#FFFF00';
const HIGHLIGHT_BOX_ALPHA = 0.8;
const SPOTLIGHT_BLUR_STRENGTH = 1.5;

export class CaptionRenderer {
  readonly app = new Application();
  readonly captionContainer = new Container();
  readonly bgGraphics = new Graphics();
  readonly highlightBgGraphics = new Graphics();
  wordTexts: WordText[] = [];
  currentGroupIndex = -1;
  captionAnimStartTime = -1;
  groups: CaptionGroup[] = [];

  private _style: SubtitleStyle | null = null;
  private _words: readonly Word[] = [];
  private _width: number;
  private _height: number;
  private _initialized = false;
  private _destroyed = false;
  private _revision = 0;
  /** Set from the first `init` on; a second call gets the same promise, so one renderer never makes two contexts. */
  private _init: Promise<HTMLCanvasElement> | null = null;
  /** The application's own set-up has completed, so it holds a WebGL context that `destroy` must release. */
  private _appStarted = false;
  private readonly _blurFilter = new BlurFilter({ strength: SPOTLIGHT_BLUR_STRENGTH });
  private _dragCallback: CaptionDropCallback | null = null;
  /** The part of the frame drawn and read (see `cropTo`); null for the whole frame. */
  private _crop: FrameBox | null = null;
  /** Whether the canvas itself is cut down to `_crop`, the scene shifted onto it. */
  private _cut = false;
  /** The canvas as read back, kept from frame to frame. */
  private _readBack: Uint8Array | null = null;
  private _isDragging = false;
  private _dragStartX = 0;
  private _dragStartY = 0;
  private _dragStartPosX = 0;
  private _dragStartPosY = 0;

  constructor(options: CaptionRendererOptions) {
    this._width = options.width;
    this._height = options.height;
  }

  get isDestroyed(): boolean {
    return this._destroyed;
  }

  /**
   * Counts the changes of what the picture of a time is made from (words,
   * style, frame size, the scene becoming ready): a caller that last drew the
   * same time at the same revision would draw the same picture again.
   */
  get revision(): number {
    return this._revision;
  }

  /** Starts the scene (WebGL preferred) and resolves to its canvas, which the caller places on the page. */
  init(): Promise<HTMLCanvasElement> {
    this._init ??= this.startApplication();
    return this._init;
  }

  private async startApplication(): Promise<HTMLCanvasElement> {
    if (this._destroyed) throw new Error(RENDERER_DESTROYED_DURING_INIT);
    await this.app.init({
      preference: 'webgl',
      width: this._width,
      height: this._height,
      backgroundAlpha: 0,
      antialias: true,
      resolution: 1,
      autoDensity: false,
      autoStart: false,
    });
    this._appStarted = true;
    if (this._destroyed) {
      // Destroyed while the set-up ran: nobody holds this application, and a
      // leaked context would make the browser evict its oldest one (maybe the preview's).
      this.releaseApplication();
      throw new Error(RENDERER_DESTROYED_DURING_INIT);
    }
    this.app.stage.addChild(this.bgGraphics, this.highlightBgGraphics, this.captionContainer);
    this._initialized = true;
    this._revision++;
    return this.canvas;
  }

  private get canvas(): HTMLCanvasElement {
    return this.app.canvas as HTMLCanvasElement;
  }

  /** Takes the caller's list as it is (no copy) and forgets the shown caption. */
  setWords(words: readonly Word[]): void {
    this._words = words;
    this.buildGroups();
  }

  /** Takes the caller's style as it is and forgets the shown caption, so the next frame re-creates the texts. */
  setStyle(style: SubtitleStyle): void {
    this._style = style;
    this.buildGroups();
  }

  private buildGroups(): void {
    this._revision++;
    this.groups = this._style ? buildCaptionGroups(this._words, this._style.words_per_caption) : [];
    this.currentGroupIndex = -1;
    // After destroy the texts and layers are gone; a late hand-over must not fail on them.
    if (!this._destroyed) this.clearWordTexts();
  }

  /** Draws the scene for the media time `time` in seconds. */
  update(time: number): void {
    if (this._destroyed) return;
    this.compose(time);
    if (this._initialized) this.app.render();
  }

  /**
   * Where the scene of `time` lies in the frame, without drawing it: the
   * bounds of what it holds (shadows and blur reach a little beyond them),
   * or null when it holds nothing.
   */
  sceneBounds(time: number): { minX: number; minY: number; maxX: number; maxY: number } | null {
    this.requireReady();
    this.compose(time);
    // Part by part: an empty part has bounds too, a point at the origin,
    // which the stage's own bounds would take in.
    let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const part of [this.bgGraphics, this.highlightBgGraphics, this.captionContainer]) {
      const bounds = part.getBounds();
      if (!(bounds.maxX > bounds.minX && bounds.maxY > bounds.minY)) continue;
      minX = Math.min(minX, bounds.minX);
      minY = Math.min(minY, bounds.minY);
      maxX = Math.max(maxX, bounds.maxX);
      maxY = Math.max(maxY, bounds.maxY);
    }
    if (!(maxX > minX && maxY > minY)) return null;
    // Bounds are where the canvas shows a point; the frame has it at the cut's offset.
    const { x, y } = this._cut && this._crop ? this._crop : { x: 0, y: 0 };
    return { minX: minX + x, minY: minY + y, maxX: maxX + x, maxY: maxY + y };
  }

  /**
   * From now on only the part of the frame inside `box` (whole pixels of
   * the frame) is drawn and read, or the whole frame again with null;
   * `readFramePixels` and `sceneBounds` keep giving places in the frame.
   * True when the canvas itself is cut down to the box, the scene shifted by
   * whole pixels onto it: clearing, drawing and reading then cost only what
   * the box's size costs, and textures come out as on the whole frame to
   * within 2 levels (the shift rounds a little differently). The edge of a
   * shape, though, may take or lose one of its multisampled points there, so
   * a caption that draws shapes keeps the whole canvas and only its reading
   * is limited to the box: false then.
   */
  cropTo(box: FrameBox | null): boolean {
    this.requireReady();
    this._crop = box && { ...box };
    this._cut = !!box && !(this._style && drawsShapes(this._style));
    const cut = this._cut ? box : null;
    this.app.stage.position.set(cut ? -cut.x : 0, cut ? -cut.y : 0);
    this.app.renderer.resize(cut ? cut.width : this._width, cut ? cut.height : this._height);
    return this._cut;
  }

  /** Sets the scene up for `time` without drawing it. */
  private compose(time: number): void {
    const style = this._style;
    if (!this._initialized || !style || this._words.length === 0) {
      this.currentGroupIndex = -1;
      this.clearWordTexts();
      return;
    }

    const active = findActiveGroup(this.groups, time);
    if (active !== this.currentGroupIndex) {
      this.currentGroupIndex = active;
      this.clearWordTexts();
      if (active >= 0) {
        this.createWordTexts(this.groups[active], style);
        this.captionAnimStartTime = this.groups[active].startTime;
      }
    }
    const container = this.captionContainer;
    if (active < 0) {
      this.bgGraphics.clear();
      this.highlightBgGraphics.clear();
      container.alpha = 1;
      container.scale.set(1);
      return;
    }

    container.scale.set(1);
    container.alpha = 1;
    container.rotation = 0;
    const target = getTargetPosition(style, this._width, this._height);
    if (!this._isDragging) showCaptionEntry(container, style, time - this.captionAnimStartTime, target.px, target.py);

    this.applyWordLooks(this.groups[active], style, time);
    this.layoutWords();
    this.drawBackground(style, target);
    this.drawHighlightBackgrounds();
  }

  private applyWordLooks(group: CaptionGroup, style: SubtitleStyle, time: number): void {
    const highlight = getHighlightStyle(style.highlight_style);
    const blurInactive = style.highlight_style === 'spotlight' && style.highlight_current_word;
    const count = this.wordTexts.length;
    this.wordTexts.forEach((text, slot) => {
      // The look follows the word, not the slot: right to left, slot 0 shows the last word.
      const word = group.words[style.rtl ? count - 1 - slot : slot];
      const look = text.style as WordTextStyle;
      look.stage();
      resetWordLook(text, style);
      applyWordLook(text, word, time, style, highlight);
      look.commit();
      if (blurInactive && !wordMoment(word, time).isActive) text.filters = [this._blurFilter];
    });
  }

  /** Renders `time` and returns the frame as standard base64 PNG text, without a data-URL prefix. */
  renderFrameBase64(time: number): string {
    this.requireReady();
    this.update(time);
    // Read in the same task as the render, while the WebGL drawing buffer still holds the frame.
    const dataUrl = this.canvas.toDataURL('image/png');
    return dataUrl.slice(dataUrl.indexOf(',') + 1);
  }

  /** Draws `time`; read its pixels in the same task with `readFramePixels`. */
  drawFrame(time: number): void {
    this.requireReady();
    this.update(time);
  }

  /**
   * The drawn part of the frame last drawn, read from the WebGL drawing
   * buffer (so in the same task as the drawing, before the browser shows and
   * clears it). Null when the scene has no WebGL context with premultiplied
   * alpha to read from.
   */
  readFramePixels(): FramePixels | null {
    this.requireReady();
    const gl = (this.app.renderer as { gl?: WebGLRenderingContext | WebGL2RenderingContext }).gl;
    if (!gl || !gl.getContextAttributes()?.premultipliedAlpha) return null;
    // The box of the canvas to read: all of a cut canvas; of a whole one, the crop (rows count up in WebGL).
    const crop = this._crop;
    const whole = this._cut || !crop;
    const width = whole ? gl.drawingBufferWidth : crop.width;
    const height = whole ? gl.drawingBufferHeight : crop.height;
    const fromX = whole ? 0 : crop.x;
    const fromY = whole ? 0 : gl.drawingBufferHeight - crop.y - crop.height;
    if (this._readBack?.length !== width * height * 4) this._readBack = new Uint8Array(width * height * 4);
    const pixels = this._readBack;
    // From the canvas itself, whatever framebuffer PixiJS has bound for drawing.
    const target = 'READ_FRAMEBUFFER' in gl ? gl.READ_FRAMEBUFFER : gl.FRAMEBUFFER;
    const binding = 'READ_FRAMEBUFFER_BINDING' in gl ? gl.READ_FRAMEBUFFER_BINDING : gl.FRAMEBUFFER_BINDING;
    const bound = gl.getParameter(binding) as WebGLFramebuffer | null;
    if (bound) gl.bindFramebuffer(target, null);
    gl.readPixels(fromX, fromY, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    if (bound) gl.bindFramebuffer(target, bound);
    const part = drawnPart(pixels, width, height);
    if (this._crop && part.width > 0) {
      part.x += this._crop.x;
      part.y += this._crop.y;
    }
    return part;
  }

  /** Renders `time` and resolves to the frame as a PNG Blob. */
  renderFrame(time: number): Promise<Blob> {
    this.requireReady();
    this.update(time);
    return new Promise((resolve, reject) => {
      this.canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(PNG_ENCODING_FAILED))), 'image/png');
    });
  }

  /** Records a new frame size; the next `update` places the caption by it. The canvas holds the whole frame again. */
  resize(width: number, height: number): void {
    this._revision++;
    this._width = width;
    this._height = height;
    this._crop = null;
    this._cut = false;
    if (this._initialized) {
      this.app.stage.position.set(0, 0);
      this.app.renderer.resize(width, height);
    }
  }

  private requireReady(): void {
    if (!this._initialized) throw new Error(RENDERER_NOT_READY);
  }

  private createWordTexts(group: CaptionGroup, style: SubtitleStyle): void {
    const base = new TextStyle({
      fontFamily: `"${style.font_name}", Arial, sans-serif`,
      fontSize: style.font_size,
      fill: style.font_color,
      fontWeight: 'bold',
      stroke: style.outline_size > 0 ? { color: style.outline_color, width: style.outline_size } : undefined,
      lineHeight: style.font_size * 1.2,
      align: 'center',
    });
    const words = style.rtl ? [...group.words].reverse() : group.words;
    for (const word of words) {
      const text: WordText = new Text({ text: word.text, style: new WordTextStyle(base), anchor: 0.5 });
      this.captionContainer.addChild(text);
      this.wordTexts.push(text);
    }
  }

  private clearWordTexts(): void {
    for (const text of this.wordTexts) {
      this.captionContainer.removeChild(text);
      text.destroy();
    }
    this.wordTexts = [];
    this.bgGraphics.clear();
    this.highlightBgGraphics.clear();
  }

  /** One centred row; a word's width is PixiJS's (scale included, rotation not), so an enlarged word pushes its neighbours apart. */
  private layoutWords(): void {
    if (this.wordTexts.length === 0) return;
    const centres = rowCentres(this.wordTexts.map((text) => text.width));
    this.wordTexts.forEach((text, i) => {
      text.position.set(centres[i] + (text.__xOffset ?? 0), text.__yOffset ?? 0);
    });
  }

  /** At the caption's resting place: the box follows neither the entry animation nor a drag in progress. */
  private drawBackground(style: SubtitleStyle, target: TargetPosition): void {
    this.bgGraphics.clear();
    if (style.caption_bg_opacity <= MIN_BACKGROUND_OPACITY || this.wordTexts.length === 0) return;
    const box = backgroundBox(this.captionContainer.getLocalBounds(), target, style.font_size);
    fillRoundedRect(this.bgGraphics, box, style.caption_bg_color, style.caption_bg_opacity);
  }

  /** Boxes behind the words a highlight style marks; they follow the words' transforms, not a fade. */
  private drawHighlightBackgrounds(): void {
    this.highlightBgGraphics.clear();
    for (const text of this.wordTexts) {
      if (!text.__showHighlightBg) continue;
      const box = wordHighlightBox(text.getBounds());
      fillRoundedRect(this.highlightBgGraphics, box, text.__highlightBgColor || HIGHLIGHT_BOX_COLOR, HIGHLIGHT_BOX_ALPHA);
    }
  }

  /** Lets the user drag the caption; the callback gets the drop point once, at the release. */
  enableDrag(callback: CaptionDropCallback): void {
    this.requireReady();
    this._dragCallback = callback;
    // Off first, so enabling twice never doubles the listeners.
    this.listenForDrag('off');
    this.listenForDrag('on');
  }

  /**
   * Stops listening; a drag in progress is not ended, and goes on after the
   * next `enableDrag`. Does nothing on a renderer that is not (or no longer)
   * ready, so a late call in a teardown cannot throw.
   */
  disableDrag(): void {
    if (!this._initialized) return;
    this._dragCallback = null;
    this.listenForDrag('off');
  }

  private listenForDrag(how: 'on' | 'off'): void {
    const container = this.captionContainer;
    const listen = how === 'on';
    container.eventMode = listen ? 'static' : 'none';
    container.cursor = listen ? 'grab' : 'default';
    container[how]('pointerdown', this.onDragStart);
    container[how]('globalpointermove', this.onDragMove);
    container[how]('pointerup', this.onDragEnd);
    container[how]('pointerupoutside', this.onDragEnd);
    // The canvas lies over the whole video: it takes the pointer only while dragging is on.
    this.canvas.style.pointerEvents = listen ? 'auto' : 'none';
  }

  private readonly onDragStart = (event: FederatedPointerEvent): void => {
    this._isDragging = true;
    this._dragStartX = event.global.x;
    this._dragStartY = event.global.y;
    this._dragStartPosX = this.captionContainer.x;
    this._dragStartPosY = this.captionContainer.y;
    this.captionContainer.cursor = 'grabbing';
  };

  private readonly onDragMove = (event: FederatedPointerEvent): void => {
    if (!this._isDragging) return;
    this.captionContainer.position.set(
      this._dragStartPosX + event.global.x - this._dragStartX,
      this._dragStartPosY + event.global.y - this._dragStartY,
    );
    this.app.render();
  };

  private readonly onDragEnd = (): void => {
    if (!this._isDragging) return;
    this._isDragging = false;
    this.captionContainer.cursor = 'grab';
    this._dragCallback?.((this.captionContainer.x / this._width) * 100, (this.captionContainer.y / this._height) * 100);
  };

  /**
   * Tears everything down; a second call does nothing. Errors are swallowed
   * step by step, so a failing step never keeps the WebGL context alive.
   * During a pending `init` the application is released when its set-up ends.
   */
  destroy(): void {
    if (this._destroyed) return;
    this._destroyed = true;
    this._initialized = false;
    swallow(() => this.clearWordTexts());
    swallow(() => this.captionContainer.destroy({ children: true }));
    swallow(() => this.bgGraphics.destroy());
    swallow(() => this.highlightBgGraphics.destroy());
    if (this._appStarted) this.releaseApplication();
  }

  private releaseApplication(): void {
    // Destroying the renderer also loses its WebGL context, so the browser's count of live contexts drops at once.
    swallow(() => this.app.destroy({ removeView: true }, { children: true }));
  }
}

/**
 * The box around the pixels that are not 0 in an RGBA picture read from
 * WebGL (rows bottom to top), with those pixels rows top to bottom.
 */
export function drawnPart(pixels: Uint8Array, width: number, height: number): FramePixels {
  const words = new Uint32Array(pixels.buffer, pixels.byteOffset, width * height);
  const rowHasInk = (row: number): boolean => {
    for (let i = row * width, end = i + width; i < end; i++) if (words[i] !== 0) return true;
    return false;
  };
  let low = 0;
  while (low < height && !rowHasInk(low)) low++;
  if (low === height) return { x: 0, y: 0, width: 0, height: 0, data: new Uint8Array(0) };
  let high = height - 1;
  while (!rowHasInk(high)) high--;
  let left = width;
  let right = -1;
  for (let row = low; row <= high; row++) {
    const base = row * width;
    for (let x = 0; x < left; x++) {
      if (words[base + x] !== 0) {
        left = x;
        break;
      }
    }
    for (let x = width - 1; x > right; x--) {
      if (words[base + x] !== 0) {
        right = x;
        break;
      }
    }
  }
  const boxWidth = right - left + 1;
  const boxHeight = high - low + 1;
  const data = new Uint8Array(boxWidth * boxHeight * 4);
  for (let row = high, out = 0; row >= low; row--, out += boxWidth * 4) {
    const from = (row * width + left) * 4;
    data.set(pixels.subarray(from, from + boxWidth * 4), out);
  }
  return { x: left, y: height - 1 - high, width: boxWidth, height: boxHeight, data };
}

/** Whether a caption of the style draws shapes: its box, or a box behind the spoken word (the background style alone sets one). */
function drawsShapes(style: SubtitleStyle): boolean {
  return style.caption_bg_opacity > MIN_BACKGROUND_OPACITY || style.highlight_style === 'background';
}

function fillRoundedRect(graphics: Graphics, box: RoundedRect, color: string, alpha: number): void {
  graphics.roundRect(box.x, box.y, box.width, box.height, box.radius).fill({ color, alpha });
}

function swallow(step: () => void): void {
  try {
    step();
  } catch {
    // The renderer counts as destroyed whatever its teardown met.
  }
}
