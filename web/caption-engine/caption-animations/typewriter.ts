import { clamp, easeOutCubic } from '../easing';
import type { CaptionAnimation } from './contract';

/** Unfolds sideways from its middle; nothing is revealed letter by letter. */
export const typewriter: CaptionAnimation = (container, progress) => {
  const p = clamp(progress, 0, 1);
  container.scale.set(easeOutCubic(p), 1);
  container.alpha = clamp(3 * p, 0, 1);
};
