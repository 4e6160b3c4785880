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
