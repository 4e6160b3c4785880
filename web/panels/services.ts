// Stand-in for the panels' service wrappers until they land: the two Groq
// commands as the workspace's flows call them, and the right-to-left test.
import type { Word } from '../caption-engine/records';
import { invoke } from '../shell';

export interface TranslationResult {
  words: Word[];
  sentences: Word[];
}

/** The words in Roman script; fails with the command's message. */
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

const RTL_LANGUAGES = new Set(['ar', 'ur', 'fa', 'he', 'sd', 'ps', 'yi']);

export function isRtlLanguage(code: string): boolean {
  return RTL_LANGUAGES.has(code);
}
