import { easeOutCubic } from '../easing';
import { introPhase, markActiveWord } from './look';

/** The active word fades in from transparent and grows to 1.08 over its first quarter. */
export const fade = markActiveWord((text, progress, style) => {
  const c = easeOutCubic(introPhase(progress, 4));
  text.style.fill = style.highlight_color;
  text.alpha = c;
  text.scale.set(1 + 0.08 * c);
});
