import { clamp, easeOutCubic, easeOutElastic } from '../easing';
import type { CaptionAnimation } from './contract';

/** Hangs turned by half a radian, swings through upright and settles, growing from 0.8. */
export const swing: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(0.8 + 0.2 * easeOutCubic(p));
  container.alpha = clamp(4 * p, 0, 1);
  container.rotation = 0.5 * (1 - easeOutElastic(p));
};
