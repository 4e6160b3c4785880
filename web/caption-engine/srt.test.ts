import { describe, expect, test } from 'vitest';
import type { Word } from './records';
import { formatSrtTime, generateSrt } from './srt';

function word(text: string, start: number, end: number): Word {
  return { text, start, end, confidence: 0.9 };
}

const five = ['one', 'two', 'three', 'four', 'five'].map((text, i) => word(text, i, i + 0.5));

describe('formatSrtTime', () => {
  test.each([
    [0, '00:00:00,000'],
    [0.001, '00:00:00,001'],
    [0.0005, '00:00:00,001'],
    [0.0004999, '00:00:00,000'],
    [59, '00:00:59,000'],
    [61.25, '00:01:01,250'],
    [3661.5, '01:01:01,500'],
    [1.9994999, '00:00:01,999'],
    [1.9996, '00:00:02,000'],
    [59.9996, '00:01:00,000'],
    [3599.9999, '01:00:00,000'],
    [359999.9999, '100:00:00,000'],
    [360000, '100:00:00,000'],
    [363599.5, '100:59:59,500'],
    [-0.5, '00:00:00,000'],
    [Number.NaN, '00:00:00,000'],
    [Number.POSITIVE_INFINITY, '00:00:00,000'],
  ])('%s s is %s', (seconds, text) => {
    expect(formatSrtTime(seconds)).toBe(text);
  });
});

describe('generateSrt', () => {
  test.each([
    ['no words', [], 3, ''],
    [
      'two words in one cue of three',
      [word('Hello', 0, 0.5), word('world', 0.5, 1.25)],
      3,
      '1\n00:00:00,000 --> 00:00:01,250\nHello world\n',
    ],
    [
      'five words two to a cue',
      five,
      2,
      '1\n00:00:00,000 --> 00:00:01,500\none two\n\n' +
        '2\n00:00:02,000 --> 00:00:03,500\nthree four\n\n' +
        '3\n00:00:04,000 --> 00:00:04,500\nfive\n',
    ],
    [
      'a count of 0 as one word a cue',
      five.slice(0, 2),
      0,
      '1\n00:00:00,000 --> 00:00:00,500\none\n\n2\n00:00:01,000 --> 00:00:01,500\ntwo\n',
    ],
    [
      'a negative count as one word a cue',
      five.slice(0, 1),
      -4,
      '1\n00:00:00,000 --> 00:00:00,500\none\n',
    ],
    [
      'an empty word between two others',
      [word('a', 0, 1), word('', 1, 2), word('b', 2, 3)],
      3,
      '1\n00:00:00,000 --> 00:00:03,000\na  b\n',
    ],
    [
      'words out of time order, as they are',
      [word('late', 5, 6), word('early', 1, 2)],
      2,
      '1\n00:00:05,000 --> 00:00:02,000\nlate early\n',
    ],
    [
      'text kept untrimmed and unescaped',
      [word(' <b>x</b> ', 0, 1), word('-->', 1, 2)],
      2,
      '1\n00:00:00,000 --> 00:00:02,000\n <b>x</b>  -->\n',
    ],
    [
      'line breaks inside a word written as spaces',
      [word('two\nlines', 0, 1), word('crlf\r\nand\rcr', 1, 2)],
      2,
      '1\n00:00:00,000 --> 00:00:02,000\ntwo lines crlf and cr\n',
    ],
  ])('%s', (_name, words, perCue, srt) => {
    expect(generateSrt(words, perCue)).toBe(srt);
  });

  test('every cue is four lines, so a file of many cues parses back to its words', () => {
    const words = Array.from({ length: 10 }, (_, i) => word(`w${i}\nx`, i, i + 1));
    const cues = generateSrt(words, 3).split('\n\n');
    expect(cues.map((cue) => cue.split('\n').filter(Boolean).length)).toEqual([3, 3, 3, 3]);
    expect(cues.map((cue) => cue.split('\n')[0])).toEqual(['1', '2', '3', '4']);
  });
});
