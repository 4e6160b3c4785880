// Driving the workspace in the real window the way a user does: the preview's
// drop zone with the open dialog (answered through the shell's test hook),
// the transcription panel, the inspector's selects and the toolbar's Export
// Video button. Controls are set the way React sees a user's input, and every
// notification is noted with the page's time when it appeared, so a run can
// be timed inside the page from a click to its notification.
import { waitUntil, type Session } from './harness';

/** A notification as it appeared: its text and the page's performance.now() then. */
export interface Notice {
  text: string;
  at: number;
}

interface WorkspaceHooks {
  notices: Notice[];
  click(selector: string): number;
  clickTab(text: string): void;
  typeInto(label: string, value: string): void;
  choose(ariaLabel: string, value: string): void;
  slide(ariaLabel: string, value: number): void;
}

type HookedWindow = { workspaceHooks: WorkspaceHooks; __KAVRI_TEST__: { queueDialogPick(path: string): void } };

// Runs in the page.
const INSTALL_HOOKS = () => {
  const hooked = window as unknown as HookedWindow;
  if (hooked.workspaceHooks) return;
  const notices: Notice[] = [];
  const seen = new WeakSet<Element>();
  new MutationObserver(() => {
    for (const node of document.querySelectorAll('.toast__message')) {
      if (seen.has(node)) continue;
      seen.add(node);
      notices.push({ text: node.textContent ?? '', at: performance.now() });
    }
  }).observe(document.body, { childList: true, subtree: true });
  const setValue = (element: HTMLInputElement | HTMLSelectElement, value: string, event: string) => {
    const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(event, { bubbles: true }));
  };
  hooked.workspaceHooks = {
    notices,
    click(selector) {
      const element = document.querySelector<HTMLElement>(selector);
      if (!element) throw new Error(`nothing matches ${selector}`);
      element.click();
      return performance.now();
    },
    clickTab(text) {
      const tab = [...document.querySelectorAll<HTMLElement>('.inspector [role="tab"]')].find((b) => b.textContent?.trim() === text);
      if (!tab) throw new Error(`no tab ${text}`);
      tab.click();
    },
    typeInto(label, value) {
      const found = [...document.querySelectorAll('label')].find((l) => l.textContent?.trim().startsWith(label));
      const input = found?.htmlFor ? (document.getElementById(found.htmlFor) as HTMLInputElement | null) : null;
      if (!input) throw new Error(`no field ${label}`);
      setValue(input, value, 'input');
    },
    choose(ariaLabel, value) {
      const select = document.querySelector<HTMLSelectElement>(`select[aria-label="${ariaLabel}"]`);
      if (!select) throw new Error(`no select ${ariaLabel}`);
      setValue(select, value, 'change');
    },
    slide(ariaLabel, value) {
      const slider = document.querySelector<HTMLInputElement>(`input[type="range"][aria-label="${ariaLabel}"]`);
      if (!slider) throw new Error(`no slider ${ariaLabel}`);
      setValue(slider, String(value), 'input');
    },
  };
};

/** Waits for a notification beginning with one of `texts` that appeared after `since` (page time). */
export async function notification(session: Session, since: number, texts: string[], timeoutMs: number): Promise<Notice> {
  return waitUntil(
    async () => {
      const notices = await session.run<Notice[]>(() => (window as unknown as HookedWindow).workspaceHooks.notices);
      return notices.find((notice) => notice.at >= since && texts.some((text) => notice.text.startsWith(text)));
    },
    timeoutMs,
    () => `no notification ${texts.join(' / ')} within ${timeoutMs / 1000} s`,
    500,
  );
}

/** Puts the hooks into the page; once per page load. */
export async function installWorkspaceHooks(session: Session): Promise<void> {
  await session.run(INSTALL_HOOKS);
}

/** Loads `file` through the preview's drop zone and the open dialog; fails unless it loads. */
export async function loadVideo(session: Session, file: string): Promise<void> {
  const since = await session.run<number>((path: string) => {
    const hooked = window as unknown as HookedWindow;
    hooked.__KAVRI_TEST__.queueDialogPick(path);
    return hooked.workspaceHooks.click('.preview-area .video-preview__dropzone');
  }, file);
  const loaded = await notification(session, since, ['Loaded: ', 'Failed to load video'], 60_000);
  if (!loaded.text.startsWith('Loaded: ')) throw new Error(loaded.text);
}

/** Transcribes the loaded video online with `apiKey` (the panel's default engine); fails unless `words` words come. */
export async function transcribeWithGroq(session: Session, apiKey: string, words: number): Promise<void> {
  // The sidebar starts on its Media tab.
  await session.run(() => {
    const tab = [...document.querySelectorAll<HTMLElement>('.sidebar-left .tab-bar__tab')].find((b) => b.textContent?.trim() === 'Transcription');
    if (!tab) throw new Error('no Transcription tab');
    tab.click();
  });
  const since = await session.run<number>((key: string) => {
    (window as unknown as HookedWindow).workspaceHooks.typeInto('Groq API Key', key);
    return performance.now();
  }, apiKey);
  // React has the key once the button is enabled.
  await waitUntil(
    () => session.run<boolean>(() => !(document.querySelector('.btn--lg') as HTMLButtonElement).disabled),
    10_000,
    () => 'the Transcribe button stayed disabled',
  );
  await session.run(() => (window as unknown as HookedWindow).workspaceHooks.click('.btn--lg'));
  const done = await notification(session, since, ['Transcription complete', 'Transcription failed'], 120_000);
  if (done.text !== `Transcription complete: ${words} words detected`) throw new Error(done.text);
}

/** Picks the highlight style and the entry animation in the inspector. */
export async function chooseCaptionStyle(session: Session, highlight: string, animation: string): Promise<void> {
  await session.run(
    async (highlightStyle: string, entryAnimation: string) => {
      const hooks = (window as unknown as HookedWindow).workspaceHooks;
      const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
      hooks.clickTab('Style');
      await settle();
      hooks.choose('Highlight Style', highlightStyle);
      hooks.clickTab('Layout');
      await settle();
      hooks.choose('Entry Animation', entryAnimation);
      await settle();
      const chosen = document.querySelector<HTMLSelectElement>('select[aria-label="Entry Animation"]')!.value;
      if (chosen !== entryAnimation) throw new Error(`the animation is ${chosen}`);
    },
    highlight,
    animation,
  );
}

/** Sets the inspector's BG Opacity (the caption's box behind the words) to `percent`, as a drag of its slider would. */
export async function chooseBoxOpacity(session: Session, percent: number): Promise<void> {
  await session.run(async (value: number) => {
    const hooks = (window as unknown as HookedWindow).workspaceHooks;
    hooks.clickTab('Text');
    await new Promise((resolve) => setTimeout(resolve, 50));
    hooks.slide('BG Opacity', value);
    await new Promise((resolve) => setTimeout(resolve, 50));
    const shown = document.querySelector<HTMLInputElement>('input[aria-label="BG Opacity"]')!.value;
    if (shown !== String(value)) throw new Error(`BG Opacity is ${shown}`);
  }, percent);
}

/** Presses Export Video and waits for its outcome: the notification's text and the seconds from the click to it. */
export async function exportVideo(session: Session, timeoutMs: number): Promise<{ text: string; seconds: number }> {
  const clicked = await session.run<number>(() =>
    (window as unknown as HookedWindow).workspaceHooks.click('button[title="Export Video (Ctrl+E)"]'),
  );
  const done = await notification(session, clicked, ['Video exported successfully!', 'Export failed'], timeoutMs);
  return { text: done.text, seconds: (done.at - clicked) / 1000 };
}
