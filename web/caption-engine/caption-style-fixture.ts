// A complete caption style for tests, free of PixiJS, so that the browser
// tests in Node can build their scenes from it too.
import type { SubtitleStyle } from './records';

export function captionStyle(overrides: Partial<SubtitleStyle> = {}): SubtitleStyle {
  return {
    font_name: 'Inter',
    font_size: 48,
    font_color: '#EEEEEE',
    outline_color: '#111111',
    outline_size: 3,
    highlight_color: '#00FF88',
    highlight_style: 'text_color',
    caption_animation: 'none',
    caption_bg_color: '#000000',
    caption_bg_opacity: 0.5,
    position: 'bottom',
    words_per_caption: 3,
    highlight_current_word: true,
    rtl: false,
    emphasize_viral_words: false,
    ...overrides,
  };
}
