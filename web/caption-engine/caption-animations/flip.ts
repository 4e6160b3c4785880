import { clamp, interpolateKeyframes } from '../easing';
import type { CaptionAnimation } from './contract';

const WIDTH_TIMES = [0, 0.4, 0.6, 0.8, 1];
const WIDTHS = [0.01, 0.01, 1.15, 0.95, 1];
const HEIGHT_TIMES = [0, 0.5, 1];
const HEIGHTS = [0.85, 1.05, 1];

/** Stands edge-on until p = 0.4, then opens past full width and settles. */
export const flip: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(interpolateKeyframes(p, WIDTH_TIMES, WIDTHS), interpolateKeyframes(p, HEIGHT_TIMES, HEIGHTS));
  // Opaque from p = 0.2, long before the caption opens.
  container.alpha = clamp(5 * p, 0, 1);
};
