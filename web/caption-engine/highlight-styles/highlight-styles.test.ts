import { describe, expect, test } from 'vitest';
import type { SubtitleStyle } from '../records';
import { approximately, captionStyle, restingLook, snapshotLook, wordText, type WordLookSnapshot } from '../test-fixtures';
import { resetWordLook } from '../word-look';
import { textColor } from './text-color';
import { getHighlightStyle, HIGHLIGHT_STYLES } from './registry';

const FONT = '#EEEEEE';
const HIGHLIGHT = '#00FF88';
const OUTLINE = '#111111';
const WHITE = '#FFFFFF';
const BLACK = '#000000';

interface Moment {
  isActive?: boolean;
  isPast?: boolean;
  time?: number;
  style?: Partial<SubtitleStyle>;
  content?: string;
}

/** The look a style gives a freshly reset word, as the renderer calls it. */
function lookOf(
  id: string,
  progress: number,
  { isActive = true, isPast = false, time = 0, style = {}, content = 'word' }: Moment = {},
) {
  // Frozen: a style only ever writes to the text it is given.
  const captionLook = Object.freeze(captionStyle({ font_color: FONT, highlight_color: HIGHLIGHT, outline_color: OUTLINE, outline_size: 3, ...style }));
  const text = wordText(captionLook, content);
  resetWordLook(text, captionLook);
  getHighlightStyle(id)(text, progress, captionLook, isActive, time, isPast);
  return snapshotLook(text);
}

/** A word at rest: the renderer's reset, in the caption's colour. */
const rest = restingLook({ font_color: FONT, outline_color: OUTLINE, outline_size: 3 });

const scaled = (x: number, y = x) => ({ scaleX: x, scaleY: y });
const shadow = (alpha: number, angle: number, blur: number, color: string, distance: number) => ({
  dropShadow: { alpha, angle, blur, color, distance },
});
const stroke = (color: string, width: number) => ({ stroke: { color, width } });

function expectLook(actual: WordLookSnapshot, expected: Partial<WordLookSnapshot>): void {
  expect(actual).toMatchObject(approximately(expected));
}

const IDS = [
  'text_color', 'background', 'pop', 'pop_smooth', 'pop_bounce', 'fade', 'fade_up', 'glow', 'neon',
  'karaoke_fill', 'karaoke_outline', 'wave', 'shake', 'spotlight', 'bold_impact', 'rubber_band',
  'bounce_drop', 'blur_reveal', 'flip_3d', 'pulse', 'stamp', 'slide_in', 'rise_glow', 'glitch', 'color_shift',
];

// The styles with an intro phase, and its factor: s = clamp(factor · p, 0, 1).
const INTRO_FACTORS: [string, number][] = [
  ['text_color', 5], ['background', 5], ['pop', 5], ['pop_smooth', 4], ['pop_bounce', 2.5],
  ['rubber_band', 3], ['stamp', 4], ['fade', 4], ['fade_up', 4], ['blur_reveal', 4], ['karaoke_outline', 4],
  ['glow', 4], ['rise_glow', 3], ['bounce_drop', 3], ['slide_in', 4], ['spotlight', 4], ['bold_impact', 3],
  ['flip_3d', 3.5],
];
const IGNORE_PROGRESS = ['karaoke_fill', 'neon', 'pulse', 'wave', 'shake', 'glitch', 'color_shift'];
const TIME_DRIVEN = ['glow', 'neon', 'rise_glow', 'pulse', 'wave', 'shake', 'glitch', 'color_shift'];

describe('registry', () => {
  test('holds the 25 styles in the chooser order', () => {
    expect([...HIGHLIGHT_STYLES.keys()]).toEqual(IDS);
    expect(INTRO_FACTORS.length + IGNORE_PROGRESS.length).toBe(25);
  });

  test.each(['sparkle', '', 'TEXT_COLOR', 'constructor', '__proto__', 'toString'])(
    'an unknown id %j falls back to text_color',
    (id) => {
      expect(getHighlightStyle(id)).toBe(textColor);
    },
  );
});

