import { easeOutBack } from '../easing';
import { introPhase, markActiveWord } from './look';

/** The active word takes the highlight colour and swells to 1.08 over its first fifth. */
export const textColor = markActiveWord((text, progress, style) => {
  text.style.fill = style.highlight_color;
  text.scale.set(1 + 0.08 * easeOutBack(introPhase(progress, 5)));
});
