// The transcription panel in the built page, wired to the real backend, with
// the fake model host and the fake Groq service in place of the online ones:
// the model list, a download with its progress, a confirmed deletion, the
// API key, and transcriptions that fill the word lists, online and local.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { FakeService } from './fake-service';
import { makeWorkFolder, WorkspacePage } from './workspace-page';

const run = promisify(execFile);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const webDir = inject('webDir');
const APP_ID = 'dud.azadevidirozid.azu';
const DISPLAY_NAMES = ['Tiny (~75 MB)', 'Base (~142 MB)', 'Small (~466 MB)', 'Medium (~1.5 GB)', 'Large V3 (~3 GB)'];
const GROQ_WORDS = [
  { word: 'Hello', start: 0.1, end: 0.5 },
  { word: 'world,', start: 0.5, end: 1 },
  { word: 'captions', start: 1.2, end: 1.9 },
];

let browser: Browser;
let folder: string;
/** A short H.264/AAC clip whose sound is espeak-ng's speech. */
let clip: string;
/** A ggml model file that begins as real ones do, large enough to arrive in many pieces. */
let modelFile: string;
/** The tiny model that whisper-cli loads and that hears " Hello world" in anything. */
let speakingModel: string;
let workspace: WorkspacePage | undefined;
let fakes: FakeService[] = [];

beforeAll(async () => {
  browser = await launchChromium();
  folder = await makeWorkFolder('kavri-transcription-panel-');
  const speech = path.join(folder, 'speech.wav');
  clip = path.join(folder, 'speech clip.mp4');
  await run('espeak-ng', ['-w', speech, 'Hello world, captions.']);
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-i', speech, '-shortest',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip]);
  modelFile = path.join(folder, 'model.bin');
  const bytes = Buffer.alloc(2_500_000);
  bytes.write('lmgg', 'latin1');
  for (let i = 4; i < bytes.length; i++) bytes[i] = 97 + (i % 23);
  await writeFile(modelFile, bytes);
  speakingModel = path.join(folder, 'speaking.bin');
  await run('/usr/bin/python3', [path.join(repoRoot, 'tests', 'fixtures', 'make_whisper_model.py'), speakingModel]);
});

afterAll(async () => {
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
  await Promise.all(fakes.map((fake) => fake.stop()));
  fakes = [];
});

async function fake(routes: unknown[]): Promise<FakeService> {
  const started = await FakeService.start({ routes });
  fakes.push(started);
  return started;
}

/** The page with its backend pointed at the fakes and a data folder of its own. */
async function openPage(env: { groq?: FakeService; models?: FakeService }): Promise<{ page: Page; models: string }> {
  const data = path.join(folder, `data-${Date.now()}-${Math.random().toString(36).slice(2)}`);
  workspace = await WorkspacePage.open(browser, webDir, {
    hostEnv: {
      XDG_DATA_HOME: data,
      KAVRI_GROQ_BASE_URL: env.groq?.url ?? 'http://127.0.0.1:9',
      KAVRI_MODEL_BASE_URL: env.models?.url ?? 'http://127.0.0.1:9',
    },
  });
  // The sidebar starts on the Media tab.
  await workspace.openSidebarTab('Transcription');
  return { page: workspace.page, models: path.join(data, APP_ID, 'models') };
}

const modelRoute = (name: string, responses: unknown[]) => ({ method: 'GET', path: `/resolve/main/ggml-${name}.bin`, responses });
/** Long enough for a busy machine; a poll ends as soon as its value comes. */
const SOON = { timeout: 20_000 };
const toastTexts = (page: Page) => page.locator('.toast__message').allTextContents();
const row = (page: Page, index: number) => page.locator('.model-manager__item').nth(index);

/** Loads a video the way a user does: the preview's drop zone and the open dialog. */
async function loadVideo(page: Page, file: string): Promise<void> {
  workspace!.dialogAnswers.push(file);
  await page.locator('.preview-area .video-preview__dropzone').click();
  await expect.poll(() => toastTexts(page), SOON).toContain(`Loaded: ${path.basename(file)}`);
}

async function openModelManager(page: Page): Promise<void> {
  await page.getByLabel('Source').selectOption('whisper');
  await page.getByRole('button', { name: 'Show Model Manager' }).click();
  await expect.poll(() => page.locator('.model-manager__item').count(), SOON).toBe(5);
  const names = await page.locator('.model-manager__name').evaluateAll((all) => all.map((name) => name.firstChild?.textContent));
  expect(names).toEqual(DISPLAY_NAMES);
}

