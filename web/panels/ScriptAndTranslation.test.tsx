import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BatchProgress, ScriptMode } from '../workspace/state';
import { changeValue, click, render, type Rendered } from '../workspace/test/render';
import { languageLabel } from './languages';
import {
  convertingLabel,
  offeredTarget,
  scriptButtons,
  SubtitleScriptGroup,
  translatingLabel,
  translationTargets,
  TranslateSubtitlesGroup,
  type SubtitleScriptGroupProps,
  type TranslateSubtitlesGroupProps,
} from './ScriptAndTranslation';

describe('the script buttons', () => {
  it.each([
    ['auto', '', ['Native']],
    ['en', '', ['Native']],
    ['tr', '', ['Native']],
    ['hi', '', ['Native', 'Hinglish']],
    ['si', '', ['Native', 'Roman']],
    ['hi', 'ur', ['Native', 'Hinglish', 'Urdu', 'Roman Urdu']],
    ['auto', 'es', ['Native', 'Spanish']],
    ['ja', 'en', ['Native', 'Romaji', 'English']],
    // Known to be written in another script, named by no table: the code and "Roman".
    ['en', 'am', ['Native', languageLabel('am'), 'Roman']],
  ])('audio %j, translated into %j: %j', (audio, target, labels) => {
    expect(scriptButtons(audio, target).map((b) => b.label)).toEqual(labels);
  });

  it.each<[string, string, ScriptMode[]]>([
    ['hi', 'ur', ['native', 'roman', 'translated', 'translated-roman']],
    ['en', 'ur', ['native', 'translated', 'translated-roman']],
    ['hi', 'en', ['native', 'roman', 'translated']],
  ])('audio %j, translated into %j: modes %j', (audio, target, modes) => {
    expect(scriptButtons(audio, target).map((b) => b.mode)).toEqual(modes);
  });
});

describe('the progress labels', () => {
  it.each<[BatchProgress | null, string, string]>([
    [null, 'Converting...', 'Translating... '],
    [{ current: 1, total: 1 }, 'Converting...', 'Translating... '],
    [{ current: 1, total: 3 }, 'Converting 1/3...', 'Translating... (1/3)'],
    [{ current: 2, total: 5 }, 'Converting 2/5...', 'Translating... (2/5)'],
  ])('%o: %j and %j', (progress, converting, translating) => {
    expect(convertingLabel(progress)).toBe(converting);
    expect(translatingLabel(progress)).toBe(translating);
  });
});

describe('the translation targets', () => {
  it.each(['auto', 'hi', 'en', 'zz'])('leave out "auto" and the audio language %j', (audio) => {
    const values = translationTargets(audio).map((option) => option.value);
    expect(values).not.toContain('auto');
    expect(values).not.toContain(audio);
    expect(values).toHaveLength(audio === 'auto' || audio === 'zz' ? 50 : 49);
  });

  it.each([
    ['en', 'auto', 'en'],
    ['fr', 'hi', 'fr'],
    // English no longer offered once it is the audio language: the first one offered.
    ['en', 'en', 'hi'],
    ['hi', 'hi', 'ur'],
  ])('%j with audio %j becomes %j', (chosen, audio, target) => {
    expect(offeredTarget(chosen, translationTargets(audio))).toBe(target);
  });
});

