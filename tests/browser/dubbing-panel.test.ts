// The left sidebar and its dubbing panel in Chromium, wired to the real
// backend, with the fake voice service (HTTPS and WSS, its own test CA) in
// place of the online one: the Media tab's video facts, the Dubbing lock, the
// voice list with its filters, a spoken sample, and a dubbed video written
// where the save dialog pointed, checked with ffprobe and ffmpeg.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Word } from '../../web/caption-engine/records';
import { launchChromium } from './chromium';
import { voiceListEntry, VoiceService, writeVoiceSample } from './fake-service';
import { frameHashes, meanVolume, probeMedia } from './media-checks';
import type { SidebarLists } from './sidebar-page/harness';
import { buildTestPage } from './test-page';
import { eventually, makeWorkFolder, WorkspacePage } from './workspace-page';

const run = promisify(execFile);
const PREVIEW_TEXT = 'Hello, this is a preview of the selected voice for dubbing.';

const VOICES = [
  voiceListEntry('es-MX', 'Jorge', 'Male'),
  voiceListEntry('en-US', 'Aria', 'Female'),
  voiceListEntry('es-ES', 'Elvira', 'Female'),
  voiceListEntry('en-US', 'Guy', 'Male'),
  voiceListEntry('fil-PH', 'Blessica', 'Female'),
];
const ELVIRA = VOICES[2]!;

/** Two translated sentences over the 4 s clip, with a silent gap between them and after them. */
const SENTENCES: Word[] = [
  { text: 'Hola a todos.', start: 0.3, end: 1.5, confidence: 0.85 },
  { text: 'Bienvenidos al programa.', start: 2.0, end: 2.9, confidence: 0.85 },
];
const TRANSLATED_WORDS: Word[] = [
  { text: 'Hola', start: 0.3, end: 0.7, confidence: 0.85 },
  { text: 'a', start: 0.7, end: 1.1, confidence: 0.85 },
  { text: 'todos.', start: 1.1, end: 1.5, confidence: 0.85 },
  { text: 'Bienvenidos', start: 2.0, end: 2.3, confidence: 0.85 },
  { text: 'al', start: 2.3, end: 2.6, confidence: 0.85 },
  { text: 'programa.', start: 2.6, end: 2.9, confidence: 0.85 },
];

let browser: Browser;
let pageParent: string;
let pageDir: string;
let folder: string;
/** 4 s of H.264 with a 1 kHz tone as its sound, named with two dots. */
let clip: string;
/** One second of a 440 Hz tone: what the fake voice says for every text. */
let speech: string;
let workspace: WorkspacePage | undefined;
let voices: VoiceService | undefined;

beforeAll(async () => {
  pageParent = await mkdtemp(path.join(tmpdir(), 'kavri-sidebar-page-'));
  pageDir = path.join(pageParent, 'page');
  await buildTestPage(path.join(path.dirname(fileURLToPath(import.meta.url)), 'sidebar-page'), pageDir);
  browser = await launchChromium();
  folder = await makeWorkFolder('kavri-dubbing-panel-');
  clip = path.join(folder, 'my talk.final.mp4');
  speech = path.join(folder, 'speech.mp3');
  // prettier-ignore
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=1000',
    '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
  await writeVoiceSample(speech);
});

afterAll(async () => {
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
  if (pageParent) await rm(pageParent, { recursive: true, force: true });
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
  await voices?.stop();
  voices = undefined;
});

/** The sidebar page with its backend pointed at a fake voice service given these faults. */
async function openPage(faults?: Record<string, unknown>): Promise<Page> {
  voices = await VoiceService.start({ voices: VOICES, mp3: speech, ...(faults ? { faults } : {}) });
  workspace = await WorkspacePage.open(browser, pageDir, { readySelector: '.sidebar-page', hostEnv: voices.env });
  return workspace.page;
}

const toastTexts = (page: Page) => page.locator('.toast__message').allTextContents();
const tab = (page: Page, label: string) => page.locator('.sidebar-left .tab-bar__tab', { hasText: label });
const optionTexts = (page: Page, label: string) =>
  page.getByLabel(label).evaluate((select: HTMLSelectElement) => [...select.options].map((option) => option.textContent));
const setLists = (page: Page, lists: Partial<SidebarLists>) => page.evaluate((given) => window.kavriSidebar.setLists(given), lists);

