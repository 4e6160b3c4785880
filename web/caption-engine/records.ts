// The records the caption engine draws from, as the workspace holds them and
// the backend reads them (same field names).

/** One timed word; times in seconds. */
export interface Word {
  text: string;
  start: number;
  end: number;
  confidence: number;
}

/** The caption style; colours are "#RRGGBB" texts, `x` and `y` percent of the frame. */
export interface SubtitleStyle {
  font_name: string;
  font_size: number;
  font_color: string;
  outline_color: string;
  outline_size: number;
  highlight_color: string;
  highlight_style: string;
  caption_animation: string;
  caption_bg_color: string;
  caption_bg_opacity: number;
  position: string;
  words_per_caption: number;
  highlight_current_word: boolean;
  rtl: boolean;
  emphasize_viral_words: boolean;
  x?: number | null;
  y?: number | null;
}

/** The facts of a video as the backend's probe gives them. */
export interface VideoInfo {
  path: string;
  filename: string;
  width: number;
  height: number;
  duration: number;
  file_size_mb: number;
  fps: number;
  codec: string;
}

/** The payload of the backend's `export-progress` event. */
export interface ExportProgress {
  percent: number;
  current_time: number | null;
  total_duration: number | null;
}
