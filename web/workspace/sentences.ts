// The page's own cutting of timed words into sentences, for the sentence
// editor and the sentence edits. Its thresholds are not the backend's: the
// backend groups sentences for translation and dubbing by its own rules.
import type { Word } from '../caption-engine/records';

export interface Sentence {
  /** The texts of its words as stored, joined by one space. */
  text: string;
  start: number;
  end: number;
  /** Index of its first word in the segmented list; -1 for an aligned sentence. */
  wordStartIndex: number;
  /** Index of its last word, inclusive; -1 for an aligned sentence. */
  wordEndIndex: number;
}

/** A timed span with a text, as a translated sentence is. */
export interface TimedText {
  text: string;
  start: number;
  end: number;
}

export const HARD_ENDINGS = ['.', '!', '?', ';', ':', '\u0964', '\u0965'] as const;
export const SOFT_ENDINGS = [',', '\u060C'] as const;
/** Seconds of silence after a word that end any sentence. */
export const LONG_PAUSE = 2;
/** Seconds of silence after a word that end a sentence of `WORDS_FOR_PAUSE_BREAK` words. */
export const PAUSE = 1;
export const MAX_SENTENCE_WORDS = 25;
export const WORDS_FOR_SOFT_BREAK = 20;
export const WORDS_FOR_PAUSE_BREAK = 5;
/** How far a transcribed word may stick out of a translated sentence and still lie under it. */
export const ALIGN_TOLERANCE = 0.05;

const endsWithAny = (text: string, endings: readonly string[]) => endings.some((ending) => text.endsWith(ending));

/** Cuts a word list into sentences; every word lands in exactly one, in list order. */
export function segmentSentences(words: readonly Word[]): Sentence[] {
  const sentences: Sentence[] = [];
  let texts: string[] = [];
  let startIndex = 0;
  words.forEach((word, i) => {
    texts.push(word.text);
    const next = words[i + 1];
    const count = i - startIndex + 1;
    const gap = next ? next.start - word.end : 0;
    const hard = endsWithAny(word.text, HARD_ENDINGS);
    const soft = endsWithAny(word.text, SOFT_ENDINGS) || gap > PAUSE;
    const ends =
      hard ||
      gap > LONG_PAUSE ||
      count >= MAX_SENTENCE_WORDS ||
      !next ||
      (soft && (count >= WORDS_FOR_SOFT_BREAK || (gap > PAUSE && count >= WORDS_FOR_PAUSE_BREAK)));
    if (!ends) return;
    sentences.push({
      text: texts.join(' '),
      start: words[startIndex]!.start,
      end: word.end,
      wordStartIndex: startIndex,
      wordEndIndex: i,
    });
    texts = [];
    startIndex = i + 1;
  });
  return sentences;
}

/** For each translated sentence, the transcribed words that lie under it (within the tolerance). */
export function alignOriginalSentences(words: readonly Word[], translated: readonly TimedText[]): Sentence[] {
  return translated.map((sentence) => ({
    text: words
      .filter((word) => word.start >= sentence.start - ALIGN_TOLERANCE && word.end <= sentence.end + ALIGN_TOLERANCE)
      .map((word) => word.text)
      .join(' '),
    start: sentence.start,
    end: sentence.end,
    wordStartIndex: -1,
    wordEndIndex: -1,
  }));
}

/** Minutes and seconds with one decimal, such as 1:05.3. */
export function formatSentenceTime(seconds: number): string {
  let minutes = Math.floor(seconds / 60);
  let rest = (seconds % 60).toFixed(1);
  // 59.96 s rounds to "60.0": carry it into the minutes rather than show 0:60.0.
  if (rest === '60.0') {
    minutes += 1;
    rest = '0.0';
  }
  return `${minutes}:${rest.padStart(4, '0')}`;
}

/** The length of a span with one decimal, such as 2.4s. */
export function formatSentenceDuration(start: number, end: number): string {
  return `${(end - start).toFixed(1)}s`;
}
