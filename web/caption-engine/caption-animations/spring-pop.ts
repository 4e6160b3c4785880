import { clamp, spring } from '../easing';
import type { CaptionAnimation } from './contract';

/** Springs up from nothing to a peak of about 1.6, tilting from 0.1 radian back to upright. */
export const springPop: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(spring(p, 5, 250));
  container.alpha = clamp(8 * p, 0, 1);
  container.rotation = 0.1 * (1 - spring(p, 8, 200));
};
