// The scripted fake online service (tests/fakes/fake-service.mjs, whose head
// comment tells the script's format) for the browser tests: started on a free
// port of 127.0.0.1, its address handed to kavri-host through the services'
// environment variables.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, stop, type LaunchedFake } from '../fakes/launch.mjs';

const FAKE_PROGRAM = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fake-service.mjs');

export interface FakeRequest {
  n: number;
  method: string;
  path: string;
  headers: Record<string, string>;
  bodySize: number;
  parts?: Array<{ name: string; filename: string | null; contentType: string | null; size: number; file: string; text?: string }>;
  json?: unknown;
}

export class FakeService {
  private constructor(
    private readonly fake: LaunchedFake,
    /** http://127.0.0.1:PORT */
    readonly url: string,
  ) {}

  static async start(script: { routes: unknown[] }): Promise<FakeService> {
    const dir = await mkdtemp(path.join(tmpdir(), 'kavri-browser-fake-'));
    await writeFile(path.join(dir, 'script.json'), JSON.stringify(script));
    const started: LaunchedFake[] = [];
    try {
      const fake = await launch(FAKE_PROGRAM, dir, started);
      return new FakeService(fake, `http://127.0.0.1:${fake.port}`);
    } catch (error) {
      for (const fake of started) fake.child.kill('SIGKILL');
      await rm(dir, { recursive: true, force: true });
      throw error;
    }
  }

  /** The requests it has answered, in order. */
  requests(): FakeRequest[] {
    return this.fake.records() as unknown as FakeRequest[];
  }

  async stop(): Promise<void> {
    await stop(this.fake).catch(() => this.fake.child.kill('SIGKILL'));
    await rm(this.fake.dir, { recursive: true, force: true });
  }
}

/** The fakes a test file starts, stopped together after each test. */
export class FakeServices {
  private started: FakeService[] = [];

  async start(routes: unknown[]): Promise<FakeService> {
    const fake = await FakeService.start({ routes });
    this.started.push(fake);
    return fake;
  }

  async stopAll(): Promise<void> {
    const stopping = this.started;
    this.started = [];
    await Promise.all(stopping.map((fake) => fake.stop()));
  }
}
