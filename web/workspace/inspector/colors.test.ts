import { afterEach, describe, expect, it } from 'vitest';
import { loadRecentColors, parseHexEntry, RECENT_COLORS_KEY, sameColor, saveRecentColors, SWATCH_COLORS, withRecentColor } from './colors';

afterEach(() => localStorage.clear());

describe('the hex entry', () => {
  it.each([
    ['#ff0000', '#ff0000'],
    ['#FF0000', '#FF0000'],
    ['#ff0000  ', '#ff0000'],
    ['  #A1b2C3', '#A1b2C3'],
    ['ff0000', '#ff0000'],
    [' 00ff00 ', '#00ff00'],
    ['#fff', null],
    ['fff', null],
    ['#', null],
    ['', null],
    ['#ff00000', null],
    ['#gg0000', null],
    ['##ff0000', null],
    ['# ff000', null],
    ['0xff00', null],
  ])('%j commits %j', (entry, expected) => {
    expect(parseHexEntry(entry)).toBe(expected);
  });
});

describe('recent colours', () => {
  it('puts the newest first and keeps one entry per colour whatever its case, in the case last applied', () => {
    expect(withRecentColor(['#00FF00', '#FF0000', '#0000FF'], '#ff0000')).toEqual(['#ff0000', '#00FF00', '#0000FF']);
  });

  it('holds at most eight: a ninth distinct colour drops the oldest', () => {
    let recent: string[] = [];
    for (const color of SWATCH_COLORS.slice(0, 9)) recent = withRecentColor(recent, color);
    expect(recent).toEqual(SWATCH_COLORS.slice(1, 9).reverse());
  });

  it('is stored as a JSON array and read back', () => {
    saveRecentColors(['#ff0000', '#00FF00']);
    expect(localStorage.getItem(RECENT_COLORS_KEY)).toBe('["#ff0000","#00FF00"]');
    expect(loadRecentColors()).toEqual(['#ff0000', '#00FF00']);
  });

  it.each([
    ['absent', null, []],
    ['not JSON', '[#ff0000', []],
    ['not an array', '{"0":"#ff0000"}', []],
    ['items that are not colours', '["#ff0000", 7, null, "red", "#fff", "#12345G", "javascript:x", {"c":"#000000"}, "#00ff00"]', ['#ff0000', '#00ff00']],
    ['repeats in either case', '["#ff0000", "#FF0000", "#00ff00"]', ['#ff0000', '#00ff00']],
    ['more than eight', JSON.stringify([...SWATCH_COLORS.slice(0, 10)]), SWATCH_COLORS.slice(0, 8)],
  ])('a stored value that is %s gives %j', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(RECENT_COLORS_KEY, stored);
    expect(loadRecentColors()).toEqual(expected);
  });

  it('compares colours without regard to case', () => {
    expect(sameColor('#ffd700', '#FFD700')).toBe(true);
    expect(sameColor('#FFD700', '#FFD701')).toBe(false);
  });
});
