// The undo and redo history of the user's edits of words and caption style.
// Every entry owns its copy of the state: the live lists can change freely
// without reaching into the history, and a restored entry leaves nothing
// shared behind.
import { useMemo, useReducer, useRef } from 'react';
import type { SubtitleStyle, Word } from '../caption-engine/records';
import type { TranslatedSentence } from './state';

/**
 * What one step of the history holds. The translated sentences travel with
 * the word lists, so an undo never leaves the sentence editor and the dubbing
 * input out of step with the captions.
 */
export interface EditSnapshot {
  words: Word[];
  romanizedWords: Word[];
  translatedWords: Word[];
  romanizedTranslatedWords: Word[];
  translatedSentences: TranslatedSentence[];
  style: SubtitleStyle;
}

export interface UndoEntry<T> {
  state: T;
  label: string;
}

export const DEFAULT_LABEL = 'Edit';
export const DEFAULT_LIMIT = 50;

const copyWords = <W extends Word>(list: readonly W[]): W[] => list.map((word) => ({ ...word }));

export function copySnapshot(snapshot: EditSnapshot): EditSnapshot {
  return {
    words: copyWords(snapshot.words),
    romanizedWords: copyWords(snapshot.romanizedWords),
    translatedWords: copyWords(snapshot.translatedWords),
    romanizedTranslatedWords: copyWords(snapshot.romanizedTranslatedWords),
    translatedSentences: copyWords(snapshot.translatedSentences),
    style: { ...snapshot.style },
  };
}

/** Two stacks of labelled states: the undo stack oldest first, at most `limit` entries. */
export class EditHistory<T> {
  private readonly undoStack: UndoEntry<T>[] = [];
  private readonly redoStack: UndoEntry<T>[] = [];

  constructor(
    private readonly limit: number,
    private readonly copy: (state: T) => T,
  ) {}

  /** Records a step; the oldest falls off past the limit and nothing is left to redo. */
  push(state: T, label: string = DEFAULT_LABEL): void {
    this.undoStack.push({ state: this.copy(state), label });
    while (this.undoStack.length > this.limit) this.undoStack.shift();
    this.redoStack.length = 0;
  }

  /** Takes the newest step back, setting `current` aside for a redo. */
  undo(current: T): UndoEntry<T> | null {
    return this.move(this.undoStack, this.redoStack, current);
  }

  /** Makes the newest undone step again, setting `current` aside for an undo. */
  redo(current: T): UndoEntry<T> | null {
    return this.move(this.redoStack, this.undoStack, current);
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  get undoLabel(): string {
    return this.undoStack.at(-1)?.label ?? '';
  }

  get redoLabel(): string {
    return this.redoStack.at(-1)?.label ?? '';
  }

  private move(from: UndoEntry<T>[], to: UndoEntry<T>[], current: T): UndoEntry<T> | null {
    const entry = from.pop();
    if (!entry) return null;
    to.push({ state: this.copy(current), label: entry.label });
    // The entry leaves the history here, so its state can go to the caller as it is.
    return entry;
  }
}

export interface UndoRedo {
  pushState(snapshot: EditSnapshot, label?: string): void;
  undo(current: EditSnapshot): UndoEntry<EditSnapshot> | null;
  redo(current: EditSnapshot): UndoEntry<EditSnapshot> | null;
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: string;
  redoLabel: string;
}

/** The workspace's history; every change of its stacks redraws the caller. */
export function useUndoRedo(limit: number = DEFAULT_LIMIT): UndoRedo {
  const held = useRef<EditHistory<EditSnapshot> | null>(null);
  if (held.current === null) held.current = new EditHistory(limit, copySnapshot);
  const history = held.current;
  const [, redraw] = useReducer((count: number) => count + 1, 0);

  // Made once, so callers may name these functions as dependencies.
  const actions = useMemo(() => {
    const move = (step: 'undo' | 'redo') => (current: EditSnapshot) => {
      const entry = history[step](current);
      if (entry) redraw();
      return entry;
    };
    return {
      pushState(snapshot: EditSnapshot, label?: string) {
        history.push(snapshot, label);
        redraw();
      },
      undo: move('undo'),
      redo: move('redo'),
    };
  }, [history]);

  return {
    ...actions,
    canUndo: history.canUndo,
    canRedo: history.canRedo,
    undoLabel: history.undoLabel,
    redoLabel: history.redoLabel,
  };
}
