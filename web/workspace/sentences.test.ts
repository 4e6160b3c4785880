import { describe, expect, it } from 'vitest';
import type { Word } from '../caption-engine/records';
import { alignOriginalSentences, formatSentenceDuration, formatSentenceTime, segmentSentences } from './sentences';

/**
 * Words of 0.5 s each, back to back; `gaps` maps a word's index to the
 * silence after it. Halves are exact in binary, so a gap of 1 is exactly 1.
 */
function timed(texts: string[], gaps: Record<number, number> = {}): Word[] {
  let at = 0;
  return texts.map((text, i) => {
    const word = { text, start: at, end: at + 0.5, confidence: 0.9 };
    at = word.end + (gaps[i] ?? 0);
    return word;
  });
}

const plain = (n: number) => Array.from({ length: n }, (_, i) => `w${i + 1}`);
/** `n` plain words with `mark` appended to word number `at` (counted from 1). */
const marked = (n: number, at: number, mark: string) => plain(n).map((text, i) => (i === at - 1 ? text + mark : text));
const lengths = (words: Word[]) => segmentSentences(words).map((s) => s.wordEndIndex - s.wordStartIndex + 1);

describe('segmentSentences', () => {
  it.each([
    ['an empty list', timed([]), []],
    ['a single word', timed(['hello']), [1]],
    ['a full stop with the next word at once', timed(['Hello.', 'world']), [1, 1]],
    ['an abbreviation', timed(['Dr.', 'Smith', 'came']), [1, 2]],
    ['a quotation mark after the full stop', timed(['He', 'said', '"stop."', 'then', 'left']), [5]],
    ['a bracket after the full stop', timed(['(see', 'above.)', 'then']), [3]],
    ['a space after the full stop', timed(['one. ', 'two']), [2]],
    ['each hard ending', timed(['a!', 'b?', 'c;', 'd:', 'e\u0964', 'f\u0965', 'g']), [1, 1, 1, 1, 1, 1, 1]],
    ['thirty plain words', timed(plain(30)), [25, 5]],
    ['fifty plain words', timed(plain(50)), [25, 25]],
    ['a comma after the 19th word', timed(marked(24, 19, ',')), [24]],
    ['a comma after the 20th word', timed(marked(24, 20, ',')), [20, 4]],
    ['an Arabic comma after the 20th word', timed(marked(24, 20, '\u060C')), [20, 4]],
    ['an Arabic comma after the 3rd word', timed(marked(6, 3, '\u060C')), [6]],
    ['a gap of exactly 1 s after 5 words', timed(plain(7), { 4: 1 }), [7]],
    ['a gap of 1.5 s after 5 words', timed(plain(7), { 4: 1.5 }), [5, 2]],
    ['a gap of 1.5 s after 4 words', timed(plain(7), { 3: 1.5 }), [7]],
    ['a gap of exactly 2 s after 1 word', timed(plain(3), { 0: 2 }), [3]],
    ['a gap of 2.5 s after 1 word', timed(plain(3), { 0: 2.5 }), [1, 2]],
    ['a gap of 1.5 s after a comma at the 20th word', timed(marked(22, 20, ','), { 19: 1.5 }), [20, 2]],
    ['empty texts', timed(['a', '', '', 'b']), [4]],
  ])('%s', (_, words, expected) => {
    expect(lengths(words)).toEqual(expected);
  });

  it('never reads overlapping words as a pause', () => {
    const words = timed(plain(8));
    words[5] = { ...words[5]!, start: words[4]!.end - 3 };
    expect(lengths(words)).toEqual([8]);
  });

  it('gives each sentence its words, times and inclusive indices', () => {
    const words = timed(['Hello', 'there.', 'How', 'are', '', 'you'], { 3: 0.25 });
    expect(segmentSentences(words)).toEqual([
      { text: 'Hello there.', start: 0, end: 1, wordStartIndex: 0, wordEndIndex: 1 },
      { text: 'How are  you', start: 1, end: 3.25, wordStartIndex: 2, wordEndIndex: 5 },
    ]);
  });

  it('keeps each text as stored and ends a sentence at the last word even when it overlaps', () => {
    const words: Word[] = [
      { text: ' hi ', start: 0, end: 2, confidence: 1 },
      { text: 'there', start: 1, end: 1.5, confidence: 1 },
    ];
    expect(segmentSentences(words)).toEqual([{ text: ' hi  there', start: 0, end: 1.5, wordStartIndex: 0, wordEndIndex: 1 }]);
  });
});

describe('alignOriginalSentences', () => {
  const word = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.9 });
  const words = [
    word('a', 0.0, 0.5),
    word('b', 0.5, 1.0),
    word('edge', 1.97, 2.02), // within the tolerance of both neighbours
    word('c', 2.1, 2.6),
    word('cross', 2.8, 3.2), // sticks out of the second sentence by 0.2 s
    word('d', 4.0, 4.5),
  ];
  const translated = [
    { text: 'A B', start: 0, end: 2 },
    { text: 'C', start: 2, end: 3 },
    { text: 'nothing under it', start: 3.5, end: 3.9 },
    { text: 'D', start: 4.04, end: 4.46 },
  ];

  it('takes every transcribed word under each translated sentence, within 0.05 s', () => {
    expect(alignOriginalSentences(words, translated)).toEqual([
      { text: 'a b edge', start: 0, end: 2, wordStartIndex: -1, wordEndIndex: -1 },
      { text: 'edge c', start: 2, end: 3, wordStartIndex: -1, wordEndIndex: -1 },
      { text: '', start: 3.5, end: 3.9, wordStartIndex: -1, wordEndIndex: -1 },
      { text: 'd', start: 4.04, end: 4.46, wordStartIndex: -1, wordEndIndex: -1 },
    ]);
  });

  it.each([
    ['starts 0.06 s early', 1.94, 2.5, ''],
    ['starts 0.04 s early', 1.96, 2.5, 'w'],
    ['ends 0.04 s late', 2.5, 3.04, 'w'],
    ['ends 0.06 s late', 2.5, 3.06, ''],
  ])('a word that %s', (_, start, end, text) => {
    expect(alignOriginalSentences([word('w', start, end)], [{ text: 'S', start: 2, end: 3 }])[0]!.text).toBe(text);
  });

  it('gives nothing for no translated sentences', () => {
    expect(alignOriginalSentences(words, [])).toEqual([]);
  });
});

describe('time formats', () => {
  it.each([
    [65.25, '1:05.3'],
    [5, '0:05.0'],
    [0, '0:00.0'],
    [754.3, '12:34.3'],
    [59.94, '0:59.9'],
    // Rounding up to a whole minute carries into the minutes.
    [59.96, '1:00.0'],
    [119.99, '2:00.0'],
    [600, '10:00.0'],
  ])('formatSentenceTime(%d) is %s', (seconds, text) => {
    expect(formatSentenceTime(seconds)).toBe(text);
  });

  it.each([
    [3.0, 5.44, '2.4s'],
    [0, 0, '0.0s'],
    [1, 3.96, '3.0s'],
    [10, 75.25, '65.3s'],
  ])('formatSentenceDuration(%d, %d) is %s', (start, end, text) => {
    expect(formatSentenceDuration(start, end)).toBe(text);
  });
});
