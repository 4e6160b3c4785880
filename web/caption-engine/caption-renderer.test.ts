// What the renderer does without a started scene (jsdom has no WebGL); its
// drawing is checked by pixels in tests/browser/caption-renderer.test.ts.
import { expect, test } from 'vitest';
import { CaptionRenderer, RENDERER_DESTROYED_DURING_INIT, RENDERER_NOT_READY } from './caption-renderer';
import { captionStyle } from './caption-style-fixture';
import type { Word } from './records';

const words: Word[] = Array.from({ length: 7 }, (_, i) => ({ text: `w${i}`, start: i, end: i + 1, confidence: 0.9 }));

test('before init it keeps words and style, cuts the groups, and draws nothing', () => {
  const renderer = new CaptionRenderer({ width: 320, height: 180, transparent: true });
  renderer.setWords(words);
  renderer.setStyle(captionStyle({ words_per_caption: 3 }));
  expect(renderer.groups.map((group) => group.words.length)).toEqual([3, 3, 1]);
  expect(() => renderer.update(0.5)).not.toThrow();
  expect(renderer.wordTexts).toEqual([]);
  expect(renderer.currentGroupIndex).toBe(-1);
  expect(() => renderer.renderFrameBase64(0.5)).toThrow(RENDERER_NOT_READY);
  expect(() => renderer.disableDrag()).not.toThrow();
});

test('groups wait for a style', () => {
  const renderer = new CaptionRenderer({ width: 320, height: 180 });
  renderer.setWords(words);
  expect(renderer.groups).toEqual([]);
});

test('destroy is idempotent, and an init after it rejects without starting anything', async () => {
  const renderer = new CaptionRenderer({ width: 320, height: 180 });
  renderer.destroy();
  renderer.destroy();
  expect(renderer.isDestroyed).toBe(true);
  expect(() => renderer.update(1)).not.toThrow();
  await expect(renderer.init()).rejects.toThrow(RENDERER_DESTROYED_DURING_INIT);
  expect(renderer.app.renderer).toBeUndefined();
});

test('each change of what the picture is drawn from moves the revision on', () => {
  const renderer = new CaptionRenderer({ width: 320, height: 180 });
  const seen = [renderer.revision];
  renderer.setWords(words);
  seen.push(renderer.revision);
  renderer.setStyle(captionStyle());
  seen.push(renderer.revision);
  renderer.resize(640, 360);
  seen.push(renderer.revision);
  renderer.update(1);
  seen.push(renderer.revision);
  expect(seen).toEqual([0, 1, 2, 3, 3]);
});
