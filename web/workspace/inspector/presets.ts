// The ready-made caption looks of the Presets tab, their categories and the
// favourites remembered in local storage.
import type { SubtitleStyle } from '../../caption-engine/records';
import { isText, readStoredList, writeStoredList } from './stored-list';

export const PRESET_CATEGORIES = ['All', 'Trending', 'Creator', 'Effects', 'Professional', 'Regional'] as const;
export type PresetCategory = (typeof PRESET_CATEGORIES)[number];

export interface CaptionPreset {
  /** Unique; also the key of the favourites. */
  name: string;
  emoji: string;
  category: Exclude<PresetCategory, 'All'>;
  description: string;
  /** Merged into the current style; fields it leaves out keep their values. */
  style: Partial<SubtitleStyle>;
}

type Look = [
  font_name: string,
  font_size: number,
  font_color: string,
  outline_color: string,
  outline_size: number,
  highlight_color: string,
  highlight_style: string,
  caption_animation: string,
  words_per_caption: number,
];

function preset(
  name: string,
  emoji: string,
  category: CaptionPreset['category'],
  description: string,
  look: Look,
  further: Partial<SubtitleStyle> = {},
): CaptionPreset {
  const [font_name, font_size, font_color, outline_color, outline_size, highlight_color, highlight_style, caption_animation, words_per_caption] = look;
  return {
    name,
    emoji,
    category,
    description,
    style: {
      font_name,
      font_size,
      font_color,
      outline_color,
      outline_size,
      highlight_color,
      highlight_style,
      caption_animation,
      words_per_caption,
      highlight_current_word: true,
      ...further,
    },
  };
}

export const CAPTION_PRESETS: readonly CaptionPreset[] = [
  preset('TikTok Viral', '\u{1F525}', 'Trending', 'Bold bounce captions that grab attention',
    ['Bangers', 75, '#FFFFFF', '#000000', 3, '#FFE135', 'pop_bounce', 'bounce', 3]),
  preset('YouTube Shorts', '\u25B6\uFE0F', 'Trending', 'Clean red-accent vertical captions',
    ['BebasNeue', 80, '#FFFFFF', '#000000', 4, '#FF0000', 'pop_smooth', 'zoom', 4]),
  preset('Instagram Reels', '\u{1F4F8}', 'Trending', 'Gradient-pop style for Instagram stories',
    ['Poppins', 68, '#FFFFFF', '#1A1A2E', 3, '#E040FB', 'pop_smooth', 'pop_in', 3]),
  preset('Tovarin', '\u{1F4D8}', 'Creator', 'Minimal white-box karaoke fill',
    ['Montserrat', 60, '#B0B0B0', '#000000', 0, '#000000', 'karaoke_fill', 'none', 3],
    { caption_bg_color: '#FFFFFF', caption_bg_opacity: 1 }),
  preset('Dravel Style', '\u{1F4B0}', 'Creator', 'Hard-hitting gold impact text',
    ['Montserrat', 85, '#FFFFFF', '#000000', 5, '#FFD700', 'bold_impact', 'elastic', 2]),
  preset('Quenzo Style', '\u{1F7E2}', 'Creator', 'Energy green pop-bounce captions',
    ['Bangers', 90, '#FFFFFF', '#000000', 5, '#00FF00', 'pop_bounce', 'bounce', 3]),
  preset('Podcast Clean', '\u{1F399}\uFE0F', 'Creator', 'Subtle highlight for long-form content',
    ['Inter', 52, '#E8E8E8', '#0F0F0F', 2, '#7C83FD', 'text_color', 'fade', 5],
    { caption_bg_color: '#000000', caption_bg_opacity: 0.45 }),
  preset('Neon Glow', '\u{1F49C}', 'Effects', 'Vibrant magenta neon glow effect',
    ['Bangers', 70, '#FFFFFF', '#000000', 3, '#FF00FF', 'neon', 'zoom', 3]),
  preset('Karaoke', '\u{1F3A4}', 'Effects', 'Smooth karaoke-fill word tracking',
    ['Bangers', 70, '#FFFFFF', '#000000', 3, '#00BFFF', 'karaoke_fill', 'fade', 4]),
  preset('Wave Effect', '\u{1F30A}', 'Effects', 'Purple ripple wave animation',
    ['Bangers', 70, '#FFFFFF', '#000000', 3, '#9B59B6', 'wave', 'slide_down', 3]),
  preset('Shake Impact', '\u{1F4A5}', 'Effects', 'Explosive shake with red accent',
    ['BebasNeue', 80, '#FFFFFF', '#000000', 4, '#E74C3C', 'shake', 'elastic', 2]),
  preset('Spotlight Drama', '\u{1F526}', 'Effects', 'Cinematic spotlight focus per word',
    ['Oswald', 78, '#F5F5F5', '#000000', 4, '#FFC107', 'spotlight', 'fade', 2]),
  preset('Comic Book', '\u{1F4AC}', 'Effects', 'Fun comic-style pop with heavy outline',
    ['Bangers', 82, '#FFE66D', '#2D3436', 5, '#FF6B6B', 'pop_bounce', 'bounce', 3]),
  preset('Gradient Pop', '\u{1F3A8}', 'Effects', 'Colorful pop with teal highlights',
    ['Poppins', 72, '#FFFFFF', '#0D0D0D', 3, '#00D2FF', 'pop', 'pop_in', 3]),
  preset('Cinematic', '\u{1F3AC}', 'Professional', 'Film-style minimal lower-third subs',
    ['Raleway', 48, '#F0F0F0', '#0A0A0A', 2, '#E8B86D', 'text_color', 'fade', 6],
    { position: 'bottom' }),
  preset('Corporate', '\u{1F4BC}', 'Professional', 'Clean professional teal highlights',
    ['OpenSans', 55, '#FFFFFF', '#1A1A1A', 2, '#4ECDC4', 'text_color', 'fade', 5]),
  preset('News Style', '\u{1F4F0}', 'Professional', 'Broadcast-style bottom-bar captions',
    ['NotoSans', 50, '#FFFFFF', '#000000', 2, '#FF6B35', 'background', 'slide_up', 6],
    { position: 'bottom' }),
  preset('Typewriter', '\u2328\uFE0F', 'Professional', 'Retro typewriter with subtle glow',
    ['Roboto', 50, '#D4D4D4', '#121212', 1, '#76FF03', 'glow', 'fade', 4],
    { caption_bg_color: '#0A0A0A', caption_bg_opacity: 0.6 }),
  preset('Urdu / Arabic', '\u{1F54C}', 'Regional', 'RTL Nastaleeq for Urdu & Arabic content',
    ['Jameel Noori Nastaleeq', 70, '#FFFFFF', '#000000', 3, '#FFD700', 'text_color', 'fade', 4],
    { rtl: true }),
  preset('Hindi / Devanagari', '\u{1F1EE}\u{1F1F3}', 'Regional', 'NotoSans for Hindi & Devanagari scripts',
    ['NotoSans', 62, '#FFFFFF', '#1A1A1A', 3, '#FF9933', 'karaoke_fill', 'pop_in', 4]),
];