describe('the model manager', () => {
  it('downloads a model with its progress up to 100, then shows it installed', async () => {
    const host = await fake([modelRoute('tiny', [{ file: modelFile, paceMs: 40, holdMs: 700 }])]);
    const { page, models } = await openPage({ models: host });
    await openModelManager(page);
    expect(await page.locator('.model-manager__installed').count()).toBe(0);

    // Every state the first row goes through, in order, whatever the pace of the checks here.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seenStates: string[] }).seenStates = seen;
      const first = () => document.querySelector('.model-manager__item')!;
      new MutationObserver(() => {
        const button = first().querySelector('button')!;
        const percent = first().querySelector('.model-manager__percent')?.textContent ?? '-';
        const fill = first().querySelector<HTMLElement>('.progress-bar__fill')?.style.width ?? '-';
        const state = `${button.textContent}${button.disabled ? ' (disabled)' : ''} | ${percent} | ${fill}`;
        if (seen.at(-1) !== state) seen.push(state);
      }).observe(document.querySelector('.model-manager')!, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    // Two clicks in one task: the second comes before the page has drawn the first's answer.
    await row(page, 0).getByRole('button', { name: 'Download' }).evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await expect.poll(() => row(page, 0).locator('.model-manager__installed').count(), SOON).toBe(1);

    const states = await page.evaluate(() => (window as unknown as { seenStates: string[] }).seenStates);
    const running = states.filter((state) => state.startsWith('Downloading... (disabled) | '));
    expect(running.length + 1).toBe(states.length);
    expect(states.at(-1)).toBe('Delete | - | -');
    // The bar and its number agree, from 0 up to 100, never back.
    const numbers = running.map((state) => {
      const [, percent, fill] = state.split(' | ');
      expect(fill).toBe(percent);
      return Number(percent!.replace('%', ''));
    });
    expect(numbers[0]).toBe(0);
    expect(numbers.at(-1)).toBe(100);
    expect(numbers.length).toBeGreaterThan(3);
    expect([...numbers].sort((a, b) => a - b)).toEqual(numbers);
    expect(await row(page, 0).locator('.model-manager__progress').count()).toBe(0);
    expect(await row(page, 0).getByRole('button').textContent()).toBe('Delete');
    expect(await toastTexts(page)).toContain('Model tiny downloaded successfully!');
    expect(readFileSync(path.join(models, 'ggml-tiny.bin')).equals(readFileSync(modelFile))).toBe(true);
    // The running row did not start a second transfer.
    expect(workspace!.callsOf('download_whisper_model').map((call) => call.args)).toEqual([{ modelName: 'tiny' }]);
    expect(host.requests()).toHaveLength(1);
    expect(workspace!.problems).toEqual([]);
  });

  it('a refused download says why and leaves the row to be tried again', async () => {
    const host = await fake([modelRoute('base', [{ status: 404, text: 'Entry not found' }])]);
    const { page, models } = await openPage({ models: host });
    await openModelManager(page);
    await row(page, 1).getByRole('button', { name: 'Download' }).click();
    await expect.poll(() => toastTexts(page), SOON).toContain('Failed to download model: Download failed with status: 404 Not Found');
    expect(await row(page, 1).getByRole('button').textContent()).toBe('Download');
    expect(await row(page, 1).locator('.model-manager__progress').count()).toBe(0);
    expect(existsSync(path.join(models, 'ggml-base.bin'))).toBe(false);
  });

  it('asks before deleting: a cancel sends nothing, a confirmation deletes the file', async () => {
    const { page, models } = await openPage({});
    await page.getByLabel('Source').selectOption('whisper');
    // The list answers the first time the engine is Whisper; the folder exists from then on.
    await expect.poll(() => workspace!.callsOf('get_installed_models')[0]?.reply?.ok, SOON).toBe(true);
    await writeFile(path.join(models, 'ggml-small.bin'), 'lmgg');
    await page.getByLabel('Source').selectOption('groq');
    await openModelManager(page);
    expect(await page.locator('.model-manager__installed').count()).toBe(1);
    const remove = row(page, 2).getByRole('button', { name: 'Delete' });

    await remove.click();
    expect(await page.locator('.confirm-modal__title').textContent()).toBe('Delete Model');
    expect(await page.locator('.confirm-modal__message').textContent()).toBe(
      'Are you sure you want to delete the small model? You will need to re-download it to use it again.',
    );
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.locator('.confirm-overlay').count(), SOON).toBe(0);
    expect(workspace!.callsOf('delete_whisper_model')).toEqual([]);
    expect(existsSync(path.join(models, 'ggml-small.bin'))).toBe(true);

    await remove.click();
    await page.locator('.confirm-modal__btn--danger').click();
    await expect.poll(() => toastTexts(page), SOON).toContain('Model small deleted');
    expect(existsSync(path.join(models, 'ggml-small.bin'))).toBe(false);
    expect(await page.locator('.model-manager__installed').count()).toBe(0);
    expect(await row(page, 2).getByRole('button').textContent()).toBe('Download');
  });
});

