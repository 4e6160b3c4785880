import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Word } from '../caption-engine/records';
import { changeValue, click, keyDown, render, type Rendered } from '../workspace/test/render';
import {
  activeWordIndex,
  clampWindow,
  formatWordTime,
  rowWindow,
  scrollTopToShow,
  WordList,
  type WordListProps,
} from './WordList';

const word = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.95 });
/** `count` words of 0.5 s each, back to back: w0 0–0.5, w1 0.5–1, … */
const manyWords = (count: number) => Array.from({ length: count }, (_, i) => word(`w${i}`, i / 2, i / 2 + 0.5));

describe('formatWordTime', () => {
  it.each([
    [0, '0:00.00'],
    [5.5, '0:05.50'],
    [65.25, '1:05.25'],
    [754, '12:34.00'],
    [3725.1, '62:05.10'],
    // Hundredths that round up to a whole minute carry into the minutes.
    [59.999, '1:00.00'],
    [119.996, '2:00.00'],
    [0.004, '0:00.00'],
  ])('%s s reads %s', (seconds, label) => {
    expect(formatWordTime(seconds)).toBe(label);
  });
});

describe('the row window', () => {
  it.each([
    // scrollTop, clientHeight, words, window
    [0, 300, 10_000, { start: 0, end: 30 }],
    [320, 300, 10_000, { start: 0, end: 30 }],
    [352, 300, 10_000, { start: 1, end: 31 }],
    [3200, 300, 10_000, { start: 90, end: 120 }],
    [3231, 300, 10_000, { start: 90, end: 120 }],
    [319_700, 300, 10_000, { start: 9980, end: 10_000 }],
    [0, 300, 5, { start: 0, end: 5 }],
    [0, 0, 500, { start: 0, end: 20 }],
    [0, 100, 500, { start: 0, end: 24 }],
  ])('scrolled to %s in %s px over %s words: %o', (scrollTop, height, count, window) => {
    expect(rowWindow(scrollTop, height, count)).toEqual(window);
  });

  it.each([
    [{ start: 9000, end: 9030 }, 50, { start: 50, end: 50 }],
    [{ start: 30, end: 60 }, 50, { start: 30, end: 50 }],
    [{ start: 0, end: 100 }, 10_000, { start: 0, end: 100 }],
    [{ start: 0, end: 100 }, 0, { start: 0, end: 0 }],
  ])('%o over %s words is clamped to %o', (window, count, clamped) => {
    expect(clampWindow(window, count)).toEqual(clamped);
  });
});

describe('the active word', () => {
  const words = [word('a', 1, 2), word('b', 3, 3.5), word('c', 3.4, 4), word('d', 5, 6)];
  it.each([
    [2.9, -1],
    [3, 1],
    [3.5, 1], // the end belongs to the word, and the first of two overlapping ones is followed
    [3.6, 2],
    [4.5, -1],
    [6, 3],
    [0, -1],
  ])('at %s s is word %s', (time, index) => {
    expect(activeWordIndex(words, time)).toBe(index);
  });

  it.each([
    // the row's top in the content, scrollTop, clientHeight: where to scroll, or null for no move
    [0, 0, 300, null],
    [256, 0, 300, null], // row 8: its foot at 288, wholly inside
    [268, 0, 300, null], // its foot exactly at the foot of the list
    [269, 0, 300, 119], // one pixel cut off (the 1 px gaps put row 8 here): to mid-height
    [288, 0, 300, 138], // row 9: only partly visible
    [3200, 0, 300, 3050],
    [3200, 3200, 300, null],
    [3168, 3200, 300, 3018], // just above the visible part
    [128, 3200, 300, -22], // far above: the browser clamps it to 0
  ])('a row at %s px in a list scrolled to %s of %s px: %s', (top, scrollTop, height, target) => {
    expect(scrollTopToShow(top, scrollTop, height)).toBe(target);
  });
});

