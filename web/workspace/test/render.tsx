// Renders React trees into jsdom for the workspace's unit tests.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';

declare global {
  // Tells React that updates are wrapped in act() on purpose.
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

export interface Rendered {
  container: HTMLDivElement;
  rerender(tree: ReactNode): void;
  unmount(): void;
}

export function render(tree: ReactNode): Rendered {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const container = document.createElement('div');
  document.body.append(container);
  let root: Root | null = createRoot(container);
  act(() => root!.render(tree));
  return {
    container,
    rerender(next) {
      act(() => root!.render(next));
    },
    unmount() {
      if (root) act(() => root!.unmount());
      root = null;
      container.remove();
    },
  };
}

/** Clicks an element inside act(), so React's updates have landed afterwards. */
export function click(element: Element | null | undefined): void {
  if (!element) throw new Error('nothing to click');
  act(() => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
}

/** Lets pending promise callbacks run inside act(). */
export async function settle(): Promise<void> {
  await act(async () => {
    await Promise.resolve();
  });
}

/** Sets a form field's value as the user would (past React's value tracking) and sends input and change. */
export function changeValue(element: Element | null | undefined, value: string): void {
  if (!(element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement)) {
    throw new Error('not a form field');
  }
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')?.set;
  act(() => {
    setter?.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

/** Sends a key down to an element inside act(); the event tells whether a handler cancelled it. */
export function keyDown(element: Element | null | undefined, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  if (!element) throw new Error('nothing to press a key on');
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    element.dispatchEvent(event);
  });
  return event;
}
