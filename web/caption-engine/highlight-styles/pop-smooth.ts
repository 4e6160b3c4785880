import { spring } from '../easing';
import { introPhase, markActiveWord } from './look';

/** The active word springs to 1.18 and 3 pixels up over its first quarter. */
export const popSmooth = markActiveWord((text, progress, style) => {
  const q = spring(introPhase(progress, 4), 10, 180);
  text.style.fill = style.highlight_color;
  text.scale.set(1 + 0.18 * q);
  text.__yOffset = -3 * q;
});
