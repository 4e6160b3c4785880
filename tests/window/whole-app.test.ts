// The whole application, end to end, in the real window under Xvfb, driven
// through WebKitWebDriver with real clicks and keys, with the fake Groq
// service and the fake voice service in place of the online ones: a video
// with speech is opened, transcribed, a word is edited on the timeline, a
// preset applied, the words translated, shown in Roman script and back,
// dubbed with a voice, and exported as a captioned video and as SRT. Every
// output is checked with ffprobe and by its pixels or its sound.
//
// Kept short (a 2.8 s clip at 640 × 360): the whole file runs in well under
// two minutes on a free machine.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { FakeService, voiceListEntry, VoiceService, writeVoiceSample } from '../browser/fake-service';
import { frameAt, meanVolume, probeMedia } from '../browser/media-checks';
import { startHarness, waitForPage, waitUntil, type Session, type WindowHarness } from './harness';

const run = promisify(execFile);

const KEY = 'gsk_wholeAppTest0123456789';
const WIDTH = 640;
const HEIGHT = 360;
const SECONDS = 2.8;
/** The clip's one colour: no caption pixel can be mistaken for it. */
const BACKGROUND = [0x20, 0x30, 0x40] as const;

/** What the fake Groq hears in the clip (espeak-ng says these words, 0.4 s in). */
const HEARD = [
  { word: 'Hello', start: 0.45, end: 0.75 },
  { word: 'world.', start: 0.75, end: 1.1 },
  { word: 'This', start: 1.45, end: 1.6 },
  { word: 'is', start: 1.6, end: 1.75 },
  { word: 'a', start: 1.75, end: 1.85 },
  { word: 'test.', start: 1.85, end: 2.15 },
];
const HINDI = ['नमस्ते दुनिया।', 'यह एक परीक्षा है।'];
const HINGLISH = ['namaste', 'duniya.', 'yah', 'ek', 'pariksha', 'hai.'];
const chat = (content: string) => ({ json: { choices: [{ message: { role: 'assistant', content } }] } });

const SWARA = voiceListEntry('hi-IN', 'Swara', 'Female');
const VOICES = [voiceListEntry('en-US', 'Aria', 'Female'), voiceListEntry('hi-IN', 'Madhur', 'Male'), SWARA];

let folder: string;
let clip: string;
let groq: FakeService;
let voices: VoiceService;
let harness: WindowHarness;
let session: Session;


beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'kavri-whole-app-'));
  const speech = path.join(folder, 'speech.wav');
  const voice = path.join(folder, 'voice.mp3');
  clip = path.join(folder, 'hello talk.mp4');
  await run('espeak-ng', ['-w', speech, 'Hello world. This is a test.']);
  // prettier-ignore
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=0x203040:size=${WIDTH}x${HEIGHT}:rate=25`, '-i', speech,
    '-af', 'adelay=400:all=1,apad', '-t', String(SECONDS), '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip]);
  await writeVoiceSample(voice);

  groq = await FakeService.start({
    routes: [
      { method: 'POST', path: '/openai/v1/audio/transcriptions', responses: [{ json: { text: 'Hello world. This is a test.', words: HEARD } }] },
      {
        method: 'POST',
        path: '/openai/v1/chat/completions',
        // The sentence grouping request is refused (the backend falls back to its own), then one batch
        // of translation, then one of Roman script.
        responses: [
          { status: 503, text: 'busy' },
          chat(HINDI.map((sentence, i) => `${i + 1}. ${sentence}`).join('\n')),
          chat(HINGLISH.join(' | ')),
        ],
      },
    ],
  });
  voices = await VoiceService.start({ voices: VOICES, mp3: voice });
  harness = await startHarness({ KAVRI_GROQ_BASE_URL: groq.url, ...voices.env });
  session = await harness.driver.newSession();
  await waitForPage(session);
}, 180_000);

afterAll(async () => {
  await session?.delete().catch(() => undefined);
  await harness?.stop();
  await groq?.stop();
  await voices?.stop();
  if (folder) await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// ---------------------------------------------------------------------------
// Reading the page and the outputs

function texts(selector: string): Promise<string[]> {
  return session.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [selector]) as Promise<string[]>;
}

/** Waits until a notification reads exactly `message`. */
async function toast(message: string, timeoutMs = 30_000): Promise<void> {
  let seen: string[] = [];
  await waitUntil(
    async () => {
      seen = await texts('.toast__message');
      if (seen.some((text) => /failed|required/i.test(text))) throw new Error(`a failure was reported: ${JSON.stringify(seen)}`);
      return seen.includes(message);
    },
    timeoutMs,
    () => `no notification "${message}" within ${timeoutMs / 1000} s; shown: ${JSON.stringify(seen)}`,
  );
}

async function waitFor(selector: string, timeoutMs = 20_000): Promise<void> {
  await waitUntil(
    async () => ((await session.execute('return document.querySelectorAll(arguments[0]).length', [selector])) as number) > 0,
    timeoutMs,
    () => `nothing matches ${selector} within ${timeoutMs / 1000} s`,
  );
}

/** A button by its exact text. */
const button = (label: string, within = '') => `${within}//button[normalize-space()=${JSON.stringify(label)}]`;
/** The option with this value of the select labelled `label`. */
const option = (label: string, value: string) =>
  `//label[normalize-space()=${JSON.stringify(label)}]/following-sibling::*[self::select or .//select][1]/descendant-or-self::select/option[@value=${JSON.stringify(value)}]`;
