import { easeOutBack } from '../easing';
import type { HighlightStyle } from './contract';
import { introPhase, showAtRest, WHITE } from './look';

/**
 * A box in the highlight colour behind the active word alone, which turns
 * white and swells to 1.05 over its first fifth. The box colour is set on
 * every word, so it is there whichever word turns active next.
 */
export const background: HighlightStyle = (text, progress, style, isActive) => {
  text.__highlightBgColor = style.highlight_color;
  text.__showHighlightBg = isActive;
  if (!isActive) {
    showAtRest(text, style);
    return;
  }
  text.style.fill = WHITE;
  text.scale.set(1 + 0.05 * easeOutBack(introPhase(progress, 5)));
};
