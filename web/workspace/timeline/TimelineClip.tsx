// One word on the track: pressed to select it, dragged to move it, dragged by
// an edge to change its start or end.
import { useEffect, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import type { Word } from '../../caption-engine/records';
import { clipBox, dragWord, type DragMode } from './drag';

export interface TimelineClipProps {
  word: Word;
  pixelsPerSecond: number;
  /** Seconds at the track's left edge. */
  timelineStart: number;
  onUpdate: (word: Word) => void;
  isSelected: boolean;
  onSelect: () => void;
}

export function TimelineClip({ word, pixelsPerSecond, timelineStart, onUpdate, isSelected, onSelect }: TimelineClipProps) {
  const endDrag = useRef<(() => void) | null>(null);
  // A drag still under way when the clip goes away must not keep listening.
  useEffect(() => () => endDrag.current?.(), []);

  const press = (mode: DragMode) => (event: ReactMouseEvent) => {
    // Only the primary button drags: another one's release may never reach the page (a context menu takes it).
    if (event.button !== 0) return;
    // A press on an edge resizes and is not also a press on the clip.
    if (mode !== 'move') event.stopPropagation();
    onSelect();
    endDrag.current?.();
    // Everything a drag needs is fixed at the press: the word, the zoom, the pointer and where updates go.
    const pressed = { ...word };
    const startX = event.clientX;
    const scale = pixelsPerSecond;
    const report = onUpdate;
    const move = (moved: MouseEvent) => {
      const update = dragWord(mode, pressed, (moved.clientX - startX) / scale);
      if (update) report(update);
    };
    const release = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', release);
      endDrag.current = null;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', release);
    endDrag.current = release;
  };

  const { left, width } = clipBox(word, pixelsPerSecond, timelineStart);
  return (
    <div
      className={isSelected ? 'timeline-clip timeline-clip--selected' : 'timeline-clip'}
      style={{ left, width }}
      onMouseDown={press('move')}
    >
      <div className="timeline-clip__handle timeline-clip__handle--left" onMouseDown={press('resize-left')} />
      <span className="timeline-clip__text">{word.text}</span>
      <div className="timeline-clip__handle timeline-clip__handle--right" onMouseDown={press('resize-right')} />
    </div>
  );
}
