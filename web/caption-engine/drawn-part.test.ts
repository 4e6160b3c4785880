// Reading back a caption picture: the box around its ink, rows turned top to bottom.
import { describe, expect, test } from 'vitest';
import { drawnPart } from './caption-renderer';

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

  test('an empty picture has an empty box', () => {
    const part = drawnPart(glPicture(4, 4, []), 4, 4);
    expect([part.x, part.y, part.width, part.height, part.data.length]).toEqual([0, 0, 0, 0, 0]);
  });
});
