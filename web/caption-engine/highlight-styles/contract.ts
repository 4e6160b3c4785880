import type { Text } from 'pixi.js';
import type { SubtitleStyle } from '../records';

/**
 * What the caption renderer and the highlight styles note on a word's text
 * beside PixiJS's own properties. The renderer resets the offsets and the box
 * flag before every look and reads all four; only a style writes the box colour.
 */
export interface WordAnnotations {
  /** Pixels added to the word's laid-out position; negative `__yOffset` is up. */
  __xOffset?: number;
  __yOffset?: number;
  /** Draw a box behind this word, in `__highlightBgColor`. */
  __showHighlightBg?: boolean;
  __highlightBgColor?: string;
}

export type WordText = Text & WordAnnotations;

/** The fields of the caption style that the highlight styles read. */
export type WordLookStyle = Pick<SubtitleStyle, 'font_color' | 'highlight_color' | 'outline_color' | 'outline_size'>;

/**
 * Sets one word's look for this moment. Called for every word of the shown
 * caption on every frame, after the renderer's reset (see `resetWordLook`):
 * `progress` runs 0..1 over an active word's time and is 0 otherwise; `time`
 * is the media time being drawn. A style sets the fill on every call, since
 * the fill is the one property not reset between frames.
 */
export type HighlightStyle = (
  text: WordText,
  progress: number,
  style: WordLookStyle,
  isActive: boolean,
  time: number,
  isPast: boolean,
) => void;
