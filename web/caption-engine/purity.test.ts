import { expect, test } from 'vitest';

// A caption picture must depend on words, style, frame size and media time
// alone, so that the preview and an export agree frame for frame.
const sources = import.meta.glob(['./**/*.ts', '!./**/*.test.ts', '!./test-fixtures.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

test.each(Object.entries(sources))('%s reads no clock and draws no random number', (_path, source) => {
  expect(source).not.toMatch(/Math\.random|Date\b|performance\.|requestAnimationFrame|Ticker|crypto\./);
});

test('the sources were found', () => {
  expect(Object.keys(sources)).toEqual(expect.arrayContaining(['./easing.ts', './emphasis.ts', './highlight-styles/glitch.ts']));
});
