import { clamp, easeOutElastic, spring } from '../easing';
import type { CaptionAnimation } from './contract';

/** Slides in from 100 pixels left on the elastic curve, overshooting, while springing up from 0.3. */
export const elastic: CaptionAnimation = (container, progress, _style, px) => {
  const p = clamp(progress, 0, 1);
  container.x = px - 100 * (1 - easeOutElastic(p));
  container.scale.set(0.3 + 0.7 * spring(p, 6, 150));
  container.alpha = clamp(6 * p, 0, 1);
};
