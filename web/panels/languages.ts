// The languages of the panels: the options of every language select, and what
// the page needs to know of a code (its English name, whether it is written in
// a non-Latin script or right to left, what its Roman-script form is called).
// Codes are compared exactly: no case folding, nothing trimmed.

export interface LanguageOption {
  value: string;
  label: string;
}

interface LanguageRow extends LanguageOption {
  /** English name; absent for "auto". */
  name?: string;
  nonLatin?: true;
  /** The name of its Roman-script form, where it has one of its own. */
  romanized?: string;
  rtl?: true;
}

const AUTO_DETECT = 'auto';

// The order is the order of the selects.
const OFFERED: readonly LanguageRow[] = [
  { value: AUTO_DETECT, label: '🌐 Auto Detect' },
  { value: 'hi', label: '🇮🇳 Hindi (हिंदी)', name: 'Hindi', nonLatin: true, romanized: 'Hinglish' },
  { value: 'ur', label: '🇵🇰 Urdu (اردو)', name: 'Urdu', nonLatin: true, romanized: 'Roman Urdu', rtl: true },
  { value: 'bn', label: '🇧🇩 Bengali (বাংলা)', name: 'Bengali', nonLatin: true, romanized: 'Banglish' },
  { value: 'ta', label: '🇮🇳 Tamil (தமிழ்)', name: 'Tamil', nonLatin: true, romanized: 'Tanglish' },
  { value: 'te', label: '🇮🇳 Telugu (తెలుగు)', name: 'Telugu', nonLatin: true, romanized: 'Tenglish' },
  { value: 'ml', label: '🇮🇳 Malayalam (മലയാളം)', name: 'Malayalam', nonLatin: true, romanized: 'Manglish' },
  { value: 'kn', label: '🇮🇳 Kannada (ಕನ್ನಡ)', name: 'Kannada', nonLatin: true, romanized: 'Kanglish' },
  { value: 'gu', label: '🇮🇳 Gujarati (ગુજરાતી)', name: 'Gujarati', nonLatin: true, romanized: 'Gujlish' },
  { value: 'mr', label: '🇮🇳 Marathi (मराठी)', name: 'Marathi', nonLatin: true, romanized: 'Marathlish' },
  { value: 'pa', label: '🇮🇳 Punjabi (ਪੰਜਾਬੀ)', name: 'Punjabi', nonLatin: true, romanized: 'Punglish' },
  { value: 'ne', label: '🇳🇵 Nepali (नेपाली)', name: 'Nepali', nonLatin: true, romanized: 'Romanized Nepali' },
  { value: 'si', label: '🇱🇰 Sinhala (සිංහල)', name: 'Sinhala', nonLatin: true },
  { value: 'sd', label: '🇵🇰 Sindhi (سنڌي)', name: 'Sindhi', nonLatin: true, romanized: 'Roman Sindhi', rtl: true },
  { value: 'ps', label: '🇦🇫 Pashto (پښتو)', name: 'Pashto', nonLatin: true, romanized: 'Romanized Pashto', rtl: true },
  { value: 'ar', label: '🇸🇦 Arabic (العربية)', name: 'Arabic', nonLatin: true, romanized: 'Arabizi', rtl: true },
  { value: 'fa', label: '🇮🇷 Persian/Farsi (فارسی)', name: 'Persian', nonLatin: true, romanized: 'Finglish', rtl: true },
  { value: 'he', label: '🇮🇱 Hebrew (עברית)', name: 'Hebrew', nonLatin: true, romanized: 'Romanized Hebrew', rtl: true },
  { value: 'tr', label: '🇹🇷 Turkish', name: 'Turkish' },
  { value: 'zh', label: '🇨🇳 Chinese (中文)', name: 'Chinese', nonLatin: true, romanized: 'Pinyin' },
  { value: 'ja', label: '🇯🇵 Japanese (日本語)', name: 'Japanese', nonLatin: true, romanized: 'Romaji' },
  { value: 'ko', label: '🇰🇷 Korean (한국어)', name: 'Korean', nonLatin: true, romanized: 'Romanized Korean' },
  { value: 'th', label: '🇹🇭 Thai (ไทย)', name: 'Thai', nonLatin: true, romanized: 'Romanized Thai' },
  { value: 'vi', label: '🇻🇳 Vietnamese', name: 'Vietnamese' },
  { value: 'id', label: '🇮🇩 Indonesian', name: 'Indonesian' },
  { value: 'ms', label: '🇲🇾 Malay', name: 'Malay' },
  { value: 'tl', label: '🇵🇭 Tagalog/Filipino', name: 'Tagalog' },
  { value: 'my', label: '🇲🇲 Myanmar/Burmese', name: 'Burmese', nonLatin: true },
  { value: 'km', label: '🇰🇭 Khmer', name: 'Khmer', nonLatin: true },
  { value: 'lo', label: '🇱🇦 Lao', name: 'Lao', nonLatin: true },
  { value: 'en', label: '🇬🇧 English', name: 'English' },
  { value: 'es', label: '🇪🇸 Spanish (Español)', name: 'Spanish' },
  { value: 'fr', label: '🇫🇷 French (Français)', name: 'French' },
  { value: 'de', label: '🇩🇪 German (Deutsch)', name: 'German' },
  { value: 'it', label: '🇮🇹 Italian (Italiano)', name: 'Italian' },
  { value: 'pt', label: '🇵🇹 Portuguese (Português)', name: 'Portuguese' },
  { value: 'nl', label: '🇳🇱 Dutch', name: 'Dutch' },
  { value: 'pl', label: '🇵🇱 Polish', name: 'Polish' },
  { value: 'ru', label: '🇷🇺 Russian (Русский)', name: 'Russian', nonLatin: true, romanized: 'Translit' },
  { value: 'uk', label: '🇺🇦 Ukrainian (Українська)', name: 'Ukrainian', nonLatin: true },
  { value: 'cs', label: '🇨🇿 Czech', name: 'Czech' },
  { value: 'ro', label: '🇷🇴 Romanian', name: 'Romanian' },
  { value: 'hu', label: '🇭🇺 Hungarian', name: 'Hungarian' },
  { value: 'el', label: '🇬🇷 Greek (Ελληνικά)', name: 'Greek', nonLatin: true, romanized: 'Greeklish' },
  { value: 'sv', label: '🇸🇪 Swedish', name: 'Swedish' },
  { value: 'da', label: '🇩🇰 Danish', name: 'Danish' },
  { value: 'no', label: '🇳🇴 Norwegian', name: 'Norwegian' },
  { value: 'fi', label: '🇫🇮 Finnish', name: 'Finnish' },
  { value: 'sw', label: '🇹🇿 Swahili', name: 'Swahili' },
  { value: 'am', label: '🇪🇹 Amharic (አማርኛ)', name: 'Amharic', nonLatin: true },
  { value: 'af', label: '🇿🇦 Afrikaans', name: 'Afrikaans' },
];

