import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, type Rendered } from './test/render';
import { resolveShortcut, togglePlayback, useWorkspaceShortcuts, type KeyPress, type ShortcutFacts, type ShortcutHandlers } from './shortcuts';
import { isTextField } from './window-keys';

const plain: KeyPress = { key: '', code: '', ctrlKey: false, metaKey: false, shiftKey: false, inTextField: false };
const facts: ShortcutFacts = { canExportVideo: true, canExportSrt: true, currentTime: 8, duration: 10 };

describe('resolving a key press', () => {
  it.each<[string, Partial<KeyPress>, Partial<ShortcutFacts>, ReturnType<typeof resolveShortcut>]>([
    ['Ctrl+Z', { key: 'z', ctrlKey: true }, {}, { type: 'undo' }],
    ['Cmd+Z', { key: 'z', metaKey: true }, {}, { type: 'undo' }],
    ['Ctrl+Z in a text field', { key: 'z', ctrlKey: true, inTextField: true }, {}, { type: 'undo' }],
    ['Ctrl+Z with Caps Lock', { key: 'Z', ctrlKey: true }, {}, { type: 'undo' }],
    ['Ctrl+Shift+Z', { key: 'Z', ctrlKey: true, shiftKey: true }, {}, { type: 'redo' }],
    ['Ctrl+Y', { key: 'y', ctrlKey: true }, {}, { type: 'redo' }],
    ['Cmd+Y in a text field', { key: 'y', metaKey: true, inTextField: true }, {}, { type: 'redo' }],
    ['plain Z', { key: 'z', code: 'KeyZ' }, {}, null],
    // Letters go by the character typed, not the physical key.
    ['Ctrl+Z on the key marked Y', { key: 'z', code: 'KeyY', ctrlKey: true }, {}, { type: 'undo' }],
    ['Ctrl+Y on the key marked Z', { key: 'y', code: 'KeyZ', ctrlKey: true }, {}, { type: 'redo' }],
    ['Ctrl+E', { key: 'e', ctrlKey: true }, {}, { type: 'export-video' }],
    ['Ctrl+E when no export may start', { key: 'e', ctrlKey: true }, { canExportVideo: false }, { type: 'none' }],
    ['Ctrl+S', { key: 's', ctrlKey: true, inTextField: true }, {}, { type: 'export-srt' }],
    ['Ctrl+S with no words', { key: 's', ctrlKey: true }, { canExportSrt: false }, { type: 'none' }],
    ['Space', { key: ' ', code: 'Space' }, {}, { type: 'toggle-playback' }],
    ['Space in a text field', { key: ' ', code: 'Space', inTextField: true }, {}, null],
    // The arrows and Space go by the physical key.
    ['a key typing a space elsewhere', { key: ' ', code: 'KeyX' }, {}, null],
    ['Left at 8 s', { code: 'ArrowLeft' }, {}, { type: 'seek', time: 7 }],
    ['Shift+Left at 8 s', { code: 'ArrowLeft', shiftKey: true }, {}, { type: 'seek', time: 3 }],
    ['Left at 0.5 s', { code: 'ArrowLeft' }, { currentTime: 0.5 }, { type: 'seek', time: 0 }],
    ['Right at 8 s', { code: 'ArrowRight' }, {}, { type: 'seek', time: 9 }],
    ['Shift+Right at 8 s of 10 s', { code: 'ArrowRight', shiftKey: true }, {}, { type: 'seek', time: 10 }],
    ['Right without a video', { code: 'ArrowRight' }, { currentTime: 0, duration: 0 }, { type: 'seek', time: 0 }],
    ['Left in a text field', { code: 'ArrowLeft', inTextField: true }, {}, null],
    ['Up', { code: 'ArrowUp' }, {}, null],
    ['Delete', { key: 'Delete', code: 'Delete' }, {}, null],
  ])('%s', (_, press, state, action) => {
    expect(resolveShortcut({ ...plain, ...press }, { ...facts, ...state })).toEqual(action);
  });
});

describe('text fields', () => {
  it.each([
    ['input', () => document.createElement('input'), true],
    ['slider', () => Object.assign(document.createElement('input'), { type: 'range' }), true],
    ['checkbox', () => Object.assign(document.createElement('input'), { type: 'checkbox' }), true],
    ['text area', () => document.createElement('textarea'), true],
    ['select box', () => document.createElement('select'), true],
    ['button', () => document.createElement('button'), false],
    ['div', () => document.createElement('div'), false],
  ])('a %s counts as one: %s', (_, make, expected) => {
    expect(isTextField(make())).toBe(expected);
  });

  it('takes nothing else for one', () => {
    expect(isTextField(null)).toBe(false);
    expect(isTextField(window)).toBe(false);
    expect(isTextField(document)).toBe(false);
  });
});

type Current = ShortcutFacts & ShortcutHandlers;

