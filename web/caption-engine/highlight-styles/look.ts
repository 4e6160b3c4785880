// What the highlight styles share: their intro phase, the look of a word at
// rest, and the shape of a style that marks the active word alone.
import { clamp } from '../easing';
import type { HighlightStyle, WordLookStyle, WordText } from './contract';

export const WHITE = '#FFFFFF';
export const BLACK = '#000000';

/** The intro phase: runs 0..1 over the first 1/factor of the word, then holds at 1. */
export function introPhase(progress: number, factor: number): number {
  return clamp(factor * progress, 0, 1);
}

/** The word as the renderer reset it, in the caption's own colour. */
export function showAtRest(text: WordText, style: WordLookStyle): void {
  text.style.fill = style.font_color;
}

/** A style whose look is for the active word; every other word is at rest. */
export function markActiveWord(
  look: (text: WordText, progress: number, style: WordLookStyle, time: number) => void,
): HighlightStyle {
  return (text, progress, style, isActive, time) => {
    if (isActive) look(text, progress, style, time);
    else showAtRest(text, style);
  };
}

export function setDropShadow(
  text: WordText,
  alpha: number,
  angle: number,
  blur: number,
  color: string,
  distance: number,
): void {
  text.style.dropShadow = { alpha, angle, blur, color, distance };
}

// Every change of a text's style redraws and re-uploads its texture. The
// renderer hands PixiJS only what a whole frame's look changed (see
// WordTextStyle); for texts without that, the helpers below also leave a
// style alone when it already is what they would set.

export function setStroke(text: WordText, color: string, width: number): void {
  const current: unknown = text.style.stroke;
  if (typeof current === 'object' && current !== null) {
    const stroke = current as { color?: unknown; width?: unknown };
    if (stroke.color === color && stroke.width === width) return;
  }
  text.style.stroke = { color, width };
}

export function clearDropShadow(text: WordText): void {
  if (text.style.dropShadow) text.style.dropShadow = false;
}

export function clearFilters(text: WordText): void {
  if (text.filters && text.filters.length > 0) text.filters = [];
}