// Non-Latin scripts that no select offers but a code may still name.
const NOT_OFFERED_NON_LATIN = ['yi', 'bg', 'sr', 'mk', 'mn', 'ka', 'hy'] as const;
const NOT_OFFERED_RTL = ['yi'] as const;

/** The options of the language selects, "auto" first. */
export const LANGUAGE_OPTIONS: readonly LanguageOption[] = Object.freeze(
  OFFERED.map(({ value, label }) => Object.freeze({ value, label })),
);

const ENGLISH_NAMES = new Map(OFFERED.filter((row) => row.name).map((row) => [row.value, row.name!]));
const ROMANIZED_NAMES = new Map(OFFERED.filter((row) => row.romanized).map((row) => [row.value, row.romanized!]));
const NON_LATIN = new Set([...OFFERED.filter((row) => row.nonLatin).map((row) => row.value), ...NOT_OFFERED_NON_LATIN]);
const RIGHT_TO_LEFT = new Set([...OFFERED.filter((row) => row.rtl).map((row) => row.value), ...NOT_OFFERED_RTL]);

export function isNonLatinScript(code: string): boolean {
  return NON_LATIN.has(code);
}

/** What the language's Roman-script form is called: "Hinglish" for "hi", "Roman" where it has no name of its own. */
export function romanizedScriptName(code: string): string {
  return ROMANIZED_NAMES.get(code) ?? 'Roman';
}

/** The language's English name; the code itself for a code the table does not know. */
export function languageLabel(code: string): string {
  return ENGLISH_NAMES.get(code) ?? code;
}

export function isRtlLanguage(code: string): boolean {
  return RIGHT_TO_LEFT.has(code);
}
