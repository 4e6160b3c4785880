import { describe, expect, test } from 'vitest';
import type { SubtitleStyle } from './records';
import { approximately, captionStyle, restingLook, snapshotLook, wordText } from './test-fixtures';
import { applyWordLook, resetWordLook, wordMoment } from './word-look';

describe('wordMoment', () => {
  test.each([
    // start, end, time → active, past, progress
    [1, 2, 0.5, false, false, 0],
    [1, 2, 1, true, false, 0],
    [1, 2, 1.25, true, false, 0.25],
    [1, 2, 2, true, false, 1],
    [1, 2, 2.0001, false, true, 0],
    // A word of zero length: active at its instant alone, with progress 0.
    [3, 3, 3, true, false, 0],
    [3, 3, 2.9999, false, false, 0],
    [3, 3, 3.0001, false, true, 0],
    // A word that ends before it starts is never active.
    [5, 4, 4.5, false, true, 0],
    [5, 4, 3.5, false, false, 0],
    [5, 4, 5, false, true, 0],
  ])('word [%f, %f] at %f: active %s, past %s, progress %f', (start, end, time, isActive, isPast, progress) => {
    expect(wordMoment({ start, end }, time)).toEqual({ isActive, isPast, progress: expect.closeTo(progress, 12) });
  });
});

describe('resetWordLook', () => {
  // A change of style redraws the word's texture; a word that looks as it did
  // on the last frame must not be redrawn.
  test.each(['karaoke_fill', 'spotlight', 'text_color'])('leaves an unchanged %s word without a style change', (id) => {
    const style = captionStyle({ highlight_style: id });
    const text = wordText(style);
    const word = { text: 'word', start: 5, end: 6 };
    resetWordLook(text, style);
    applyWordLook(text, word, 1, style);
    const key = text.style.styleKey;
    for (const time of [1.1, 1.2]) {
      resetWordLook(text, style);
      applyWordLook(text, word, time, style);
    }
    expect(text.style.styleKey).toBe(key);
  });

  test('puts back everything a look changes but the fill, the weight and the box colour', () => {
    const style = captionStyle({ highlight_style: 'background', outline_size: 0 });
    const text = wordText(style);
    text.scale.set(1.4, 0.7);
    text.alpha = 0.2;
    text.rotation = 0.3;
    text.__xOffset = 5;
    text.__yOffset = -7;
    text.__showHighlightBg = true;
    text.__highlightBgColor = '#123456';
    text.style.fill = '#ABCDEF';
    text.style.dropShadow = { alpha: 1, angle: 0, blur: 4, color: '#000000', distance: 2 };
    text.style.stroke = { color: '#FF0000', width: 9 };
    resetWordLook(text, style);
    expect(snapshotLook(text)).toEqual({ ...restingLook(style), fill: '#ABCDEF', highlightBgColor: '#123456' });
  });
});

describe('applyWordLook', () => {
  const HIGHLIGHT = '#00FF88';
  const FONT = '#EEEEEE';
  const GOLD = '#FFD700';
  // Three words: "so" [0, 1], "crazy" (an emphasis word) [1, 2], "today" [2.5, 3].
  const words = [
    { text: 'so', start: 0, end: 1 },
    { text: 'crazy', start: 1, end: 2 },
    { text: 'today', start: 2.5, end: 3 },
  ];

  function looks(time: number, overrides: Partial<SubtitleStyle>) {
    const style = captionStyle({ font_color: FONT, highlight_color: HIGHLIGHT, ...overrides });
    return words.map((word) => {
      const text = wordText(style, word.text);
      resetWordLook(text, style);
      applyWordLook(text, word, time, style);
      return snapshotLook(text);
    });
  }

  test('with the highlight off every word is in the caption colour at plain size', () => {
    for (const look of looks(1.5, { highlight_current_word: false, highlight_style: 'pop' })) {
      expect(look).toMatchObject({ fill: FONT, scaleX: 1, scaleY: 1, dropShadow: null });
    }
  });

  test('with the highlight off an emphasis word always shows the emphasis look', () => {
    const [so, crazy] = looks(1.5, { highlight_current_word: false, emphasize_viral_words: true });
    expect(so).toMatchObject({ fill: FONT, scaleX: 1 });
    expect(crazy).toMatchObject({ fill: GOLD, scaleX: expect.closeTo(1.15 + 0.05 * Math.sin(9), 12) });
  });

  test('karaoke_fill: spoken and speaking words highlighted, words to come not', () => {
    const [so, crazy, today] = looks(1.5, { highlight_style: 'karaoke_fill' });
    expect([so.fill, crazy.fill, today.fill]).toEqual([HIGHLIGHT, HIGHLIGHT, FONT]);
  });

  test.each([
    // time, the look of "crazy": emphasis while past or to come, the style's while spoken
    [0.5, GOLD],
    [1.5, HIGHLIGHT],
    [2.2, GOLD],
  ])('an emphasis word under karaoke_fill at %f is %s', (time, fill) => {
    const [, crazy] = looks(time, { highlight_style: 'karaoke_fill', emphasize_viral_words: true });
    expect(crazy.fill).toBe(fill);
  });

  test('an emphasis word is an ordinary word when emphasis is off', () => {
    const [, crazy] = looks(2.2, { highlight_style: 'karaoke_fill', emphasize_viral_words: false });
    expect(crazy.fill).toBe(HIGHLIGHT);
  });

  test('background: the box is behind the active word alone, and behind none between words', () => {
    const during = looks(1.5, { highlight_style: 'background' });
    expect(during.map((look) => look.showHighlightBg)).toEqual([false, true, false]);
    expect(during.map((look) => look.highlightBgColor)).toEqual([HIGHLIGHT, HIGHLIGHT, HIGHLIGHT]);
    const between = looks(2.25, { highlight_style: 'background' });
    expect(between.map((look) => look.showHighlightBg)).toEqual([false, false, false]);
  });

  test('an unknown style id gets the text_color look', () => {
    const [, crazy] = looks(2, { highlight_style: 'no_such_style' });
    expect(crazy).toMatchObject(approximately({ fill: HIGHLIGHT, scaleX: 1.08, scaleY: 1.08 }));
  });
});