export const FAVORITE_PRESETS_KEY = 'kavri_favorite_presets';

/** The favourite names in marking order; names of no preset are carried along. */
export function loadFavoritePresets(): string[] {
  return readStoredList(FAVORITE_PRESETS_KEY, isText);
}

export function saveFavoritePresets(names: readonly string[]): void {
  writeStoredList(FAVORITE_PRESETS_KEY, names);
}

/** Removes a favourite name, or appends it when it is not one yet. */
export function toggleFavorite(favorites: readonly string[], name: string): string[] {
  return favorites.includes(name) ? favorites.filter((entry) => entry !== name) : [...favorites, name];
}

/** The presets of a category, favourites first, table order kept within each part. */
export function shownPresets(category: PresetCategory, favorites: readonly string[]): CaptionPreset[] {
  const inCategory = category === 'All' ? [...CAPTION_PRESETS] : CAPTION_PRESETS.filter((entry) => entry.category === category);
  const rank = (entry: CaptionPreset) => (favorites.includes(entry.name) ? 0 : 1);
  return inCategory.sort((a, b) => rank(a) - rank(b));
}

/** The sample's outline: three shadows in the outline colour, none for a width of 0. */
export function sampleTextShadow(style: Partial<SubtitleStyle>): string {
  const width = style.outline_size ?? 3;
  if (!(width > 0)) return 'none';
  const color = style.outline_color ?? '#000000';
  return `0 0 ${width}px ${color}, 1px 1px 0 ${color}, -1px -1px 0 ${color}`;
}

/** The strip behind the sample: the preset's box colour with its opacity as alpha, or none. */
export function sampleBackground(style: Partial<SubtitleStyle>): string | undefined {
  const opacity = style.caption_bg_opacity ?? 0;
  if (!(opacity > 0)) return undefined;
  const alpha = Math.round(Math.min(opacity, 1) * 255).toString(16).padStart(2, '0');
  return `${style.caption_bg_color ?? '#000000'}${alpha}`;
}
