import { easeOutBack } from '../easing';
import { BLACK, introPhase, markActiveWord, setDropShadow } from './look';

/** The active word pops to 1.3 over its first fifth, with a small dark shadow. */
export const pop = markActiveWord((text, progress, style) => {
  text.style.fill = style.highlight_color;
  text.scale.set(1 + 0.3 * easeOutBack(introPhase(progress, 5)));
  setDropShadow(text, 0.4, Math.PI / 4, 3, BLACK, 3);
});
