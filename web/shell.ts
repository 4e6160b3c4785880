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
  /**
   * True when `invoke` carries Uint8Array arguments as bytes. Otherwise
   * `invoke` turns them into standard base64 text first; the backend takes
   * either.
   */
  carriesBytes?: boolean;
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

/** Standard base64 text of `bytes`. */
export function base64Text(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (native) return native.call(bytes);
  let text = '';
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + chunk) as unknown as number[]);
  }
  return btoa(text);
}

function withBytesAsText(args: Record<string, unknown>): Record<string, unknown> {
  if (!Object.values(args).some((value) => value instanceof Uint8Array)) return args;
  return Object.fromEntries(Object.entries(args).map(([name, value]) => [name, value instanceof Uint8Array ? base64Text(value) : value]));
}

/** Runs a command; a Uint8Array argument reaches the backend as bytes (see ShellTransport.carriesBytes). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    const shell = transport();
    return shell.invoke(cmd, shell.carriesBytes ? args : withBytesAsText(args)) as Promise<T>;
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

/** A dropped file as the page sees it; some shells put the file's full path on it. */
type DroppedFile = File & { path?: unknown };

const DROP_WAIT_MS = 1000;
let lastShellDrop: { paths: string[]; at: number } | null = null;
let dropWaiters: Array<(paths: string[]) => void> = [];
let dropListening: Promise<unknown> | null = null;

/** Starts following the shell's drop reports, once; safe to call again. */
export function watchFileDrops(): void {
  if (dropListening) return;
  dropListening = onFileDrop((paths) => {
    lastShellDrop = { paths, at: Date.now() };
    const waiting = dropWaiters;
    dropWaiters = [];
    for (const resolve of waiting) resolve(paths);
  }).catch((error: unknown) => {
    dropListening = null;
    console.error('Cannot follow dropped files:', error);
  });
}

/**
 * The full paths of the files of a page drop event. A file that carries its
 * path gives it; otherwise the shell's own report of the same drop does,
 * whichever of the two arrives first (it waits up to a second for it).
 */
export async function droppedFilePaths(files: ArrayLike<File> | null | undefined): Promise<string[]> {
  const list = files ? Array.from(files as ArrayLike<DroppedFile>) : [];
  if (list.length === 0) return [];
  const own = list.map((file) => file.path).filter((path): path is string => typeof path === 'string' && path !== '');
  if (own.length > 0) return own;
  watchFileDrops();
  const recent = lastShellDrop;
  if (recent && Date.now() - recent.at < DROP_WAIT_MS) {
    lastShellDrop = null;
    return recent.paths;
  }
  return new Promise<string[]>((resolve) => {
    const timer = setTimeout(() => {
      dropWaiters = dropWaiters.filter((waiter) => waiter !== take);
      resolve([]);
    }, DROP_WAIT_MS);
    const take = (paths: string[]) => {
      clearTimeout(timer);
      lastShellDrop = null;
      resolve(paths);
    };
    dropWaiters.push(take);
  });
}
