// The timeline with its toolbar: time display, word box, zoom, split and
// delete, and the Delete key. Every change goes back as a complete new list.
import { useRef, useState, useEffect, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { Word } from '../../caption-engine/records';
import { TimelineIcon } from '../icons';
import { isModalDialogOpen, useWindowKeyDown } from '../window-keys';
import { removeWord, replaceWord, splitWord } from './edits';
import { timeDisplay } from './ruler';
import { Timeline } from './Timeline';
import { INITIAL_PIXELS_PER_SECOND, zoomIn, zoomOut } from './zoom';

export interface TimelineSectionProps {
  words: Word[];
  duration: number;
  currentTime: number;
  onSeek: (time: number) => void;
  onWordsUpdate: (words: Word[]) => void;
}

/** Keys typed into a text box or a text area are that box's own. */
function typedIntoText(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

export function TimelineSection({ words, duration, currentTime, onSeek, onWordsUpdate }: TimelineSectionProps) {
  const [selectedIndex, setSelectedIndex] = useState<number | null>(null);
  const [pixelsPerSecond, setPixelsPerSecond] = useState(INITIAL_PIXELS_PER_SECOND);
  const [editText, setEditText] = useState('');
  const wordBox = useRef<HTMLInputElement>(null);
  // The list each step of a drag builds on: the list as it stood at the press.
  const dragBase = useRef<Word[]>(words);
  const lastCommit = useRef<Word[] | null>(null);

  const selected = selectedIndex === null ? undefined : words[selectedIndex];

  useEffect(() => {
    setEditText(selectedIndex === null ? '' : (words[selectedIndex]?.text ?? ''));
  }, [selectedIndex, words]);

  const commitText = () => {
    if (selectedIndex === null || !selected) return;
    const list = replaceWord(words, selectedIndex, { ...selected, text: editText });
    lastCommit.current = list;
    onWordsUpdate(list);
  };

  const selectWord = (index: number) => {
    // Text being typed belongs to the word the box shows: commit it before another word is selected.
    lastCommit.current = null;
    if (wordBox.current && wordBox.current === document.activeElement) wordBox.current.blur();
    dragBase.current = lastCommit.current ?? words;
    setSelectedIndex(index);
  };

  const updateWord = (index: number, word: Word) => onWordsUpdate(replaceWord(dragBase.current, index, word));

  const split = () => {
    if (selectedIndex === null) return;
    const list = splitWord(words, selectedIndex, currentTime);
    if (!list) return;
    onWordsUpdate(list);
    setSelectedIndex(selectedIndex + 1);
  };

  const deleteSelected = () => {
    if (selectedIndex === null) return;
    if (selected) onWordsUpdate(removeWord(words, selectedIndex));
    setSelectedIndex(null);
  };

  useWindowKeyDown((event) => {
    if (event.code !== 'Delete' || typedIntoText(event.target) || isModalDialogOpen()) return;
    deleteSelected();
  });

  const onBoxKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    commitText();
    event.currentTarget.blur();
  };

  if (words.length === 0) {
    return (
      <section className="timeline-section">
        <div className="timeline-toolbar">
          <span className="timeline-toolbar__hint">Transcribe a video to see the timeline</span>
        </div>
        <div className="timeline-empty">
          <div className="timeline-empty__content">
            <TimelineIcon size={18} strokeWidth={1.5} />
            <span>Timeline will appear here after transcription</span>
          </div>
        </div>
      </section>
    );
  }

  return (
    <section className="timeline-section">
      <div className="timeline-toolbar">
        <div className="timeline-toolbar__left">
          <span className="timeline-toolbar__time">{timeDisplay(currentTime, duration)}</span>
        </div>
        <div className="timeline-toolbar__center">
          {selected && (
            <input
              ref={wordBox}
              type="text"
              className="timeline-toolbar__edit"
              placeholder="Edit word..."
              value={editText}
              onChange={(event) => setEditText(event.target.value)}
              onBlur={commitText}
              onKeyDown={onBoxKeyDown}
            />
          )}
        </div>
        <div className="timeline-toolbar__right">
          <button type="button" className="tl-btn" title="Zoom out" onClick={() => setPixelsPerSecond(zoomOut)}>
            -
          </button>
          <button type="button" className="tl-btn" title="Zoom in" onClick={() => setPixelsPerSecond(zoomIn)}>
            +
          </button>
          <span className="timeline-toolbar__sep" />
          <button type="button" className="tl-btn" title="Split at playhead" disabled={selectedIndex === null} onClick={split}>
            Split
          </button>
          <button
            type="button"
            className="tl-btn tl-btn--danger"
            title="Delete (Del)"
            disabled={selectedIndex === null}
            onClick={deleteSelected}
          >
            Delete
          </button>
        </div>
      </div>
      <Timeline
        words={words}
        duration={duration}
        currentTime={currentTime}
        onSeek={onSeek}
        onWordUpdate={updateWord}
        selectedWordIndex={selectedIndex}
        onSelectWord={selectWord}
        pixelsPerSecond={pixelsPerSecond}
        onZoomChange={setPixelsPerSecond}
      />
    </section>
  );
}
