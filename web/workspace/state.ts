// The project as the workspace holds it: the style of a new project, the
// encoder facts before the probe answers, the rule that picks the words the
// page shows, and the texts derived from the state.
import type { SubtitleStyle, Word } from '../caption-engine/records';

export type ScriptMode = 'native' | 'roman' | 'translated' | 'translated-roman';
export type TranscriptionSource = 'groq' | 'whisper';
export type ExportPhase = 'rendering' | 'compositing';

/** The encoder the backend will use, as `detect_gpu` answers it. */
export interface GpuInfo {
  available: boolean;
  encoder: string;
  name: string;
}

/** The payload of `translate-progress` and `transliterate-progress`. */
export interface BatchProgress {
  current: number;
  total: number;
  status?: string;
}

/** A translated sentence as `translate_groq` answers it. */
export type TranslatedSentence = Word;

export const CPU_ENCODER: Readonly<GpuInfo> = Object.freeze({ available: false, encoder: 'libx264', name: 'CPU' });

/** The caption style of a new project; never changed itself, always copied. */
export const DEFAULT_STYLE: Readonly<SubtitleStyle> = Object.freeze({
  font_name: 'Arial',
  font_size: 70,
  font_color: '#FFFFFF',
  outline_color: '#000000',
  outline_size: 3,
  highlight_color: '#FFFF00',
  highlight_style: 'pop',
  caption_animation: 'none',
  caption_bg_color: '#000000',
  caption_bg_opacity: 0,
  position: 'bottom',
  words_per_caption: 3,
  highlight_current_word: true,
  rtl: false,
  emphasize_viral_words: true,
});

export function freshStyle(): SubtitleStyle {
  return { ...DEFAULT_STYLE };
}

export interface WordLists {
  scriptMode: ScriptMode;
  originalWords: Word[];
  romanizedWords: Word[];
  translatedWords: Word[];
  romanizedTranslatedWords: Word[];
}

/** Which of the four lists the page shows; edits of the displayed words change this one. */
export type WordListKey = 'originalWords' | 'romanizedWords' | 'translatedWords' | 'romanizedTranslatedWords';

export function displayedListKey(lists: WordLists): WordListKey {
  if (lists.scriptMode === 'translated-roman' && lists.romanizedTranslatedWords.length > 0) return 'romanizedTranslatedWords';
  if (lists.scriptMode === 'translated' && lists.translatedWords.length > 0) return 'translatedWords';
  if (lists.scriptMode === 'roman' && lists.romanizedWords.length > 0) return 'romanizedWords';
  return 'originalWords';
}

/** The words the page shows and sends anywhere: the mode's list, else the words as transcribed. */
export function displayedWords(lists: WordLists): Word[] {
  return lists[displayedListKey(lists)];
}

export interface StatusFacts {
  filename: string | null;
  isTranscribing: boolean;
  isTransliterating: boolean;
  transliterateProgress: BatchProgress | null;
  isTranslating: boolean;
  translateProgress: BatchProgress | null;
  isExporting: boolean;
  exportPhase: ExportPhase | null;
  exportProgress: number;
  transcribedCount: number;
}

function withCounts(text: string, progress: BatchProgress | null): string {
  return progress && progress.total > 1 ? `${text} (${progress.current}/${progress.total})` : text;
}

/** The toolbar's one-line status. */
export function statusText(facts: StatusFacts): string {
  if (facts.filename === null) return 'Load a video to start';
  if (facts.isTranscribing) return 'Transcribing...';
  if (facts.isTransliterating) return withCounts('Converting script...', facts.transliterateProgress);
  if (facts.isTranslating) return withCounts('Translating...', facts.translateProgress);
  if (facts.isExporting) {
    return facts.exportPhase === 'rendering'
      ? `Rendering frames ${facts.exportProgress}%`
      : `Encoding video ${facts.exportProgress}%`;
  }
  if (facts.transcribedCount > 0) return `${facts.transcribedCount} words transcribed`;
  return facts.filename;
}