describe('the building blocks', () => {
  /** The computed values of `properties` on the first element `selector` finds. */
  const looks = (page: Page, selector: string, properties: string[]) =>
    page.locator(selector).first().evaluate((element, names) => {
      const style = getComputedStyle(element);
      return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
    }, properties);

  it('draw groups, buttons and the model rows as the panels expect', async () => {
    const { page, models } = await openPage({});
    await page.getByLabel('Source').selectOption('whisper');
    await expect.poll(() => workspace!.callsOf('get_installed_models')[0]?.reply?.ok, SOON).toBe(true);
    await writeFile(path.join(models, 'ggml-base.bin'), 'lmgg');
    await page.getByLabel('Source').selectOption('groq');
    await openModelManager(page);

    expect(await looks(page, '.settings-group', ['background-color', 'border-top', 'border-radius', 'padding', 'margin-bottom'])).toEqual({
      'background-color': 'rgb(33, 38, 45)',
      'border-top': '1px solid rgb(48, 54, 61)',
      'border-radius': '8px',
      padding: '12px',
      'margin-bottom': '8px',
    });
    expect(await looks(page, '.settings-group__title', ['text-transform', 'font-size', 'font-weight', 'letter-spacing', 'border-bottom'])).toEqual({
      'text-transform': 'uppercase',
      'font-size': '9.625px',
      'font-weight': '700',
      'letter-spacing': '0.5775px',
      'border-bottom': '1px solid rgb(48, 54, 61)',
    });
    // The small size wins over the base; the danger colours over every other.
    expect(await looks(page, '.model-manager .btn--primary', ['padding', 'font-size', 'min-height', 'background-color', 'color'])).toEqual({
      padding: '4px 10px',
      'font-size': '9.625px',
      'min-height': '26px',
      'background-color': 'rgb(88, 166, 255)',
      color: 'rgb(0, 0, 0)',
    });
    expect(await looks(page, '.btn--danger', ['padding', 'background-color', 'color', 'border-top-color'])).toEqual({
      padding: '4px 10px',
      'background-color': 'rgb(248, 81, 73)',
      color: 'rgb(255, 255, 255)',
      'border-top-color': 'rgb(248, 81, 73)',
    });
    const toggle = page.getByRole('button', { name: 'Hide Model Manager' });
    expect(await looks(page, '.btn--full', ['margin-top'])).toEqual({ 'margin-top': '8px' });
    // Its layout width (a hover may scale what is drawn) is the whole group's.
    expect(await toggle.evaluate((button: HTMLElement) => button.offsetWidth === button.closest('.settings-group__content')!.clientWidth)).toBe(true);
    // Disabled: dimmed, refusing, and no hover growth.
    const transcribe = page.locator('.btn--lg');
    await transcribe.hover({ force: true });
    expect(await looks(page, '.btn--lg', ['opacity', 'cursor', 'transform', 'min-height', 'font-size'])).toEqual({
      opacity: '0.4',
      cursor: 'not-allowed',
      transform: 'none',
      'min-height': '36px',
      'font-size': '12.25px',
    });
    expect(await looks(page, '.model-manager__item', ['display', 'justify-content', 'padding', 'font-size'])).toEqual({
      display: 'flex',
      'justify-content': 'space-between',
      padding: '8px',
      'font-size': '10.5px',
    });
    expect(await looks(page, '.model-manager__installed', ['color', 'margin-left'])).toEqual({
      color: 'rgb(63, 185, 80)',
      'margin-left': '8px',
    });
  });
});