function handlers() {
  return {
    onUndo: vi.fn<() => void>(),
    onRedo: vi.fn<() => void>(),
    onExportVideo: vi.fn<() => unknown>(),
    onExportSrt: vi.fn<() => unknown>(),
    onTogglePlayback: vi.fn<() => void>(),
    onSeek: vi.fn<(time: number) => void>(),
  };
}

let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = '';
});

function Shortcuts(props: { current: Current }) {
  useWorkspaceShortcuts(props.current);
  return <input className="field" />;
}

function press(init: KeyboardEventInit, target: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe('the window listener', () => {
  it('carries out the action and keeps the page from handling the keys of a shortcut', () => {
    const h = handlers();
    view = render(<Shortcuts current={{ ...facts, ...h }} />);
    const field = view.container.querySelector('input')!;
    expect(press({ key: 'z', ctrlKey: true }, field).defaultPrevented).toBe(true);
    expect(h.onUndo).toHaveBeenCalledTimes(1);
    expect(press({ key: 'Z', ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    expect(h.onRedo).toHaveBeenCalledTimes(1);
    expect(press({ key: ' ', code: 'Space' }).defaultPrevented).toBe(true);
    expect(h.onTogglePlayback).toHaveBeenCalledTimes(1);
    expect(press({ key: ' ', code: 'Space' }, field).defaultPrevented).toBe(false);
    expect(press({ key: 'ArrowRight', code: 'ArrowRight', shiftKey: true }).defaultPrevented).toBe(true);
    expect(h.onSeek).toHaveBeenCalledWith(10);
    expect(press({ key: 'a', code: 'KeyA' }).defaultPrevented).toBe(false);
  });

  it('keeps the page from handling Ctrl+S and Ctrl+E also when they do nothing', () => {
    const h = handlers();
    view = render(<Shortcuts current={{ ...facts, canExportVideo: false, canExportSrt: false, ...h }} />);
    expect(press({ key: 's', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press({ key: 'e', metaKey: true }).defaultPrevented).toBe(true);
    expect(h.onExportSrt).not.toHaveBeenCalled();
    expect(h.onExportVideo).not.toHaveBeenCalled();
  });

  it('works on the state and handlers of the latest render', () => {
    const first = handlers();
    view = render(<Shortcuts current={{ ...facts, ...first }} />);
    const second = handlers();
    view.rerender(<Shortcuts current={{ ...facts, currentTime: 2, ...second }} />);
    press({ code: 'ArrowLeft' });
    press({ key: 'y', ctrlKey: true });
    expect(first.onSeek).not.toHaveBeenCalled();
    expect(first.onRedo).not.toHaveBeenCalled();
    expect(second.onSeek).toHaveBeenCalledWith(1);
    expect(second.onRedo).toHaveBeenCalledTimes(1);
  });

  it('removes its listener when the workspace goes away', () => {
    const h = handlers();
    view = render(<Shortcuts current={{ ...facts, ...h }} />);
    view.unmount();
    view = undefined;
    expect(press({ key: 'z', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(h.onUndo).not.toHaveBeenCalled();
  });

  it('starts no second export while one started by Ctrl+E has not ended, whatever the state says', async () => {
    const h = handlers();
    let finish!: () => void;
    h.onExportVideo.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    view = render(<Shortcuts current={{ ...facts, ...h }} />);
    press({ key: 'e', ctrlKey: true });
    press({ key: 'e', ctrlKey: true, repeat: true });
    press({ key: 'e', ctrlKey: true });
    expect(h.onExportVideo).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    press({ key: 'e', ctrlKey: true });
    expect(h.onExportVideo).toHaveBeenCalledTimes(2);
  });

  it('lets Ctrl+E start again after an export that failed', async () => {
    const h = handlers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    h.onExportVideo.mockRejectedValueOnce(new Error('disk full'));
    view = render(<Shortcuts current={{ ...facts, ...h }} />);
    press({ key: 'e', ctrlKey: true });
    await act(async () => {});
    press({ key: 'e', ctrlKey: true });
    expect(h.onExportVideo).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith('Video export failed:', expect.any(Error));
    error.mockRestore();
  });
});

describe('toggling playback', () => {
  it('plays a paused video, pauses a playing one and does nothing without one', async () => {
    const video = { paused: true, play: vi.fn(() => Promise.resolve()), pause: vi.fn() };
    togglePlayback(video as unknown as HTMLVideoElement);
    expect(video.play).toHaveBeenCalledTimes(1);
    video.paused = false;
    togglePlayback(video as unknown as HTMLVideoElement);
    expect(video.pause).toHaveBeenCalledTimes(1);
    expect(() => togglePlayback(null)).not.toThrow();
  });

  it('writes a refused playback to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const refusal = new DOMException('not allowed', 'NotAllowedError');
    togglePlayback({ paused: true, play: () => Promise.reject(refusal) } as unknown as HTMLVideoElement);
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith('Playback failed:', refusal);
    error.mockRestore();
  });
});