/** Loads the clip from the Media tab's drop zone, as a user does. */
async function loadClip(page: Page): Promise<void> {
  workspace!.dialogAnswers.push(clip);
  await page.locator('.sidebar-media .video-preview--compact .video-preview__dropzone').click();
  await eventually(() => toastTexts(page)).toContain('Loaded: my talk.final.mp4');
}

/** Unlocks Dubbing with a translation and opens its panel, with the voices listed. */
async function openDubbing(page: Page): Promise<void> {
  await loadClip(page);
  await setLists(page, { words: TRANSLATED_WORDS, translatedWords: TRANSLATED_WORDS, translatedSentences: SENTENCES });
  await tab(page, 'Dubbing').click();
  await page.getByLabel('Gender').waitFor();
}

describe('the left sidebar', () => {
  it('shows the loaded video\'s facts in the Media tab and keeps Dubbing locked until there are translated words', async () => {
    const page = await openPage();
    expect(await page.locator('.tab-bar__tab--active').textContent()).toBe('Media');
    expect(await page.locator('.sidebar-media .video-preview__dropzone strong').textContent()).toBe('Drop your video here');
    await loadClip(page);
    expect(await page.locator('.tab-bar__tab--active').textContent()).toBe('Media');
    expect(await page.locator('.sidebar-media__filename').textContent()).toBe('my talk.final.mp4');
    const chips = await page.locator('.sidebar-media__meta > span').allTextContents();
    expect(chips).toEqual(['320x240', '4.0s', expect.stringMatching(/^0\.\d MB$/), 'h264', '25 fps']);

    const dubbing = tab(page, 'Dubbing');
    expect(await dubbing.getAttribute('title')).toBe('Translate subtitles first to enable dubbing');
    expect(await dubbing.evaluate((element) => getComputedStyle(element).cursor)).toBe('not-allowed');
    expect(await dubbing.evaluate((element) => getComputedStyle(element).opacity)).toBe('0.4');
    // A real click, though the tab says it is disabled.
    await dubbing.click({ force: true });
    expect(await page.locator('.tab-bar__tab--active').textContent()).toBe('Media');

    // Words alone do not unlock it; translated words do.
    await setLists(page, { words: TRANSLATED_WORDS, translatedSentences: SENTENCES });
    expect(await dubbing.getAttribute('title')).toBe('Translate subtitles first to enable dubbing');
    await setLists(page, { translatedWords: TRANSLATED_WORDS });
    await eventually(() => dubbing.getAttribute('title')).toBe('Dubbing');
    expect(await dubbing.locator('svg').count()).toBe(0);
    await dubbing.click();
    await page.getByLabel('Gender').waitFor();
    expect(await page.locator('.info-banner__count').textContent()).toBe('2 segments ready for dubbing.');

    // Change Video empties the project's video, so the drop zone is back.
    await tab(page, 'Media').click();
    await page.getByRole('button', { name: 'Change Video' }).click();
    await page.locator('.sidebar-media .video-preview__dropzone').waitFor();
    expect(workspace!.problems).toEqual([]);
  });
});

