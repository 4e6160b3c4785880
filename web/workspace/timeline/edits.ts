// The timeline's changes to the word list. Each returns a new list and leaves
// the given one as it was.
import type { Word } from '../../caption-engine/records';
import { MIN_WORD_LENGTH } from './drag';

export function replaceWord(words: readonly Word[], index: number, word: Word): Word[] {
  const copy = [...words];
  copy[index] = word;
  return copy;
}

export function removeWord(words: readonly Word[], index: number): Word[] {
  return words.filter((_, at) => at !== index);
}

/**
 * Cuts the word at `index` in two at `time`: the first part keeps the text,
 * the second starts empty. Null when the time is outside the word or either
 * part would be shorter than the shortest word length.
 */
export function splitWord(words: readonly Word[], index: number, time: number): Word[] | null {
  const word = words[index];
  if (!word) return null;
  const fits = word.start < time && time < word.end && time - word.start >= MIN_WORD_LENGTH && word.end - time >= MIN_WORD_LENGTH;
  if (!fits) return null;
  return [...words.slice(0, index), { ...word, end: time }, { ...word, start: time, text: '' }, ...words.slice(index + 1)];
}
