import { describe, expect, it } from 'vitest';
import type { Word } from '../../caption-engine/records';
import { clipBox, dragWord, type DragMode } from './drag';
import { removeWord, replaceWord, splitWord } from './edits';
import { followPlayhead, formatClock, rulerTicks, timeAtPointer, timeDisplay } from './ruler';
import { MAX_PIXELS_PER_SECOND, MIN_PIXELS_PER_SECOND, wheelZoom, zoomIn, zoomOut } from './zoom';

const word = (start: number, end: number, text = 'w'): Word => ({ text, start, end, confidence: 0.9 });

describe('clip geometry', () => {
  it.each([
    [word(1.5, 2), 100, 0, { left: 150, width: 50 }],
    [word(3, 3.25), 40, 0, { left: 120, width: 10 }],
    [word(2, 2), 100, 0, { left: 200, width: 2 }],
    [word(2, 1), 100, 0, { left: 200, width: 2 }],
    [word(2, 2.001), 100, 0, { left: 200, width: 2 }],
    [word(5, 6), 10, 4, { left: 10, width: 10 }],
  ])('%j at %i px/s from %i s stands at %j', (w, pps, start, box) => {
    expect(clipBox(w, pps, start)).toEqual(box);
  });
});

describe('dragging a clip', () => {
  const pressed = word(2, 3, 'hello');
  it.each<[DragMode, number, { start: number; end: number } | null]>([
    ['move', 0.5, { start: 2.5, end: 3.5 }],
    ['move', -1.5, { start: 0.5, end: 1.5 }],
    // The left edge stops at 0 with the length kept.
    ['move', -5, { start: 0, end: 1 }],
    // Nothing holds a word back at the video's end.
    ['move', 1000, { start: 1002, end: 1003 }],
    ['resize-left', -0.5, { start: 1.5, end: 3 }],
    ['resize-left', -9, { start: 0, end: 3 }],
    ['resize-left', 0.85, { start: 2.85, end: 3 }],
    // To or past 0.1 s before the end is refused, not clamped.
    ['resize-left', 0.9, null],
    ['resize-left', 5, null],
    ['resize-right', 0.5, { start: 2, end: 3.5 }],
    ['resize-right', -0.5, { start: 2, end: 2.5 }],
    // The end is clamped 0.1 s after the start.
    ['resize-right', -0.95, { start: 2, end: 2.1 }],
    ['resize-right', -50, { start: 2, end: 2.1 }],
  ])('%s by %d s gives %j', (mode, delta, expected) => {
    const update = dragWord(mode, pressed, delta);
    if (expected === null) {
      expect(update).toBeNull();
      return;
    }
    expect(update).toEqual({ text: 'hello', confidence: 0.9, ...expected });
    expect(update!.start).toBeCloseTo(expected.start, 12);
    expect(update!.end).toBeCloseTo(expected.end, 12);
    expect(pressed).toEqual(word(2, 3, 'hello'));
  });

  it.each<[DragMode, number, { start: number; end: number } | null]>([
    ['move', 0.3, { start: 2.3, end: 2.3 }],
    ['resize-right', 0, { start: 2, end: 2.1 }],
    ['resize-right', 0.5, { start: 2, end: 2.5 }],
    ['resize-left', -0.2, { start: 1.8, end: 2 }],
    ['resize-left', -0.05, null],
  ])('a word of length 0: %s by %d s gives %j', (mode, delta, expected) => {
    const update = dragWord(mode, word(2, 2), delta);
    if (expected === null) expect(update).toBeNull();
    else {
      expect(update!.start).toBeCloseTo(expected.start, 12);
      expect(update!.end).toBeCloseTo(expected.end, 12);
    }
  });
});

describe('splitting at the playhead', () => {
  const words = [word(0, 1, 'a'), word(1, 2, 'hello'), word(2, 3, 'c')];
  it.each([
    // Each part keeps at least 0.1 s, compared in double precision.
    [1.1, true],
    [1.9, true],
    [1.5, true],
    [1.05, false],
    [1.95, false],
    [1.0, false],
    [2.0, false],
    [0.5, false],
    [2.5, false],
  ])('at %d s: %s', (time, accepted) => {
    const split = splitWord(words, 1, time);
    if (!accepted) {
      expect(split).toBeNull();
      return;
    }
    expect(split).toEqual([
      words[0],
      { text: 'hello', start: 1, end: time, confidence: 0.9 },
      { text: '', start: time, end: 2, confidence: 0.9 },
      words[2],
    ]);
    expect(words).toHaveLength(3);
  });

  it('refuses a word that is not in the list', () => {
    expect(splitWord(words, 3, 1.5)).toBeNull();
    expect(splitWord([], 0, 0.5)).toBeNull();
  });
});

