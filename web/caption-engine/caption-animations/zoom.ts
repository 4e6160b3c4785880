import { clamp, interpolateKeyframes } from '../easing';
import type { CaptionAnimation } from './contract';

const TIMES = [0, 0.5, 0.8, 1];
const SCALES = [2, 0.9, 1.05, 1];

/** Shrinks from twice its size past 0.9, swells to 1.05 and settles; opaque from p = 0.2. */
export const zoom: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(interpolateKeyframes(p, TIMES, SCALES));
  container.alpha = clamp(5 * p, 0, 1);
};
