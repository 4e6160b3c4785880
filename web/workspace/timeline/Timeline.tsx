// The scrolling strip: ruler, playhead and the track of word clips. A click
// anywhere on it seeks; Ctrl + wheel zooms.
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Word } from '../../caption-engine/records';
import { followPlayhead, rulerTicks, timeAtPointer } from './ruler';
import { TimelineClip } from './TimelineClip';
import { wheelZoom } from './zoom';

export interface TimelineProps {
  words: Word[];
  duration: number;
  currentTime: number;
  onSeek: (time: number) => void;
  onWordUpdate: (index: number, word: Word) => void;
  selectedWordIndex: number | null;
  onSelectWord: (index: number) => void;
  pixelsPerSecond: number;
  onZoomChange: (pixelsPerSecond: number) => void;
}

export function Timeline(props: TimelineProps) {
  const { words, duration, currentTime, pixelsPerSecond, onZoomChange } = props;
  const box = useRef<HTMLDivElement>(null);
  const [scrollOffset, setScrollOffset] = useState(0);
  // The track's callbacks stay the same across renders and reach the latest props,
  // so the playing video's time, which re-renders the strip every frame, leaves the clips alone.
  const latest = useRef(props);
  latest.current = props;
  const updateWord = useCallback((index: number, word: Word) => latest.current.onWordUpdate(index, word), []);
  const selectWord = useCallback((index: number) => latest.current.onSelectWord(index), []);

  // The page would zoom itself on Ctrl + wheel, and React's wheel handlers cannot stop it.
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      onZoomChange(wheelZoom(pixelsPerSecond, event.deltaY));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [pixelsPerSecond, onZoomChange]);

  // Keep the playhead in view when it or the zoom moves; a scroll of the user's stands meanwhile.
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const left = followPlayhead(currentTime * pixelsPerSecond, element.scrollLeft, element.clientWidth);
    if (left !== null) element.scrollTo?.({ left, behavior: 'smooth' });
  }, [currentTime, pixelsPerSecond]);

  const seek = (event: ReactMouseEvent) => {
    const element = box.current;
    if (!element) return;
    const offsetX = event.clientX - element.getBoundingClientRect().left;
    props.onSeek(timeAtPointer(offsetX, scrollOffset, pixelsPerSecond, duration));
  };

  return (
    <div className="timeline" ref={box} onScroll={(event) => setScrollOffset(event.currentTarget.scrollLeft)}>
      <div className="timeline__content" style={{ width: duration * pixelsPerSecond }} onClick={seek}>
        <div className="timeline__ruler">
          {rulerTicks(duration).map(({ second, label }) => (
            <div key={second} className="timeline__tick" style={{ left: second * pixelsPerSecond }}>
              <span className="timeline__time-label">{label}</span>
            </div>
          ))}
        </div>
        <div className="timeline__playhead" style={{ left: currentTime * pixelsPerSecond }} />
        <div className="timeline__tracks">
          <div className="timeline__track timeline__track--subtitles">
            <TimelineTrack
              words={words}
              pixelsPerSecond={pixelsPerSecond}
              selectedWordIndex={props.selectedWordIndex}
              onWordUpdate={updateWord}
              onSelectWord={selectWord}
            />
          </div>
        </div>
      </div>
    </div>
  );
}

interface TimelineTrackProps {
  words: Word[];
  pixelsPerSecond: number;
  selectedWordIndex: number | null;
  onWordUpdate: (index: number, word: Word) => void;
  onSelectWord: (index: number) => void;
}

/** The word clips: drawn again only when the words, the zoom or the selection change. */
const TimelineTrack = memo(function TimelineTrack({ words, pixelsPerSecond, selectedWordIndex, onWordUpdate, onSelectWord }: TimelineTrackProps) {
  return (
    <>
      {words.map((word, index) => (
        <TimelineClip
          // Clips are the list's places: a dragged word keeps its clip while its times change.
          key={index}
          word={word}
          pixelsPerSecond={pixelsPerSecond}
          timelineStart={0}
          onUpdate={(changed) => onWordUpdate(index, changed)}
          isSelected={index === selectedWordIndex}
          onSelect={() => onSelectWord(index)}
        />
      ))}
    </>
  );
});