describe('words that are not active', () => {
  const atRestAlways = IDS.filter((id) => !['background', 'karaoke_fill', 'karaoke_outline', 'spotlight'].includes(id));

  test.each(atRestAlways)('%s leaves words to come and past words at rest', (id) => {
    for (const isPast of [false, true]) {
      expect(lookOf(id, 0, { isActive: false, isPast, time: 1.234 })).toEqual(rest);
    }
  });

  test.each([
    ['background', false, { ...rest, highlightBgColor: HIGHLIGHT }],
    ['background', true, { ...rest, highlightBgColor: HIGHLIGHT }],
    ['karaoke_fill', false, rest],
    ['karaoke_fill', true, { ...rest, fill: HIGHLIGHT }],
    ['karaoke_outline', false, rest],
    ['karaoke_outline', true, { ...rest, fill: WHITE, ...stroke(HIGHLIGHT, 11) }],
    ['spotlight', false, { ...rest, ...scaled(0.95), alpha: 0.2 }],
    ['spotlight', true, { ...rest, ...scaled(0.95), alpha: 0.2 }],
  ])('%s, past %s', (id, isPast, expected) => {
    expect(lookOf(id, 0, { isActive: false, isPast })).toEqual(approximately(expected));
  });
});

describe('the active word', () => {
  test.each<[string, Partial<WordLookSnapshot>]>([
    ['text_color', { fill: HIGHLIGHT, ...scaled(1) }],
    ['background', { fill: WHITE, ...scaled(1), showHighlightBg: true, highlightBgColor: HIGHLIGHT }],
    ['pop', { fill: HIGHLIGHT, ...scaled(1), ...shadow(0.4, Math.PI / 4, 3, BLACK, 3) }],
    ['pop_smooth', { fill: HIGHLIGHT, ...scaled(1), yOffset: 0 }],
    ['pop_bounce', { fill: HIGHLIGHT, ...scaled(0.95), ...shadow(0.5, Math.PI / 4, 2, BLACK, 3.8) }],
    ['rubber_band', { fill: HIGHLIGHT, ...scaled(1, 1) }],
    ['stamp', { fill: HIGHLIGHT, ...scaled(2.5), rotation: 0.12, alpha: 0, ...shadow(0.8, Math.PI / 4, 6, BLACK, 10) }],
    ['fade', { fill: HIGHLIGHT, alpha: 0, ...scaled(1) }],
    ['fade_up', { fill: HIGHLIGHT, alpha: 0, yOffset: -10, ...scaled(1) }],
    ['blur_reveal', { fill: HIGHLIGHT, alpha: 0.3, ...scaled(0.9), ...shadow(0.8, 0, 15, FONT, 0) }],
    ['karaoke_outline', { fill: WHITE, ...stroke(HIGHLIGHT, 3), ...scaled(1) }],
    ['glow', { fill: HIGHLIGHT, ...scaled(1), ...shadow(0, 0, 0, HIGHLIGHT, 0) }],
    ['rise_glow', { fill: HIGHLIGHT, yOffset: 0, ...scaled(1), ...shadow(0, Math.PI / 2, 0, HIGHLIGHT, 0) }],
    ['bounce_drop', { fill: HIGHLIGHT, yOffset: -40, ...scaled(1.05) }],
    ['slide_in', { fill: HIGHLIGHT, xOffset: -50, alpha: 0, ...scaled(1) }],
    ['spotlight', { fill: HIGHLIGHT, ...scaled(1), alpha: 1, filters: 0, ...shadow(0.6, 0, 12, HIGHLIGHT, 0) }],
    ['bold_impact', { fill: HIGHLIGHT, ...scaled(1.8), rotation: -0.105, ...stroke(OUTLINE, 14), ...shadow(1, Math.PI / 4, 4, BLACK, 8) }],
    ['flip_3d', { fill: FONT, ...scaled(0.01, 0.8), alpha: 0.5 }],
  ])('%s at the instant it becomes active', (id, expected) => {
    expectLook(lookOf(id, 0), expected);
  });

  test.each<[string, Partial<WordLookSnapshot>]>([
    ['text_color', { fill: HIGHLIGHT, ...scaled(1.08) }],
    ['background', { fill: WHITE, ...scaled(1.05), showHighlightBg: true, highlightBgColor: HIGHLIGHT }],
    ['pop', { fill: HIGHLIGHT, ...scaled(1.3), ...shadow(0.4, Math.PI / 4, 3, BLACK, 3) }],
    ['pop_smooth', { fill: HIGHLIGHT, ...scaled(1.18), yOffset: -3 }],
    ['pop_bounce', { fill: HIGHLIGHT, ...scaled(1.1), ...shadow(0.5, Math.PI / 4, 2, BLACK, 4.4) }],
    ['rubber_band', { fill: HIGHLIGHT, ...scaled(1.05, 1) }],
    ['stamp', { fill: HIGHLIGHT, ...scaled(1.05), rotation: 0, alpha: 1, ...shadow(0.3, Math.PI / 4, 0, BLACK, 0) }],
    ['fade', { fill: HIGHLIGHT, alpha: 1, ...scaled(1.08) }],
    ['fade_up', { fill: HIGHLIGHT, alpha: 1, yOffset: 0, ...scaled(1.1) }],
    ['blur_reveal', { fill: HIGHLIGHT, alpha: 1, ...scaled(1.05), dropShadow: null }],
    ['karaoke_outline', { fill: WHITE, ...stroke(HIGHLIGHT, 11), ...scaled(1.15) }],
    ['glow', { fill: HIGHLIGHT, ...scaled(1.15), ...shadow(0.9, 0, 19, HIGHLIGHT, 0) }],
    ['rise_glow', { fill: HIGHLIGHT, yOffset: -12, ...scaled(1.12), ...shadow(0.56, Math.PI / 2, 16, HIGHLIGHT, 6) }],
    ['bounce_drop', { fill: HIGHLIGHT, yOffset: 0, ...scaled(1.05) }],
    ['slide_in', { fill: HIGHLIGHT, xOffset: 0, alpha: 1, ...scaled(1.05) }],
    ['spotlight', { fill: HIGHLIGHT, ...scaled(1.12), alpha: 1, ...shadow(0.6, 0, 12, HIGHLIGHT, 0) }],
    ['bold_impact', { fill: HIGHLIGHT, ...scaled(1.2), rotation: -0.035, ...stroke(OUTLINE, 14) }],
    ['flip_3d', { fill: HIGHLIGHT, ...scaled(1, 1), alpha: 1 }],
  ])('%s settled', (id, expected) => {
    expectLook(lookOf(id, 1), expected);
  });

  test.each(INTRO_FACTORS)('%s settles once p reaches 1/%f and holds to the word end', (id, factor) => {
    const settled = lookOf(id, 1);
    expect(lookOf(id, 1 / factor)).toEqual(settled);
    expect(lookOf(id, 0.9)).toEqual(settled);
    expect(lookOf(id, 0.97 / factor)).not.toEqual(settled);
  });

  test.each(IGNORE_PROGRESS)('%s ignores the progress', (id) => {
    const atStart = lookOf(id, 0, { time: 0.77 });
    expect(lookOf(id, 0.4, { time: 0.77 })).toEqual(atStart);
    expect(lookOf(id, 1, { time: 0.77 })).toEqual(atStart);
  });

  test('no style changes the weight: every word stays bold', () => {
    for (const id of IDS) expect(lookOf(id, 0.3, { time: 0.4 }).fontWeight).toBe('bold');
  });
});

