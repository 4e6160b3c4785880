import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Word } from '../caption-engine/records';
import { EDITOR_HINT, SentenceEditor, type SentenceEditorProps } from './SentenceEditor';
import { click, render, type Rendered } from './test/render';

const word = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.9 });

// Three sentences as transcribed, and the same words in Roman script.
const ORIGINAL = [
  word('नमस्ते', 5.3, 6.0),
  word('दोस्तों।', 6.0, 7.7),
  word('आप', 8.0, 8.4),
  word('कैसे', 8.4, 8.8),
  word('हैं?', 8.8, 9.5),
  word('ठीक', 12.0, 12.5),
  word('है।', 12.5, 13.0),
];
const ROMAN = ['namaste', 'doston.', 'aap', 'kaise', 'hain?', 'theek', 'hai.'].map((text, i) => ({ ...ORIGINAL[i]!, text }));
const TRANSLATED = [
  { text: 'Hello friends.', start: 5.3, end: 7.7, confidence: 0.85 },
  { text: 'How are you?', start: 8.0, end: 9.5, confidence: 0.85 },
  { text: 'Nothing under this.', start: 10, end: 11, confidence: 0.85 },
];

let view: Rendered | undefined;
let onSeek: ReturnType<typeof vi.fn<(seconds: number) => void>>;
let onSentenceEdit: ReturnType<typeof vi.fn<(index: number, text: string, isTranslation: boolean) => void>>;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  onSeek = vi.fn();
  onSentenceEdit = vi.fn();
  onClose = vi.fn();
});
afterEach(() => {
  view?.unmount();
  view = undefined;
});

function props(overrides: Partial<SentenceEditorProps> = {}): SentenceEditorProps {
  return {
    words: ORIGINAL,
    originalWords: ORIGINAL,
    translatedSentences: [],
    currentTime: 0,
    onSeek,
    onSentenceEdit,
    hasTranslation: false,
    onClose,
    ...overrides,
  };
}

function open(overrides: Partial<SentenceEditorProps> = {}) {
  view = render(<SentenceEditor {...props(overrides)} />);
  return view.container;
}

const $ = (selector: string) => view!.container.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...view!.container.querySelectorAll<HTMLElement>(selector)];
const textsOf = (selector: string) => $$(selector).map((element) => element.textContent);
const rowCells = (row: number, selector: string) => $$('.se-row')[row]!.querySelector<HTMLElement>(selector);

function dblclick(element: Element | null | undefined) {
  if (!element) throw new Error('nothing to double-click');
  act(() => {
    element.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  });
}

