import { easeOutCubic } from '../easing';
import { introPhase, markActiveWord } from './look';

/** The active word fades in while it comes down 10 pixels into place and grows to 1.1. */
export const fadeUp = markActiveWord((text, progress, style) => {
  const c = easeOutCubic(introPhase(progress, 4));
  text.style.fill = style.highlight_color;
  text.alpha = c;
  text.__yOffset = -10 * (1 - c);
  text.scale.set(1 + 0.1 * c);
});
