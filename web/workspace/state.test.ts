import { describe, expect, it } from 'vitest';
import type { Word } from '../caption-engine/records';
import { DEFAULT_STYLE, displayedListKey, displayedWords, freshStyle, statusText, type StatusFacts, type WordLists } from './state';
import { getCurrentStep } from './WorkflowSteps';

const w = (text: string): Word => ({ text, start: 0, end: 1, confidence: 0.9 });
const O = [w('o')];
const R = [w('r')];
const T = [w('t')];
const TR = [w('tr')];

describe('displayed words', () => {
  it.each([
    ['native', { O, R, T, TR }, 'originalWords'],
    ['roman', { O, R, T, TR }, 'romanizedWords'],
    ['roman', { O, R: [], T, TR }, 'originalWords'],
    ['translated', { O, R, T, TR }, 'translatedWords'],
    ['translated', { O, R, T: [], TR }, 'originalWords'],
    ['translated-roman', { O, R, T, TR }, 'romanizedTranslatedWords'],
    // An empty romanised translation shows the words as transcribed, not the translation.
    ['translated-roman', { O, R, T, TR: [] }, 'originalWords'],
    ['translated-roman', { O: [], R: [], T: [], TR: [] }, 'originalWords'],
  ] as const)('mode %s with %j shows %s', (scriptMode, lists, key) => {
    const state: WordLists = {
      scriptMode,
      originalWords: [...lists.O],
      romanizedWords: [...lists.R],
      translatedWords: [...lists.T],
      romanizedTranslatedWords: [...lists.TR],
    };
    expect(displayedListKey(state)).toBe(key);
    expect(displayedWords(state)).toBe(state[key]);
    expect(displayedWords(state)[0]?.text ?? 'o').toBe(key === 'originalWords' ? 'o' : state[key][0]!.text);
  });
});

describe('getCurrentStep', () => {
  const none = { hasVideo: false, hasWords: false, hasStyled: false, isExporting: false, exportDone: false };
  it.each([
    [{}, 0],
    [{ hasVideo: true }, 1],
    [{ hasVideo: true, hasStyled: true }, 1],
    [{ hasVideo: true, hasWords: true }, 2],
    [{ hasWords: true }, 2],
    [{ hasVideo: true, hasWords: true, hasStyled: true }, 3],
    [{ hasVideo: true, isExporting: true }, 3],
    [{ hasVideo: true, hasWords: true, exportDone: true }, 4],
    [{ exportDone: true }, 4],
  ])('%j gives step %i', (facts, step) => {
    expect(getCurrentStep({ ...none, ...facts })).toBe(step);
  });
});

describe('statusText', () => {
  const idle: StatusFacts = {
    filename: 'clip.mp4',
    isTranscribing: false,
    isTransliterating: false,
    transliterateProgress: null,
    isTranslating: false,
    translateProgress: null,
    isExporting: false,
    exportPhase: null,
    exportProgress: 0,
    transcribedCount: 0,
  };
  it.each([
    [{ filename: null, isTranscribing: true }, 'Load a video to start'],
    [{ isTranscribing: true, isExporting: true }, 'Transcribing...'],
    [{ isTransliterating: true }, 'Converting script...'],
    [{ isTransliterating: true, transliterateProgress: { current: 1, total: 1 } }, 'Converting script...'],
    [{ isTransliterating: true, transliterateProgress: { current: 2, total: 4 } }, 'Converting script... (2/4)'],
    [{ isTranslating: true, translateProgress: { current: 1, total: 1 } }, 'Translating...'],
    [{ isTranslating: true, translateProgress: { current: 1, total: 3 } }, 'Translating... (1/3)'],
    [{ isExporting: true, exportPhase: 'rendering', exportProgress: 12 }, 'Rendering frames 12%'],
    [{ isExporting: true, exportPhase: 'compositing', exportProgress: 75 }, 'Encoding video 75%'],
    [{ isExporting: true, exportPhase: null, exportProgress: 0 }, 'Encoding video 0%'],
    [{ transcribedCount: 120 }, '120 words transcribed'],
    [{}, 'clip.mp4'],
  ] as const)('%j reads %s', (facts, text) => {
    expect(statusText({ ...idle, ...facts })).toBe(text);
  });
});

describe('DEFAULT_STYLE', () => {
  it('is the style of a new project, copied afresh each time and never changed', () => {
    expect(DEFAULT_STYLE).toEqual({
      font_name: 'Arial',
      font_size: 70,
      font_color: '#FFFFFF',
      outline_color: '#000000',
      outline_size: 3,
      highlight_color: '#FFFF00',
      highlight_style: 'pop',
      caption_animation: 'none',
      caption_bg_color: '#000000',
      caption_bg_opacity: 0,
      position: 'bottom',
      words_per_caption: 3,
      highlight_current_word: true,
      rtl: false,
      emphasize_viral_words: true,
    });
    expect('x' in DEFAULT_STYLE || 'y' in DEFAULT_STYLE).toBe(false);
    const copy = freshStyle();
    copy.font_size = 10;
    expect(DEFAULT_STYLE.font_size).toBe(70);
    expect(freshStyle()).not.toBe(freshStyle());
  });
});