describe('the dubbing panel', () => {
  it('lists the service\'s voices, narrowed by language and gender, with the chosen one\'s badge', async () => {
    const page = await openPage();
    await openDubbing(page);
    expect(await optionTexts(page, 'Language')).toEqual([
      'All Languages (4)',
      'English (US)',
      'Filipino (PH)',
      'Spanish (ES)',
      'Spanish (MX)',
    ]);
    const voiceLabel = page.locator('label.form-group__label', { hasText: 'Voice (' });
    expect(await voiceLabel.textContent()).toBe('Voice (5 available)');
    const voiceSelect = page.getByLabel('Voice (5 available)');
    expect(await voiceSelect.evaluate((s: HTMLSelectElement) => [...s.options].map((o) => o.textContent))).toEqual([
      'es-MX-JorgeNeural (Male)',
      'en-US-AriaNeural (Female)',
      'es-ES-ElviraNeural (Female)',
      'en-US-GuyNeural (Male)',
      'fil-PH-BlessicaNeural (Female)',
    ]);
    expect(await voiceSelect.inputValue()).toBe(VOICES[0]!.Name);
    expect(await page.locator('.voice-info-badge').textContent()).toBe('Jorge - es-MX · Spanish (MX) · Male');

    await page.getByLabel('Gender').selectOption('female');
    expect(await voiceLabel.textContent()).toBe('Voice (3 available)');
    expect(await page.locator('label.form-group__label', { hasText: 'Voice (' }).evaluate(
      (label) => (document.getElementById(label.getAttribute('for')!) as HTMLSelectElement).value,
    )).toBe(VOICES[1]!.Name);
    await page.getByLabel('Language').selectOption('es-ES');
    expect(await voiceLabel.textContent()).toBe('Voice (1 available)');
    expect(await page.locator('.voice-info-badge').textContent()).toBe('Elvira - es-ES · Spanish (ES) · Female');
    await page.getByLabel('Language').selectOption('es-MX');
    expect(await voiceLabel.textContent()).toBe('Voice (0 available)');
    // No voice passes: the chosen one stays, with its badge.
    expect(await page.locator('.voice-info-badge').textContent()).toBe('Elvira - es-ES · Spanish (ES) · Female');
    expect(voices!.records().filter((record) => record.type === 'http').map((record) => record.path)).toEqual([
      '/consumer/speech/synthesize/readaloud/voices/list',
    ]);

    // A panel shown again loads afresh, from the backend's cache.
    await tab(page, 'Media').click();
    await tab(page, 'Dubbing').click();
    await page.getByLabel('Gender').waitFor();
    expect(await page.getByLabel('Gender').inputValue()).toBe('all');
    expect(workspace!.callsOf('get_edge_voices')).toHaveLength(2);
    expect(voices!.records().filter((record) => record.type === 'http')).toHaveLength(1);
    expect(workspace!.problems).toEqual([]);
  });

  it('plays a sample of the chosen voice to its end', async () => {
    const page = await openPage();
    await openDubbing(page);
    await page.getByLabel('Language').selectOption('es-ES');
    // Keep each player the panel makes, to see it play.
    await page.evaluate(() => {
      const made: HTMLAudioElement[] = [];
      (window as unknown as { players: HTMLAudioElement[] }).players = made;
      const Original = window.Audio;
      window.Audio = function (src?: string) {
        const player = new Original(src);
        made.push(player);
        return player;
      } as unknown as typeof Audio;
    });
    const preview = page.locator('button[title="Preview voice"]');
    await preview.click();
    await eventually(() => page.evaluate(() => (window as unknown as { players: HTMLAudioElement[] }).players.length)).toBe(1);
    expect(await preview.isDisabled()).toBe(true);
    expect(await preview.locator('.spinner--sm').count()).toBe(1);
    await eventually(() => preview.isDisabled()).toBe(false);
    const played = await page.evaluate(() => {
      const player = (window as unknown as { players: HTMLAudioElement[] }).players[0]!;
      return { ended: player.ended, duration: player.duration, src: player.src.slice(0, 5) };
    });
    expect(played.ended).toBe(true);
    expect(played.duration).toBeGreaterThan(0.9);
    expect(played.src).toBe('blob:');
    expect(voices!.spoken()).toEqual([{ voice: ELVIRA.Name, text: PREVIEW_TEXT }]);
    expect(workspace!.callsOf('preview_voice').map((call) => call.args)).toEqual([{ voiceName: ELVIRA.Name, text: PREVIEW_TEXT }]);
    expect((await toastTexts(page)).filter((text) => !text.startsWith('Loaded: '))).toEqual([]);
    expect(workspace!.problems).toEqual([]);
  });

  it('writes a dubbed video where the save dialog points, showing each stage, with only the new voice as its sound', async () => {
    const page = await openPage();
    await openDubbing(page);
    await page.getByLabel('Language').selectOption('es-ES');
    const output = path.join(folder, 'chosen name.mp4');
    workspace!.dialogAnswers.push(output);
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { stages: string[] }).stages = seen;
      new MutationObserver(() => {
        const stage = document.querySelector('.dubbing-progress__stage')?.textContent;
        const percent = document.querySelector('.dubbing-progress__percent')?.textContent;
        const line = stage ? `${stage} ${percent}` : null;
        if (line && seen[seen.length - 1] !== line) seen.push(line);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole('button', { name: 'Generate Dubbed Video' }).click();
    await eventually(() => toastTexts(page), 60_000).toContain(`Dubbed video exported successfully!\n${output}`);

    expect(workspace!.dialogs).toEqual([
      { kind: 'open', options: expect.any(Object) },
      { kind: 'save', options: { defaultPath: 'my talk.final_dubbed.mp4', filters: [{ name: 'MP4 Video', extensions: ['mp4'] }] } },
    ]);
    expect(workspace!.callsOf('generate_dubbed_video').map((call) => call.args)).toEqual([
      { videoPath: clip, outputPath: output, words: SENTENCES, voiceName: ELVIRA.Name },
    ]);
    expect(voices!.spoken()).toEqual(SENTENCES.map((sentence) => ({ voice: ELVIRA.Name, text: sentence.text })));

    // Every stage shown came in the backend's order, with its count and percentage.
    const stages = await page.evaluate(() => (window as unknown as { stages: string[] }).stages);
    const order = [
      'Generating speech (1/2) 0%',
      'Generating speech (2/2) 20%',
      'Adjusting timing (1/2) 40%',
      'Adjusting timing (2/2) 55%',
      'Merging audio 70%',
      'Creating video 90%',
      'Complete 100%',
    ];
    expect(stages.length).toBeGreaterThanOrEqual(3);
    expect(stages.every((line) => order.includes(line))).toBe(true);
    expect(stages.map((line) => order.indexOf(line))).toEqual([...stages.map((line) => order.indexOf(line))].sort((a, b) => a - b));
    expect(await page.locator('.dubbing-progress__stage').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Generate Dubbed Video' }).isEnabled()).toBe(true);

    // The picture untouched, the sound only the voice: at each sentence's start, silence elsewhere.
    const facts = await probeMedia(output);
    expect(facts.streams.map((stream) => [stream['codec_type'], stream['codec_name']])).toEqual([
      ['video', 'h264'],
      ['audio', 'aac'],
    ]);
    expect(Number(facts.format['duration'])).toBeGreaterThan(3.8);
    expect(Number(facts.format['duration'])).toBeLessThan(4.3);
    const [source, dubbed] = await Promise.all([frameHashes(clip), frameHashes(output)]);
    expect(dubbed.length).toBeGreaterThanOrEqual(95);
    expect(dubbed).toEqual(source.slice(0, dubbed.length));
    expect(await meanVolume(output, 0.5, 0.6)).toBeGreaterThan(-35);
    expect(await meanVolume(output, 2.2, 0.6)).toBeGreaterThan(-35);
    expect(await meanVolume(output, 1.45, 0.45)).toBeLessThan(-60);
    expect(await meanVolume(output, 3.2, 0.6)).toBeLessThan(-60);
    expect(workspace!.problems).toEqual([]);
  });

  it('shows a failed voice list with Retry, which loads the list again', async () => {
    const page = await openPage({ list: 503, times: 1 });
    await loadClip(page);
    await setLists(page, { translatedWords: TRANSLATED_WORDS, translatedSentences: SENTENCES });
    await tab(page, 'Dubbing').click();
    const banner = page.locator('.error-banner');
    await banner.waitFor();
    const reply = workspace!.callsOf('get_edge_voices')[0]!.reply!;
    expect(reply.ok).toBe(false);
    expect(await banner.textContent()).toBe(`Failed to load voices: ${String(reply.error)}`);
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByLabel('Gender').waitFor();
    expect(await page.locator('label.form-group__label', { hasText: 'Voice (' }).textContent()).toBe('Voice (5 available)');
    expect(await banner.count()).toBe(0);
  });

  it('shows a failed run in a banner and a notification, and writes nothing', async () => {
    const page = await openPage({ upgrade: 403 });
    await openDubbing(page);
    const output = path.join(folder, 'never written.mp4');
    workspace!.dialogAnswers.push(output);
    await page.getByRole('button', { name: 'Generate Dubbed Video' }).click();
    const banner = page.locator('.transcription-panel > .error-banner');
    await banner.waitFor({ timeout: 30_000 });
    const reply = workspace!.callsOf('generate_dubbed_video')[0]!.reply!;
    expect(reply.ok).toBe(false);
    expect(await banner.textContent()).toBe(`Dubbing failed: ${String(reply.error)}`);
    expect(await toastTexts(page)).toContain(`Dubbing failed: ${String(reply.error)}`);
    expect(existsSync(output)).toBe(false);
    expect(await page.getByRole('button', { name: 'Generate Dubbed Video' }).isEnabled()).toBe(true);
  });
});
