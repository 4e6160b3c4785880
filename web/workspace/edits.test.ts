import { describe, expect, it } from 'vitest';
import type { Word } from '../caption-engine/records';
import {
  originalEditTarget,
  originalSentenceSpan,
  replaceSentenceWords,
  replaceTranslatedSentenceWords,
  withSentenceText,
  withWordText,
  wordsFromText,
} from './edits';
import type { WordListKey } from './state';

const word = (text: string, start: number, end: number, confidence = 0.9): Word => ({ text, start, end, confidence });
const texts = (words: Word[]) => words.map((w) => w.text);
const frozen = <T>(list: T[]) => Object.freeze(list.map((item) => Object.freeze({ ...item }))) as T[];

describe('wordsFromText', () => {
  it.each([
    ['two words', 2, 3, [word('two', 2, 2.5, 0.85), word('words', 2.5, 3, 0.85)]],
    ['  a \n b\tc  ', 0, 3, [word('a', 0, 1, 0.85), word('b', 1, 2, 0.85), word('c', 2, 3, 0.85)]],
    ['one', 4, 4, [word('one', 4, 4, 0.85)]],
    ['   ', 0, 1, []],
  ])('%j over %d to %d', (text, start, end, expected) => {
    expect(wordsFromText(text, start, end)).toEqual(expected);
  });
});

describe('withWordText', () => {
  const list = frozen([word('a', 0, 1), word('b', 1, 2), word('c', 2, 3), word('d', 3, 4)]);

  it.each([
    ['a new text', 3, 'D!', ['a', 'b', 'c', 'D!']],
    ['an empty text', 0, '', ['', 'b', 'c', 'd']],
    ['a text with spaces, untrimmed', 1, ' x ', ['a', ' x ', 'c', 'd']],
  ])('stores %s, keeping times and confidence', (_, index, text, expected) => {
    const edited = withWordText(list, index, text);
    expect(texts(edited)).toEqual(expected);
    expect(edited[index]).toEqual({ ...list[index], text });
    expect(edited.filter((w, i) => i !== index).every((w) => list.includes(w))).toBe(true);
  });

  it.each([-1, 4, 1.5])('leaves the list alone for position %d', (index) => {
    expect(withWordText(list, index, 'x')).toBe(list);
  });
});

describe('withSentenceText', () => {
  const sentences = frozen([
    { text: 'one', start: 0, end: 1, confidence: 0.85 },
    { text: 'two', start: 1, end: 2, confidence: 0.85 },
  ]);

  it('gives the row its new text and keeps its times', () => {
    expect(withSentenceText(sentences, 1, 'deux')).toEqual([sentences[0], { text: 'deux', start: 1, end: 2, confidence: 0.85 }]);
  });

  it('leaves the list alone for a row it does not have', () => {
    expect(withSentenceText(sentences, 2, 'x')).toBe(sentences);
  });
});

describe('replaceTranslatedSentenceWords', () => {
  const sentence = { start: 2, end: 3 };

  it('replaces the words wholly within the sentence, before the first word from its end on', () => {
    const translated = frozen([
      word('before', 0, 1),
      word('x', 2.0, 2.4),
      word('y', 2.4, 3.0),
      word('straddles', 2.9, 3.1),
      word('after', 3.0, 3.5),
      word('later', 4, 5),
    ]);
    const edited = replaceTranslatedSentenceWords(translated, sentence, 'two words');
    expect(edited).toEqual([
      word('before', 0, 1),
      word('straddles', 2.9, 3.1),
      word('two', 2.0, 2.5, 0.85),
      word('words', 2.5, 3.0, 0.85),
      word('after', 3.0, 3.5),
      word('later', 4, 5),
    ]);
  });

  it.each([
    ['with no word after the sentence', [word('before', 0, 1), word('x', 2, 3)], ['before', 'new']],
    ['into an empty list', [], ['new']],
    ['before a word that starts inside and ends after', [word('x', 2.5, 3.5), word('y', 3.5, 4)], ['x', 'new', 'y']],
  ])('appends %s', (_, translated, expected) => {
    expect(texts(replaceTranslatedSentenceWords(frozen(translated), sentence, 'new'))).toEqual(expected);
  });
});

