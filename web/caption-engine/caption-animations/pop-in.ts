import { clamp, spring } from '../easing';
import type { CaptionAnimation } from './contract';

/** Springs up from 0.3 of its size, overshooting to about 1.28. */
export const popIn: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(0.3 + 0.7 * spring(p, 8, 200));
  container.alpha = clamp(6 * p, 0, 1);
};
