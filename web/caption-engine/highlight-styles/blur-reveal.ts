import { easeOutCubic } from '../easing';
import { introPhase, markActiveWord, setDropShadow } from './look';

/**
 * The active word sharpens out of a halo in the caption's text colour: the
 * halo shrinks and fades as the word grows to 1.05 and turns opaque, and is
 * dropped once its blur is down to half a pixel.
 */
export const blurReveal = markActiveWord((text, progress, style) => {
  const c = easeOutCubic(introPhase(progress, 4));
  text.style.fill = style.highlight_color;
  text.alpha = 0.3 + 0.7 * c;
  text.scale.set(0.9 + 0.15 * c);
  const blur = 15 * (1 - c);
  if (blur > 0.5) setDropShadow(text, 0.8 * (1 - c), 0, blur, style.font_color, 0);
});
