import { spring } from '../easing';
import type { HighlightStyle } from './contract';
import { clearDropShadow, clearFilters, introPhase, setDropShadow } from './look';

/**
 * The active word springs to 1.12 with a soft glow; every other word is
 * dimmed and shrunk. (The renderer also blurs the words that are not active.)
 */
export const spotlight: HighlightStyle = (text, progress, style, isActive) => {
  if (!isActive) {
    text.style.fill = style.font_color;
    text.scale.set(0.95);
    text.alpha = 0.2;
    clearDropShadow(text);
    return;
  }
  const q = spring(introPhase(progress, 4), 10, 200);
  text.style.fill = style.highlight_color;
  text.scale.set(1 + 0.12 * q);
  text.alpha = 1;
  clearFilters(text);
  setDropShadow(text, 0.6, 0, 12, style.highlight_color, 0);
};
