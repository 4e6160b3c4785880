// What the timeline test page offers the tests in Node.
import type { Word } from '../../../web/caption-engine/records';

export interface TimelineScene {
  words: Word[];
  duration: number;
  currentTime?: number;
}

/** The timeline and the workspace's shortcuts, held and wired the way the workspace does. */
export interface TimelineHarness {
  mount(scene: TimelineScene): void;
  setWords(words: Word[]): void;
  setCurrentTime(time: number): void;
  words(): Word[];
  currentTime(): number;
  /** Every list the timeline handed over, in order. */
  updates: Word[][];
  seeks: number[];
  /** The shortcut handlers called: "undo", "redo", "export-video", "export-srt", "toggle-playback". */
  actions: string[];
  /** Opens the confirmation dialog; it answers when a button is pressed. */
  confirm(): Promise<boolean>;
}

declare global {
  interface Window {
    timelineHarness: TimelineHarness;
  }
}