const timelineTexts = () => texts('.timeline-clip__text');

/** Share of pixels that are near white, and of pixels far from the clip's colour. */
function pixelShares(frame: Buffer): { white: number; changed: number } {
  let white = 0;
  let changed = 0;
  const pixels = frame.length / 3;
  for (let i = 0; i < frame.length; i += 3) {
    const [r, g, b] = [frame[i]!, frame[i + 1]!, frame[i + 2]!];
    if (r > 235 && g > 235 && b > 235) white++;
    if (Math.abs(r - BACKGROUND[0]) + Math.abs(g - BACKGROUND[1]) + Math.abs(b - BACKGROUND[2]) > 60) changed++;
  }
  return { white: white / pixels, changed: changed / pixels };
}

async function queuePick(file: string): Promise<void> {
  await session.run((picked: string) => {
    (window as unknown as { __KAVRI_TEST__: { queueDialogPick(path: string): void } }).__KAVRI_TEST__.queueDialogPick(picked);
  }, file);
}

// ---------------------------------------------------------------------------

describe('the whole application in its window', () => {
  test('opens a video from the sidebar and shows its facts', async () => {
    expect(await texts('.sidebar-left .tab-bar__tab')).toEqual(['Media', 'Transcription', 'Dubbing']);
    await queuePick(clip);
    await session.click('.sidebar-left .video-preview__dropzone');
    await toast('Loaded: hello talk.mp4');
    expect(await texts('.sidebar-media__meta > span')).toEqual([`${WIDTH}x${HEIGHT}`, '2.8s', expect.stringMatching(/ MB$/), 'h264', '25 fps']);
    await waitFor('video.video-preview__player');
  });

  test('transcribes it through Groq with the key typed into the panel', async () => {
    await session.click(button('Transcription'));
    await session.type('input[type=password]', KEY);
    await session.click(option('Audio Language', 'en'));
    await session.click('.transcription-panel .btn--lg');
    await toast('Transcription complete: 6 words detected');
    expect(await timelineTexts()).toEqual(HEARD.map((heard) => heard.word));

    const upload = groq.requests().find((request) => request.path === '/openai/v1/audio/transcriptions')!;
    expect(upload.headers['authorization']).toBe(`Bearer ${KEY}`);
    const parts = Object.fromEntries((upload.parts ?? []).map((part) => [part.name, part]));
    expect(parts['language']?.text).toBe('en');
    expect(parts['model']?.text).toBe('whisper-large-v3-turbo');
    expect(parts['file']?.size).toBeGreaterThan(1000);
  });

  test('takes a word edited on the timeline', async () => {
    await session.click('(//div[contains(@class,"timeline-clip")][span[normalize-space()="test."]])[1]');
    await waitFor('.timeline-toolbar__edit');
    // Back over the word's text (the caret is at its end), type the new one, Enter commits.
    await session.type('.timeline-toolbar__edit', `${'\uE003'.repeat(5)}exam.\uE007`);
    let shown: string[] = [];
    await waitUntil(async () => (shown = await timelineTexts())[5] === 'exam.', 10_000, () => `the timeline did not take the edit: ${JSON.stringify(shown)}`);
    expect(await timelineTexts()).toEqual(['Hello', 'world.', 'This', 'is', 'a', 'exam.']);
  });

  test('applies a preset from the inspector', async () => {
    await session.click('//button[contains(@class,"preset-card")][.//span[@class="preset-card__name" and normalize-space()="Tovarin"]]');
    // The workflow's Style step is done; the white box shows in the export below.
    await waitUntil(
      async () => (await texts('.workflow-steps__item--completed .workflow-steps__label')).includes('Style'),
      5_000,
      () => 'the Style step is not marked done',
    );
  });

  test('translates the edited words into Hindi, which unlocks dubbing', async () => {
    expect(await session.execute(`return document.querySelector('.tab-bar__tab--locked')?.textContent ?? null`)).toBe('Dubbing');
    await session.click(option('Target Language', 'hi'));
    await session.click(button('Translate'));
    await toast('Translation complete');
    const translation = groq.requests().filter((request) => request.path === '/openai/v1/chat/completions');
    expect(translation).toHaveLength(2);
    const asked = JSON.stringify(translation[1]!.json);
    expect(asked).toContain('This is a exam.');
    expect(await timelineTexts()).toEqual(['नमस्ते', 'दुनिया।', 'यह', 'एक', 'परीक्षा', 'है।']);
    expect(await session.execute(`return document.querySelector('.tab-bar__tab--locked')`)).toBeNull();
  });

  test('shows the translation in Roman script, back, and the words as spoken again', async () => {
    await session.click(button('Hinglish', '//div[contains(@class,"script-toggle")]'));
    await toast('Script conversion complete');
    expect(await timelineTexts()).toEqual(HINGLISH);
    await session.click(button('Hindi', '//div[contains(@class,"script-toggle")]'));
    await waitUntil(async () => (await timelineTexts())[0] === 'नमस्ते', 10_000, () => 'the Hindi words did not come back');
    await session.click(button('Native', '//div[contains(@class,"script-toggle")]'));
    await waitUntil(async () => (await timelineTexts())[5] === 'exam.', 10_000, () => 'the words as spoken did not come back');
    const chats = groq.requests().filter((request) => request.path === '/openai/v1/chat/completions');
    expect(chats).toHaveLength(3);
    expect(JSON.stringify(chats[2]!.json)).toContain('परीक्षा');
  });

  test('dubs the translation with a Hindi voice into a file the save dialog names', async () => {
    await session.click(button('Dubbing'));
    await waitFor('.voice-select-row select option');
    await session.click(option('Language', 'hi-IN'));
    await session.click(`.voice-select-row select option[value="${SWARA.Name}"]`);
    expect(await texts('.voice-info-badge')).toEqual(['Swara - hi-IN · Hindi (IN) · Female']);
    expect(await texts('.info-banner__count')).toEqual(['2 segments ready for dubbing.']);
    const dubbed = path.join(folder, 'hindi dub.mp4');
    await queuePick(dubbed);
    await session.click(button('Generate Dubbed Video'));
    await toast(`Dubbed video exported successfully!\n${dubbed}`, 60_000);
    expect(voices.spoken()).toEqual(HINDI.map((text) => ({ voice: SWARA.Name, text })));

    const facts = await probeMedia(dubbed);
    expect(facts.streams.map((stream) => [stream['codec_type'], stream['codec_name'], stream['width'] ?? null])).toEqual([
      ['video', 'h264', WIDTH],
      ['audio', 'aac', null],
    ]);
    expect(Number(facts.format['duration'])).toBeCloseTo(SECONDS, 0);
    // The picture is the source's; the sound is the voice at each sentence, and nothing of the speech.
    expect(pixelShares(await frameAt(dubbed, 1)).changed).toBeLessThan(0.001);
    expect(await meanVolume(dubbed, 0.5, 0.8)).toBeGreaterThan(-35);
    expect(await meanVolume(dubbed, 1.5, 0.8)).toBeGreaterThan(-35);
    expect(await meanVolume(dubbed, 0, 0.4)).toBeLessThan(-60);
    expect(await meanVolume(dubbed, 2.5, 0.3)).toBeLessThan(-60);
  });

  test('exports the captioned video beside the source, in the words as spoken with the edit and the preset', async () => {
    expect(await timelineTexts()).toEqual(['Hello', 'world.', 'This', 'is', 'a', 'exam.']);
    await session.click(button('Export Video'));
    const output = path.join(folder, 'hello talk_subtitled.mp4');
    await toast(`Video exported successfully!\n${output}`, 120_000);

    const facts = await probeMedia(output);
    const video = facts.streams.find((stream) => stream['codec_type'] === 'video')!;
    expect([video['codec_name'], video['width'], video['height']]).toEqual(['h264', WIDTH, HEIGHT]);
    expect(facts.streams.some((stream) => stream['codec_type'] === 'audio')).toBe(true);
    expect(Number(facts.format['duration'])).toBeCloseTo(SECONDS, 0);
    // Before the first word the frame is the clip's; during "Hello world." the preset's white box shows.
    expect(pixelShares(await frameAt(output, 0.1)).changed).toBeLessThan(0.001);
    const captioned = pixelShares(await frameAt(output, 0.9));
    expect(captioned.white).toBeGreaterThan(0.02);
  });

  test('saves the captions as SRT where the save dialog points', async () => {
    const srt = path.join(folder, 'captions.srt');
    await queuePick(srt);
    await session.click(button('Export SRT'));
    await toast(`SRT exported: ${srt}`);
    expect(existsSync(srt)).toBe(true);
    const text = readFileSync(srt, 'utf8');
    expect(text).toContain('00:00:00,450 --> ');
    expect(text).toContain('exam.');
    expect(text).not.toContain('test.');
  });
});