function press(element: Element, key: string, init: KeyboardEventInit = {}) {
  act(() => {
    element.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
}

function type(textarea: HTMLTextAreaElement, value: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setValue.call(textarea, value);
    textarea.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const editBox = () => $('.se-row__input') as HTMLTextAreaElement | null;

describe('layout', () => {
  it('shows its title, hint and close button', () => {
    open();
    expect($('.se-overlay .se-modal .se-modal__title')?.textContent).toBe('Sentence Editor');
    expect($('.se-modal__hint')?.textContent).toBe('Double-click to edit · Press Esc to close');
    expect(EDITOR_HINT).toBe('Double-click to edit · Press Esc to close');
    expect($('.se-modal__close')?.title).toBe('Close (Esc)');
  });

  it.each([
    ['no words', [], '0 sentences'],
    ['one sentence', ORIGINAL.slice(0, 2), '1 sentences'],
    ['three sentences', ORIGINAL, '3 sentences'],
  ])('with %s the badge reads %j', (_, words, badge) => {
    open({ words, originalWords: words });
    expect($('.se-modal__count')?.textContent).toBe(badge);
    expect($$('.se-row')).toHaveLength(Number.parseInt(badge, 10));
  });

  it('without a translation shows the sentences of the displayed words in three columns', () => {
    open({ words: ROMAN });
    expect($('.se-modal__col-headers')?.className).toBe('se-modal__col-headers se-modal__col-headers--single');
    expect(textsOf('.se-modal__col-header')).toEqual(['#', 'Time', 'Sentence']);
    expect($('.se-modal__body')?.className).toBe('se-modal__body se-modal__body--single');
    expect(textsOf('.se-row__num')).toEqual(['1', '2', '3']);
    expect(textsOf('.se-row__time')).toEqual(['0:05.3', '0:08.0', '0:12.0']);
    expect(textsOf('.se-row__text')).toEqual(['namaste doston.', 'aap kaise hain?', 'theek hai.']);
    expect($$('.se-row__cell').every((cell) => cell.className === 'se-row__cell se-row__cell--full')).toBe(true);
  });

  it('with a translation shows the transcribed words under each translated sentence beside it, whatever is displayed', () => {
    open({ words: ROMAN, translatedSentences: TRANSLATED, hasTranslation: true });
    expect($('.se-modal__col-headers')?.className).toBe('se-modal__col-headers');
    expect(textsOf('.se-modal__col-header')).toEqual(['#', 'Time', 'Original', 'Translation']);
    expect($('.se-modal__body')?.className).toBe('se-modal__body');
    expect($('.se-modal__count')?.textContent).toBe('3 sentences');
    expect(textsOf('.se-row__text:not(.se-row__text--translation)')).toEqual(['नमस्ते दोस्तों।', 'आप कैसे हैं?', '']);
    expect(textsOf('.se-row__text--translation')).toEqual(['Hello friends.', 'How are you?', 'Nothing under this.']);
    expect(textsOf('.se-row__time')).toEqual(['0:05.3', '0:08.0', '0:10.0']);
    expect($$('.se-row__cell').map((cell) => cell.className)).not.toContain('se-row__cell se-row__cell--full');
  });

  it('with a translated word list but no translated sentences shows the transcribed sentences and dashes', () => {
    open({ words: ROMAN, hasTranslation: true });
    expect(textsOf('.se-modal__col-header')).toEqual(['#', 'Time', 'Sentence']);
    expect(textsOf('.se-row__text:not(.se-row__text--empty)')).toEqual(['नमस्ते दोस्तों।', 'आप कैसे हैं?', 'ठीक है।']);
    expect($$('.se-row__text--empty').map((cell) => [cell.className, cell.textContent])).toEqual(
      Array(3).fill(['se-row__text se-row__text--empty', '—']),
    );
    dblclick($('.se-row__text--empty'));
    expect(editBox()).toBeNull();
  });

  it('seeks to a row from its time button, whose tooltip gives the time and length', () => {
    open();
    const time = $$('.se-row__time')[0]!;
    expect(time.title).toBe('Seek to 0:05.3 (2.4s)');
    click(time);
    expect(onSeek).toHaveBeenCalledWith(5.3);
  });
});

describe('active row', () => {
  const active = () => $$('.se-row').flatMap((row, i) => (row.classList.contains('se-row--active') ? [i] : []));

  it.each([
    [5.3, [0]],
    [7.7, [0]],
    [8.5, [1]],
    // Between two sentences no row is active.
    [7.85, []],
    [20, []],
  ])('at %d s is %j', (currentTime, rows) => {
    open({ currentTime });
    expect(active()).toEqual(rows);
    expect($$('.se-row')[0]!.className).toBe(rows[0] === 0 ? 'se-row se-row--active' : 'se-row');
  });

  it('follows the current time and the rows', () => {
    open({ currentTime: 8.5 });
    view!.rerender(<SentenceEditor {...props({ currentTime: 12.2 })} />);
    expect(active()).toEqual([2]);
    view!.rerender(<SentenceEditor {...props({ currentTime: 12.2, words: ORIGINAL.slice(0, 5) })} />);
    expect(active()).toEqual([]);
  });
});

describe('following the playback', () => {
  // Rows 50 px high, stacked from the list's top; the list shows 300 px.
  const ROW = 50;
  const VISIBLE = 300;
  let scrollTop = 0;
  const scrollTo = vi.fn();
  const spies: { mockRestore(): void }[] = [];
  const many = Array.from({ length: 20 }, (_, i) => word(`s${i}.`, i, i + 0.8));

  beforeEach(() => {
    scrollTo.mockReset();
    const body = (element: Element) => element.classList.contains('se-modal__body');
    spies.push(
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
        return body(this) ? VISIBLE : 0;
      }),
      vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
        return this.classList.contains('se-row') ? ROW : 0;
      }),
      vi.spyOn(HTMLElement.prototype, 'scrollTop', 'get').mockImplementation(function (this: HTMLElement) {
        return body(this) ? scrollTop : 0;
      }),
      vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
        let top = 0;
        if (body(this)) top = 100;
        else if (this.classList.contains('se-row')) top = 100 + [...this.parentElement!.children].indexOf(this) * ROW - scrollTop;
        return { top } as DOMRect;
      }),
    );
    Element.prototype.scrollTo = scrollTo as unknown as Element['scrollTo'];
  });
  afterEach(() => {
    spies.splice(0).forEach((spy) => spy.mockRestore());
    delete (Element.prototype as Partial<Element>).scrollTo;
  });

  it.each([
    ['a row below the visible part', 0, 15, 750 - VISIBLE / 3],
    ['a row just below the visible part', 0, 6, 300 - VISIBLE / 3],
    ['a row whose bottom is at the visible bottom', 0, 5, null],
    ['a row above the visible part', 500, 2, 100 - VISIBLE / 3],
    ['a row at the visible top', 500, 10, null],
  ])('on opening at %s (scrolled %d px, row %d) scrolls to %j', (_, scrolled, row, top) => {
    scrollTop = scrolled;
    open({ words: many, originalWords: many, currentTime: row + 0.4 });
    expect($$('.se-row')[row]!.classList.contains('se-row--active')).toBe(true);
    expect(scrollTo.mock.calls).toEqual(top === null ? [] : [[{ top, behavior: 'smooth' }]]);
  });

  it('scrolls when the active row changes, and not for a time between rows', () => {
    scrollTop = 0;
    open({ words: many, originalWords: many, currentTime: 0.9 });
    expect(scrollTo).not.toHaveBeenCalled();
    view!.rerender(<SentenceEditor {...props({ words: many, originalWords: many, currentTime: 12.5 })} />);
    expect(scrollTo).toHaveBeenCalledExactlyOnceWith({ top: 600 - VISIBLE / 3, behavior: 'smooth' });
    view!.rerender(<SentenceEditor {...props({ words: many, originalWords: many, currentTime: 12.6 })} />);
    expect(scrollTo).toHaveBeenCalledTimes(1);
  });
});