describe('the Subtitle Script group', () => {
  let view: Rendered | undefined;
  const onScriptModeChange = vi.fn();
  afterEach(() => {
    view?.unmount();
    view = undefined;
    onScriptModeChange.mockReset();
  });

  function show(props: Partial<SubtitleScriptGroupProps>) {
    const all: SubtitleScriptGroupProps = {
      audioLanguage: 'hi',
      translationTargetLang: 'ur',
      scriptMode: 'native',
      isTransliterating: false,
      transliterateProgress: null,
      isTranslating: false,
      onScriptModeChange,
      ...props,
    };
    view = render(<SubtitleScriptGroup {...all} />);
  }
  const buttons = () => [...view!.container.querySelectorAll<HTMLButtonElement>('.script-toggle > button')];

  it('marks the current mode as the primary button and asks for any mode clicked, the current one too', () => {
    show({ scriptMode: 'translated' });
    expect(view!.container.querySelector('.settings-group__title')!.textContent).toBe('Subtitle Script');
    expect(buttons().map((b) => [b.textContent, b.className, b.disabled])).toEqual([
      ['Native', 'btn btn--secondary', false],
      ['Hinglish', 'btn btn--secondary', false],
      ['Urdu', 'btn btn--primary', false],
      ['Roman Urdu', 'btn btn--secondary', false],
    ]);
    for (const button of buttons()) click(button);
    expect(onScriptModeChange.mock.calls).toEqual([['native'], ['roman'], ['translated'], ['translated-roman']]);
  });

  it.each<[string, Partial<SubtitleScriptGroupProps>, string[]]>([
    ['a conversion of the transcript in batches', { scriptMode: 'roman', isTransliterating: true, transliterateProgress: { current: 2, total: 5 } }, ['Native', 'Converting 2/5...', 'Urdu', 'Roman Urdu']],
    ['a conversion of one batch', { scriptMode: 'roman', isTransliterating: true, transliterateProgress: { current: 1, total: 1 } }, ['Native', 'Converting...', 'Urdu', 'Roman Urdu']],
    ['a conversion before its first batch', { scriptMode: 'translated-roman', isTransliterating: true }, ['Native', 'Hinglish', 'Urdu', 'Converting...']],
    ['a translation', { scriptMode: 'roman', isTranslating: true }, ['Native', 'Hinglish', 'Urdu', 'Roman Urdu']],
  ])('during %s every button is disabled and only the converting one says so', (_, props, labels) => {
    show(props);
    expect(buttons().map((b) => b.textContent)).toEqual(labels);
    expect(buttons().every((b) => b.disabled)).toBe(true);
    const pulsing = view!.container.querySelectorAll('.animate-pulse');
    expect(pulsing).toHaveLength(props.isTransliterating ? 1 : 0);
  });
});

describe('the Translate Subtitles group', () => {
  let view: Rendered | undefined;
  const onTranslate = vi.fn();
  afterEach(() => {
    view?.unmount();
    view = undefined;
    onTranslate.mockReset();
  });

  const base: TranslateSubtitlesGroupProps = {
    audioLanguage: 'auto',
    isTranslating: false,
    translateProgress: null,
    isTransliterating: false,
    onTranslate,
  };
  function show(props: Partial<TranslateSubtitlesGroupProps> = {}) {
    view = render(<TranslateSubtitlesGroup {...base} {...props} />);
    return (next: Partial<TranslateSubtitlesGroupProps>) => view!.rerender(<TranslateSubtitlesGroup {...base} {...next} />);
  }
  const select = () => view!.container.querySelector('select')!;
  const translate = () => view!.container.querySelector<HTMLButtonElement>('.btn')!;

  it('offers the targets with their labels, English first chosen, and translates into the chosen one', () => {
    show();
    expect(view!.container.querySelector('.settings-group__title')!.textContent).toBe('Translate Subtitles');
    expect(view!.container.querySelector('.form-group__label')!.textContent).toBe('Target Language');
    expect(select().className).toBe('form-control');
    expect(select().value).toBe('en');
    expect(select().options[0]!.textContent).toBe('🇮🇳 Hindi (हिंदी)');
    expect(translate().className).toBe('btn btn--primary btn--full');
    expect(translate().textContent).toBe('Translate');
    click(translate());
    changeValue(select(), 'ur');
    click(translate());
    expect(onTranslate.mock.calls).toEqual([['en'], ['ur']]);
  });

  it('falls back to the first target offered when the audio language takes the chosen one away', () => {
    const rerender = show();
    rerender({ audioLanguage: 'en' });
    expect([...select().options].map((o) => o.value)).not.toContain('en');
    expect(select().value).toBe('hi');
    click(translate());
    expect(onTranslate).toHaveBeenLastCalledWith('hi');
    // The choice comes back with its option.
    rerender({ audioLanguage: 'auto' });
    expect(select().value).toBe('en');
  });

  it.each<[string, Partial<TranslateSubtitlesGroupProps>, string, boolean, boolean]>([
    ['a translation of three batches', { isTranslating: true, translateProgress: { current: 1, total: 3 } }, 'Translating... (1/3)', true, true],
    ['a translation of one batch', { isTranslating: true, translateProgress: { current: 1, total: 1 } }, 'Translating... ', true, true],
    ['a translation before its first batch', { isTranslating: true }, 'Translating... ', true, true],
    ['a conversion', { isTransliterating: true }, 'Translate', true, false],
  ])('during %s: %j, button disabled %s, select disabled %s', (_, props, label, buttonDisabled, selectDisabled) => {
    show(props);
    expect(translate().textContent).toBe(label);
    expect(translate().querySelector('.animate-pulse') !== null).toBe(Boolean(props.isTranslating));
    expect(translate().disabled).toBe(buttonDisabled);
    expect(select().disabled).toBe(selectDisabled);
  });
});
