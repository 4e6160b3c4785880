import { afterEach, describe, expect, it } from 'vitest';
import { HIGHLIGHT_STYLES } from '../../caption-engine/highlight-styles/registry';
import { CAPTION_ANIMATIONS } from '../../caption-engine/caption-animations/registry';
import type { SubtitleStyle } from '../../caption-engine/records';
import { DEFAULT_STYLE } from '../state';
import {
  CAPTION_PRESETS,
  FAVORITE_PRESETS_KEY,
  loadFavoritePresets,
  PRESET_CATEGORIES,
  sampleBackground,
  sampleTextShadow,
  saveFavoritePresets,
  shownPresets,
  toggleFavorite,
} from './presets';

afterEach(() => localStorage.clear());

const names = (list: { name: string }[]) => list.map((entry) => entry.name);
const byName = (name: string) => CAPTION_PRESETS.find((entry) => entry.name === name)!;

describe('the preset table', () => {
  it('holds twenty uniquely named presets in table order, each in a category of the chips', () => {
    expect(names([...CAPTION_PRESETS])).toEqual([
      'TikTok Viral', 'YouTube Shorts', 'Instagram Reels', 'Tovarin', 'Dravel Style', 'Quenzo Style', 'Podcast Clean',
      'Neon Glow', 'Karaoke', 'Wave Effect', 'Shake Impact', 'Spotlight Drama', 'Comic Book', 'Gradient Pop',
      'Cinematic', 'Corporate', 'News Style', 'Typewriter', 'Urdu / Arabic', 'Hindi / Devanagari',
    ]);
    expect(PRESET_CATEGORIES).toEqual(['All', 'Trending', 'Creator', 'Effects', 'Professional', 'Regional']);
    for (const entry of CAPTION_PRESETS) expect(PRESET_CATEGORIES.slice(1)).toContain(entry.category);
  });

  it('names only highlight styles and entry animations the renderer knows', () => {
    for (const { style } of CAPTION_PRESETS) {
      expect([...HIGHLIGHT_STYLES.keys()]).toContain(style.highlight_style);
      expect([...CAPTION_ANIMATIONS.keys()]).toContain(style.caption_animation);
    }
  });

  it('sets the ten look fields and highlight_current_word on every preset, and nothing of x, y or emphasis', () => {
    const always = ['font_name', 'font_size', 'font_color', 'outline_color', 'outline_size', 'highlight_color', 'highlight_style', 'caption_animation', 'words_per_caption', 'highlight_current_word'];
    for (const { style } of CAPTION_PRESETS) {
      for (const key of always) expect(style).toHaveProperty(key);
      expect(style.highlight_current_word).toBe(true);
      expect(style).not.toHaveProperty('x');
      expect(style).not.toHaveProperty('y');
      expect(style).not.toHaveProperty('emphasize_viral_words');
    }
  });

  it.each([
    ['TikTok Viral', { font_name: 'Bangers', font_size: 75, highlight_color: '#FFE135', highlight_style: 'pop_bounce', caption_animation: 'bounce', words_per_caption: 3 }],
    ['Tovarin', { font_name: 'Montserrat', font_color: '#B0B0B0', outline_size: 0, caption_bg_color: '#FFFFFF', caption_bg_opacity: 1 }],
    ['Podcast Clean', { font_name: 'Inter', font_size: 52, caption_bg_color: '#000000', caption_bg_opacity: 0.45 }],
    ['Cinematic', { font_name: 'Raleway', words_per_caption: 6, position: 'bottom' }],
    ['News Style', { highlight_style: 'background', caption_animation: 'slide_up', position: 'bottom' }],
    ['Typewriter', { font_name: 'Roboto', outline_size: 1, caption_bg_color: '#0A0A0A', caption_bg_opacity: 0.6 }],
    ['Urdu / Arabic', { font_name: 'Jameel Noori Nastaleeq', rtl: true }],
    ['Hindi / Devanagari', { font_name: 'NotoSans', highlight_color: '#FF9933', caption_animation: 'pop_in' }],
  ])('%s carries its fields', (name, fields) => {
    expect(byName(name).style).toMatchObject(fields);
  });

  it('sets a background box on three presets, a position on two and rtl on one', () => {
    const setting = (key: string) => names(CAPTION_PRESETS.filter((entry) => key in entry.style));
    expect(setting('caption_bg_color')).toEqual(['Tovarin', 'Podcast Clean', 'Typewriter']);
    expect(setting('position')).toEqual(['Cinematic', 'News Style']);
    expect(setting('rtl')).toEqual(['Urdu / Arabic']);
  });

  it('merging "Tovarin" then "TikTok Viral" keeps the white box; rtl, x, y and emphasis survive any preset', () => {
    let style: SubtitleStyle = { ...DEFAULT_STYLE, x: 40, y: 60, emphasize_viral_words: false };
    style = { ...style, ...byName('Urdu / Arabic').style };
    style = { ...style, ...byName('Tovarin').style };
    style = { ...style, ...byName('TikTok Viral').style };
    expect(style).toMatchObject({ caption_bg_color: '#FFFFFF', caption_bg_opacity: 1, font_name: 'Bangers', font_size: 75, rtl: true, x: 40, y: 60, emphasize_viral_words: false });
  });
});

