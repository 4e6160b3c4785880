// The page's one door to the application shell: commands, events, dialogs,
// writing a text file, local file addresses and dropped files. Nothing else in
// the page knows how the page talks to the shell.

/** What the shell puts into the page (or a test puts in its place). */
export interface ShellTransport {
  /** Resolves with the command's result; rejects with the plain message text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `handler` with each event's payload; resolves to a function that ends the subscription. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** Address prefix under which the shell serves local files the page may read. */
  fileBase: string;
}

declare global {
  interface Window {
    __KAVRI__?: ShellTransport;
  }
}

let override: ShellTransport | null = null;

/** Replaces the shell's transport, for tests; `null` restores the shell's own. */
export function setShellTransport(transport: ShellTransport | null): void {
  override = transport;
}

function transport(): ShellTransport {
  const current = override ?? window.__KAVRI__;
  if (!current) throw new Error('The application shell is not available');
  return current;
}

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return transport().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<() => void> {
  return transport().listen(event, (payload) => handler({ event, payload: payload as T }));
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path (or paths, with `multiple`), or null when the user cancels. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

/** The chosen path, or null when the user cancels. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { options });
}

/** Writes `contents` as UTF-8 to a path the user chose in the save dialog. */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents });
}

/** Opens a web or mail address with the desktop's default handler. */
export async function openExternal(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url });
}

/** The address under which the page loads a local file (a picked video, a listed font). */
export function convertFileSrc(path: string): string {
  const encoded = path
    .split('/')
    .map((part) => encodeURIComponent(part))
    .join('/');
  return transport().fileBase + (encoded.startsWith('/') ? encoded : `/${encoded}`);
}

/** The event under which the shell reports files dropped onto the window. */
export const FILE_DROP_EVENT = 'kavri://file-drop';

/** Calls `handler` with the paths of the files dropped onto the window. */
export function onFileDrop(handler: (paths: string[]) => void): Promise<() => void> {
  return listen<{ paths: string[] }>(FILE_DROP_EVENT, (event) => handler(event.payload.paths));
}
