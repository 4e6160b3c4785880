import { clamp, interpolateKeyframes } from '../easing';
import type { CaptionAnimation } from './contract';

const IMPACT_TIMES = [0, 0.15, 0.4, 1];
const IMPACT_WIDTHS = [1.3, 0.85, 1.05, 1];
const IMPACT_HEIGHTS = [0.7, 1.15, 0.97, 1];

/**
 * Falls from 200 pixels above at 0.8 of its size until p = 0.3, then lands
 * squashed flat (1.3 wide, 0.7 high) and wobbles back to its shape.
 */
export const smash: CaptionAnimation = (container, progress, _style, _px, py) => {
  const p = clamp(progress, 0, 1);
  if (p < 0.3) {
    const o = p / 0.3;
    container.y = py - 200 * (1 - o * o);
    container.scale.set(0.8);
    container.alpha = clamp(3 * o, 0, 1);
    return;
  }
  const o = (p - 0.3) / 0.7;
  container.y = py;
  container.scale.set(interpolateKeyframes(o, IMPACT_TIMES, IMPACT_WIDTHS), interpolateKeyframes(o, IMPACT_TIMES, IMPACT_HEIGHTS));
  container.alpha = 1;
};
