import { describe, expect, test } from 'vitest';
import { backgroundBox, getTargetPosition, rowCentres, wordHighlightBox } from './caption-layout';

describe('getTargetPosition in a 1000 × 500 frame', () => {
  test.each([
    ['bottom', undefined, undefined, { px: 500, py: 430 }],
    ['top', undefined, undefined, { px: 500, py: 50 }],
    ['center', undefined, undefined, { px: 500, py: 250 }],
    ['anything else', undefined, undefined, { px: 500, py: 430 }],
    ['top', 25, 10, { px: 250, py: 50 }],
    ['top', 0, 0, { px: 0, py: 0 }],
    ['bottom', 120, -10, { px: 1200, py: -50 }],
    ['top', 25, undefined, { px: 500, py: 50 }],
    ['center', null, 80, { px: 500, py: 250 }],
  ])('position %s with x %s and y %s is %j', (position, x, y, point) => {
    expect(getTargetPosition({ position, x, y }, 1000, 500)).toEqual(point);
  });
});

describe('rowCentres', () => {
  test.each([
    [[], []],
    [[100], [0]],
    [[100, 100], [-54, 54]],
    [[10, 30, 20], [-33, -5, 28]],
    [[0, 0], [-4, 4]],
  ])('widths %j are centred at %j', (widths, centres) => {
    expect(rowCentres(widths)).toEqual(centres);
  });
});

describe('backgroundBox', () => {
  const row = { x: -100, y: -20, width: 200, height: 40 };
  test.each([
    // Small fonts keep the floor of the padding (6) and the corner (10).
    [20, { x: 394, y: 274, width: 212, height: 52, radius: 10 }],
    [50, { x: 394, y: 274, width: 212, height: 52, radius: 10 }],
    [100, { x: 388, y: 268, width: 224, height: 64, radius: 20 }],
  ])('font size %s gives %j around a row at (500, 300)', (fontSize, box) => {
    const got = backgroundBox(row, { px: 500, py: 300 }, fontSize);
    expect(Object.values(got).map((v) => Math.round(v * 1e9) / 1e9)).toEqual(Object.values(box));
  });
});

test('a word box has 4 pixels of margin and corners of 6', () => {
  expect(wordHighlightBox({ x: 10, y: 20, width: 30, height: 40 })).toEqual({ x: 6, y: 16, width: 38, height: 48, radius: 6 });
});
