// The colour choices of the colour fields: the fixed swatches, the typed hex
// entry and the recently used colours remembered in local storage.
import { readStoredList, writeStoredList } from './stored-list';

export const SWATCH_COLORS: readonly string[] = [
  '#FFFFFF', '#000000', '#FF0000', '#00FF00', '#0000FF', '#FFFF00', '#FF00FF', '#00FFFF',
  '#FFD700', '#FF6B35', '#E040FB', '#00BFFF', '#3FB950', '#F85149', '#58A6FF', '#FF4500',
  '#FFE66D', '#FF6B6B', '#4ECDC4', '#7C83FD', '#9B59B6', '#E74C3C', '#2ECC71', '#1A1A2E',
];

export const RECENT_COLORS_KEY = 'kavri_recent_colors';
export const MAX_RECENT_COLORS = 8;

const COLOR = /^#[0-9a-fA-F]{6}$/;
const DIGITS = /^[0-9a-fA-F]{6}$/;

export function isColor(item: unknown): item is string {
  return typeof item === 'string' && COLOR.test(item);
}

/** Colours are the same whatever the case of their digits. */
export function sameColor(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

/** The colour a committed hex entry stands for, in the case typed; null for anything else. */
export function parseHexEntry(entry: string): string | null {
  const text = entry.trim();
  if (COLOR.test(text)) return text;
  if (DIGITS.test(text)) return `#${text}`;
  return null;
}

/** `color` first, then the earlier colours that differ from it, at most eight. */
export function withRecentColor(recent: readonly string[], color: string): string[] {
  return [color, ...recent.filter((entry) => !sameColor(entry, color))].slice(0, MAX_RECENT_COLORS);
}

/** The stored recent colours; entries that are not colours, repeats and any beyond eight are dropped. */
export function loadRecentColors(): string[] {
  return readStoredList(RECENT_COLORS_KEY, isColor)
    .filter((color, index, all) => all.findIndex((other) => sameColor(other, color)) === index)
    .slice(0, MAX_RECENT_COLORS);
}

export function saveRecentColors(colors: readonly string[]): void {
  writeStoredList(RECENT_COLORS_KEY, colors);
}