describe('the word list', () => {
  let view: Rendered | undefined;
  const onSeek = vi.fn();
  const onWordEdit = vi.fn();

  beforeEach(() => {
    // jsdom lays nothing out: the list is as high as the page makes it.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('transcription-list') ? 300 : 0;
    });
  });

  afterEach(() => {
    view?.unmount();
    view = undefined;
    vi.restoreAllMocks();
    onSeek.mockReset();
    onWordEdit.mockReset();
  });

  function show(props: Partial<WordListProps> = {}) {
    const all: WordListProps = { words: manyWords(10), currentTime: -1, onSeek, onWordEdit, ...props };
    view = render(<WordList {...all} />);
    return {
      rerender: (next: Partial<WordListProps>) => view!.rerender(<WordList {...all} {...next} />),
    };
  }
  const $ = (selector: string) => view!.container.querySelector<HTMLElement>(selector);
  const list = () => $('.transcription-list')!;
  const rowTexts = () => [...view!.container.querySelectorAll('.transcription-word__text')].map((text) => text.textContent);
  const spacers = () => [...view!.container.querySelectorAll<HTMLElement>('.transcription-list__spacer')].map((spacer) => spacer.style.height);
  const activeTexts = () => [...view!.container.querySelectorAll('.transcription-word--active .transcription-word__text')].map((t) => t.textContent);
  const scrollTo = (top: number) =>
    act(() => {
      list().scrollTop = top;
      list().dispatchEvent(new Event('scroll'));
    });
  const input = () => $('.transcription-word__edit-row input') as HTMLInputElement | null;
  const doubleClick = (element: Element | null) =>
    act(() => {
      element!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
  const textOf = (index: number) =>
    [...view!.container.querySelectorAll('.transcription-word__text')].find((text) => text.textContent === `w${index}`) ?? null;

  it('titles the group with the count and shows each word with its start time', () => {
    show({ words: [word('Hello', 5.5, 6), word('world', 65.25, 66)] });
    expect($('.settings-group__title')!.textContent).toBe('Words (2)');
    expect($('.settings-group__title')!.nextElementSibling).toBe(list());
    const rows = [...view!.container.querySelectorAll('.transcription-word__row')].map((row) =>
      [...row.children].map((cell) => [cell.className, cell.textContent]),
    );
    expect(rows).toEqual([
      [['transcription-word__text', 'Hello'], ['transcription-word__time', '0:05.50']],
      [['transcription-word__text', 'world'], ['transcription-word__time', '1:05.25']],
    ]);
  });

  it('renders 30 of 10,000 words between spacers that make up the rest, and follows the scroll', () => {
    show({ words: manyWords(10_000) });
    expect(rowTexts()).toHaveLength(30);
    expect(rowTexts()[0]).toBe('w0');
    expect(spacers()).toEqual(['0px', `${(10_000 - 30) * 32}px`]);

    scrollTo(3200);
    expect(rowTexts()).toEqual(Array.from({ length: 30 }, (_, i) => `w${90 + i}`));
    expect(spacers()).toEqual([`${90 * 32}px`, `${(10_000 - 120) * 32}px`]);

    scrollTo(319_700);
    expect(rowTexts().at(-1)).toBe('w9999');
    expect(spacers()).toEqual([`${9980 * 32}px`, '0px']);
  });

  it('keeps the window when a new list of the same length comes, and shows the new texts in it', () => {
    const { rerender } = show({ words: manyWords(10_000) });
    scrollTo(3200);
    rerender({ words: manyWords(10_000).map((w) => ({ ...w, text: w.text.toUpperCase() })) });
    expect(rowTexts()[0]).toBe('W90');
    expect(rowTexts()).toHaveLength(30);
  });

  it('marks every word that contains the time, start and end included', () => {
    const words = [word('a', 1, 2), word('b', 3, 3.5), word('c', 3.5, 4), word('d', 5, 6)];
    const { rerender } = show({ words, currentTime: 3 });
    expect(activeTexts()).toEqual(['b']);
    rerender({ words, currentTime: 3.5 });
    expect(activeTexts()).toEqual(['b', 'c']);
    rerender({ words, currentTime: 4.5 });
    expect(activeTexts()).toEqual([]);
  });

  it('brings the active word to mid-height when it is not wholly in view, and leaves a visible one where it is', () => {
    const words = manyWords(10_000);
    const { rerender } = show({ words });
    rerender({ words, currentTime: 250.2 }); // word 500
    expect(list().scrollTop).toBe(500 * 32 - 150);
    expect(activeTexts()).toEqual(['w500']);
    expect(rowTexts()).toContain('w500');

    // The next words are still in view: no move.
    rerender({ words, currentTime: 251.2 });
    expect(list().scrollTop).toBe(500 * 32 - 150);

    // A manual scroll away stays while the time stands still…
    scrollTo(100);
    rerender({ words, currentTime: 251.2, onSeek: vi.fn() });
    expect(list().scrollTop).toBe(100);
    // …and is undone at the next change of time that finds the row out of view.
    rerender({ words, currentTime: 251.3 });
    expect(list().scrollTop).toBe(502 * 32 - 150);
  });

  it('brings the active word into view when it is first shown', () => {
    show({ words: manyWords(10_000), currentTime: 1000.2 }); // word 2000
    expect(list().scrollTop).toBe(2000 * 32 - 150);
    expect(rowTexts()).toContain('w2000');
  });

  it('seeks to the start of a clicked word', () => {
    show();
    click(view!.container.querySelectorAll('.transcription-word')[3]);
    expect(onSeek).toHaveBeenCalledWith(1.5);
  });

  it('edits a word on a double-click and commits it with Enter, as typed', () => {
    show();
    doubleClick(textOf(3));
    expect(input()!.value).toBe('w3');
    expect(document.activeElement).toBe(input());
    expect(input()!.className).toBe('form-control form-control--sm');
    // A click in the box is no click on the row.
    click(input());
    expect(onSeek).not.toHaveBeenCalled();

    changeValue(input(), '  three ');
    keyDown(input(), 'Enter');
    expect(onWordEdit.mock.calls).toEqual([[3, '  three ']]);
    expect(input()).toBeNull();
  });

  it.each([
    ['Enter on the unchanged text still commits it', 'Enter', [[2, 'w2']]],
    ['Escape drops the edit', 'Escape', []],
  ])('%s', (_, key, calls) => {
    show();
    doubleClick(textOf(2));
    keyDown(input(), key);
    expect(input()).toBeNull();
    expect(onWordEdit.mock.calls).toEqual(calls);
  });

  it('commits when the box loses the focus, an empty text included, and only once', () => {
    show();
    doubleClick(textOf(4));
    changeValue(input(), '');
    act(() => input()!.blur());
    expect(onWordEdit.mock.calls).toEqual([[4, '']]);
    expect(input()).toBeNull();
  });

  it('commits the open box before a double-click on another word opens the next one', () => {
    show();
    doubleClick(textOf(1));
    changeValue(input(), 'one');
    // What the browser does first when another word is pressed.
    act(() => input()!.blur());
    doubleClick(textOf(6));
    expect(onWordEdit.mock.calls).toEqual([[1, 'one']]);
    expect(input()!.value).toBe('w6');
  });

  it('keeps an edit whose row left the window, and shows it again when the row comes back', () => {
    show({ words: manyWords(10_000) });
    doubleClick(textOf(5));
    changeValue(input(), 'five');
    scrollTo(32_000);
    expect(input()).toBeNull();
    expect(onWordEdit).not.toHaveBeenCalled();
    scrollTo(0);
    expect(input()!.value).toBe('five');
    expect(document.activeElement).toBe(input());
    keyDown(input(), 'Enter');
    expect(onWordEdit.mock.calls).toEqual([[5, 'five']]);
  });
});
