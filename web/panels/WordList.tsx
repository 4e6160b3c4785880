// The displayed words, one row each with its start time: the row under the
// playhead is marked and kept in view, a click seeks the video to the word,
// and a double-click on the text edits it in place. Only the rows near the
// scroll position are rendered, between two spacers that stand for the rest,
// so a transcript of any length stays light.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import type { Word } from '../caption-engine/records';
import { MicrophoneIcon } from '../workspace/icons';
import './WordList.css';

/** Height of a row in px, and the unit of the windowing arithmetic. */
export const ROW_HEIGHT = 32;
/** Rows rendered beyond the visible ones, above and below. */
const MARGIN_ROWS = 10;

/** Rows from `start` up to, not including, `end`. */
export interface RowWindow {
  start: number;
  end: number;
}

const FIRST_WINDOW: RowWindow = { start: 0, end: 100 };

/** The rows to render for a list of `count` words scrolled to `scrollTop`. */
export function rowWindow(scrollTop: number, clientHeight: number, count: number): RowWindow {
  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - MARGIN_ROWS);
  const rows = Math.ceil(clientHeight / ROW_HEIGHT) + 2 * MARGIN_ROWS;
  return { start, end: Math.min(count, start + rows) };
}

/**
 * A window never reaches past the words: one computed for a longer list shows
 * the last rows of a shorter one, and the list's scroll range stays that of
 * its own words, so the browser brings the scroll position back into it.
 */
export function clampWindow(window: RowWindow, count: number): RowWindow {
  return { start: Math.min(window.start, count), end: Math.min(window.end, count) };
}

export function isWordActive(word: Word, time: number): boolean {
  return word.start <= time && time <= word.end;
}

/** The first word that `time` lies in, start and end included; -1 when there is none. */
export function activeWordIndex(words: readonly Word[], time: number): number {
  return words.findIndex((word) => isWordActive(word, time));
}

/**
 * Where to scroll so that the row whose top stands `top` px into the list's
 * content shows: its top at mid-height when the row is not wholly inside the
 * visible part; null when it is.
 */
export function scrollTopToShow(top: number, scrollTop: number, clientHeight: number): number | null {
  if (top >= scrollTop && top + ROW_HEIGHT <= scrollTop + clientHeight) return null;
  return top - clientHeight / 2;
}

/** "m:ss.cc": whole minutes, then the seconds with two decimals (754 gives 12:34.00). */
export function formatWordTime(seconds: number): string {
  // Rounded to hundredths before the minutes are taken, so 59.999 s reads 1:00.00, not 0:60.00.
  const hundredths = Math.round(seconds * 100);
  const minutes = Math.floor(hundredths / 6000);
  return `${minutes}:${((hundredths - minutes * 6000) / 100).toFixed(2).padStart(5, '0')}`;
}

export interface WordListProps {
  /** The displayed words. */
  words: Word[];
  currentTime: number;
  onSeek: (seconds: number) => void;
  onWordEdit: (index: number, text: string) => void;
}

export function WordList({ words, currentTime, onSeek, onWordEdit }: WordListProps) {
  const [visibleRange, setVisibleRange] = useState<RowWindow>(FIRST_WINDOW);
  const [editingIndex, setEditingIndex] = useState<number | null>(null);
  const [editText, setEditText] = useState('');
  const list = useRef<HTMLDivElement>(null);
  // The open edit, kept at once: the box vanishing after Enter or Escape blurs
  // it, and that blur must find the edit over.
  const openEdit = useRef<number | null>(null);
  const count = words.length;
  const shown = clampWindow(visibleRange, count);

  const updateVisibleRange = () => {
    const element = list.current;
    if (!element) return;
    const next = rowWindow(element.scrollTop, element.clientHeight, count);
    setVisibleRange((current) => (current.start === next.start && current.end === next.end ? current : next));
  };

  useLayoutEffect(updateVisibleRange, [count]);

  // Following the playhead; while the video is paused the time does not move
  // and the list stays where the user put it.
  useLayoutEffect(() => {
    const element = list.current;
    const index = activeWordIndex(words, currentTime);
    if (!element || index < 0) return;
    // A rendered row is measured: the list's 1 px gaps put it below index × 32,
    // by up to a row's height at the foot of the window.
    const row = index >= shown.start && index < shown.end ? element.children[1 + index - shown.start] : undefined;
    const top = row ? row.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop : index * ROW_HEIGHT;
    const target = scrollTopToShow(top, element.scrollTop, element.clientHeight);
    if (target === null) return;
    element.scrollTop = target;
    // The scroll event comes later; the rows at the new place are drawn now.
    updateVisibleRange();
  }, [currentTime, words]);

  const openEditor = (index: number) => {
    openEdit.current = index;
    setEditingIndex(index);
    setEditText(words[index]?.text ?? '');
  };
  const closeEditor = () => {
    openEdit.current = null;
    setEditingIndex(null);
  };
  const commitWordEdit = (text: string) => {
    const index = openEdit.current;
    if (index === null) return;
    closeEditor();
    onWordEdit(index, text);
  };
  const onEditKey = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input method's candidate belongs to the input method.
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      commitWordEdit(event.currentTarget.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closeEditor();
    }
  };

  const rows = [];
  for (let index = shown.start; index < shown.end; index++) {
    const word = words[index]!;
    rows.push(
      <div
        key={index}
        className={isWordActive(word, currentTime) ? 'transcription-word transcription-word--active' : 'transcription-word'}
        onClick={() => onSeek(word.start)}
      >
        {editingIndex === index ? (
          <div className="transcription-word__edit-row">
            <input
              className="form-control form-control--sm"
              autoFocus
              value={editText}
              onChange={(event) => setEditText(event.target.value)}
              onKeyDown={onEditKey}
              // A box that leaves with its row (scrolled out of the window) is not
              // blurred (React hears no event while it commits), so the edit waits
              // for the row to come back.
              onBlur={(event) => commitWordEdit(event.currentTarget.value)}
              onClick={(event) => event.stopPropagation()}
            />
          </div>
        ) : (
          <div className="transcription-word__row">
            <span
              className="transcription-word__text"
              onDoubleClick={(event) => {
                event.stopPropagation();
                openEditor(index);
              }}
            >
              {word.text}
            </span>
            <span className="transcription-word__time">{formatWordTime(word.start)}</span>
          </div>
        )}
      </div>,
    );
  }

  return (
    <div className="settings-group">
      <h3 className="settings-group__title">{`Words (${count})`}</h3>
      {/* The rows for a scroll position are rendered while its scroll event is handled,
          before the next frame is drawn, not in a task after it. */}
      <div ref={list} className="transcription-list" onScroll={() => flushSync(updateVisibleRange)}>
        <div className="transcription-list__spacer" style={{ height: shown.start * ROW_HEIGHT }} />
        {rows}
        <div className="transcription-list__spacer" style={{ height: Math.max(0, count - shown.end) * ROW_HEIGHT }} />
      </div>
    </div>
  );
}

/** Stands where the words will be, once a video is loaded and before it is transcribed. */
export function WordListEmptyState() {
  return (
    <div className="empty-state">
      <div className="empty-state__icon">
        <MicrophoneIcon size={32} strokeWidth={1.5} />
      </div>
      <p className="empty-state__text">Click "Transcribe" to generate subtitles from your video's audio</p>
    </div>
  );
}
