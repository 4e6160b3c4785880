// The transcription panel's script toggle, translation block and word list in
// the built page, wired to the real backend, with the fake Groq service
// answering the transcription and the chat completions of script conversion
// and translation: batch progress on the buttons, the converted and
// translated words in the list and over the video, 10,000 words in a light
// list that follows the playing video, and editing a word in place.
import { execFile, spawnSync } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium } from './chromium';
import { FakeServices, type FakeService } from './fake-service';
import { eventually, makeWorkFolder, WorkspacePage } from './workspace-page';

const run = promisify(execFile);
const webDir = inject('webDir');
const TRANSCRIPTION = '/openai/v1/audio/transcriptions';
const CHAT = '/openai/v1/chat/completions';
const CLIP_SECONDS = 1000;

let browser: Browser;
let folder: string;
/** A 1000 s H.264/AAC clip whose sound is espeak-ng's Hindi speech, then silence. */
let clip: string;
let workspace: WorkspacePage | undefined;
const fakes = new FakeServices();

beforeAll(async () => {
  browser = await launchChromium();
  folder = await makeWorkFolder('kavri-script-words-');
  const speech = path.join(folder, 'speech.wav');
  clip = path.join(folder, 'hindi clip.mp4');
  await run('espeak-ng', ['-v', 'hi', '-w', speech, 'नमस्ते दुनिया, यह एक परीक्षा है।']);
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=320x240:rate=2:duration=${CLIP_SECONDS}`, '-i', speech,
    '-af', 'apad', '-t', String(CLIP_SECONDS), '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '38', '-g', '4',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ac', '1', '-b:a', '32k', clip]);
});

afterAll(async () => {
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

afterEach(async () => {
  await workspace?.close();
  workspace = undefined;
  await fakes.stopAll();
});

// ---- what the fake Groq service says ----

interface SpokenWord {
  word: string;
  start: number;
  end: number;
}

/** Words back to back, `seconds` each, from `texts`. */
const timed = (texts: string[], seconds: number): SpokenWord[] =>
  texts.map((word, i) => ({ word, start: Math.round(i * seconds * 1000) / 1000, end: Math.round((i + 1) * seconds * 1000) / 1000 }));

const transcriptionAnswer = (words: SpokenWord[]) => ({ json: { text: words.map((w) => w.word).join(' '), words } });
const chatAnswer = (content: string, delayMs = 0) => ({ delayMs, json: { choices: [{ message: { role: 'assistant', content } }] } });

/** Hindi words and their Roman forms; each word carries its number, so every row is its own. */
const HINDI = ['नमस्ते', 'दुनिया', 'यह', 'एक', 'परीक्षा', 'है'];
const ROMAN = ['namaste', 'duniya', 'yah', 'ek', 'pariksha', 'hai'];
const SENTENCE_LENGTH = 18;
/** 450 words: 25 sentences of 18, each ending with the danda. */
const hindiTexts = (count: number) =>
  Array.from({ length: count }, (_, i) => `${HINDI[i % HINDI.length]}${i}${(i + 1) % SENTENCE_LENGTH === 0 ? '।' : ''}`);
const romanTexts = (count: number) =>
  Array.from({ length: count }, (_, i) => `${ROMAN[i % ROMAN.length]}${i}${(i + 1) % SENTENCE_LENGTH === 0 ? '।' : ''}`);

const fake = (routes: unknown[]) => fakes.start(routes);

/** The page with its backend pointed at the fake Groq service. */
async function openPage(groq: FakeService): Promise<Page> {
  workspace = await WorkspacePage.open(browser, webDir, {
    hostEnv: { KAVRI_GROQ_BASE_URL: groq.url, KAVRI_MODEL_BASE_URL: 'http://127.0.0.1:9' },
  });
  return workspace.page;
}

const toastTexts = (page: Page) => page.locator('.toast__message').allTextContents();


/** Loads the clip as a user does and transcribes it with Groq in `language`. */
async function transcribe(page: Page, language: string, count: number): Promise<void> {
  if ((await page.locator('.video-preview__player').count()) === 0) {
    await workspace!.openSidebarTab('Transcription');
    await page.getByLabel('Groq API Key').fill('gsk_script_test');
    workspace!.dialogAnswers.push(clip);
    await page.locator('.preview-area .video-preview__dropzone').click();
    await eventually(() => toastTexts(page)).toContain(`Loaded: ${path.basename(clip)}`);
  }
  await page.getByLabel('Audio Language').selectOption(language);
  const before = workspace!.callsOf('transcribe_groq').length;
  await page.locator('.btn--lg').click();
  await eventually(() => workspace!.callsOf('transcribe_groq')[before]?.reply?.ok).toBe(true);
  await eventually(() => page.locator('.transcription-list').locator('xpath=..').locator('.settings-group__title').textContent()).toBe(
    `Words (${count})`,
  );
}

const scriptButtons = (page: Page) =>
  page.locator('.script-toggle button').evaluateAll((buttons: HTMLButtonElement[]) =>
    buttons.map((b) => `${b.textContent}${b.classList.contains('btn--primary') ? ' *' : ''}${b.disabled ? ' (disabled)' : ''}`),
  );
const rowTexts = (page: Page) => page.locator('.transcription-word__text').allTextContents();
const chatRequests = (groq: FakeService) => groq.requests().filter((request) => request.path === CHAT);
const userPrompt = (request: { json?: unknown }) =>
  (request.json as { messages: Array<{ role: string; content: string }> }).messages.find((m) => m.role === 'user')!.content;

/**
 * Records every text `selector` shows, in order, from now on, whatever the
 * pace of the checks here.
 */
async function recordTexts(page: Page, selector: string): Promise<() => Promise<string[]>> {
  await page.evaluate((target) => {
    const seen: string[] = [];
    (window as unknown as { seenTexts: string[] }).seenTexts = seen;
    const note = () => {
      const text = document.querySelector(target)?.textContent ?? '-';
      if (seen.at(-1) !== text) seen.push(text);
    };
    note();
    new MutationObserver(note).observe(document.querySelector('.transcription-panel')!, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  }, selector);
  return () => page.evaluate(() => (window as unknown as { seenTexts: string[] }).seenTexts);
}

/**
 * The caption over the video at the paused time, as drawn: the video itself
 * is hidden, so only the caption canvas shows in the frame.
 */
async function captionPicture(page: Page): Promise<Buffer> {
  await page.locator('video.video-preview__player').evaluate((video: HTMLVideoElement) => {
    video.style.visibility = 'hidden';
  });
  // Two frames: the overlay draws once per frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.locator('.video-preview__frame').screenshot();
}

/**
 * Waits until the caption picture is `expected`, and says whether it came;
 * if it did not, how the last picture differed.
 */
async function captionBecomes(page: Page, expected: Buffer): Promise<true | string> {
  let last: Buffer = Buffer.alloc(0);
  for (let attempt = 0; attempt < 40; attempt++) {
    last = await captionPicture(page);
    if (last.equals(expected)) return true;
    await page.waitForTimeout(100);
  }
  const time = await page.locator('video').evaluate((video: HTMLVideoElement) => video.currentTime);
  return `${pictureDifference(expected, last)}; the video at ${time} s`;
}

/** Where and by how much two PNG pictures differ, for a failure's message. */
function pictureDifference(expected: Buffer, actual: Buffer): string {
  const rgba = (png: Buffer) => {
    const run = spawnSync('ffmpeg', ['-v', 'error', '-f', 'png_pipe', '-i', '-', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], {
      input: png,
      maxBuffer: 64 * 1024 * 1024,
    });
    return run.stdout;
  };
  const [a, b] = [rgba(expected), rgba(actual)];
  if (a.length !== b.length) return `pictures of ${a.length} and ${b.length} bytes`;
  // A PNG's width stands at byte 16 of its header.
  const width = expected.readUInt32BE(16);
  let [count, most, left, top, right, bottom] = [0, 0, Infinity, Infinity, -1, -1];
  for (let i = 0; i < a.length; i++) {
    const apart = Math.abs(a[i]! - b[i]!);
    if (apart === 0) continue;
    count++;
    most = Math.max(most, apart);
    const [x, y] = [(i >> 2) % width, Math.floor(i / 4 / width)];
    [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
  }
  return `${count} of ${a.length} channel values differ, by up to ${most}, in x ${left}–${right}, y ${top}–${bottom}`;
}

describe('the subtitle script', () => {
  it('converts the words to Roman script batch by batch, into the list and over the video', async () => {
    const count = 450;
    const hindi = timed(hindiTexts(count), 0.12);
    const roman = romanTexts(count);
    const batches = [roman.slice(0, 200), roman.slice(200, 400), roman.slice(400)];
    const groq = await fake([
      { method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(hindi), transcriptionAnswer(timed(roman, 0.12))] },
      { method: 'POST', path: CHAT, responses: batches.map((batch) => chatAnswer(batch.join(' | '), 700)) },
    ]);
    const page = await openPage(groq);
    await transcribe(page, 'hi', count);
    expect(await scriptButtons(page)).toEqual(['Native *', 'Hinglish']);
    expect((await rowTexts(page)).slice(0, 3)).toEqual(['नमस्ते0', 'दुनिया1', 'यह2']);

    // The paused video at word 3; its caption in Devanagari.
    await page.locator('.transcription-word').nth(3).click();
    await eventually(() => page.locator('video').evaluate((video: HTMLVideoElement) => video.currentTime)).toBeCloseTo(0.36, 2);
    // Word 2 ends where word 3 starts: both are marked.
    await eventually(() => page.locator('.transcription-word--active .transcription-word__text').allTextContents()).toEqual(['यह2', 'एक3']);
    const native = await captionPicture(page);

    const seen = await recordTexts(page, '.script-toggle button:nth-child(2)');
    await page.getByRole('button', { name: 'Hinglish' }).click();
    await eventually(() => scriptButtons(page)).toEqual(['Native (disabled)', 'Converting 2/3... * (disabled)']);
    expect(await page.locator('.script-toggle .animate-pulse').count()).toBe(1);
    const translate = page.getByRole('button', { name: 'Translate' });
    expect(await translate.isDisabled()).toBe(true);
    // Dimmed at once: an eased dimming is left unpainted part-way by WebKitGTK.
    const opacityTransition = await translate.evaluate((button) => {
      const style = getComputedStyle(button);
      const durations = style.transitionDuration.split(', ');
      return style.transitionProperty.split(', ').map((property, i) => `${property} ${durations[i]}`).filter((t) => t.startsWith('opacity'));
    });
    expect(opacityTransition).toEqual(['opacity 0s']);
    expect(await translate.evaluate((button) => getComputedStyle(button).opacity)).toBe('0.4');
    await eventually(() => toastTexts(page)).toContain('Script conversion complete');
    const labels = await seen();
    // Before the first batch is announced the button may say "Converting..." for a moment.
    expect(labels.filter((label) => label !== 'Converting...')).toEqual([
      'Hinglish',
      'Converting 1/3...',
      'Converting 2/3...',
      'Converting 3/3...',
      'Hinglish',
    ]);

    // The Roman words in the list, over the video and wherever the page shows words.
    expect(await scriptButtons(page)).toEqual(['Native', 'Hinglish *']);
    expect((await rowTexts(page)).slice(0, 4)).toEqual(['namaste0', 'duniya1', 'yah2', 'ek3']);
    expect(await page.locator('.transcription-word--active .transcription-word__text').allTextContents()).toEqual(['yah2', 'ek3']);
    expect((await page.locator('.timeline-clip__text').allTextContents()).slice(0, 2)).toEqual(['namaste0', 'duniya1']);
    const romanPicture = await captionPicture(page);
    expect(romanPicture.equals(native)).toBe(false);

    // Each batch asked for its own words, in order.
    const requests = chatRequests(groq);
    expect(requests).toHaveLength(3);
    const hindiBatches = [hindi.slice(0, 200), hindi.slice(200, 400), hindi.slice(400)].map((batch) => batch.map((w) => w.word).join(' | '));
    requests.forEach((request, i) => {
      expect(userPrompt(request)).toContain('Transliterate the following words from Hindi to Hinglish (Roman script) .');
      expect(userPrompt(request)).toContain(`Input: ${hindiBatches[i]}\n`);
    });
    expect(workspace!.callsOf('transliterate_groq').map((call) => call.args['language'])).toEqual(['hi']);

    // Back to the words as spoken, and to the kept conversion without asking again.
    await page.getByRole('button', { name: 'Native' }).click();
    expect(await captionBecomes(page, native)).toBe(true);
    expect((await rowTexts(page))[0]).toBe('नमस्ते0');
    await page.getByRole('button', { name: 'Hinglish' }).click();
    expect(await captionBecomes(page, romanPicture)).toBe(true);
    expect(chatRequests(groq)).toHaveLength(3);

    // The very picture that a transcript spoken in those Roman words gives.
    await transcribe(page, 'hi', count);
    expect(await scriptButtons(page)).toEqual(['Native *', 'Hinglish']);
    expect((await rowTexts(page))[0]).toBe('namaste0');
    await page.locator('video').evaluate((video: HTMLVideoElement) => {
      video.currentTime = 0.36;
    });
    expect(await captionBecomes(page, romanPicture)).toBe(true);
    expect(workspace!.problems).toEqual([]);
  });

  it('a refused conversion says why and goes back to the words as spoken', async () => {
    const groq = await fake([
      { method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(timed(hindiTexts(20), 0.3))] },
      { method: 'POST', path: CHAT, responses: [{ status: 429, text: 'Rate limit reached' }] },
    ]);
    const page = await openPage(groq);
    await transcribe(page, 'hi', 20);
    await page.getByRole('button', { name: 'Hinglish' }).click();
    await eventually(() => toastTexts(page)).toContain('Transliteration failed: Groq transliteration error: Rate limit reached');
    await eventually(() => scriptButtons(page)).toEqual(['Native *', 'Hinglish']);
    expect((await rowTexts(page))[0]).toBe('नमस्ते0');
    expect(await page.getByRole('button', { name: 'Translate' }).isEnabled()).toBe(true);
  });
});

describe('translation', () => {
  it('translates batch by batch and shows the translation in its own script mode', async () => {
    const count = 450;
    const hindi = timed(hindiTexts(count), 0.12);
    const sentences = Array.from({ length: count / SENTENCE_LENGTH }, (_, s) =>
      hindi.slice(s * SENTENCE_LENGTH, (s + 1) * SENTENCE_LENGTH).map((w) => w.word).join(' '),
    );
    const english = (s: number) => `Sentence ${s + 1} in English.`;
    const numbered = (from: number, to: number) =>
      Array.from({ length: to - from }, (_, i) => `${i + 1}. ${english(from + i)}`).join('\n');
    const groq = await fake([
      { method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(hindi)] },
      {
        method: 'POST',
        path: CHAT,
        responses: [
          // The sentences, as the service groups them; then three batches of at most ten.
          chatAnswer(sentences.join('\n')),
          chatAnswer(numbered(0, 10), 700),
          chatAnswer(numbered(10, 20), 700),
          chatAnswer(numbered(20, 25), 700),
        ],
      },
    ]);
    const page = await openPage(groq);
    await transcribe(page, 'hi', count);
    const target = page.getByLabel('Target Language');
    expect(await target.inputValue()).toBe('en');
    const offered = await target.locator('option').evaluateAll((options: HTMLOptionElement[]) => options.map((o) => o.value));
    expect(offered).toHaveLength(49);
    expect(offered).not.toContain('hi');
    expect(offered).not.toContain('auto');

    // The one full-width primary button inside a group.
    const TRANSLATE = '.transcription-panel .settings-group .btn--full.btn--primary';
    const translate = page.locator(TRANSLATE);
    const seen = await recordTexts(page, TRANSLATE);
    await translate.click();
    await eventually(() => translate.textContent()).toBe('Translating... (2/3)');
    expect(await translate.isDisabled()).toBe(true);
    expect(await target.isDisabled()).toBe(true);
    expect(await scriptButtons(page)).toEqual(['Native * (disabled)', 'Hinglish (disabled)', 'English (disabled)']);
    await eventually(() => toastTexts(page)).toContain('Translation complete');
    expect((await seen()).filter((label) => label !== 'Translating... ')).toEqual([
      'Translate',
      'Translating... (1/3)',
      'Translating... (2/3)',
      'Translating... (3/3)',
      'Translate',
    ]);

    // 25 sentences of four words each, over the times of their Hindi sentences.
    expect(await scriptButtons(page)).toEqual(['Native', 'Hinglish', 'English *']);
    expect(await page.locator('.transcription-list').locator('xpath=..').locator('.settings-group__title').textContent()).toBe('Words (100)');
    expect((await rowTexts(page)).slice(0, 5)).toEqual(['Sentence', '1', 'in', 'English.', 'Sentence']);
    expect((await page.locator('.transcription-word__time').allTextContents()).slice(0, 5)).toEqual([
      '0:00.00',
      '0:00.54',
      '0:01.08',
      '0:01.62',
      '0:02.16',
    ]);
    expect(await target.isEnabled()).toBe(true);
    expect(await translate.textContent()).toBe('Translate');

    const requests = chatRequests(groq);
    expect(requests).toHaveLength(4);
    expect(requests.slice(1).map((request) => userPrompt(request).split('\n\n').at(-1)!.split('\n').length)).toEqual([10, 10, 5]);
    expect(userPrompt(requests[1]!)).toContain('Translate the following Hindi sentences to English.');
    expect(userPrompt(requests[3]!).endsWith(`5. ${sentences[24]}`)).toBe(true);

    // The words as spoken are one click away, and back.
    await page.getByRole('button', { name: 'Native' }).click();
    await eventually(() => rowTexts(page).then((texts) => texts[0])).toBe('नमस्ते0');
    await page.getByRole('button', { name: 'English' }).click();
    await eventually(() => rowTexts(page).then((texts) => texts[0])).toBe('Sentence');
    expect(workspace!.problems).toEqual([]);
  });
});

describe('the word list', () => {
  interface ListFacts {
    rows: number;
    scrollTop: number;
    scrollHeight: number;
    clientHeight: number;
    /** The visible part of the list shows rows only. */
    covered: boolean;
    firstVisible: string | null;
    /** Whether the first marked row is wholly in view; null without one. */
    activeInView: boolean | null;
    time: number;
  }
  /** The facts of the word list, as a function the page keeps, so it can also gather them itself. */
  const installListFacts = (page: Page) =>
    page.evaluate(() => {
      (window as unknown as { listFacts: () => ListFacts }).listFacts = () => {
        const list = document.querySelector<HTMLElement>('.transcription-list')!;
        const box = list.getBoundingClientRect();
        const rows = [...list.querySelectorAll<HTMLElement>('.transcription-word')];
        const visible = rows.filter((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom;
        });
        const first = visible[0]?.getBoundingClientRect();
        const last = visible.at(-1)?.getBoundingClientRect();
        const active = list.querySelector('.transcription-word--active')?.getBoundingClientRect();
        return {
          rows: rows.length,
          scrollTop: list.scrollTop,
          scrollHeight: list.scrollHeight,
          clientHeight: list.clientHeight,
          covered: Boolean(first && last && first.top <= box.top + 1 && last.bottom >= box.bottom - 1),
          firstVisible: visible[0]?.querySelector('.transcription-word__text')?.textContent ?? null,
          activeInView: active ? active.top >= box.top - 0.5 && active.bottom <= box.bottom + 0.5 : null,
          time: document.querySelector('video')?.currentTime ?? 0,
        };
      };
    });
  const listFacts = (page: Page) => page.evaluate(() => (window as unknown as { listFacts: () => ListFacts }).listFacts());

  // The rest of the page (the timeline draws every word) takes its time over 10,000 words.
  const TEN_THOUSAND = { timeout: 180_000 };

  it('holds 10,000 words in about 30 rows, scrolls through them, and keeps the playing word in view', TEN_THOUSAND, async () => {
    const count = 10_000;
    const words = timed(Array.from({ length: count }, (_, i) => `word${i}`), CLIP_SECONDS / count);
    const groq = await fake([{ method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(words)] }]);
    const page = await openPage(groq);
    await transcribe(page, 'en', count);
    await installListFacts(page);

    const top = await listFacts(page);
    expect(top.rows).toBe(30);
    expect(top.clientHeight).toBe(300);
    expect(top.scrollHeight).toBeGreaterThanOrEqual(320_000);
    expect(top.scrollHeight).toBeLessThan(320_100);
    expect(top.firstVisible).toBe('word0');

    // The wheel, a little at a time: the visible part is always rows.
    const list = page.locator('.transcription-list');
    await list.hover();
    for (let step = 0; step < 12; step++) {
      await page.mouse.wheel(0, 700);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const facts = await listFacts(page);
      expect(facts.covered).toBe(true);
      expect(facts.rows).toBeGreaterThanOrEqual(29);
      expect(facts.rows).toBeLessThanOrEqual(31);
    }
    // A fast, steady scroll (250 px a frame, some 15,000 px a second): every
    // frame shows rows wherever the list shows, though the rows for a scroll
    // position come with the scroll event of the frame after.
    const frames = await list.evaluate(async (element: HTMLElement) => {
      const box = element.getBoundingClientRect();
      const found: Array<{ scrollTop: number; covered: boolean; rows: number }> = [];
      await new Promise<void>((resolve) => {
        const step = () => {
          element.scrollTop += 250;
          // What this frame paints: the new scroll position over the rows there are now.
          const rows = [...element.querySelectorAll('.transcription-word')].map((row) => row.getBoundingClientRect());
          const covered = rows.some((r) => r.top <= box.top + 1) && rows.some((r) => r.bottom >= box.bottom - 1);
          found.push({ scrollTop: element.scrollTop, covered, rows: rows.length });
          if (found.length < 80) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      });
      return found;
    });
    expect(frames.at(-1)!.scrollTop - frames[0]!.scrollTop).toBeGreaterThan(79 * 240);
    expect(frames.filter((frame) => !frame.covered)).toEqual([]);
    expect(Math.max(...frames.map((frame) => frame.rows))).toBeLessThanOrEqual(31);

    // A jump, as by the scroll bar, far down.
    await list.evaluate((element: HTMLElement) => {
      element.scrollTop = 200_000;
    });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    // Row 6250 stands at 200,000 px by the list's arithmetic; the gaps between
    // the rendered rows may show the end of the one before at the top.
    const far = await listFacts(page);
    expect(far.covered).toBe(true);
    expect(far.firstVisible).toMatch(/^word62(49|50)$/);

    // Playing from word 5000: the list brings the word up and keeps it in view.
    const video = page.locator('video.video-preview__player');
    await page.locator('.transcription-list').evaluate((element: HTMLElement) => {
      element.scrollTop = 0;
    });
    await video.evaluate(async (element: HTMLVideoElement) => {
      element.muted = true;
      element.currentTime = 500.05;
      await new Promise((resolve) => element.addEventListener('seeked', resolve, { once: true }));
      await element.play();
    });
    // Gathered in the page whenever it has a moment, over five seconds of video
    // (50 words, some five screens of the list).
    const samples = await page.evaluate(async () => {
      const found: ListFacts[] = [];
      const video = document.querySelector('video')!;
      const started = performance.now();
      while (video.currentTime < 505.5 && performance.now() - started < 60_000) {
        found.push((window as unknown as { listFacts: () => ListFacts }).listFacts());
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      video.pause();
      return found;
    });
    expect(samples.length).toBeGreaterThan(4);
    expect(samples.at(-1)!.time).toBeGreaterThan(504);
    expect(samples.filter((sample) => sample.activeInView !== true)).toEqual([]);
    expect(samples.filter((sample) => !sample.covered)).toEqual([]);
    const scrolled = new Set(samples.map((sample) => sample.scrollTop));
    expect(scrolled.size).toBeGreaterThan(1);
    expect(Math.min(...scrolled)).toBeGreaterThan(5000 * 32 - 400);

    // Paused, the list stays where the user puts it.
    await list.evaluate((element: HTMLElement) => {
      element.scrollTop = 1000;
    });
    await page.waitForTimeout(600);
    expect((await listFacts(page)).scrollTop).toBe(1000);
    expect(workspace!.problems).toEqual([]);
  });

  it('shows the rows of a shorter list that comes while it is scrolled far down', TEN_THOUSAND, async () => {
    const long = timed(Array.from({ length: 10_000 }, (_, i) => `word${i}`), 0.1);
    const short = timed(Array.from({ length: 50 }, (_, i) => `short${i}`), 0.1);
    const groq = await fake([{ method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(long), transcriptionAnswer(short)] }]);
    const page = await openPage(groq);
    await transcribe(page, 'en', 10_000);
    await installListFacts(page);
    // The video at word 5000, which the short list does not reach: nothing to follow there.
    await page.locator('video').evaluate((video: HTMLVideoElement) => {
      video.currentTime = 500.05;
    });
    await eventually(() => page.locator('.transcription-word--active .transcription-word__text').allTextContents()).toEqual(['word5000']);
    expect((await listFacts(page)).scrollTop).toBeGreaterThan(150_000);
    await transcribe(page, 'en', 50);
    const facts = await listFacts(page);
    expect(facts.covered).toBe(true);
    expect(facts.firstVisible).toMatch(/^short\d+$/);
    expect((await rowTexts(page)).at(-1)).toBe('short49');
  });

  describe('editing a word', () => {
    const clipTexts = (page: Page) => page.locator('.timeline-clip__text').allTextContents();
    const texts = Array.from({ length: 60 }, (_, i) => `word${i}`);

    async function openWithWords(): Promise<Page> {
      const groq = await fake([{ method: 'POST', path: TRANSCRIPTION, responses: [transcriptionAnswer(timed(texts, 0.5))] }]);
      const page = await openPage(groq);
      await transcribe(page, 'en', texts.length);
      return page;
    }
    const wordText = (page: Page, index: number) => page.locator('.transcription-word__text').nth(index);
    const editBox = (page: Page) => page.locator('.transcription-word__edit-row input');

    it('a double-click and Enter change that one word; Escape changes nothing', async () => {
      const page = await openWithWords();
      expect(await clipTexts(page)).toEqual(texts);
      const undo = page.getByTitle(/^Undo/);
      expect(await undo.isDisabled()).toBe(true);

      await wordText(page, 2).dblclick();
      expect(await editBox(page).inputValue()).toBe('word2');
      expect(await editBox(page).evaluate((input) => input === document.activeElement)).toBe(true);
      // The clicks of the double-click reached the row: the video stands at the word.
      await eventually(() => page.locator('video').evaluate((video: HTMLVideoElement) => video.currentTime)).toBe(1);
      await editBox(page).fill('Wonderful');
      await editBox(page).press('Enter');
      expect(await editBox(page).count()).toBe(0);
      const edited = texts.map((text, i) => (i === 2 ? 'Wonderful' : text));
      expect((await rowTexts(page)).slice(0, 30)).toEqual(edited.slice(0, 30));
      await eventually(() => clipTexts(page)).toEqual(edited);
      expect(await undo.isEnabled()).toBe(true);

      await wordText(page, 3).dblclick();
      await editBox(page).fill('nothing');
      await editBox(page).press('Escape');
      expect(await editBox(page).count()).toBe(0);
      await page.waitForTimeout(300);
      expect(await clipTexts(page)).toEqual(edited);
      expect((await rowTexts(page)).slice(0, 30)).toEqual(edited.slice(0, 30));

      // One edit was recorded, and only one.
      await undo.click();
      await eventually(() => toastTexts(page)).toContain('Undo: Edit word');
      await eventually(() => clipTexts(page)).toEqual(texts);
      expect(await undo.isDisabled()).toBe(true);
      expect(workspace!.problems).toEqual([]);
    });

    it('a click elsewhere commits; a box scrolled out of the list waits for its row, with its text', async () => {
      const page = await openWithWords();
      await wordText(page, 4).dblclick();
      await editBox(page).fill('elsewhere');
      await page.locator('.settings-group__title', { hasText: 'Subtitle Script' }).click();
      await eventually(() => clipTexts(page).then((all) => all[4])).toBe('elsewhere');

      await wordText(page, 1).dblclick();
      await editBox(page).fill('pending');
      await page.locator('.transcription-list').hover();
      await page.mouse.wheel(0, 1500);
      await eventually(() => editBox(page).count()).toBe(0);
      await page.waitForTimeout(300);
      expect((await clipTexts(page))[1]).toBe('word1');
      await page.mouse.wheel(0, -1500);
      await eventually(() => editBox(page).count()).toBe(1);
      expect(await editBox(page).inputValue()).toBe('pending');
      expect(await editBox(page).evaluate((input) => input === document.activeElement)).toBe(true);
      await editBox(page).press('Enter');
      await eventually(() => clipTexts(page).then((all) => all[1])).toBe('pending');
    });
  });
});
