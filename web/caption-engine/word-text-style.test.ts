import { describe, expect, it } from 'vitest';
import { WordTextStyle } from './word-text-style';

const SHADOW = { alpha: 0.4, angle: Math.PI / 4, blur: 3, color: '#000000', distance: 3 };

function wordStyle(): WordTextStyle {
  return new WordTextStyle({ fontFamily: 'Arial', fontSize: 48, fill: '#FFFFFF', fontWeight: 'bold', stroke: { color: '#000000', width: 3 } });
}

/** A frame's writes between stage and commit: whether PixiJS was given a change (a new texture), and the style after. */
function frame(style: WordTextStyle, writes: (style: WordTextStyle) => void): boolean {
  const before = style.styleKey;
  style.stage();
  writes(style);
  style.commit();
  return style.styleKey !== before;
}

describe('WordTextStyle', () => {
  // Each case starts from a word that took `previous` on the frame before.
  it.each<[string, (style: WordTextStyle) => void, (style: WordTextStyle) => void, boolean]>([
    ['a shadow cleared and set again as it was', (s) => (s.dropShadow = SHADOW), (s) => ((s.dropShadow = false), (s.dropShadow = { ...SHADOW })), false],
    ['a shadow whose blur moves', (s) => (s.dropShadow = SHADOW), (s) => ((s.dropShadow = false), (s.dropShadow = { ...SHADOW, blur: 4 })), true],
    ['a shadow cleared for good', (s) => (s.dropShadow = SHADOW), (s) => (s.dropShadow = false), true],
    ['no shadow, cleared again', () => {}, (s) => (s.dropShadow = false), false],
    ['the same stroke as a new object', () => {}, (s) => (s.stroke = { color: '#000000', width: 3 }), false],
    ['a wider stroke', () => {}, (s) => (s.stroke = { color: '#000000', width: 5 }), true],
    ['the fill set to another colour and back', () => {}, (s) => ((s.fill = '#FFFF00'), (s.fill = '#FFFFFF')), false],
    ['a new fill', () => {}, (s) => (s.fill = '#FFFF00'), true],
    ['the same weight', () => {}, (s) => (s.fontWeight = 'bold'), false],
  ])('%s', (_name, previous, writes, changed) => {
    const style = wordStyle();
    frame(style, previous);
    expect(frame(style, writes)).toBe(changed);
  });

  it('shows the gathered writes to reads before the commit, and to PixiJS only after it', () => {
    const style = wordStyle();
    const key = style.styleKey;
    style.stage();
    style.fill = '#00FF00';
    style.dropShadow = SHADOW;
    expect(style.fill).toBe('#00FF00');
    expect(style.dropShadow).toEqual(SHADOW);
    expect(style.styleKey).toBe(key);
    style.commit();
    expect(style.styleKey).not.toBe(key);
    expect(style.fill).toBe('#00FF00');
    expect(style.dropShadow).toMatchObject(SHADOW);
  });

  it('outside a frame, hands every write over at once', () => {
    const style = wordStyle();
    const key = style.styleKey;
    style.fill = '#00FF00';
    expect(style.styleKey).not.toBe(key);
    expect(style.fill).toBe('#00FF00');
    // A commit without a frame changes nothing.
    const after = style.styleKey;
    style.commit();
    expect(style.styleKey).toBe(after);
  });
});
