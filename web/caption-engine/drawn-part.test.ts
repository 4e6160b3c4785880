// The arithmetic of reading back a caption picture: which part of the frame
// is read, where the drawn box lands, and when the read must be widened.
import { describe, expect, test } from 'vitest';
import { cutsInk, drawnPart, INK_MARGIN, inkRegion, type FramePixels } from './caption-renderer';

/** A WebGL-order picture (rows bottom to top) with the given top-down pixels inked. */
function glPicture(width: number, height: number, inked: Array<[number, number]>): Uint8Array {
  const pixels = new Uint8Array(width * height * 4);
  for (const [x, y] of inked) pixels.set([x + 1, y + 1, 7, 255], ((height - 1 - y) * width + x) * 4);
  return pixels;
}

describe('drawnPart', () => {
  test('cuts the box around the ink and turns its rows top to bottom', () => {
    const part = drawnPart(glPicture(6, 5, [[1, 1], [4, 3]]), 6, 5);
    expect([part.x, part.y, part.width, part.height]).toEqual([1, 1, 4, 3]);
    // Top-left of the box is the pixel at (1, 1), bottom-right the one at (4, 3).
    expect([...part.data.subarray(0, 4)]).toEqual([2, 2, 7, 255]);
    expect([...part.data.subarray(part.data.length - 4)]).toEqual([5, 4, 7, 255]);
  });

  test('reads the corner of a wider picture whose rows run top to bottom', () => {
    // An 8 × 4 texture of which the 5 × 3 top-left corner was drawn; ink beyond the corner is stale.
    const pixels = new Uint8Array(8 * 4 * 4);
    const ink = (x: number, y: number, value: number) => pixels.set([value, 0, 0, 255], (y * 8 + x) * 4);
    ink(2, 0, 1);
    ink(4, 2, 2);
    ink(6, 1, 9);
    ink(1, 3, 9);
    const part = drawnPart(pixels, 8, 3, 5, 'top-down');
    expect([part.x, part.y, part.width, part.height]).toEqual([2, 0, 3, 3]);
    expect(part.data[0]).toBe(1);
    expect(part.data[(2 * 3 + 2) * 4]).toBe(2);
  });

  test('an empty picture has an empty box', () => {
    const part = drawnPart(glPicture(4, 4, []), 4, 4);
    expect([part.x, part.y, part.width, part.height, part.data.length]).toEqual([0, 0, 0, 0, 0]);
  });
});

describe('inkRegion', () => {
  const m = INK_MARGIN;
  test.each([
    ['inside the frame, widened by the margin', { minX: 100.5, minY: 200, maxX: 300.2, maxY: 260 }, { x: 100 - m, y: 200 - m, width: 301 - 100 + 2 * m, height: 60 + 2 * m }],
    ['held to the frame', { minX: -50, minY: 1000, maxX: 2000, maxY: 1200 }, { x: 0, y: 1000 - m, width: 1920, height: 80 + m }],
    ['nothing drawn', { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity }, null],
    ['a scene shrunk to nothing', { minX: 960, minY: 540, maxX: 960, maxY: 540 }, null],
    ['wholly outside the frame', { minX: 2100, minY: 10, maxX: 2300, maxY: 50 }, null],
  ])('%s', (_name, bounds, region) => {
    expect(inkRegion(bounds, 1920, 1080)).toEqual(region);
  });
});

describe('cutsInk', () => {
  const region = { x: 100, y: 50, width: 200, height: 100 };
  const part = (x: number, y: number, width: number, height: number): FramePixels => ({ x, y, width, height, data: new Uint8Array(0) });
  test.each([
    ['ink within the region', part(110, 60, 50, 20), region, false],
    ['nothing drawn', part(0, 0, 0, 0), region, false],
    ['ink at the left side', part(100, 60, 50, 20), region, true],
    ['ink at the top side', part(110, 50, 50, 20), region, true],
    ['ink at the right side', part(250, 60, 50, 20), region, true],
    ['ink at the bottom side', part(110, 130, 50, 20), region, true],
    ['ink at the frame\'s own edges only', part(0, 0, 640, 360), { x: 0, y: 0, width: 640, height: 360 }, false],
  ])('%s', (_name, drawn, read, cut) => {
    expect(cutsInk(drawn, read, 640, 360)).toBe(cut);
  });
});
