import type { Container } from 'pixi.js';
import type { SubtitleStyle } from '../records';

/**
 * Moves, scales, turns and fades the caption row (the container of its word
 * texts, origin at the row's middle) for an entry progress 0..1; at 1 it
 * leaves the row exactly at rest: at (`px`, `py`), scale 1, alpha 1, rotation 0.
 * The caller hands the container over at rest; an animation writes only the
 * properties it animates, and never the word texts.
 */
export type CaptionAnimation = (
  container: Container,
  progress: number,
  style: SubtitleStyle,
  px: number,
  py: number,
) => void;
