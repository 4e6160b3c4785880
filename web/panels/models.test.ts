import { expect, it } from 'vitest';
import { GROQ_MODEL_OPTIONS, WHISPER_MODEL_OPTIONS } from './models';

it('offers the five local models in the catalogue order with their speed marks', () => {
  expect(WHISPER_MODEL_OPTIONS.map(({ value, label, speed }) => [value, label, [...speed].map((c) => c.codePointAt(0)!.toString(16))])).toEqual([
    ['tiny', 'Tiny (~75 MB)', ['26a1', '26a1', '26a1']],
    ['base', 'Base (~142 MB)', ['26a1', '26a1']],
    ['small', 'Small (~466 MB)', ['26a1']],
    ['medium', 'Medium (~1.5 GB)', ['1f422']],
    ['large-v3', 'Large V3 (~3 GB)', ['1f422', '1f422']],
  ]);
});

it('offers the two Groq models, the accurate one first', () => {
  expect(GROQ_MODEL_OPTIONS).toEqual([
    { value: 'whisper-large-v3', label: 'Whisper Large V3 (Accurate)' },
    { value: 'whisper-large-v3-turbo', label: 'Whisper Large V3 Turbo (Fast)' },
  ]);
});