describe('phases within the intro', () => {
  test.each<[string, number, Partial<WordLookSnapshot>]>([
    ['karaoke_fill', 0.5, { fill: HIGHLIGHT, ...scaled(1) }],
    ['rubber_band', 0.2 / 3, scaled(1.35, 0.75)],
    ['rubber_band', 0.4 / 3, scaled(0.85, 1.2)],
    ['pop_bounce', 0.15 / 2.5, { ...scaled(1.5), ...shadow(0.5, Math.PI / 4, 2, BLACK, 6) }],
    // Opaque from s = 0.125, plain size at s = 0.2.
    ['stamp', 0.03, { alpha: 0.96 }],
    ['stamp', 0.125 / 4, { alpha: 1 }],
    ['stamp', 0.2 / 4, { ...scaled(1), rotation: -0.03 }],
    // The halo goes once its blur is down to half a pixel.
    ['blur_reveal', 0.6 / 4, shadow(0.8 * 0.064, 0, 15 * 0.064, FONT, 0)],
    ['blur_reveal', 0.7 / 4, { dropShadow: null }],
    // Squash only strictly between s = 0.5 and 0.8.
    ['bounce_drop', 0.5 / 3, scaled(1.05)],
    ['bounce_drop', 0.65 / 3, scaled(1.15, 0.9)],
    ['bounce_drop', 0.8 / 3, scaled(1.05)],
    ['bold_impact', 0.4 / 3, { ...scaled(1.25), rotation: -0.035 }],
    ['flip_3d', 0.1 / 3.5, { alpha: 0.5 }],
    ['flip_3d', 0.1001 / 3.5, { alpha: 1 }],
    ['flip_3d', 0.4 / 3.5, { fill: FONT, ...scaled(0.01, 0.8 + 0.3 * 0.8) }],
    // 3.5 · p cannot land on 0.45 exactly: the neighbours on either side.
    ['flip_3d', 0.12857142857142856, { fill: FONT }],
    ['flip_3d', 0.1285714285714286, { fill: HIGHLIGHT }],
    ['slide_in', 0.5801 / 4, { xOffset: -50 * (1 - 1.1000040708321936) }],
  ])('%s at p = %f', (id, progress, expected) => {
    expectLook(lookOf(id, progress), expected);
  });

  test.each([
    [0, 10],
    [2, 10],
    [5, 13],
  ])('karaoke_outline with outline %i gives spoken words an outline of %i', (outlineSize, width) => {
    expectLook(lookOf('karaoke_outline', 0, { isActive: false, isPast: true, style: { outline_size: outlineSize } }), stroke(HIGHLIGHT, width));
    expectLook(lookOf('karaoke_outline', 1, { style: { outline_size: outlineSize } }), stroke(HIGHLIGHT, width));
  });

  test.each([
    [0, 14],
    [4, 14],
    [6, 16],
  ])('bold_impact with outline %i draws an outline of %i', (outlineSize, width) => {
    expectLook(lookOf('bold_impact', 0.5, { style: { outline_size: outlineSize } }), stroke(OUTLINE, width));
  });
});

