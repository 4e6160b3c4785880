// Types of launch.mjs, for the TypeScript tests that start a fake.
import type { ChildProcessWithoutNullStreams } from 'node:child_process';

export interface LaunchedFake {
  dir: string;
  child: ChildProcessWithoutNullStreams;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  stderr(): string;
  port: number;
  /** The requests recorded so far, one object per request (see fake-service.mjs). */
  records(): Array<Record<string, unknown>>;
}

export function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T>;
export function launch(program: string, dir: string, started: LaunchedFake[]): Promise<LaunchedFake>;
export function stop(fake: LaunchedFake): Promise<void>;
