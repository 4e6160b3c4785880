// The modal in which the transcript is read and rewritten sentence by
// sentence, beside its translation when there is one. It changes no list
// itself: a finished edit goes to the workspace through `onSentenceEdit`.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { Word } from '../caption-engine/records';
import { CloseIcon, DocumentIcon } from './icons';
import {
  alignOriginalSentences,
  formatSentenceDuration,
  formatSentenceTime,
  segmentSentences,
  type Sentence,
  type TimedText,
} from './sentences';

export interface SentenceEditorProps {
  /** The displayed words. */
  words: Word[];
  /** The words as transcribed. */
  originalWords: Word[];
  translatedSentences: TimedText[];
  currentTime: number;
  onSeek: (seconds: number) => void;
  /** Row position in the rows shown, the trimmed non-empty text, and whether the translation was edited. */
  onSentenceEdit: (index: number, text: string, isTranslation: boolean) => void;
  hasTranslation: boolean;
  onClose: () => void;
}

type Column = 'original' | 'translation';

export const EDITOR_TITLE = 'Sentence Editor';
export const EDITOR_HINT = 'Double-click to edit · Press Esc to close';

export function SentenceEditor(props: SentenceEditorProps) {
  const { words, originalWords, translatedSentences, currentTime, onSeek, onSentenceEdit, hasTranslation, onClose } = props;
  const hasSentences = hasTranslation && translatedSentences.length > 0;

  const originalSentences = useMemo(
    () => (hasSentences ? alignOriginalSentences(originalWords, translatedSentences) : segmentSentences(originalWords)),
    [hasSentences, originalWords, translatedSentences],
  );
  const translationRows = useMemo<Sentence[]>(
    () =>
      hasSentences
        ? translatedSentences.map((sentence, i) => ({ text: sentence.text, start: sentence.start, end: sentence.end, wordStartIndex: i, wordEndIndex: i }))
        : [],
    [hasSentences, translatedSentences],
  );
  const displayedSentences = useMemo(() => segmentSentences(words), [words]);
  const rows = hasTranslation ? originalSentences : displayedSentences;
  const activeIndex = rows.findIndex((row) => row.start <= currentTime && currentTime <= row.end);
  const twoColumns = hasTranslation && translationRows.length > 0;

  const [editingRow, setEditingRow] = useState<number | null>(null);
  const [editingColumn, setEditingColumn] = useState<Column>('original');
  const [editText, setEditText] = useState('');
  // Mirrors the edited cell at once, so the blur that follows Enter or Esc
  // finds editing over, and the window's Esc listener sees an edit in progress.
  const openCell = useRef<{ row: number; column: Column } | null>(null);

  const startEditing = (row: number, column: Column, text: string) => {
    openCell.current = { row, column };
    setEditingRow(row);
    setEditingColumn(column);
    setEditText(text);
  };
  const stopEditing = () => {
    openCell.current = null;
    setEditingRow(null);
  };
  const commit = (value: string) => {
    const cell = openCell.current;
    if (!cell) return;
    stopEditing();
    const text = value.trim();
    if (text !== '') onSentenceEdit(cell.row, text, cell.column === 'translation');
  };
  const onEditKey = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that confirms an input method's candidate belongs to the input method.
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      commit(event.currentTarget.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      stopEditing();
    }
  };

  // Esc closes the editor unless a cell is being edited. The listener runs in
  // the capture phase, before the edit box's own Esc ends the editing.
  const latestClose = useRef(onClose);
  latestClose.current = onClose;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && openCell.current === null) latestClose.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  // Keep the sentence being played in sight, a third of the way down the list.
  const bodyRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef<(HTMLDivElement | null)[]>([]);
  useEffect(() => {
    if (activeIndex < 0) return;
    const body = bodyRef.current;
    const row = rowRefs.current[activeIndex];
    if (!body || !row) return;
    const rowTop = row.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
    const visible = body.clientHeight;
    if (rowTop < body.scrollTop || rowTop > body.scrollTop + visible - row.offsetHeight) {
      body.scrollTo({ top: rowTop - visible / 3, behavior: 'smooth' });
    }
  }, [activeIndex]);

  const editBox = (
    <textarea
      className="se-row__input"
      rows={2}
      autoFocus
      value={editText}
      onChange={(event) => setEditText(event.target.value)}
      onKeyDown={onEditKey}
      onBlur={(event) => commit(event.currentTarget.value)}
    />
  );
  const isEditing = (row: number, column: Column) => editingRow === row && editingColumn === column;

  return (
    <div
      className="se-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="se-modal" role="dialog" aria-modal="true" aria-label={EDITOR_TITLE}>
        <div className="se-modal__header">
          <div className="se-modal__title-group">
            <DocumentIcon size={18} />
            <h2 className="se-modal__title">{EDITOR_TITLE}</h2>
            <span className="se-modal__count">{rows.length} sentences</span>
          </div>
          <div className="se-modal__actions">
            <span className="se-modal__hint">{EDITOR_HINT}</span>
            <button type="button" className="se-modal__close" title="Close (Esc)" aria-label="Close" onClick={onClose}>
              <CloseIcon size={16} />
            </button>
          </div>
        </div>
        <div className={twoColumns ? 'se-modal__col-headers' : 'se-modal__col-headers se-modal__col-headers--single'}>
          <span className="se-modal__col-header se-modal__col-header--num">#</span>
          <span className="se-modal__col-header se-modal__col-header--time">Time</span>
          {twoColumns ? (
            <>
              <span className="se-modal__col-header">Original</span>
              <span className="se-modal__col-header">Translation</span>
            </>
          ) : (
            <span className="se-modal__col-header">Sentence</span>
          )}
        </div>
        <div ref={bodyRef} className={twoColumns ? 'se-modal__body' : 'se-modal__body se-modal__body--single'}>
          {rows.map((row, i) => {
            const time = formatSentenceTime(row.start);
            const translation = translationRows[i];
            return (
              <div
                key={i}
                ref={(element) => {
                  rowRefs.current[i] = element;
                }}
                className={i === activeIndex ? 'se-row se-row--active' : 'se-row'}
              >
                <span className="se-row__num">{i + 1}</span>
                <button
                  type="button"
                  className="se-row__time"
                  title={`Seek to ${time} (${formatSentenceDuration(row.start, row.end)})`}
                  onClick={() => onSeek(row.start)}
                >
                  {time}
                </button>
                <div className={hasTranslation ? 'se-row__cell' : 'se-row__cell se-row__cell--full'}>
                  {isEditing(i, 'original') ? (
                    editBox
                  ) : (
                    <div className="se-row__text" onDoubleClick={() => startEditing(i, 'original', row.text)}>
                      {row.text}
                    </div>
                  )}
                </div>
                {hasTranslation && (
                  <div className="se-row__cell">
                    {!translation ? (
                      <div className="se-row__text se-row__text--empty">—</div>
                    ) : isEditing(i, 'translation') ? (
                      editBox
                    ) : (
                      <div
                        className="se-row__text se-row__text--translation"
                        onDoubleClick={() => startEditing(i, 'translation', translation.text)}
                      >
                        {translation.text}
                      </div>
                    )}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
