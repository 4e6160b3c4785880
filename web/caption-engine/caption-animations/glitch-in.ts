import { clamp } from '../easing';
import type { CaptionAnimation } from './contract';

/**
 * Jitters in place and blinks until p = 0.6, the jitter shrinking to nothing;
 * then at rest. The jitter is a fixed function of p, never random.
 */
export const glitchIn: CaptionAnimation = (container, progress, _style, px, py) => {
  const p = clamp(progress, 0, 1);
  if (p >= 0.6) {
    container.position.set(px, py);
    container.scale.set(1);
    container.alpha = 1;
    return;
  }
  const o = p / 0.6;
  const left = 1 - o;
  container.position.set(px + 20 * left * Math.sin(50 * o), py + 10 * left * Math.cos(37 * o));
  container.scale.set(1 + 0.15 * left * Math.sin(60 * o), 1);
  if (o <= 0.1) container.alpha = 0;
  else container.alpha = Math.sin(30 * o) <= -0.3 ? 0.3 : 1;
};