describe('styles that follow the media time', () => {
  test.each<[string, number, Partial<WordLookSnapshot>]>([
    // Breathing glow blur, 19 + 3 · sin(6t), once settled.
    ['glow', Math.PI / 12, shadow(0.9, 0, 22, HIGHLIGHT, 0)],
    ['glow', Math.PI / 4, shadow(0.9, 0, 16, HIGHLIGHT, 0)],
    // Flicker where sin(12t) > 0.8; elsewhere full.
    ['neon', Math.PI / 24, { fill: WHITE, ...stroke(HIGHLIGHT, 4), alpha: 0.7, ...scaled(1.08), ...shadow(0.665, 0, 17, HIGHLIGHT, 0) }],
    ['neon', 0, { fill: WHITE, ...stroke(HIGHLIGHT, 4), alpha: 1, ...scaled(1.05), ...shadow(0.95, 0, 14, HIGHLIGHT, 0) }],
    ['rise_glow', Math.PI / 10, shadow(0.7, Math.PI / 2, 16, HIGHLIGHT, 6)],
    ['rise_glow', (3 * Math.PI) / 10, shadow(0.42, Math.PI / 2, 16, HIGHLIGHT, 6)],
    // Heartbeat phase φ = 3t mod 1: first beat, pause, second beat, rest.
    ['pulse', 0.075 / 3, { fill: HIGHLIGHT, ...scaled(1.2), ...shadow(0.8, 0, 8, HIGHLIGHT, 0) }],
    ['pulse', 2 + 0.075 / 3, { ...scaled(1.2), ...shadow(0.8, 0, 8, HIGHLIGHT, 0) }],
    ['pulse', 0.325 / 3, { ...scaled(1.12), ...shadow(0.48, 0, 8, HIGHLIGHT, 0) }],
    ['pulse', 0.2 / 3, { ...scaled(1), ...shadow(0, 0, 8, HIGHLIGHT, 0) }],
    ['pulse', 0.5 / 3, { ...scaled(1), ...shadow(0, 0, 8, HIGHLIGHT, 0) }],
    ['wave', Math.PI / 20, { fill: HIGHLIGHT, yOffset: 10, ...scaled(0.9, 1.15) }],
    ['wave', (3 * Math.PI) / 20, { yOffset: -10, ...scaled(1.1, 0.85) }],
    ['shake', 0, { fill: HIGHLIGHT, ...scaled(1.15), rotation: 0.07, xOffset: 0, yOffset: 2 }],
    // A burst (sin g = 1 with g = 20t), then calm (sin g and sin 1.3g both low).
    ['glitch', Math.PI / 40, { fill: HIGHLIGHT, xOffset: -3, yOffset: -1, ...scaled(0.92, 1) }],
    ['glitch', 0, { fill: HIGHLIGHT, xOffset: 0, yOffset: 0, ...scaled(1.08) }],
    ['color_shift', 0, {
      fill: 'hsl(0, 100%, 60%)', ...scaled(1.1), ...stroke('hsl(180, 100%, 30%)', 3), ...shadow(0.5, 0, 10, 'hsl(0, 100%, 50%)', 0),
    }],
    ['color_shift', 1.5, { fill: 'hsl(180, 100%, 60%)', ...stroke('hsl(0, 100%, 30%)', 3), ...shadow(0.5, 0, 10, 'hsl(180, 100%, 50%)', 0) }],
  ])('%s at t = %f', (id, time, expected) => {
    expectLook(lookOf(id, 1, { time }), expected);
  });

  const times = Array.from({ length: 400 }, (_, i) => i * 0.0137);

  test.each(TIME_DRIVEN)('%s gives the same look for the same time, whatever the word or how often', (id) => {
    for (const time of [0, 0.3, 1.7, 12.25]) {
      const first = lookOf(id, 1, { time });
      expect(lookOf(id, 1, { time })).toEqual(first);
      expect(lookOf(id, 0.2, { time, content: 'another' })).toEqual(lookOf(id, 0.2, { time }));
    }
  });

  test('glitch offsets are whole pixels within ±4 and ±2, and calm means in place at 1.08', () => {
    let bursts = 0;
    for (const time of times) {
      const look = lookOf('glitch', 0.5, { time });
      expect(Number.isInteger(look.xOffset) && Math.abs(look.xOffset) <= 4).toBe(true);
      expect(Number.isInteger(look.yOffset) && Math.abs(look.yOffset) <= 2).toBe(true);
      if (look.scaleX === 1.08 && look.scaleY === 1.08) expect(look).toMatchObject(approximately({ xOffset: 0, yOffset: 0, fill: HIGHLIGHT }));
      else bursts++;
    }
    expect(bursts).toBeGreaterThan(0);
    expect(bursts).toBeLessThan(times.length);
  });

  test('shake trembles within 2 pixels and 0.175 radians at a steady 1.15', () => {
    for (const time of times) {
      const look = lookOf('shake', 0.5, { time });
      expect(Math.abs(look.xOffset)).toBeLessThanOrEqual(2);
      expect(Math.abs(look.yOffset)).toBeLessThanOrEqual(2);
      expect(Math.abs(look.rotation)).toBeLessThanOrEqual(0.175);
      expect(look).toMatchObject(scaled(1.15));
    }
  });
});
