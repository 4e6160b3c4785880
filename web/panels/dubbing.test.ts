import { describe, expect, it } from 'vitest';
import {
  availableLocales,
  cleanVoiceName,
  dubbedFileName,
  dubbingStageText,
  filterVoices,
  localeLabel,
  VOICE_LANGUAGE_NAMES,
  voiceBadgeText,
  voiceOptionText,
  type VoiceInfo,
} from './dubbing';

function voice(name: string, locale: string, gender = 'Female', extra: Partial<VoiceInfo> = {}): VoiceInfo {
  return { name, short_name: name, friendly_name: '', gender, locale, ...extra };
}

describe('cleanVoiceName', () => {
  it.each([
    ['Microsoft Aria Online (Natural) - English (United States)', 'Aria - English (United States)'],
    ['microsoft EDGE  Jenny', 'Jenny'],
    ['MICROSOFT\tGuy ONLINE   (natural)', 'Guy'],
    // Matches inside longer words, too.
    ['Edgerton Microsofty', 'rton y'],
    ['Ada Online(Natural)', 'Ada'],
    // "Online" without "(Natural)" stays.
    ['Ada Online', 'Ada Online'],
    ['  spaced   out  ', 'spaced out'],
    ['en-US-AriaNeural', 'en-US-AriaNeural'],
    ['', ''],
  ])('%j gives %j', (name, cleaned) => {
    expect(cleanVoiceName(name)).toBe(cleaned);
  });
});

describe('localeLabel', () => {
  it.each([
    ['en-US', 'English (US)'],
    ['fil-PH', 'Filipino (PH)'],
    ['zh-CN-liaoning', 'Chinese (CN)'],
    ['nb-NO', 'Norwegian (NO)'],
    ['de', 'German'],
    // A code without a name stands for itself.
    ['xx-YY', 'xx (YY)'],
    ['xx', 'xx'],
    ['', ''],
    // Names of the object prototype are no language names.
    ['constructor-US', 'constructor (US)'],
    ['toString', 'toString'],
  ])('%j gives %j', (locale, label) => {
    expect(localeLabel(locale)).toBe(label);
  });

  it('knows 74 languages', () => {
    expect(VOICE_LANGUAGE_NAMES.size).toBe(74);
    expect([...VOICE_LANGUAGE_NAMES.keys()].every((code) => /^[a-z]{2}$/.test(code) || code === 'fil')).toBe(true);
  });
});

describe('availableLocales', () => {
  it('lists each locale once, sorted by label, equal labels in order of first appearance', () => {
    const voices = [
      voice('a', 'zh-CN-shaanxi'),
      voice('b', 'en-US'),
      voice('c', 'de-DE'),
      voice('d', 'zh-CN'),
      voice('e', 'en-US'),
      voice('f', 'en-GB'),
    ];
    expect(availableLocales(voices)).toEqual(['zh-CN-shaanxi', 'zh-CN', 'en-GB', 'en-US', 'de-DE']);
    const reversed = [voice('d', 'zh-CN'), voice('a', 'zh-CN-shaanxi')];
    expect(availableLocales(reversed)).toEqual(['zh-CN', 'zh-CN-shaanxi']);
  });

  it('is empty for no voices', () => {
    expect(availableLocales([])).toEqual([]);
  });
});

describe('filterVoices', () => {
  const voices = [
    voice('A', 'en-US', 'Female'),
    voice('B', 'en-GB', 'Male'),
    voice('C', 'en-US', 'male'),
    voice('D', 'en-US', ''),
    voice('E', 'en-us', 'Female'),
  ];
  it.each([
    ['', 'all', ['A', 'B', 'C', 'D', 'E']],
    ['en-US', 'all', ['A', 'C', 'D']],
    ['', 'male', ['B', 'C']],
    ['en-US', 'female', ['A']],
    ['fr-FR', 'all', []],
  ] as const)('locale %j, gender %j gives %j', (locale, gender, names) => {
    expect(filterVoices(voices, locale, gender).map((v) => v.name)).toEqual(names);
  });
});

describe('what a voice shows', () => {
  it.each([
    [{ short_name: 'en-US-AriaNeural', friendly_name: 'Microsoft Aria', gender: 'Female' }, 'en-US-AriaNeural (Female)'],
    [{ short_name: '', friendly_name: 'Microsoft Aria Online (Natural)', gender: 'Female' }, 'Aria (Female)'],
    [{ short_name: '', friendly_name: '', gender: '' }, 'Full Name'],
    [{ short_name: 'Microsoft Edge Ben', friendly_name: '', gender: 'Male' }, 'Ben (Male)'],
  ])('option of %j reads %j', (fields, text) => {
    expect(voiceOptionText({ name: 'Full Name', locale: 'en-US', ...fields })).toBe(text);
  });

  it('badge: friendly name, language and gender between middle dots', () => {
    const aria = voice('n', 'en-US', 'Female', { friendly_name: 'Microsoft Aria Online (Natural) - English' });
    expect(voiceBadgeText(aria)).toBe('Aria - English · English (US) · Female');
  });
});

describe('dubbedFileName', () => {
  it.each([
    ['talk.mp4', 'talk_dubbed.mp4'],
    ['my.holiday.video.mkv', 'my.holiday.video_dubbed.mp4'],
    ['clip', 'clip'],
    ['clip.', 'clip_dubbed.mp4'],
    ['', 'dubbed.mp4'],
    [undefined, 'dubbed.mp4'],
  ])('%j gives %j', (filename, suggested) => {
    expect(dubbedFileName(filename)).toBe(suggested);
  });
});

describe('dubbingStageText', () => {
  it.each([
    ['tts', 2, 5, 'Generating speech (2/5)'],
    ['tts', 1, 1, 'Generating speech'],
    ['adjusting', 3, 3, 'Adjusting timing (3/3)'],
    ['merging', 1, 1, 'Merging audio'],
    ['muxing', 1, 1, 'Creating video'],
    ['done', 1, 1, 'Complete'],
    ['done', 0, 0, 'Complete'],
    ['warming up', 1, 2, 'warming up (1/2)'],
  ])('stage %j at %d of %d reads %j', (stage, current, total, text) => {
    expect(dubbingStageText({ stage, current, total, percent: 0 })).toBe(text);
  });
});
