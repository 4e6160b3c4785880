// The page's calls of the backend's Roman-script conversion and translation.
// An empty word list is answered here, without a command; a failure reaches
// the caller with the backend's message, so a conversion that did not happen
// is never taken for one that did.
import type { Word } from '../caption-engine/records';
import { invoke } from '../shell';
import type { TranslatedSentence } from '../workspace/state';

/** The answer of `translate_groq`. */
export interface TranslationResult {
  /** The translated words, spread over their sentences. */
  words: Word[];
  /** One record per translated sentence: its text over the source sentence's time. */
  sentences: TranslatedSentence[];
}

/** The same words in the same order, each text in Roman script, timing and confidence kept. */
export async function transliterateWords(words: Word[], apiKey: string, language: string): Promise<Word[]> {
  if (words.length === 0) return words;
  return invoke<Word[]>('transliterate_groq', { words, apiKey, language });
}

export async function translateWords(
  words: Word[],
  apiKey: string,
  sourceLanguage: string,
  targetLanguage: string,
): Promise<TranslationResult> {
  if (words.length === 0) return { words, sentences: [] };
  return invoke<TranslationResult>('translate_groq', { words, apiKey, sourceLanguage, targetLanguage });
}
