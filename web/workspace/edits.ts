// The changes that the editors make to the word lists, as pure functions of
// the lists they read. Each gives a new list and leaves its inputs as they
// were; the workspace records the undo step and stores the result.
import type { Word } from '../caption-engine/records';
import { segmentSentences, type TimedText } from './sentences';
import type { WordListKey } from './state';

/** The confidence of words spread over an edited sentence. */
export const EDITED_WORD_CONFIDENCE = 0.85;
/** How far a transcribed word may stick out of an edited sentence's span and still be replaced. */
export const SPAN_TOLERANCE = 0.05;

export interface Span {
  start: number;
  end: number;
}

/** The pieces of `text` between runs of white space, spread evenly over the span. */
export function wordsFromText(text: string, start: number, end: number): Word[] {
  const pieces = text.split(/\s+/).filter((piece) => piece !== '');
  const step = (end - start) / Math.max(pieces.length, 1);
  return pieces.map((piece, k) => ({
    text: piece,
    start: start + k * step,
    end: start + (k + 1) * step,
    confidence: EDITED_WORD_CONFIDENCE,
  }));
}

/** The word at `index` with a new text, kept as typed; its times and confidence stay. */
export function withWordText(words: Word[], index: number, text: string): Word[] {
  if (!(index in words)) return words;
  return words.map((word, i) => (i === index ? { ...word, text } : word));
}

/** The translated sentence at `row` with a new text; its times stay. */
export function withSentenceText<S extends TimedText>(sentences: S[], row: number, text: string): S[] {
  if (!(row in sentences)) return sentences;
  return sentences.map((sentence, i) => (i === row ? { ...sentence, text } : sentence));
}

/**
 * The translated words with those lying wholly within `sentence` replaced by
 * the words of `text`, placed before the first word that starts at or after
 * the sentence's end.
 */
export function replaceTranslatedSentenceWords(words: Word[], sentence: Span, text: string): Word[] {
  const kept = words.filter((word) => !(word.start >= sentence.start && word.end <= sentence.end));
  const fresh = wordsFromText(text, sentence.start, sentence.end);
  let at = kept.findIndex((word) => word.start >= sentence.end);
  if (at < 0) at = kept.length;
  return [...kept.slice(0, at), ...fresh, ...kept.slice(at)];
}

/**
 * The time span of an original-language row of the sentence editor: the
 * translated sentence of that row when there is a translation, else the row's
 * sentence of the transcribed words; null when there is no such row.
 */
export function originalSentenceSpan(translatedSentences: readonly TimedText[], originalWords: readonly Word[], row: number): Span | null {
  const sentence = row in translatedSentences ? translatedSentences[row] : segmentSentences(originalWords)[row];
  return sentence ? { start: sentence.start, end: sentence.end } : null;
}

/**
 * Replaces the words of `target` at the positions of the transcribed words
 * that lie under the span by the words of `text`. `target` is the transcribed
 * list itself or the romanised one, whose words match it one by one.
 */
export function replaceSentenceWords(target: Word[], originalWords: readonly Word[], span: Span | null, text: string): Word[] {
  if (!span || !(span.end > span.start)) return target;
  const first = originalWords.findIndex((word) => word.start >= span.start - SPAN_TOLERANCE);
  if (first < 0) return target;
  let last = first;
  for (let i = first; i < originalWords.length && originalWords[i]!.end <= span.end + SPAN_TOLERANCE; i++) last = i;
  return [...target.slice(0, first), ...wordsFromText(text, span.start, span.end), ...target.slice(last + 1)];
}

/**
 * The list that an edit of an original-language sentence changes. The
 * translated lists do not match the transcribed words one by one, so in the
 * translated modes such an edit goes to the words as transcribed.
 */
export function originalEditTarget(sourceKey: WordListKey): 'originalWords' | 'romanizedWords' {
  return sourceKey === 'romanizedWords' ? 'romanizedWords' : 'originalWords';
}
