// What the dubbing panel shows of the voice service's list and of a dubbing
// run: voice names without the service's brand words, locale labels, the
// language and gender filters, the stage labels of the progress events, and
// the name suggested for the dubbed video.

/** One voice of `get_edge_voices`; a value the service did not give is the empty text. */
export interface VoiceInfo {
  name: string;
  short_name: string;
  gender: string;
  locale: string;
  friendly_name: string;
}

/** The payload of `dubbing-progress`. */
export interface DubbingProgress {
  stage: string;
  current: number;
  total: number;
  percent: number;
}

export type GenderFilter = 'all' | 'male' | 'female';

/** The English names of the voice list's language codes. */
export const VOICE_LANGUAGE_NAMES: ReadonlyMap<string, string> = new Map([
  ['af', 'Afrikaans'], ['am', 'Amharic'], ['ar', 'Arabic'], ['az', 'Azerbaijani'], ['bg', 'Bulgarian'],
  ['bn', 'Bengali'], ['bs', 'Bosnian'], ['ca', 'Catalan'], ['cs', 'Czech'], ['cy', 'Welsh'],
  ['da', 'Danish'], ['de', 'German'], ['el', 'Greek'], ['en', 'English'], ['es', 'Spanish'],
  ['et', 'Estonian'], ['fa', 'Persian'], ['fi', 'Finnish'], ['fil', 'Filipino'], ['fr', 'French'],
  ['ga', 'Irish'], ['gl', 'Galician'], ['gu', 'Gujarati'], ['he', 'Hebrew'], ['hi', 'Hindi'],
  ['hr', 'Croatian'], ['hu', 'Hungarian'], ['id', 'Indonesian'], ['is', 'Icelandic'], ['it', 'Italian'],
  ['ja', 'Japanese'], ['jv', 'Javanese'], ['ka', 'Georgian'], ['kk', 'Kazakh'], ['km', 'Khmer'],
  ['kn', 'Kannada'], ['ko', 'Korean'], ['lo', 'Lao'], ['lt', 'Lithuanian'], ['lv', 'Latvian'],
  ['mk', 'Macedonian'], ['ml', 'Malayalam'], ['mn', 'Mongolian'], ['mr', 'Marathi'], ['ms', 'Malay'],
  ['mt', 'Maltese'], ['my', 'Burmese'], ['nb', 'Norwegian'], ['ne', 'Nepali'], ['nl', 'Dutch'],
  ['pl', 'Polish'], ['ps', 'Pashto'], ['pt', 'Portuguese'], ['ro', 'Romanian'], ['ru', 'Russian'],
  ['si', 'Sinhala'], ['sk', 'Slovak'], ['sl', 'Slovenian'], ['so', 'Somali'], ['sq', 'Albanian'],
  ['sr', 'Serbian'], ['su', 'Sundanese'], ['sv', 'Swedish'], ['sw', 'Swahili'], ['ta', 'Tamil'],
  ['te', 'Telugu'], ['th', 'Thai'], ['tr', 'Turkish'], ['uk', 'Ukrainian'], ['ur', 'Urdu'],
  ['uz', 'Uzbek'], ['vi', 'Vietnamese'], ['zh', 'Chinese'], ['zu', 'Zulu'],
]);

/** The voice's name without "Microsoft", "Edge" and "Online (Natural)", in any case, and without the spaces they leave. */
export function cleanVoiceName(name: string): string {
  return name
    .replace(/microsoft\s*/gi, '')
    .replace(/edge\s*/gi, '')
    .replace(/online\s*\(natural\)/gi, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** "en-US" gives "English (US)"; a code the table does not know stands for itself. */
export function localeLabel(locale: string): string {
  const [language = '', region = ''] = locale.split('-');
  const name = VOICE_LANGUAGE_NAMES.get(language) ?? language;
  return region === '' ? name : `${name} (${region})`;
}

/** The voices' locales, each once, sorted by label; locales of equal label keep the list's order. */
export function availableLocales(voices: readonly VoiceInfo[]): string[] {
  const distinct = [...new Set(voices.map((voice) => voice.locale))];
  const labels = new Map(distinct.map((locale) => [locale, localeLabel(locale)]));
  return distinct.sort((a, b) => labels.get(a)!.localeCompare(labels.get(b)!));
}

/** The voices of that locale ("" for every one) and gender, in the list's order. */
export function filterVoices(voices: readonly VoiceInfo[], locale: string, gender: GenderFilter): VoiceInfo[] {
  return voices.filter(
    (voice) => (locale === '' || voice.locale === locale) && (gender === 'all' || voice.gender.toLowerCase() === gender),
  );
}

/** The text of a voice's option: its shortest given name, cleaned, and its gender. */
export function voiceOptionText(voice: VoiceInfo): string {
  const shown = cleanVoiceName(voice.short_name || voice.friendly_name || voice.name);
  return voice.gender === '' ? shown : `${shown} (${voice.gender})`;
}

/** The line under the voice select: friendly name, language and gender. */
export function voiceBadgeText(voice: VoiceInfo): string {
  return `${cleanVoiceName(voice.friendly_name)} · ${localeLabel(voice.locale)} · ${voice.gender}`;
}

const STAGE_LABELS: ReadonlyMap<string, string> = new Map([
  ['tts', 'Generating speech'],
  ['adjusting', 'Adjusting timing'],
  ['merging', 'Merging audio'],
  ['muxing', 'Creating video'],
  ['done', 'Complete'],
]);

/** The progress line: the stage's label, with the count when there is more than one item. */
export function dubbingStageText(progress: DubbingProgress): string {
  const label = STAGE_LABELS.get(progress.stage) ?? progress.stage;
  return progress.total > 1 ? `${label} (${progress.current}/${progress.total})` : label;
}

/** The dubbed video's suggested name: the last extension becomes "_dubbed.mp4". */
export function dubbedFileName(filename: string | undefined): string {
  if (!filename) return 'dubbed.mp4';
  const dot = filename.lastIndexOf('.');
  return dot < 0 ? filename : `${filename.slice(0, dot)}_dubbed.mp4`;
}
