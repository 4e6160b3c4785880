// Where a word's clip stands on the track, and what a drag of it makes of the word.
import type { Word } from '../../caption-engine/records';

export type DragMode = 'move' | 'resize-left' | 'resize-right';

/** The shortest a resize may leave a word, in seconds. */
export const MIN_WORD_LENGTH = 0.1;
/** A word of zero or negative length still shows this wide, in pixels. */
export const MIN_CLIP_WIDTH = 2;

export function clipBox(word: Word, pixelsPerSecond: number, timelineStart = 0): { left: number; width: number } {
  return {
    left: (word.start - timelineStart) * pixelsPerSecond,
    width: Math.max((word.end - word.start) * pixelsPerSecond, MIN_CLIP_WIDTH),
  };
}

/**
 * The word after the pointer moved `delta` seconds since the press, computed
 * from the word as it was at the press; null when a left resize would leave
 * less than the shortest length (the clip then stays where it last was).
 */
export function dragWord(mode: DragMode, pressed: Word, delta: number): Word | null {
  switch (mode) {
    case 'move': {
      const length = pressed.end - pressed.start;
      const start = Math.max(0, pressed.start + delta);
      return { ...pressed, start, end: start + length };
    }
    case 'resize-left': {
      const start = Math.max(0, pressed.start + delta);
      return start < pressed.end - MIN_WORD_LENGTH ? { ...pressed, start } : null;
    }
    case 'resize-right':
      return { ...pressed, end: Math.max(pressed.start + MIN_WORD_LENGTH, pressed.end + delta) };
  }
}
