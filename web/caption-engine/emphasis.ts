import type { Text } from 'pixi.js';
import emphasisWords from './emphasis-words.json';

// The list lives in a data file because the backend's subtitle document reads
// the same file at build time: one list, one order, no drift.
/** The 47 lower-case emphasis words, in their order. */
export const VIRAL_WORDS: readonly string[] = Object.freeze([...emphasisWords]);

/**
 * True when any emphasis word occurs anywhere in the text, case-insensitively:
 * no word boundary and no trimming, so "Freedom" and "OMG!!" qualify.
 */
export function isViralWord(text: string): boolean {
  // toLowerCase is Unicode's default lower-casing, whatever the locale.
  const lower = text.toLowerCase();
  return VIRAL_WORDS.some((word) => lower.includes(word));
}

const EMPHASIS_GOLD = '#FFD700';

/**
 * The emphasis look: gold, bold, with a pulse of scale and glow that follows
 * the media time being drawn (period 2π/6 s). Sets, resets nothing.
 */
export function applyViralEmphasis(text: Text, time: number): void {
  const s = Math.sin(6 * time);
  text.style.fill = EMPHASIS_GOLD;
  text.style.fontWeight = 'bold';
  text.scale.set(1.15 + 0.05 * s);
  text.style.dropShadow = { alpha: 0.6, angle: 0, blur: 8 + 4 * s, color: EMPHASIS_GOLD, distance: 0 };
}
