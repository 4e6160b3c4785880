import { describe, expect, it } from 'vitest';
import { isNonLatinScript, isRtlLanguage, LANGUAGE_OPTIONS, languageLabel, romanizedScriptName } from './languages';

// Each offered code with the country its flag names, in the selects' order.
const OFFERED_FLAGS = [
  ['auto', '🌐'], ['hi', 'IN'], ['ur', 'PK'], ['bn', 'BD'], ['ta', 'IN'], ['te', 'IN'], ['ml', 'IN'], ['kn', 'IN'],
  ['gu', 'IN'], ['mr', 'IN'], ['pa', 'IN'], ['ne', 'NP'], ['si', 'LK'], ['sd', 'PK'], ['ps', 'AF'], ['ar', 'SA'],
  ['fa', 'IR'], ['he', 'IL'], ['tr', 'TR'], ['zh', 'CN'], ['ja', 'JP'], ['ko', 'KR'], ['th', 'TH'], ['vi', 'VN'],
  ['id', 'ID'], ['ms', 'MY'], ['tl', 'PH'], ['my', 'MM'], ['km', 'KH'], ['lo', 'LA'], ['en', 'GB'], ['es', 'ES'],
  ['fr', 'FR'], ['de', 'DE'], ['it', 'IT'], ['pt', 'PT'], ['nl', 'NL'], ['pl', 'PL'], ['ru', 'RU'], ['uk', 'UA'],
  ['cs', 'CZ'], ['ro', 'RO'], ['hu', 'HU'], ['el', 'GR'], ['sv', 'SE'], ['da', 'DK'], ['no', 'NO'], ['fi', 'FI'],
  ['sw', 'TZ'], ['am', 'ET'], ['af', 'ZA'],
] as const;

const NOT_OFFERED = ['yi', 'bg', 'sr', 'mk', 'mn', 'ka', 'hy'];
const EVERY_CODE = [...OFFERED_FLAGS.map(([code]) => code), ...NOT_OFFERED];

/** "🇮🇳 Hindi" → "IN"; the globe stays as it is. */
function flagOf(label: string): string {
  const [flag] = label.split(' ');
  return [...flag!]
    .map((symbol) => {
      const point = symbol.codePointAt(0)!;
      return point >= 0x1f1e6 && point <= 0x1f1ff ? String.fromCharCode(point - 0x1f1e6 + 65) : symbol;
    })
    .join('');
}

describe('the language options', () => {
  it('offer 51 codes in their order, each label a flag of the right country, one blank and a name', () => {
    expect(LANGUAGE_OPTIONS.map((option) => [option.value, flagOf(option.label)])).toEqual(OFFERED_FLAGS);
    for (const { label } of LANGUAGE_OPTIONS) expect(label).toMatch(/^\S+ [A-Z][^ ].*$/u);
  });

  it.each([
    ['auto', '🌐 Auto Detect'],
    ['hi', '🇮🇳 Hindi (हिंदी)'],
    ['fa', '🇮🇷 Persian/Farsi (فارسی)'],
    ['tl', '🇵🇭 Tagalog/Filipino'],
    ['my', '🇲🇲 Myanmar/Burmese'],
    ['pt', '🇵🇹 Portuguese (Português)'],
    ['am', '🇪🇹 Amharic (አማርኛ)'],
    ['af', '🇿🇦 Afrikaans'],
  ])('label of %s is exactly %s', (code, label) => {
    expect(LANGUAGE_OPTIONS.find((option) => option.value === code)?.label).toBe(label);
  });

  it('carry a native name for 30 languages', () => {
    expect(LANGUAGE_OPTIONS.filter((option) => / \(.+\)$/u.test(option.label))).toHaveLength(30);
  });

  it('name each language as its English name does, but for three longer labels', () => {
    const differing = LANGUAGE_OPTIONS.slice(1).flatMap(({ value, label }) => {
      const shown = label.slice(label.indexOf(' ') + 1).replace(/ \(.+\)$/u, '');
      return shown === languageLabel(value) ? [] : [[value, shown, languageLabel(value)]];
    });
    expect(differing).toEqual([
      ['fa', 'Persian/Farsi', 'Persian'],
      ['tl', 'Tagalog/Filipino', 'Tagalog'],
      ['my', 'Myanmar/Burmese', 'Burmese'],
    ]);
  });

  it('cannot be changed', () => {
    expect(Object.isFrozen(LANGUAGE_OPTIONS)).toBe(true);
    expect(Object.isFrozen(LANGUAGE_OPTIONS[1])).toBe(true);
  });
});

describe('the lookups', () => {
  it('know 50 English names, 35 non-Latin codes, 22 romanised names and 7 right-to-left codes', () => {
    expect(EVERY_CODE.filter((code) => languageLabel(code) !== code)).toHaveLength(50);
    expect(EVERY_CODE.filter(isNonLatinScript)).toHaveLength(35);
    expect(EVERY_CODE.filter((code) => romanizedScriptName(code) !== 'Roman')).toHaveLength(22);
    expect(EVERY_CODE.filter(isRtlLanguage)).toEqual(['ur', 'sd', 'ps', 'ar', 'fa', 'he', 'yi']);
  });

  it('give a romanised name and a right-to-left mark only to non-Latin codes', () => {
    for (const code of EVERY_CODE) {
      if (romanizedScriptName(code) !== 'Roman' || isRtlLanguage(code)) expect(isNonLatinScript(code)).toBe(true);
    }
    expect(EVERY_CODE.filter((code) => isNonLatinScript(code) && romanizedScriptName(code) === 'Roman')).toEqual([
      'si', 'my', 'km', 'lo', 'uk', 'am', 'yi', 'bg', 'sr', 'mk', 'mn', 'ka', 'hy',
    ]);
  });

  it.each([
    // code, English name, non-Latin, romanised name, right to left
    ['hi', 'Hindi', true, 'Hinglish', false],
    ['fa', 'Persian', true, 'Finglish', true],
    ['ur', 'Urdu', true, 'Roman Urdu', true],
    ['ru', 'Russian', true, 'Translit', false],
    ['el', 'Greek', true, 'Greeklish', false],
    ['ne', 'Nepali', true, 'Romanized Nepali', false],
    ['zh', 'Chinese', true, 'Pinyin', false],
    ['si', 'Sinhala', true, 'Roman', false],
    ['tr', 'Turkish', false, 'Roman', false],
    ['vi', 'Vietnamese', false, 'Roman', false],
    ['en', 'English', false, 'Roman', false],
    ['sr', 'sr', true, 'Roman', false],
    ['yi', 'yi', true, 'Roman', true],
    ['auto', 'auto', false, 'Roman', false],
    ['xx', 'xx', false, 'Roman', false],
    ['', '', false, 'Roman', false],
    ['HI', 'HI', false, 'Roman', false],
    [' hi', ' hi', false, 'Roman', false],
  ])('%j: %j, non-Latin %s, %j, right to left %s', (code, name, nonLatin, romanized, rtl) => {
    expect(languageLabel(code)).toBe(name);
    expect(isNonLatinScript(code)).toBe(nonLatin);
    expect(romanizedScriptName(code)).toBe(romanized);
    expect(isRtlLanguage(code)).toBe(rtl);
  });

  it('know nothing of names an object carries', () => {
    for (const code of ['constructor', 'toString', '__proto__']) {
      expect(languageLabel(code)).toBe(code);
      expect(romanizedScriptName(code)).toBe('Roman');
      expect(isNonLatinScript(code)).toBe(false);
    }
  });
});
