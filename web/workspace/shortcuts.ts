// The workspace's keyboard shortcuts: which action a key press asks for (a
// pure rule, tried in order), and the window listener that carries it out.
import { useRef } from 'react';
import { isTextField, useWindowKeyDown } from './window-keys';

/** What a shortcut needs to know of a key press. */
export interface KeyPress {
  /** The character the key types ("z", "Z", "e"…). */
  key: string;
  /** The physical key ("Space", "ArrowLeft"…). */
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  /** The press was typed into a text field, which keeps Space and the arrows for itself. */
  inTextField: boolean;
}

export interface ShortcutFacts {
  /** A video is loaded, the displayed words are not empty, and neither an export nor a transcription runs. */
  canExportVideo: boolean;
  /** The displayed words are not empty. */
  canExportSrt: boolean;
  currentTime: number;
  /** The loaded video's duration, 0 without a video. */
  duration: number;
}

export type ShortcutAction =
  | { type: 'undo' }
  | { type: 'redo' }
  | { type: 'export-video' }
  | { type: 'export-srt' }
  | { type: 'toggle-playback' }
  | { type: 'seek'; time: number }
  /** A shortcut's keys with nothing to do now: the page's own handling is still kept from them. */
  | { type: 'none' };

const NUDGE_SECONDS = 1;
const SHIFT_NUDGE_SECONDS = 5;

/** The action a key press asks for, or null when it is no shortcut and the page handles it as usual. */
export function resolveShortcut(press: KeyPress, facts: ShortcutFacts): ShortcutAction | null {
  const ctrl = press.ctrlKey || press.metaKey;
  const letter = press.key.toLowerCase();
  if (ctrl && letter === 'z' && !press.shiftKey) return { type: 'undo' };
  if (ctrl && (letter === 'y' || (letter === 'z' && press.shiftKey))) return { type: 'redo' };
  if (ctrl && letter === 'e') return facts.canExportVideo ? { type: 'export-video' } : { type: 'none' };
  if (ctrl && letter === 's') return facts.canExportSrt ? { type: 'export-srt' } : { type: 'none' };
  if (press.inTextField) return null;
  const step = press.shiftKey ? SHIFT_NUDGE_SECONDS : NUDGE_SECONDS;
  switch (press.code) {
    case 'Space':
      return { type: 'toggle-playback' };
    case 'ArrowLeft':
      return { type: 'seek', time: Math.max(0, facts.currentTime - step) };
    case 'ArrowRight':
      return { type: 'seek', time: Math.min(facts.duration, facts.currentTime + step) };
    default:
      return null;
  }
}

export interface ShortcutHandlers {
  onUndo: () => void;
  onRedo: () => void;
  /** May answer a promise that settles when the export has ended. */
  onExportVideo: () => unknown;
  onExportSrt: () => unknown;
  onTogglePlayback: () => void;
  onSeek: (time: number) => void;
}

/** The window's shortcuts for as long as the calling component lives, always on its current state and handlers. */
export function useWorkspaceShortcuts(current: ShortcutFacts & ShortcutHandlers): void {
  // Set from the press that starts an export until that export has ended, so
  // that a second press (a repeating key) cannot start another before the
  // state says one runs.
  const exportStarting = useRef(false);

  useWindowKeyDown((event) => {
    const press: KeyPress = {
      // Some synthetic presses (form autofill) carry no key at all.
      key: event.key ?? '',
      code: event.code ?? '',
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      shiftKey: event.shiftKey,
      inTextField: isTextField(event.target),
    };
    const action = resolveShortcut(press, { ...current, canExportVideo: current.canExportVideo && !exportStarting.current });
    if (!action) return;
    event.preventDefault();
    switch (action.type) {
      case 'undo':
        return current.onUndo();
      case 'redo':
        return current.onRedo();
      case 'export-video': {
        exportStarting.current = true;
        const ended = () => {
          exportStarting.current = false;
        };
        new Promise((resolve) => resolve(current.onExportVideo())).then(ended, (error: unknown) => {
          ended();
          console.error('Video export failed:', error);
        });
        return;
      }
      case 'export-srt':
        void current.onExportSrt();
        return;
      case 'toggle-playback':
        return current.onTogglePlayback();
      case 'seek':
        return current.onSeek(action.time);
      case 'none':
        return;
    }
  });
}

/** Plays a paused video and pauses a playing one; a refused playback is only reported to the console. */
export function togglePlayback(video: HTMLVideoElement | null): void {
  if (!video) return;
  if (video.paused) {
    Promise.resolve(video.play()).catch((error: unknown) => console.error('Playback failed:', error));
  } else {
    video.pause();
  }
}
