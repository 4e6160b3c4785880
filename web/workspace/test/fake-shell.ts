// A transport that behaves like the shell's, for the page's unit tests:
// replies (or promises of them), plain-string rejections (whatever `answer`
// throws), and events delivered to the listeners of their name.
import type { ShellTransport } from '../../shell';

/** Where the fake shell serves local files. */
export const FAKE_FILE_BASE = 'http://127.0.0.1:4321/abcdef';

export type ShellAnswer = (cmd: string, args: Record<string, unknown>) => unknown;

export class FakeShell implements ShellTransport {
  fileBase = FAKE_FILE_BASE;
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  constructor(private readonly answer: ShellAnswer) {}

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    try {
      return Promise.resolve(this.answer(cmd, args));
    } catch (message) {
      return Promise.reject(message);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return Promise.resolve(() => set.delete(handler));
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  }

  /** How many handlers listen to `event` now. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The commands named `cmd`, in the order they were sent. */
  callsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }
}