describe('originalSentenceSpan', () => {
  // Two sentences of the transcribed words: 0 to 1 and 1 to 2.5.
  const original = [word('Hello', 0, 0.5), word('there.', 0.5, 1), word('How', 1, 1.5), word('are', 1.5, 2), word('you?', 2, 2.5)];
  const translated = [
    { text: 'Bonjour.', start: 0, end: 0.9 },
    { text: 'Comment ça va ?', start: 1.1, end: 2.4 },
  ];

  it.each([
    ['the translated sentence of the row', translated, 1, { start: 1.1, end: 2.4 }],
    ['the sentence of the transcribed words without a translation', [], 1, { start: 1, end: 2.5 }],
    ['the sentence of the transcribed words past the translated rows', translated.slice(0, 1), 1, { start: 1, end: 2.5 }],
    ['nothing for a row that neither has', [], 2, null],
  ])('is %s', (_, sentences, row, span) => {
    expect(originalSentenceSpan(sentences, original, row)).toEqual(span);
  });

  it('comes from the translated sentences even when the translated words are gone', () => {
    expect(originalSentenceSpan(translated, [], 0)).toEqual({ start: 0, end: 0.9 });
  });
});

describe('replaceSentenceWords', () => {
  const original = frozen([
    word('Hello', 0, 0.5),
    word('there.', 0.5, 1),
    word('How', 1, 1.5),
    word('are', 1.5, 2),
    word('you?', 2, 2.5),
    word('Fine.', 3, 3.5),
  ]);

  it.each([
    ['the words under the span', { start: 1, end: 2.5 }, ['Hello', 'there.', 'new', 'text', 'Fine.']],
    ['a word starting 0.04 s before the span', { start: 1.04, end: 2.5 }, ['Hello', 'there.', 'new', 'text', 'Fine.']],
    ['from the next word when one starts 0.06 s before', { start: 1.06, end: 2.5 }, ['Hello', 'there.', 'How', 'new', 'text', 'Fine.']],
    ['a word ending 0.04 s after the span', { start: 1, end: 2.46 }, ['Hello', 'there.', 'new', 'text', 'Fine.']],
    ['up to the word before one ending 0.06 s after', { start: 1, end: 2.44 }, ['Hello', 'there.', 'new', 'text', 'you?', 'Fine.']],
    ['the first word even when it ends after the span', { start: 0, end: 0.2 }, ['new', 'text', 'there.', 'How', 'are', 'you?', 'Fine.']],
    ['the last word', { start: 3, end: 3.5 }, ['Hello', 'there.', 'How', 'are', 'you?', 'new', 'text']],
  ])('replaces %s', (_, span, expected) => {
    expect(texts(replaceSentenceWords(original, original, span, 'new text'))).toEqual(expected);
  });

  it('spreads the new words over the span', () => {
    const edited = replaceSentenceWords(original, original, { start: 1, end: 2.5 }, 'new  text');
    expect(edited.slice(2, 4)).toEqual([word('new', 1, 1.75, 0.85), word('text', 1.75, 2.5, 0.85)]);
  });

  it.each([
    ['no span', null],
    ['a span whose end equals its start', { start: 1, end: 1 }],
    ['a span whose end is before its start', { start: 2, end: 1 }],
    ['a span after every word', { start: 4, end: 5 }],
  ])('changes nothing for %s', (_, span) => {
    expect(replaceSentenceWords(original, original, span, 'new')).toBe(original);
  });

  it('replaces in the romanised list at the positions of the transcribed words', () => {
    const romanized = frozen(original.map((w, i) => ({ ...w, text: `r${i}` })));
    expect(texts(replaceSentenceWords(romanized, original, { start: 1, end: 2.5 }, 'new'))).toEqual(['r0', 'r1', 'new', 'r5']);
  });
});

describe('originalEditTarget', () => {
  it.each([
    ['originalWords', 'originalWords'],
    ['romanizedWords', 'romanizedWords'],
    // The translated lists do not match the transcription word by word.
    ['translatedWords', 'originalWords'],
    ['romanizedTranslatedWords', 'originalWords'],
  ] as const)('an original sentence edit while %s are shown changes %s', (shown: WordListKey, target) => {
    expect(originalEditTarget(shown)).toBe(target);
  });
});
