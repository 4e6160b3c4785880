// The timeline test page: the timeline section with the theme, in a holder
// that applies every list it hands over and follows its seeks, the
// workspace's shortcuts beside it, and the confirmation dialog.
import '../../../web/assets/style.css';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { Word } from '../../../web/caption-engine/records';
import { ConfirmProvider, useConfirm, type ConfirmFn } from '../../../web/workspace/notifications/confirm';
import { useWorkspaceShortcuts } from '../../../web/workspace/shortcuts';
import { TimelineSection } from '../../../web/workspace/timeline/TimelineSection';
import type { TimelineHarness, TimelineScene } from './contract';

let scene: TimelineScene = { words: [], duration: 0 };
let words: Word[] = [];
let time = 0;
let setWords: (words: Word[]) => void = () => {};
let setTime: (time: number) => void = () => {};
let confirm: ConfirmFn | null = null;

function Holder() {
  const [list, setList] = useState(scene.words);
  const [currentTime, setCurrentTime] = useState(scene.currentTime ?? 0);
  words = list;
  time = currentTime;
  setWords = setList;
  setTime = setCurrentTime;
  confirm = useConfirm();
  const seekTo = (t: number) => setCurrentTime(t);
  const record = (action: string) => () => {
    harness.actions.push(action);
  };
  useWorkspaceShortcuts({
    canExportVideo: true,
    canExportSrt: list.length > 0,
    currentTime,
    duration: scene.duration,
    onUndo: record('undo'),
    onRedo: record('redo'),
    onExportVideo: record('export-video'),
    onExportSrt: record('export-srt'),
    onTogglePlayback: record('toggle-playback'),
    onSeek: seekTo,
  });
  return (
    <div className="app">
      <div className="workspace" />
      <TimelineSection
        words={list}
        duration={scene.duration}
        currentTime={currentTime}
        onSeek={(t) => {
          harness.seeks.push(t);
          seekTo(t);
        }}
        onWordsUpdate={(next) => {
          harness.updates.push(next);
          setList(next);
        }}
      />
    </div>
  );
}

const root = createRoot(document.getElementById('root')!);
let serial = 0;

const harness: TimelineHarness = {
  mount(next) {
    scene = next;
    harness.updates = [];
    harness.seeks = [];
    harness.actions = [];
    serial += 1;
    flushSync(() =>
      root.render(
        <ConfirmProvider key={serial}>
          <Holder />
        </ConfirmProvider>,
      ),
    );
  },
  setWords: (next) => flushSync(() => setWords(next)),
  setCurrentTime: (next) => flushSync(() => setTime(next)),
  words: () => words,
  currentTime: () => time,
  updates: [],
  seeks: [],
  actions: [],
  confirm: () => confirm!({ title: 'Sure?', message: 'A question', confirmLabel: 'Yes' }),
};

window.timelineHarness = harness;
