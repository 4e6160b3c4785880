import { clamp, easeOutBounce } from '../easing';
import type { CaptionAnimation } from './contract';

/**
 * Falls from 150 pixels above and bounces in; after p = 0.3 it squashes and
 * stretches, dying away as the bounce settles. The sine takes the whole
 * progress, so the squash sets in with a step just after 0.3.
 */
export const bounce: CaptionAnimation = (container, progress, _style, _px, py) => {
  const p = clamp(progress, 0, 1);
  container.y = py - 150 * (1 - easeOutBounce(p));
  container.alpha = clamp(8 * p, 0, 1);
  if (p <= 0.3) {
    container.scale.set(1);
    return;
  }
  const left = 1 - easeOutBounce(clamp((p - 0.3) / 0.7, 0, 1));
  container.scale.set(1 + 0.15 * left * Math.sin(12 * p), 1 - 0.1 * left * Math.sin(12 * p));
};