describe('list edits', () => {
  it('replace and remove give new lists and leave the given one alone', () => {
    const words = [word(0, 1, 'a'), word(1, 2, 'b'), word(2, 3, 'c')];
    const frozen = Object.freeze([...words]);
    expect(replaceWord(frozen, 1, word(5, 6, 'x')).map((w) => w.text)).toEqual(['a', 'x', 'c']);
    expect(removeWord(frozen, 0).map((w) => w.text)).toEqual(['b', 'c']);
    expect(removeWord(frozen, 2).map((w) => w.text)).toEqual(['a', 'b']);
    expect(frozen).toEqual(words);
  });
});

function run(step: (pps: number) => number, from: number): number[] {
  const seen = [from];
  for (let i = 0; i < 20 && (seen.length === 1 || seen.at(-1) !== seen.at(-2)); i++) seen.push(step(seen.at(-1)!));
  return seen.slice(1, -1);
}

describe('zoom', () => {
  it('zooming out from 100 gives 80, 64, 51.2 … and stops at exactly 10 after eleven steps', () => {
    const steps = run(zoomOut, 100);
    expect(steps).toHaveLength(11);
    expect(steps.slice(0, 3)).toEqual([80, 64, 51.2]);
    expect(steps[3]).toBeCloseTo(40.96, 10);
    expect(steps.at(-2)).toBeGreaterThan(10);
    expect(steps.at(-1)).toBe(MIN_PIXELS_PER_SECOND);
  });

  it('zooming in from 100 gives 125, 156.25, 195.3125 … and stops at exactly 500 after eight steps', () => {
    const steps = run(zoomIn, 100);
    expect(steps).toHaveLength(8);
    expect(steps.slice(0, 3)).toEqual([125, 156.25, 195.3125]);
    expect(steps.at(-1)).toBe(MAX_PIXELS_PER_SECOND);
  });

  it.each([
    [100, 120, 90],
    [100, -120, 110.00000000000001],
    // A delta of 0 zooms in.
    [100, 0, 110.00000000000001],
    [10.5, 3, 10],
    [480, -1, 500],
    [500, -1, 500],
    [10, 1, 10],
  ])('Ctrl + wheel at %d px/s with delta %d gives %d', (pps, deltaY, expected) => {
    expect(wheelZoom(pps, deltaY)).toBe(expected);
  });
});

describe('ruler and clocks', () => {
  it.each([
    [10, 10, ['0:00', '', '', '', '', '0:05', '', '', '', '']],
    [10.2, 11, ['0:00', '', '', '', '', '0:05', '', '', '', '', '0:10']],
    [0.4, 1, ['0:00']],
    [0, 0, []],
    [Number.NaN, 0, []],
    [Number.POSITIVE_INFINITY, 0, []],
  ])('a video of %d s has %i ticks labelled %j', (duration, count, labels) => {
    const ticks = rulerTicks(duration);
    expect(ticks).toHaveLength(count);
    expect(ticks.map((t) => t.second)).toEqual([...Array(count).keys()]);
    expect(ticks.map((t) => t.label)).toEqual(labels);
  });

  it('labels every fifth second in minutes and two-digit seconds', () => {
    const labelled = rulerTicks(125).filter((t) => t.label !== '');
    expect(labelled.map((t) => t.label).slice(11, 13)).toEqual(['0:55', '1:00']);
    expect(labelled.at(-1)).toEqual({ second: 120, label: '2:00' });
  });

  it.each([
    [0, '0:00'],
    [5.99, '0:05'],
    [59.999, '0:59'],
    [60, '1:00'],
    [83.7, '1:23'],
    [4500, '75:00'],
  ])('%d s reads %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });

  it('shows the current time and the duration, both rounded down', () => {
    expect(timeDisplay(5.9, 83.99)).toBe('0:05 / 1:23');
    expect(timeDisplay(0, 0)).toBe('0:00 / 0:00');
  });
});

describe('the time under the pointer', () => {
  it.each([
    [150, 0, 100, 10, 1.5],
    [150, 300, 100, 10, 4.5],
    [50, 0, 10, 60, 5],
    [-20, 0, 100, 10, 0],
    [1500, 0, 100, 10, 10],
    [40, 0, 100, 0, 0],
  ])('%i px into the box scrolled by %i at %i px/s, video %i s: %d s', (x, scroll, pps, duration, time) => {
    expect(timeAtPointer(x, scroll, pps, duration)).toBe(time);
  });
});

describe('following the playhead', () => {
  it.each([
    [500, 0, 800, null],
    [800, 0, 800, null],
    [0, 0, 800, null],
    [801, 0, 800, 401],
    [100, 200, 800, -300],
    [5000, 1000, 800, 4600],
  ])('playhead at %i px, box scrolled by %i and %i px wide: scroll to %j', (x, offset, width, target) => {
    expect(followPlayhead(x, offset, width)).toBe(target);
  });
});
