import { easeOutCubic, lerp } from '../easing';
import type { HighlightStyle } from './contract';
import { introPhase, setStroke, showAtRest, WHITE } from './look';

/**
 * Spoken words are white with a thick outline in the highlight colour; the
 * word being spoken grows that outline from the caption's own over its first
 * quarter while it swells to 1.15. Words to come are at rest.
 */
export const karaokeOutline: HighlightStyle = (text, progress, style, isActive, _time, isPast) => {
  const thick = Math.max(10, style.outline_size + 8);
  if (isActive) {
    const c = easeOutCubic(introPhase(progress, 4));
    text.style.fill = WHITE;
    setStroke(text, style.highlight_color, lerp(style.outline_size, thick, c));
    text.scale.set(1 + 0.15 * c);
  } else if (isPast) {
    text.style.fill = WHITE;
    setStroke(text, style.highlight_color, thick);
    text.scale.set(1);
  } else {
    showAtRest(text, style);
  }
};
