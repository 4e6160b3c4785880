import { interpolateKeyframes } from '../easing';
import { introPhase, markActiveWord } from './look';

const TIMES = [0, 0.2, 0.4, 0.6, 0.8, 1];
const WIDTHS = [1, 1.35, 0.85, 1.15, 0.95, 1.05];
const HEIGHTS = [1, 0.75, 1.2, 0.9, 1.05, 1];

/** Over the active word's first third its two axes swing against each other, settling 1.05 wide. */
export const rubberBand = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 3);
  text.style.fill = style.highlight_color;
  text.scale.set(interpolateKeyframes(s, TIMES, WIDTHS), interpolateKeyframes(s, TIMES, HEIGHTS));
});
