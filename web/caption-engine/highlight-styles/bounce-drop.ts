import { easeOutBounce } from '../easing';
import { introPhase, markActiveWord } from './look';

/**
 * Over its first third the active word drops 40 pixels onto its place and
 * bounces; it squashes while 0.5 < s < 0.8 and stands at 1.05 otherwise.
 */
export const bounceDrop = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 3);
  text.style.fill = style.highlight_color;
  text.__yOffset = -40 * (1 - easeOutBounce(s));
  if (s > 0.5 && s < 0.8) {
    const squash = Math.sin(Math.PI * ((s - 0.5) / 0.3));
    text.scale.set(1 + 0.15 * squash, 1 - 0.1 * squash);
  } else {
    text.scale.set(1.05);
  }
});
