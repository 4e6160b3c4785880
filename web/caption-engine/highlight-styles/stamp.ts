import { clamp, interpolateKeyframes } from '../easing';
import { BLACK, introPhase, markActiveWord, setDropShadow } from './look';

const SCALE_TIMES = [0, 0.2, 0.35, 0.5, 1];
const SCALES = [2.5, 1, 1.15, 0.98, 1.05];
const TILT_TIMES = [0, 0.2, 0.5, 1];
const TILTS = [0.12, -0.03, 0.015, 0];

/**
 * The active word is stamped down from 2.5 times its size, tilted, and settles
 * at 1.05 over its first quarter while its hard shadow shrinks to a faint one.
 */
export const stamp = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 4);
  text.style.fill = style.highlight_color;
  text.scale.set(interpolateKeyframes(s, SCALE_TIMES, SCALES));
  text.rotation = interpolateKeyframes(s, TILT_TIMES, TILTS);
  text.alpha = clamp(8 * s, 0, 1);
  setDropShadow(text, clamp(0.8 - 0.5 * s, 0, 1), Math.PI / 4, 6 * (1 - s), BLACK, 10 * (1 - s));
});
