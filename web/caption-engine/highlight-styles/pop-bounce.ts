import { interpolateKeyframes } from '../easing';
import { BLACK, introPhase, markActiveWord, setDropShadow } from './look';

const TIMES = [0, 0.15, 0.35, 0.55, 0.75, 1];
const SCALES = [0.95, 1.5, 0.85, 1.2, 0.95, 1.1];

/** The active word jumps and bounces to 1.1 over its first two fifths; its shadow follows the scale. */
export const popBounce = markActiveWord((text, progress, style) => {
  const v = interpolateKeyframes(introPhase(progress, 2.5), TIMES, SCALES);
  text.style.fill = style.highlight_color;
  text.scale.set(v);
  setDropShadow(text, 0.5, Math.PI / 4, 2, BLACK, 4 * v);
});
