import { clamp, easeOutCubic } from '../easing';
import type { CaptionAnimation } from './contract';

function slideFrom(dy: number): CaptionAnimation {
  return (container, progress, _style, _px, py) => {
    const c = easeOutCubic(clamp(progress, 0, 1));
    container.y = py + dy * (1 - c);
    container.alpha = c;
  };
}

/** Fades in while sliding up from 80 pixels below. */
export const slideUp = slideFrom(80);

/** Fades in while sliding down from 80 pixels above. */
export const slideDown = slideFrom(-80);