describe('transcription', () => {
  it('saves the key trimmed, passes it as typed, and fills the words from Groq', async () => {
    const groq = await fake([
      {
        method: 'POST',
        path: '/openai/v1/audio/transcriptions',
        responses: [{ delayMs: 3000, json: { text: 'Hello world, captions.', words: GROQ_WORDS } }],
      },
    ]);
    const { page } = await openPage({ groq });
    const transcribe = page.locator('.btn--lg');
    const key = page.getByLabel('Groq API Key');

    await key.fill('  gsk_test_key \t');
    expect(await transcribe.isDisabled()).toBe(true); // no video yet
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => toastTexts(page), SOON).toContain('API key saved');
    expect(await page.locator('.form-group__label .text-success').textContent()).toBe(' Saved');
    expect(await page.locator('.form-group__label .text-success').evaluate((marker) => getComputedStyle(marker).color)).toBe('rgb(63, 185, 80)');
    expect(await page.locator('.form-hint').textContent()).toBe('Key saved in keyring');
    expect(workspace!.callsOf('plugin:secret|set').map((call) => call.args)).toEqual([{ name: 'kavri_groq_api_key', value: 'gsk_test_key' }]);
    expect(await key.inputValue()).toBe('  gsk_test_key \t');

    await loadVideo(page, clip);
    expect(await transcribe.isDisabled()).toBe(false);
    await transcribe.click();
    await expect.poll(() => transcribe.textContent(), SOON).toMatch(/^Transcribing\.\.\. \(\d+s\)$/);
    expect(await transcribe.isDisabled()).toBe(true);
    await expect.poll(() => toastTexts(page), SOON).toContain('Transcription complete: 3 words detected');
    expect(await transcribe.textContent()).toBe('Transcribe');
    expect(await page.locator('.toolbar__status').textContent()).toBe('3 words transcribed');
    expect(await page.getByRole('button', { name: 'Edit Sentences' }).isVisible()).toBe(true);

    const [call] = workspace!.callsOf('transcribe_groq');
    expect(call!.args).toEqual({ videoPath: clip, apiKey: '  gsk_test_key \t', language: 'auto', model: 'whisper-large-v3-turbo' });
    expect(call!.reply?.value).toEqual(GROQ_WORDS.map((w) => ({ text: w.word, start: w.start, end: w.end, confidence: 0.95 })));
    const [request] = groq.requests();
    expect(request!.parts!.map((part) => [part.name, part.text ?? part.contentType])).toEqual([
      ['file', 'audio/flac'],
      ['model', 'whisper-large-v3-turbo'],
      ['response_format', 'verbose_json'],
      ['timestamp_granularities[]', 'word'],
    ]);

    // Save kept the trimmed key; the transcription then keeps the key as it was
    // typed and used. A return to Groq reads back what is kept now.
    await page.getByLabel('Source').selectOption('whisper');
    await page.getByLabel('Source').selectOption('groq');
    await expect.poll(() => key.inputValue(), SOON).toBe('  gsk_test_key \t');
    expect(workspace!.problems).toEqual([]);
  });

  it('a refused key ends the run with the service\'s message and the words as they were', async () => {
    const groq = await fake([
      {
        method: 'POST',
        path: '/openai/v1/audio/transcriptions',
        responses: [{ status: 401, json: { error: { message: 'Invalid API Key' } } }],
      },
    ]);
    const { page } = await openPage({ groq });
    await page.getByLabel('Groq API Key').fill('gsk_wrong');
    await loadVideo(page, clip);
    await page.locator('.btn--lg').click();
    await expect.poll(() => toastTexts(page), SOON).toContain('Transcription failed: Groq error: {"error":{"message":"Invalid API Key"}}');
    expect(await page.locator('.btn--lg').textContent()).toBe('Transcribe');
    expect(await page.getByRole('button', { name: 'Edit Sentences' }).count()).toBe(0);
    expect(await page.getByLabel('Groq API Key').inputValue()).toBe('gsk_wrong');
  });

  it('downloads a speech model through the manager and transcribes locally with it', async () => {
    const host = await fake([modelRoute('tiny', [{ file: speakingModel }])]);
    const { page } = await openPage({ models: host });
    await openModelManager(page);
    await row(page, 0).getByRole('button', { name: 'Download' }).click();
    await expect.poll(() => row(page, 0).locator('.model-manager__installed').count(), SOON).toBe(1);

    await loadVideo(page, clip);
    await page.getByLabel('Model', { exact: true }).selectOption('tiny');
    await page.getByLabel('Audio Language').selectOption('de');
    await page.getByText('Translate to English').click();
    await page.locator('.btn--lg').click();
    await expect.poll(() => toastTexts(page), { timeout: 60_000 }).toContain('Transcription complete: 2 words detected');
    expect(workspace!.callsOf('transcribe_whisper').map((call) => call.args)).toEqual([
      { videoPath: clip, model: 'tiny', language: 'de', translate: true },
    ]);
    expect(await page.locator('.toolbar__status').textContent()).toBe('2 words transcribed');
  });
});
