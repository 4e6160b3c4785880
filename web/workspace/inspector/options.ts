// The choices of the inspector's lists. The values are the ids the caption
// renderer knows; the category only groups the rows here and is not shown.

export interface StyleOption {
  value: string;
  label: string;
}

export const HIGHLIGHT_STYLE_OPTIONS: readonly (StyleOption & { category: string })[] = [
  { value: 'text_color', label: 'Color Change', category: 'Basic' },
  { value: 'background', label: 'Box Highlight', category: 'Basic' },
  { value: 'pop', label: 'Pop', category: 'Pop' },
  { value: 'pop_smooth', label: 'Pop Smooth', category: 'Pop' },
  { value: 'pop_bounce', label: 'Pop Bounce', category: 'Pop' },
  { value: 'rubber_band', label: 'Rubber Band', category: 'Pop' },
  { value: 'stamp', label: 'Stamp', category: 'Pop' },
  { value: 'fade', label: 'Fade', category: 'Fade' },
  { value: 'fade_up', label: 'Fade Up', category: 'Fade' },
  { value: 'blur_reveal', label: 'Blur Reveal', category: 'Fade' },
  { value: 'glow', label: 'Glow', category: 'Glow' },
  { value: 'neon', label: 'Neon', category: 'Glow' },
  { value: 'rise_glow', label: 'Rise Glow', category: 'Glow' },
  { value: 'pulse', label: 'Pulse', category: 'Glow' },
  { value: 'karaoke_fill', label: 'Karaoke Fill', category: 'Karaoke' },
  { value: 'karaoke_outline', label: 'Karaoke Outline', category: 'Karaoke' },
  { value: 'wave', label: 'Wave', category: 'Motion' },
  { value: 'shake', label: 'Shake', category: 'Motion' },
  { value: 'bounce_drop', label: 'Bounce Drop', category: 'Motion' },
  { value: 'slide_in', label: 'Slide In', category: 'Motion' },
  { value: 'spotlight', label: 'Spotlight', category: 'Special' },
  { value: 'bold_impact', label: 'Bold Impact', category: 'Special' },
  { value: 'flip_3d', label: '3D Flip', category: 'Special' },
  { value: 'glitch', label: 'Glitch', category: 'Special' },
  { value: 'color_shift', label: 'Color Shift', category: 'Special' },
];

export const CAPTION_ANIMATION_OPTIONS: readonly StyleOption[] = [
  { value: 'none', label: 'None' },
  { value: 'fade', label: 'Fade' },
  { value: 'pop_in', label: 'Pop In' },
  { value: 'slide_up', label: 'Slide Up' },
  { value: 'slide_down', label: 'Slide Down' },
  { value: 'zoom', label: 'Zoom' },
  { value: 'bounce', label: 'Bounce' },
  { value: 'elastic', label: 'Elastic' },
  { value: 'typewriter', label: 'Typewriter' },
  { value: 'swing', label: 'Swing' },
  { value: 'smash', label: 'Smash' },
  { value: 'spiral', label: 'Spiral' },
  { value: 'glitch_in', label: 'Glitch In' },
  { value: 'flip', label: 'Flip' },
  { value: 'spring_pop', label: 'Spring Pop' },
];

export const POSITION_OPTIONS: readonly StyleOption[] = [
  { value: 'bottom', label: 'Bottom' },
  { value: 'center', label: 'Center' },
  { value: 'top', label: 'Top' },
];
