// One word's look at one media time: when the word counts as active or past,
// what is put back before each look, and which look it gets. The renderer
// runs this for every word of the shown caption on every frame.
import { clamp } from './easing';
import { applyViralEmphasis, isViralWord } from './emphasis';
import type { HighlightStyle, WordLookStyle, WordText } from './highlight-styles/contract';
import { clearDropShadow, clearFilters, setStroke } from './highlight-styles/look';
import { getHighlightStyle } from './highlight-styles/registry';
import type { SubtitleStyle, Word } from './records';

export interface WordMoment {
  isActive: boolean;
  isPast: boolean;
  /** 0..1 over the active word's time; 0 for a word that is not active. */
  progress: number;
}

/**
 * Active while start ≤ time ≤ end (both ends included), past after the end.
 * A word of zero length counts as lasting a millisecond, so it is active only
 * at its instant, with progress 0.
 */
export function wordMoment(word: Pick<Word, 'start' | 'end'>, time: number): WordMoment {
  const isActive = word.start <= time && time <= word.end;
  const isPast = time > word.end;
  if (!isActive) return { isActive, isPast, progress: 0 };
  const span = word.end - word.start;
  return { isActive, isPast, progress: clamp((time - word.start) / (span === 0 ? 0.001 : span), 0, 1) };
}

/**
 * Puts back what a look may have changed on the previous frame, except the
 * fill, the weight and the box colour, which every look sets for itself.
 */
export function resetWordLook(text: WordText, style: WordLookStyle): void {
  text.scale.set(1);
  text.alpha = 1;
  text.rotation = 0;
  text.__xOffset = 0;
  text.__yOffset = 0;
  text.__showHighlightBg = false;
  clearDropShadow(text);
  setStroke(text, style.outline_color, style.outline_size);
  clearFilters(text);
}

/**
 * Gives a reset word its look. With the highlight on, an emphasis word shows
 * the emphasis look except while it is spoken; with the highlight off, every
 * word is in the caption's colour and emphasis words always show the emphasis
 * look. `highlight` defaults to the style's own, for callers that look it up
 * once per frame.
 */
export function applyWordLook(
  text: WordText,
  word: Pick<Word, 'text' | 'start' | 'end'>,
  time: number,
  style: SubtitleStyle,
  highlight: HighlightStyle = getHighlightStyle(style.highlight_style),
): void {
  const { isActive, isPast, progress } = wordMoment(word, time);
  const emphasised = style.emphasize_viral_words && isViralWord(word.text);
  if (!style.highlight_current_word) {
    text.style.fill = style.font_color;
    if (emphasised) applyViralEmphasis(text, time);
  } else if (emphasised && !isActive) {
    applyViralEmphasis(text, time);
  } else {
    highlight(text, progress, style, isActive, time, isPast);
  }
}
