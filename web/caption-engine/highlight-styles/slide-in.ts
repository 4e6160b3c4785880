import { easeOutBack, easeOutCubic } from '../easing';
import { introPhase, markActiveWord } from './look';

/** Over its first quarter the active word slides in from 50 pixels left, overshooting a little, and fades in. */
export const slideIn = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 4);
  const b = easeOutBack(s);
  text.style.fill = style.highlight_color;
  text.__xOffset = -50 * (1 - b);
  text.alpha = easeOutCubic(s);
  text.scale.set(1 + 0.05 * b);
});
