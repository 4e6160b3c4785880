// The real backend behind its JSON-lines protocol (build/bin/kavri-host), for
// the page's commands in the browser tests and the export benchmark.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { HostReply } from './renderer-page/harness';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const HOST_PROGRAM = path.join(repoRoot, 'build', 'bin', 'kavri-host');

export interface HostEvent {
  event: string;
  payload: unknown;
}

/** One backend process; one reply per request id, events handed to `onEvent`. */
export class KavriHost {
  private nextId = 1;
  private pending = new Map<number, (reply: HostReply) => void>();
  readonly process: ChildProcessWithoutNullStreams;
  onEvent: (event: HostEvent) => void = () => {};

  /** `tempDir` becomes the backend's TMPDIR, where its frame folders go; `env` adds variables. */
  constructor(tempDir: string, env: Record<string, string> = {}) {
    this.process = spawn(HOST_PROGRAM, [], { env: { ...process.env, ...env, TMPDIR: tempDir } });
    createInterface({ input: this.process.stdout }).on('line', (line) => {
      const message = JSON.parse(line) as { id?: number; ok?: boolean; value?: unknown; error?: unknown; event?: string; payload?: unknown };
      if (message.id === undefined) {
        if (message.event !== undefined) this.onEvent({ event: message.event, payload: message.payload });
        return;
      }
      this.pending.get(message.id)?.({ ok: message.ok === true, value: message.value, error: message.error });
      this.pending.delete(message.id);
    });
  }

  call(cmd: string, args: Record<string, unknown>): Promise<HostReply> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.process.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    });
  }

  close(): void {
    this.process.stdin.end();
  }
}