describe('editing', () => {
  function startEditing(row: number, selector = '.se-row__text') {
    dblclick(rowCells(row, selector));
    const box = editBox();
    if (!box) throw new Error('no edit box');
    return box;
  }

  it('opens a focused two-line box holding the cell text', () => {
    open();
    const box = startEditing(1);
    expect(box.tagName).toBe('TEXTAREA');
    expect(box.rows).toBe(2);
    expect(box.value).toBe('आप कैसे हैं?');
    expect(document.activeElement).toBe(box);
    expect($$('.se-row__input')).toHaveLength(1);
  });

  it.each([
    ['Enter', (box: HTMLTextAreaElement) => press(box, 'Enter')],
    ['leaving the box', (box: HTMLTextAreaElement) => act(() => box.blur())],
  ])('%s commits the trimmed text once', (_, finish) => {
    open();
    const box = startEditing(1);
    type(box, '  Naya vaakya  hai \n');
    finish(box);
    expect(onSentenceEdit.mock.calls).toEqual([[1, 'Naya vaakya  hai', false]]);
    expect(editBox()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps Enter from inserting a line break but lets Shift+Enter through', () => {
    open();
    const box = startEditing(0);
    const shiftEnter = new KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true, cancelable: true });
    act(() => {
      box.dispatchEvent(shiftEnter);
    });
    expect(shiftEnter.defaultPrevented).toBe(false);
    expect(editBox()).toBe(box);
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    act(() => {
      box.dispatchEvent(enter);
    });
    expect(enter.defaultPrevented).toBe(true);
    expect(onSentenceEdit).toHaveBeenCalledTimes(1);
  });

  it('does not commit on the Enter that confirms an input method candidate', () => {
    open();
    const box = startEditing(0);
    press(box, 'Enter', { isComposing: true });
    expect(onSentenceEdit).not.toHaveBeenCalled();
    expect(editBox()).toBe(box);
  });

  it.each(['', '   ', ' \n\t '])('commits nothing for %j and ends editing', (text) => {
    open();
    const box = startEditing(2);
    type(box, text);
    press(box, 'Enter');
    expect(onSentenceEdit).not.toHaveBeenCalled();
    expect(editBox()).toBeNull();
  });

  it('passes the translation flag and the row of a translation edit', () => {
    open({ translatedSentences: TRANSLATED, hasTranslation: true });
    const box = startEditing(2, '.se-row__text--translation');
    expect(box.value).toBe('Nothing under this.');
    type(box, 'Something.');
    press(box, 'Enter');
    expect(onSentenceEdit.mock.calls).toEqual([[2, 'Something.', true]]);
  });

  it('edits an original cell of a translated row with the flag off', () => {
    open({ translatedSentences: TRANSLATED, hasTranslation: true });
    const box = startEditing(0);
    expect(box.value).toBe('नमस्ते दोस्तों।');
    press(box, 'Enter');
    expect(onSentenceEdit.mock.calls).toEqual([[0, 'नमस्ते दोस्तों।', false]]);
  });

  it('Esc in the box ends editing only; a second Esc closes the editor', () => {
    open();
    const box = startEditing(1);
    type(box, 'changed');
    press(box, 'Escape');
    expect(editBox()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(onSentenceEdit).not.toHaveBeenCalled();
    press(document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSentenceEdit).not.toHaveBeenCalled();
  });

  it('edits one cell at a time', () => {
    open({ translatedSentences: TRANSLATED, hasTranslation: true });
    startEditing(0);
    startEditing(1, '.se-row__text--translation');
    expect($$('.se-row__input')).toHaveLength(1);
    expect(editBox()!.value).toBe('How are you?');
  });
});

describe('closing', () => {
  it.each([
    ['the close button', () => click($('.se-modal__close'))],
    ['a click on the backdrop', () => click($('.se-overlay'))],
    ['Esc anywhere in the window', () => press(document.body, 'Escape')],
  ])('%s closes the editor', (_, act) => {
    open();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(['.se-modal', '.se-modal__header', '.se-modal__body', '.se-row__text'])('a click on %s does not close it', (selector) => {
    open();
    click($(selector));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('stops listening for Esc once it is gone', () => {
    open();
    view!.unmount();
    view = undefined;
    press(document.body, 'Escape');
    expect(onClose).not.toHaveBeenCalled();
  });
});
