import { interpolateKeyframes } from '../easing';
import { BLACK, introPhase, markActiveWord, setDropShadow, setStroke } from './look';

const TIMES = [0, 0.15, 0.4, 1];
const SCALES = [1.8, 1.6, 1.25, 1.2];
const TILTS = [-0.105, -0.07, -0.035, -0.035];

/**
 * The active word slams in at 1.8, tilted, and shrinks to 1.2 over its first
 * third, in a thick outline (at least 14 pixels) with a hard black shadow.
 */
export const boldImpact = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 3);
  text.style.fill = style.highlight_color;
  text.scale.set(interpolateKeyframes(s, TIMES, SCALES));
  text.rotation = interpolateKeyframes(s, TIMES, TILTS);
  setStroke(text, style.outline_color, Math.max(14, style.outline_size + 10));
  setDropShadow(text, 1, Math.PI / 4, 4, BLACK, 8);
});
