// The speech models the panels offer: the local recogniser's five (the same
// names as the backend's model catalogue) and the Groq service's two.

export interface WhisperModelOption {
  /** The model name a local transcription sends. */
  value: string;
  label: string;
  /** A rough speed mark shown after the label. */
  speed: string;
}

export interface GroqModelOption {
  /** The model name sent to the Groq service unchanged. */
  value: string;
  label: string;
}

export const WHISPER_MODEL_OPTIONS: readonly WhisperModelOption[] = Object.freeze([
  { value: 'tiny', label: 'Tiny (~75 MB)', speed: '⚡⚡⚡' },
  { value: 'base', label: 'Base (~142 MB)', speed: '⚡⚡' },
  { value: 'small', label: 'Small (~466 MB)', speed: '⚡' },
  { value: 'medium', label: 'Medium (~1.5 GB)', speed: '🐢' },
  { value: 'large-v3', label: 'Large V3 (~3 GB)', speed: '🐢🐢' },
]);

export const GROQ_MODEL_OPTIONS: readonly GroqModelOption[] = Object.freeze([
  { value: 'whisper-large-v3', label: 'Whisper Large V3 (Accurate)' },
  { value: 'whisper-large-v3-turbo', label: 'Whisper Large V3 Turbo (Fast)' },
]);

/** One catalogue model as `get_installed_models` answers it. */
export interface ModelInfo {
  name: string;
  display_name: string;
  size_mb: number;
  is_installed: boolean;
  file_size_bytes: number | null;
  download_url: string;
}

/** The payload of `model-download-progress`. */
export interface ModelDownloadProgress {
  model: string;
  downloaded: number;
  total: number;
  /** Whole percent; 0 throughout when the server announces no length. */
  progress: number;
}
