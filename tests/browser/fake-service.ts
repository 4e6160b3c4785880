// The scripted fake online services for the browser and window tests (HTTP:
// tests/fakes/fake-service.mjs; the voice service: tests/fakes/voice-service.mjs;
// their head comments tell the scripts' formats): started on a free port of
// 127.0.0.1, their addresses handed to the backend through the services'
// environment variables.
import { execFile } from 'node:child_process';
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

const VOICE_PROGRAM = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'voice-service.mjs');
const MAKE_TEST_CA = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'make-test-ca.sh');

/** One voice of the service's list, as the real service lists its neural voices. */
export function voiceListEntry(locale: string, name: string, gender: string) {
  return {
    Name: `Microsoft Server Speech Text to Speech Voice (${locale}, ${name}Neural)`,
    ShortName: `${locale}-${name}Neural`,
    Gender: gender,
    Locale: locale,
    SuggestedCodec: 'audio-24khz-48kbitrate-mono-mp3',
    FriendlyName: `Microsoft ${name} Online (Natural) - ${locale}`,
    Status: 'GA',
  };
}

/** Writes what the fake voice says for every text: one second of a 440 Hz tone, as the real service's MP3. */
export function writeVoiceSample(file: string): Promise<void> {
  const args = ['-nostdin', '-y', '-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-ar', '24000', '-ac', '1', '-c:a', 'libmp3lame', '-b:a', '48k', file];
  return new Promise((resolve, reject) =>
    execFile('ffmpeg', args, (error, _out, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve())),
  );
}

/** A record of the fake voice service (see the head comment of voice-service.mjs). */
export interface VoiceRecord {
  n: number;
  type: 'http' | 'upgrade' | 'text' | 'binary' | 'close' | 'ping' | 'pong' | 'error';
  path?: string;
  voice?: string;
  text?: string;
  problems?: string[];
  [key: string]: unknown;
}

/**
 * The online read-aloud voice service (tests/fakes/voice-service.mjs) over
 * HTTPS and WSS on 127.0.0.1, with a test CA of its own that the backend is
 * told to trust: `env` holds the variables that point kavri-host or the
 * program at it.
 */
export class VoiceService {
  private constructor(
    private readonly fake: LaunchedFake,
    /** The service's base address, with the path the real one has. */
    readonly url: string,
    /** The one CA that signed the certificate served. */
    readonly caFile: string,
  ) {}

  /** `script` as voice-service.mjs takes it, without "tls" (filled in here). */
  static async start(script: { voices?: unknown; mp3?: string; faults?: Record<string, unknown> }): Promise<VoiceService> {
    const dir = await mkdtemp(path.join(tmpdir(), 'kavri-browser-voices-'));
    const started: LaunchedFake[] = [];
    try {
      const ca = path.join(dir, 'ca');
      await new Promise<void>((resolve, reject) =>
        execFile('bash', [MAKE_TEST_CA, ca], (error, _out, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve())),
      );
      const tls = { cert: path.join(ca, 'server.pem'), key: path.join(ca, 'server-key.pem') };
      await writeFile(path.join(dir, 'script.json'), JSON.stringify({ ...script, tls }));
      const fake = await launch(VOICE_PROGRAM, dir, started);
      return new VoiceService(fake, `https://127.0.0.1:${fake.port}/consumer/speech/synthesize/readaloud`, path.join(ca, 'ca.pem'));
    } catch (error) {
      for (const fake of started) fake.child.kill('SIGKILL');
      await rm(dir, { recursive: true, force: true });
      throw error;
    }
  }

  /** The backend's settings for this service. */
  get env(): Record<string, string> {
    return { KAVRI_TTS_BASE_URL: this.url, KAVRI_TTS_CA_FILE: this.caFile };
  }

  /** What it has seen, in order. */
  records(): VoiceRecord[] {
    return this.fake.records() as unknown as VoiceRecord[];
  }

  /** The texts it was asked to speak, with their voices, in order. */
  spoken(): Array<{ voice: string; text: string }> {
    return this.records()
      .filter((record) => record.type === 'text' && record.path === 'ssml')
      .map((record) => ({ voice: String(record.voice), text: String(record.text) }));
  }

  async stop(): Promise<void> {
    await stop(this.fake).catch(() => this.fake.child.kill('SIGKILL'));
    await rm(this.fake.dir, { recursive: true, force: true });
  }
}