describe('shown presets', () => {
  it.each([
    ['All', [], 20, 'TikTok Viral'],
    ['Creator', [], 4, 'Tovarin'],
    ['Trending', [], 3, 'TikTok Viral'],
    ['Effects', [], 7, 'Neon Glow'],
    ['Professional', [], 4, 'Cinematic'],
    ['Regional', [], 2, 'Urdu / Arabic'],
    ['Creator', ['Podcast Clean'], 4, 'Podcast Clean'],
    ['All', ['Hindi / Devanagari'], 20, 'Hindi / Devanagari'],
    ['Trending', ['Podcast Clean'], 3, 'TikTok Viral'],
  ] as const)('%s with favourites %j: %i cards, first %s', (category, favorites, count, first) => {
    const shown = shownPresets(category, favorites);
    expect(shown).toHaveLength(count);
    expect(shown[0]!.name).toBe(first);
  });

  it('lists Creator in table order until one becomes a favourite, which moves to the top', () => {
    expect(names(shownPresets('Creator', []))).toEqual(['Tovarin', 'Dravel Style', 'Quenzo Style', 'Podcast Clean']);
    expect(names(shownPresets('Creator', ['Quenzo Style']))).toEqual(['Quenzo Style', 'Tovarin', 'Dravel Style', 'Podcast Clean']);
  });

  it('orders favourites by table order, not by marking order; unknown names change nothing', () => {
    const shown = names(shownPresets('All', ['Typewriter', 'Nobody', 'TikTok Viral']));
    expect(shown.slice(0, 3)).toEqual(['TikTok Viral', 'Typewriter', 'YouTube Shorts']);
    expect(shown).toHaveLength(20);
  });
});

describe('favourites in storage', () => {
  it('toggling appends in marking order and removes again', () => {
    let favorites = toggleFavorite([], 'Typewriter');
    favorites = toggleFavorite(favorites, 'TikTok Viral');
    expect(favorites).toEqual(['Typewriter', 'TikTok Viral']);
    expect(toggleFavorite(favorites, 'Typewriter')).toEqual(['TikTok Viral']);
  });

  it('saves the JSON text of the names and reads it back', () => {
    saveFavoritePresets(['Typewriter', 'TikTok Viral']);
    expect(localStorage.getItem(FAVORITE_PRESETS_KEY)).toBe('["Typewriter","TikTok Viral"]');
    expect(loadFavoritePresets()).toEqual(['Typewriter', 'TikTok Viral']);
  });

  it.each([
    ['absent', null, []],
    ['not JSON', '{oops', []],
    ['not an array', '{"TikTok Viral":true}', []],
    ['a string', '"TikTok Viral"', []],
    ['items of other kinds', '["Karaoke", 3, null, {"name":"Tovarin"}, ["Cinematic"], true, "Tovarin"]', ['Karaoke', 'Tovarin']],
    ['names of no preset', '["Gone", "Karaoke"]', ['Gone', 'Karaoke']],
  ])('a stored value that is %s gives %j', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(FAVORITE_PRESETS_KEY, stored);
    expect(loadFavoritePresets()).toEqual(expected);
  });
});

describe('the card sample', () => {
  it.each([
    ['Tovarin', '#FFFFFFff'],
    ['Podcast Clean', '#00000073'],
    ['Typewriter', '#0A0A0A99'],
    ['TikTok Viral', undefined],
  ])('%s: strip background %s', (name, expected) => {
    expect(sampleBackground(byName(name).style)).toBe(expected);
  });

  it.each([
    [{ outline_size: 3, outline_color: '#1A1A2E' }, '0 0 3px #1A1A2E, 1px 1px 0 #1A1A2E, -1px -1px 0 #1A1A2E'],
    [{ outline_color: '#000000' }, '0 0 3px #000000, 1px 1px 0 #000000, -1px -1px 0 #000000'],
    [{ outline_size: 0, outline_color: '#000000' }, 'none'],
  ])('outline %j gives the shadow %s', (style, expected) => {
    expect(sampleTextShadow(style)).toBe(expected);
  });
});
