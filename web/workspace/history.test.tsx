import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Word } from '../caption-engine/records';
import { copySnapshot, EditHistory, useUndoRedo, type EditSnapshot, type UndoRedo } from './history';
import { freshStyle } from './state';
import { render, type Rendered } from './test/render';

const numbers = () => new EditHistory<number>(50, (n) => n);
const word = (text: string): Word => ({ text, start: 0, end: 1, confidence: 0.9 });

function snapshot(text: string): EditSnapshot {
  return {
    words: [word(text)],
    romanizedWords: [word(`r-${text}`)],
    translatedWords: [word(`t-${text}`)],
    romanizedTranslatedWords: [word(`tr-${text}`)],
    translatedSentences: [{ ...word(`S-${text}`), confidence: 0.85 }],
    style: { ...freshStyle(), font_size: 40 },
  };
}

describe('EditHistory', () => {
  it('keeps the 50 newest of 51 steps: the first can no longer be undone', () => {
    const history = numbers();
    for (let n = 1; n <= 51; n++) history.push(n);
    const undone: number[] = [];
    for (let entry = history.undo(0); entry; entry = history.undo(0)) undone.push(entry.state);
    expect(undone).toEqual(Array.from({ length: 50 }, (_, i) => 51 - i));
    expect(history.canUndo).toBe(false);
  });

  it('keeps the limit it is given', () => {
    const history = new EditHistory<number>(2, (n) => n);
    [1, 2, 3].forEach((n) => history.push(n));
    expect([history.undo(0)?.state, history.undo(0)?.state, history.undo(0)]).toEqual([3, 2, null]);
  });

  it('undo then redo brings back exactly the state that the undo replaced', () => {
    const history = numbers();
    history.push(1, 'Edit word');
    expect(history.undo(2)).toEqual({ state: 1, label: 'Edit word' });
    expect(history.redo(1)).toEqual({ state: 2, label: 'Edit word' });
    expect(history.undo(2)).toEqual({ state: 1, label: 'Edit word' });
  });

  it.each([
    ['nothing recorded', (h: EditHistory<number>) => h, false, false, '', ''],
    ['one step', (h: EditHistory<number>) => h.push(1, 'Style change'), true, false, 'Style change', ''],
    ['a step without a label', (h: EditHistory<number>) => h.push(1), true, false, 'Edit', ''],
    [
      'two steps, one undone',
      (h: EditHistory<number>) => {
        h.push(1, 'Edit word');
        h.push(2, 'Timeline edit');
        h.undo(3);
      },
      true,
      true,
      'Edit word',
      'Timeline edit',
    ],
  ])('with %s: canUndo %s, canRedo %s, labels %j and %j', (_, act, canUndo, canRedo, undoLabel, redoLabel) => {
    const history = numbers();
    act(history);
    expect([history.canUndo, history.canRedo, history.undoLabel, history.redoLabel]).toEqual([canUndo, canRedo, undoLabel, redoLabel]);
  });

  it('empties the redo stack on a new step', () => {
    const history = numbers();
    history.push(1);
    history.push(2);
    history.undo(3);
    history.undo(2);
    expect(history.canRedo).toBe(true);
    history.push(5, 'Sentence edit');
    expect(history.canRedo).toBe(false);
    expect(history.redo(5)).toBeNull();
    expect(history.undo(6)).toEqual({ state: 5, label: 'Sentence edit' });
  });

  it('changes nothing when there is nothing to undo or redo', () => {
    const history = numbers();
    expect(history.undo(1)).toBeNull();
    expect(history.redo(1)).toBeNull();
    expect([history.canUndo, history.canRedo]).toEqual([false, false]);
  });
});

describe('snapshots in the history', () => {
  const history = () => new EditHistory<EditSnapshot>(50, copySnapshot);

  it('are unaffected by later changes of the live lists and style', () => {
    const h = history();
    const live = snapshot('a');
    h.push(live);
    live.words[0]!.text = 'changed';
    live.words.push(word('added'));
    live.translatedSentences[0]!.text = 'changed';
    live.style.font_size = 99;
    expect(h.undo(snapshot('now'))!.state).toEqual(snapshot('a'));
  });

  it('set aside by an undo share nothing with the state handed back', () => {
    const h = history();
    h.push(snapshot('a'));
    const current = snapshot('b');
    const restored = h.undo(current)!.state;
    // The page goes on editing both the restored state and what it replaced.
    restored.words[0]!.text = 'edited after undo';
    current.romanizedWords.length = 0;
    current.style.rtl = true;
    const redone = h.redo(restored)!.state;
    expect(redone).toEqual(snapshot('b'));
    expect(h.undo(redone)!.state.words[0]!.text).toBe('edited after undo');
  });

  it('copySnapshot copies every list, every word and the style', () => {
    const original = snapshot('a');
    const copy = copySnapshot(original);
    expect(copy).toEqual(original);
    for (const key of Object.keys(original) as (keyof EditSnapshot)[]) {
      expect(copy[key]).not.toBe(original[key]);
      if (Array.isArray(original[key])) expect((copy[key] as Word[])[0]).not.toBe((original[key] as Word[])[0]);
    }
  });
});

describe('useUndoRedo', () => {
  let view: Rendered | undefined;
  afterEach(() => view?.unmount());

  let api: UndoRedo;
  let renders = 0;
  function Probe() {
    api = useUndoRedo();
    renders++;
    return <span>{`${api.canUndo} ${api.canRedo} ${api.undoLabel}|${api.redoLabel}`}</span>;
  }

  it('redraws its owner on every change of the stacks, and not for an empty undo', () => {
    view = render(<Probe />);
    const shown = () => view!.container.textContent;
    expect(shown()).toBe('false false |');
    const pushState = api.pushState;

    act(() => api.pushState(snapshot('a'), 'Edit word'));
    expect(shown()).toBe('true false Edit word|');

    let entry: ReturnType<UndoRedo['undo']> = null;
    act(() => {
      entry = api.undo(snapshot('b'));
    });
    expect(entry).toEqual({ state: snapshot('a'), label: 'Edit word' });
    expect(shown()).toBe('false true |Edit word');

    act(() => {
      entry = api.redo(snapshot('a'));
    });
    expect(entry).toEqual({ state: snapshot('b'), label: 'Edit word' });
    expect(shown()).toBe('true false Edit word|');

    act(() => api.pushState(snapshot('c')));
    expect(shown()).toBe('true false Edit|');

    const before = renders;
    act(() => {
      api.redo(snapshot('d'));
    });
    expect(renders).toBe(before);
    // The functions keep their identity, so callers may name them as dependencies.
    expect(api.pushState).toBe(pushState);
  });
});
