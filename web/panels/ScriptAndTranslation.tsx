// The transcription panel's blocks that work on the words once they exist:
// which script the page shows them in, and their translation. Both only ask
// the application root, which runs the conversions and keeps their results.
import { useId, useState } from 'react';
import type { BatchProgress, ScriptMode } from '../workspace/state';
import { isNonLatinScript, LANGUAGE_OPTIONS, languageLabel, romanizedScriptName, type LanguageOption } from './languages';
import './ScriptAndTranslation.css';

export interface ScriptButton {
  mode: ScriptMode;
  label: string;
}

/**
 * The script buttons in their order: the words as spoken; their Roman form when
 * the audio language has another script; the translation once one was started;
 * and its Roman form when the target language has another script.
 */
export function scriptButtons(audioLanguage: string, translationTargetLang: string): ScriptButton[] {
  const buttons: ScriptButton[] = [{ mode: 'native', label: 'Native' }];
  if (isNonLatinScript(audioLanguage)) buttons.push({ mode: 'roman', label: romanizedScriptName(audioLanguage) });
  if (translationTargetLang !== '') {
    buttons.push({ mode: 'translated', label: languageLabel(translationTargetLang) });
    if (isNonLatinScript(translationTargetLang)) {
      buttons.push({ mode: 'translated-roman', label: romanizedScriptName(translationTargetLang) });
    }
  }
  return buttons;
}

/** Batches are counted only when there is more than one. */
const counted = (progress: BatchProgress | null) => (progress !== null && progress.total > 1 ? progress : null);

export function convertingLabel(progress: BatchProgress | null): string {
  const batch = counted(progress);
  return batch ? `Converting ${batch.current}/${batch.total}...` : 'Converting...';
}

export function translatingLabel(progress: BatchProgress | null): string {
  const batch = counted(progress);
  return `Translating... ${batch ? `(${batch.current}/${batch.total})` : ''}`;
}

/** Every language but automatic detection and the language being translated from. */
export function translationTargets(audioLanguage: string): LanguageOption[] {
  return LANGUAGE_OPTIONS.filter((option) => option.value !== 'auto' && option.value !== audioLanguage);
}

/** The chosen target while it is offered; otherwise the first one offered. */
export function offeredTarget(chosen: string, targets: readonly LanguageOption[]): string {
  return targets.some((option) => option.value === chosen) ? chosen : (targets[0]?.value ?? '');
}

export interface SubtitleScriptGroupProps {
  audioLanguage: string;
  translationTargetLang: string;
  scriptMode: ScriptMode;
  isTransliterating: boolean;
  transliterateProgress: BatchProgress | null;
  isTranslating: boolean;
  onScriptModeChange: (mode: ScriptMode) => void;
}

export function SubtitleScriptGroup(props: SubtitleScriptGroupProps) {
  const { scriptMode, isTransliterating, transliterateProgress, onScriptModeChange } = props;
  const busy = isTransliterating || props.isTranslating;
  return (
    <div className="settings-group">
      <h3 className="settings-group__title">Subtitle Script</h3>
      <div className="settings-group__content">
        <div className="script-toggle">
          {scriptButtons(props.audioLanguage, props.translationTargetLang).map(({ mode, label }) => {
            const converting = isTransliterating && scriptMode === mode && (mode === 'roman' || mode === 'translated-roman');
            return (
              <button
                key={mode}
                type="button"
                className={scriptMode === mode ? 'btn btn--primary' : 'btn btn--secondary'}
                disabled={busy}
                onClick={() => onScriptModeChange(mode)}
              >
                {converting ? <span className="animate-pulse">{convertingLabel(transliterateProgress)}</span> : label}
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}

export interface TranslateSubtitlesGroupProps {
  audioLanguage: string;
  isTranslating: boolean;
  translateProgress: BatchProgress | null;
  isTransliterating: boolean;
  onTranslate: (targetLanguage: string) => void;
}

export function TranslateSubtitlesGroup(props: TranslateSubtitlesGroupProps) {
  const { isTranslating, translateProgress, isTransliterating, onTranslate } = props;
  const [selectedTargetLang, setSelectedTargetLang] = useState('en');
  const targets = translationTargets(props.audioLanguage);
  const target = offeredTarget(selectedTargetLang, targets);
  const id = useId();
  return (
    <div className="settings-group">
      <h3 className="settings-group__title">Translate Subtitles</h3>
      <div className="settings-group__content">
        <div className="form-group">
          <label className="form-group__label" htmlFor={`${id}-target`}>
            Target Language
          </label>
          <select
            id={`${id}-target`}
            className="form-control"
            value={target}
            disabled={isTranslating}
            onChange={(event) => setSelectedTargetLang(event.target.value)}
          >
            {targets.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </div>
        <button
          type="button"
          className="btn btn--primary btn--full"
          disabled={isTranslating || isTransliterating || target === ''}
          onClick={() => onTranslate(target)}
        >
          {isTranslating ? <span className="animate-pulse">{translatingLabel(translateProgress)}</span> : 'Translate'}
        </button>
      </div>
    </div>
  );
}
