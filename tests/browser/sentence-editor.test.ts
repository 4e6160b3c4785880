// The sentence editor end to end in Chromium: a clip transcribed through the
// real backend and the fake Groq service, a sentence rewritten in the modal,
// and the caption over the video read back from the caption canvas through
// the edit, its undo and its redo.
import { describe, expect, it } from 'vitest';
import { captionSettles, TRANSCRIBED, speechClipSuite, TranscribedWorkspace } from './transcribed-workspace';
import { eventually } from './workspace-page';

const suite = speechClipSuite('kavri-sentence-editor-');
let ws: TranscribedWorkspace | undefined;

describe('the sentence editor over a transcribed clip', () => {
  it('rewrites a sentence into the caption, undoes and redoes it, and ends an edit with Esc before it closes', async () => {
    ws = await suite.open();
    const { page } = ws;
    // The backend sent the clip's sound to the service.
    expect(ws.groq.requests().map((request) => request.parts?.[0]?.contentType)).toEqual(['audio/flac']);
    await page.getByRole('button', { name: 'Edit Sentences' }).click();
    expect(await page.locator('.se-modal__count').textContent()).toBe('3 sentences');
    const texts = page.locator('.se-row .se-row__text');
    expect(await texts.allTextContents()).toEqual(['Hello bright world.', 'Captions move fast.', 'Edit them now.']);

    // The second sentence's time seeks the video there; its row becomes the active one.
    const start = TRANSCRIBED[3]!.start;
    await page.locator('.se-row').nth(1).locator('.se-row__time').click();
    await eventually(async () => (await ws!.video()).currentTime).toBe(start);
    await eventually(() => page.locator('.se-row--active .se-row__num').textContent()).toBe('2');
    const spoken = await ws.captionAt(start);
    expect(spoken.ink).toBeGreaterThan(1000);

    await texts.nth(1).dblclick();
    const box = page.locator('.se-row__input');
    expect(await box.inputValue()).toBe('Captions move fast.');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Subtitles change here.');
    await page.keyboard.press('Enter');
    expect(await box.count()).toBe(0);
    expect(await texts.nth(1).textContent()).toBe('Subtitles change here.');
    const edited = await captionSettles(ws, start, (picture) => picture.hash !== spoken.hash);
    expect(edited.ink).toBeGreaterThan(1000);
    // The other sentences keep their captions.
    expect(await texts.allTextContents()).toEqual(['Hello bright world.', 'Subtitles change here.', 'Edit them now.']);

    await ws.pressFor('Control+z', 'Undo: Sentence edit');
    await eventually(() => texts.nth(1).textContent()).toBe('Captions move fast.');
    await captionSettles(ws, start, (picture) => picture.hash === spoken.hash);

    await ws.pressFor('Control+y', 'Redo: Sentence edit');
    await eventually(() => texts.nth(1).textContent()).toBe('Subtitles change here.');
    await captionSettles(ws, start, (picture) => picture.hash === edited.hash);

    // Esc while a cell is being edited ends the edit, passes nothing on and keeps the editor open.
    await texts.nth(0).dblclick();
    await box.waitFor();
    await page.keyboard.type(' again');
    await page.keyboard.press('Escape');
    expect(await box.count()).toBe(0);
    expect(await page.locator('.se-modal').count()).toBe(1);
    expect(await texts.nth(0).textContent()).toBe('Hello bright world.');
    await page.keyboard.press('Escape');
    expect(await page.locator('.se-modal').count()).toBe(0);
    expect(await ws.shownToasts()).toEqual(['Undo: Sentence edit', 'Redo: Sentence edit']);
    expect(ws.workspace.problems).toEqual([]);
  });
});
