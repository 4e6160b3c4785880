import { describe, expect, test } from 'vitest';
import { buildCaptionGroups, findActiveGroup } from './caption-groups';
import type { Word } from './records';

function word(start: number, end: number, text = `w${start}`): Word {
  return { text, start, end, confidence: 0.9 };
}

const seven = Array.from({ length: 7 }, (_, i) => word(i, i + 1));

describe('buildCaptionGroups', () => {
  test.each([
    [3, [3, 3, 1]],
    [7, [7]],
    [10, [7]],
    [1, [1, 1, 1, 1, 1, 1, 1]],
    [0, [1, 1, 1, 1, 1, 1, 1]],
    [-2, [1, 1, 1, 1, 1, 1, 1]],
    [2.9, [2, 2, 2, 1]],
    [Number.NaN, [1, 1, 1, 1, 1, 1, 1]],
  ])('%s words a caption cut seven words into %j', (perCaption, sizes) => {
    expect(buildCaptionGroups(seven, perCaption).map((group) => group.words.length)).toEqual(sizes);
  });

  test('a group spans its first start to its last end and holds the same word objects', () => {
    const groups = buildCaptionGroups(seven, 3);
    expect(groups.map(({ startTime, endTime }) => [startTime, endTime])).toEqual([[0, 3], [3, 6], [6, 7]]);
    expect(groups[1].words[0]).toBe(seven[3]);
  });

  test('groups follow list positions, not times', () => {
    const groups = buildCaptionGroups([word(5, 6), word(1, 2), word(0, 1)], 2);
    expect(groups.map(({ startTime, endTime }) => [startTime, endTime])).toEqual([[5, 2], [0, 1]]);
  });

  test('no words give no groups', () => {
    expect(buildCaptionGroups([], 3)).toEqual([]);
  });
});

describe('findActiveGroup', () => {
  const groups = buildCaptionGroups([word(1, 2), word(2, 3), word(5, 6), word(8, 9), word(8.5, 10), word(4, 3)], 1);
  test.each([
    [-1, -1],
    [0.5, -1],
    [1, 0],
    [1.5, 0],
    [2, 0], // the end of one group and the start of the next: the earlier one
    [2.5, 1],
    [4, -1], // a gap between groups
    [6, 2],
    [8.7, 3], // overlapping groups: the earlier in the list
    [9.5, 4],
    [3.5, -1], // the group that ends before it starts is never shown
    [11, -1],
  ])('at %s s shows group %s', (time, index) => {
    expect(findActiveGroup(groups, time)).toBe(index);
  });
});
