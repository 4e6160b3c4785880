import { clamp, easeOutCubic } from '../easing';
import type { CaptionAnimation } from './contract';

/** Fades in while growing from 0.97. */
export const fade: CaptionAnimation = (container, progress) => {
  const c = easeOutCubic(clamp(progress, 0, 1));
  container.scale.set(0.97 + 0.03 * c);
  container.alpha = c;
};
