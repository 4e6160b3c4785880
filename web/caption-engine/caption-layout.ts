// Where the caption and its boxes go, as plain arithmetic on sizes that the
// renderer reads from PixiJS: the same numbers give the same picture.
import type { SubtitleStyle } from './records';

/** Pixels between two words of the row. */
export const WORD_GAP = 8;

/** A background box this faint or fainter is not drawn at all. */
export const MIN_BACKGROUND_OPACITY = 0.01;

const TOP_CENTRE_Y = 50;
const BOTTOM_MARGIN = 70;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface RoundedRect extends Rect {
  radius: number;
}

/** The caption row's centre in frame pixels. */
export interface TargetPosition {
  px: number;
  py: number;
}

/**
 * The dragged `x` and `y` (percent) when both are set, else by `position`:
 * "top", "center", or bottom for any other value.
 */
export function getTargetPosition(style: Pick<SubtitleStyle, 'position' | 'x' | 'y'>, width: number, height: number): TargetPosition {
  if (style.x != null && style.y != null) return { px: (style.x / 100) * width, py: (style.y / 100) * height };
  if (style.position === 'top') return { px: width / 2, py: TOP_CENTRE_Y };
  if (style.position === 'center') return { px: width / 2, py: height / 2 };
  return { px: width / 2, py: height - BOTTOM_MARGIN };
}

/**
 * Centre x of each word in a row centred on 0, from the words' widths in
 * display order. Offsets are not included: they move a word alone.
 */
export function rowCentres(widths: readonly number[]): number[] {
  const rowWidth = widths.reduce((sum, w) => sum + w + WORD_GAP, 0) - WORD_GAP;
  let cursor = -rowWidth / 2;
  return widths.map((w) => {
    const centre = cursor + w / 2;
    cursor += w + WORD_GAP;
    return centre;
  });
}

/**
 * The background box around the laid-out row (its bounds relative to the row's
 * centre), placed at the caption's resting point, with padding and corners
 * that grow with the font size.
 */
export function backgroundBox(rowBounds: Rect, target: TargetPosition, fontSize: number): RoundedRect {
  const pad = Math.max(6, 0.12 * fontSize);
  return {
    x: target.px + rowBounds.x - pad,
    y: target.py + rowBounds.y - pad,
    width: rowBounds.width + 2 * pad,
    height: rowBounds.height + 2 * pad,
    radius: Math.max(10, 0.2 * fontSize),
  };
}

/** The box behind a marked word, from the word's bounds on the frame. */
export function wordHighlightBox(wordBounds: Rect): RoundedRect {
  return {
    x: wordBounds.x - 4,
    y: wordBounds.y - 4,
    width: wordBounds.width + 8,
    height: wordBounds.height + 8,
    radius: 6,
  };
}
