// Objects the caption-engine tests share. PixiJS texts and containers are
// real; nothing is rendered, only their properties are read.
import { expect } from 'vitest';
import { Text } from 'pixi.js';
import type { WordText } from './highlight-styles/contract';
import type { SubtitleStyle } from './records';

export { captionStyle } from './caption-style-fixture';

/** A word's text as the renderer creates it: bold, in the font colour, outlined. */
export function wordText(style: SubtitleStyle, content = 'word'): WordText {
  return new Text({
    text: content,
    anchor: 0.5,
    style: {
      fill: style.font_color,
      fontWeight: 'bold',
      stroke: { color: style.outline_color, width: style.outline_size },
    },
  });
}

export interface DropShadowLook {
  alpha: number;
  angle: number;
  blur: number;
  color: string;
  distance: number;
}

/** The properties a look may set, read back in plain values. */
export interface WordLookSnapshot {
  fill: unknown;
  fontWeight: string;
  stroke: { color: unknown; width: number };
  dropShadow: DropShadowLook | null;
  scaleX: number;
  scaleY: number;
  alpha: number;
  rotation: number;
  filters: number;
  xOffset: number;
  yOffset: number;
  showHighlightBg: boolean;
  highlightBgColor: string | undefined;
}

/** The look of a word at rest: just reset, in the caption's own colour and outline. */
export function restingLook(style: Pick<SubtitleStyle, 'font_color' | 'outline_color' | 'outline_size'>): WordLookSnapshot {
  return {
    fill: style.font_color,
    fontWeight: 'bold',
    stroke: { color: style.outline_color, width: style.outline_size },
    dropShadow: null,
    scaleX: 1,
    scaleY: 1,
    alpha: 1,
    rotation: 0,
    filters: 0,
    xOffset: 0,
    yOffset: 0,
    showHighlightBg: false,
    highlightBgColor: undefined,
  };
}

export function snapshotLook(text: WordText): WordLookSnapshot {
  const stroke = text.style.stroke as { color: unknown; width: number };
  const shadow = text.style.dropShadow;
  return {
    fill: text.style.fill,
    fontWeight: text.style.fontWeight,
    stroke: { color: stroke.color, width: stroke.width },
    dropShadow: shadow
      ? { alpha: shadow.alpha, angle: shadow.angle, blur: shadow.blur, color: shadow.color as string, distance: shadow.distance }
      : null,
    scaleX: text.scale.x,
    scaleY: text.scale.y,
    alpha: text.alpha,
    rotation: text.rotation,
    filters: text.filters?.length ?? 0,
    xOffset: text.__xOffset ?? 0,
    yOffset: text.__yOffset ?? 0,
    showHighlightBg: text.__showHighlightBg ?? false,
    highlightBgColor: text.__highlightBgColor,
  };
}

/** Numbers anywhere in the value compared to ten decimals, so -0 and float noise pass. */
export function approximately<T>(value: T): T {
  if (typeof value === 'number') return expect.closeTo(value, 10) as T;
  if (Array.isArray(value)) return value.map(approximately) as T;
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, approximately(item)])) as T;
  }
  return value;
}
