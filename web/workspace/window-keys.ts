// Key listeners on the whole window, and the facts about where a key was typed
// that decide whether the workspace may act on it.
import { useEffect, useLayoutEffect, useRef } from 'react';

/**
 * Listens to key presses on the window from mount to unmount; each press
 * reaches the handler of the latest render, so it sees the current state.
 */
export function useWindowKeyDown(handler: (event: KeyboardEvent) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => latest.current(event);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

/** A control that takes typing or keys of its own: any input, a text area, a select box or editable content. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable === true
  );
}

/** Whether a modal dialog (a confirmation, the sentence editor) is open over the workspace. */
export function isModalDialogOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}
