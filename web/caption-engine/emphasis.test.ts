import { describe, expect, test } from 'vitest';
import { applyViralEmphasis, isViralWord, VIRAL_WORDS } from './emphasis';
import { captionStyle, snapshotLook, wordText } from './test-fixtures';

describe('VIRAL_WORDS', () => {
  test('47 distinct lower-case words, from "omg" to "exposed"', () => {
    expect(VIRAL_WORDS).toHaveLength(47);
    expect(new Set(VIRAL_WORDS).size).toBe(47);
    for (const word of VIRAL_WORDS) expect(word).toBe(word.toLowerCase());
    expect(VIRAL_WORDS.slice(0, 4)).toEqual(['omg', 'crazy', 'insane', 'incredible']);
    expect(VIRAL_WORDS.indexOf('million')).toBe(22);
    expect(VIRAL_WORDS.slice(-3)).toEqual(['illegal', 'banned', 'exposed']);
  });

  test('cannot be changed at run time', () => {
    expect(Object.isFrozen(VIRAL_WORDS)).toBe(true);
  });
});

describe('isViralWord', () => {
  test.each([
    ['HACKED', true],
    ['Freedom', true],
    ['OMG!!', true],
    ['Bestseller', true],
    [' crazy ', true],
    // Unicode default lower-casing: the dotted capital İ lowers to i + U+0307.
    ['İNSANE', false],
    ['INSANE', true],
    ['hello', false],
    ['', false],
  ])('%j → %s', (text, expected) => {
    expect(isViralWord(text)).toBe(expected);
  });
});

describe('applyViralEmphasis', () => {
  test.each([
    [0, 1.15, 8],
    [Math.PI / 12, 1.2, 12],
    [Math.PI / 4, 1.1, 4],
  ])('at time %f: gold, bold, scale %f, glow blur %f', (time, scale, blur) => {
    const text = wordText(captionStyle());
    text.style.fontWeight = 'normal';
    applyViralEmphasis(text, time);
    const look = snapshotLook(text);
    expect(look).toMatchObject({ fill: '#FFD700', fontWeight: 'bold' });
    expect(look.scaleX).toBeCloseTo(scale, 12);
    expect(look.scaleY).toBeCloseTo(scale, 12);
    expect(look.dropShadow).toEqual({ alpha: 0.6, angle: 0, blur: expect.closeTo(blur, 12), color: '#FFD700', distance: 0 });
  });

  test('follows the time it is given, never a clock', () => {
    const first = wordText(captionStyle());
    const second = wordText(captionStyle(), 'other');
    applyViralEmphasis(first, 3.3);
    applyViralEmphasis(second, 3.3);
    expect(snapshotLook(second)).toEqual(snapshotLook(first));
  });
});
