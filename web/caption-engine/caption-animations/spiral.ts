import { clamp, easeOutCubic } from '../easing';
import type { CaptionAnimation } from './contract';

/** One full turn, from 2π to 0, while growing from nothing. */
export const spiral: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  const c = easeOutCubic(p);
  container.scale.set(c);
  container.alpha = clamp(4 * p, 0, 1);
  container.rotation = 2 * Math.PI * (1 - c);
};
