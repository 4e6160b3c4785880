import type { Container } from 'pixi.js';
import { clamp } from '../easing';
import type { SubtitleStyle } from '../records';
import { captionAnimationDuration, getCaptionAnimation } from './registry';

/**
 * Places a caption row that has been reset to scale 1, alpha 1 and rotation 0
 * at its target point and plays its entry animation `elapsed` seconds after
 * the caption's start. Past the animation's end it is still called, with
 * progress 1, and leaves the row at rest; so the picture depends on the media
 * time alone, also after a seek. (Not used while the user drags the caption.)
 */
export function showCaptionEntry(
  container: Container,
  style: SubtitleStyle,
  elapsed: number,
  px: number,
  py: number,
): void {
  container.position.set(px, py);
  const duration = captionAnimationDuration(style.caption_animation);
  if (duration > 0) {
    getCaptionAnimation(style.caption_animation)(container, clamp(elapsed / duration, 0, 1), style, px, py);
  }
}
