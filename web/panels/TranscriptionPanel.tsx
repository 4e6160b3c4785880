// The Transcription tab's panel: the engine and its model, the Groq API key,
// the audio language, translation into English for the local engine, and the
// Transcribe button that hands these choices to the application root; once
// there are words, the script they are shown in, their translation and the
// list of them. Its choices, key field, timer, model manager and word list
// start afresh each time it is shown; the engine, the words and the script
// live in the application root.
import { useEffect, useId, useRef, useState } from 'react';
import type { Word } from '../caption-engine/records';
import { apiKeyStore, clearApiKey, readApiKey, saveApiKey, type KeyStore } from '../workspace/api-key';
import { DocumentIcon, MicrophoneIcon } from '../workspace/icons';
import { useToast } from '../workspace/notifications/toast';
import type { BatchProgress, ScriptMode, TranscriptionSource } from '../workspace/state';
import { LANGUAGE_OPTIONS } from './languages';
import { ModelManager, useSpeechModels } from './ModelManager';
import { GROQ_MODEL_OPTIONS, WHISPER_MODEL_OPTIONS } from './models';
import { SubtitleScriptGroup, TranslateSubtitlesGroup } from './ScriptAndTranslation';
import { WordList, WordListEmptyState } from './WordList';
import './panel-blocks.css';
import './TranscriptionPanel.css';

export interface TranscriptionPanelProps {
  /** The loaded video's path; empty when none is loaded. */
  videoPath: string;
  /** The displayed words. */
  words: Word[];
  hasWords: boolean;
  currentTime: number;
  onSeek: (seconds: number) => void;
  onWordEdit: (index: number, text: string) => void;
  isTranscribing: boolean;
  isTransliterating: boolean;
  transliterateProgress: BatchProgress | null;
  transcriptionSource: TranscriptionSource;
  scriptMode: ScriptMode;
  onSourceChange: (source: TranscriptionSource) => void;
  onScriptModeChange: (mode: ScriptMode) => void;
  onTranscribe: (source: TranscriptionSource, model: string, language: string, translate: boolean, apiKey: string) => void;
  isTranslating: boolean;
  translateProgress: BatchProgress | null;
  /** The target of the last translation; empty when there is none. */
  translationTargetLang: string;
  onTranslate: (targetLanguage: string) => void;
  onOpenEditor: () => void;
}

/** Groq's API keys begin with this. */
const GROQ_KEY_PREFIX = 'gsk_';
const GROQ_CONSOLE = 'console.groq.com/keys';

const KEY_SAVED_HINT: Readonly<Record<KeyStore, string>> = {
  keyring: 'Key saved in keyring',
  session: 'Key saved for this session only',
};

/** "59s", "1m 0s", "62m 5s": whole minutes without hours, then the remaining seconds. */
export function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return minutes > 0 ? `${minutes}m ${rest}s` : `${rest}s`;
}

export function TranscriptionPanel(props: TranscriptionPanelProps) {
  const { videoPath, words, hasWords, isTranscribing, transcriptionSource, onSourceChange, onTranscribe, onOpenEditor } = props;
  const { success, info, error: showError } = useToast();
  const speechModels = useSpeechModels();
  const loadModels = speechModels.loadModels;

  const [whisperModel, setWhisperModel] = useState('base');
  const [groqModel, setGroqModel] = useState('whisper-large-v3-turbo');
  const [audioLanguage, setAudioLanguage] = useState('auto');
  const [translateToEnglish, setTranslateToEnglish] = useState(false);
  const [apiKeyText, setApiKeyText] = useState('');
  const [isKeySaved, setIsKeySaved] = useState(false);
  const [keyStore, setKeyStore] = useState<KeyStore>('keyring');
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [showModelManager, setShowModelManager] = useState(false);
  // Bumped by every load, edit, save and clear of the key, so a slower answer
  // about the key never overwrites what the user did after asking.
  const keyTurn = useRef(0);
  const ids = useId();

  const isGroq = transcriptionSource === 'groq';
  const canTranscribe = videoPath !== '' && (!isGroq || apiKeyText.trim() !== '');

  useEffect(() => {
    if (transcriptionSource !== 'groq') return;
    const turn = ++keyTurn.current;
    Promise.all([readApiKey(), apiKeyStore()]).then(
      ([key, store]) => {
        if (turn !== keyTurn.current) return;
        setKeyStore(store);
        setApiKeyText(key);
        setIsKeySaved(key !== '');
      },
      (error: unknown) => console.error('Failed to read the API key:', error),
    );
  }, [transcriptionSource]);

  useEffect(() => {
    if (transcriptionSource === 'whisper') void loadModels();
  }, [transcriptionSource, loadModels]);

  useEffect(() => {
    if (!isTranscribing) {
      setElapsedSeconds(0);
      return;
    }
    const start = Date.now();
    const timer = setInterval(() => setElapsedSeconds(Math.floor((Date.now() - start) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [isTranscribing]);

  const editKey = (text: string) => {
    keyTurn.current++;
    setApiKeyText(text);
    setIsKeySaved(false);
  };

  const saveKey = async () => {
    const key = apiKeyText.trim();
    if (!key) return;
    const turn = ++keyTurn.current;
    try {
      const store = await saveApiKey(key);
      setKeyStore(store);
      if (turn === keyTurn.current) setIsKeySaved(true);
      success('API key saved');
    } catch (error) {
      showError(`Failed to save API key: ${String(error)}`);
    }
  };

  const clearKey = async () => {
    const turn = ++keyTurn.current;
    try {
      await clearApiKey();
      if (turn === keyTurn.current) {
        setApiKeyText('');
        setIsKeySaved(false);
      }
      info('API key cleared');
    } catch (error) {
      showError(`Failed to clear API key: ${String(error)}`);
    }
  };

  const handleTranscribe = () => {
    if (!videoPath) return;
    onTranscribe(transcriptionSource, isGroq ? groqModel : whisperModel, audioLanguage, translateToEnglish, apiKeyText);
  };

  return (
    <div className="transcription-panel">
      <div className="settings-group">
        <h3 className="settings-group__title">Transcription Engine</h3>
        <div className="settings-group__content">
          <div className="form-group">
            <label className="form-group__label" htmlFor={`${ids}-source`}>
              Source
            </label>
            <select
              id={`${ids}-source`}
              className="form-control"
              value={transcriptionSource}
              onChange={(event) => onSourceChange(event.target.value as TranscriptionSource)}
            >
              <option value="groq">⚡ Groq API (Fast &amp; Free)</option>
              <option value="whisper">🖥️ Local Whisper</option>
            </select>
          </div>

          {!isGroq && (
            <>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-whisper-model`}>
                  Model
                </label>
                <select
                  id={`${ids}-whisper-model`}
                  className="form-control"
                  value={whisperModel}
                  onChange={(event) => setWhisperModel(event.target.value)}
                >
                  {WHISPER_MODEL_OPTIONS.map((option) => (
                    <option key={option.value} value={option.value}>
                      {`${option.label} ${option.speed}`}
                    </option>
                  ))}
                </select>
              </div>
              <div className="form-group">
                <button type="button" className="btn btn--secondary btn--full" onClick={() => setShowModelManager((shown) => !shown)}>
                  {showModelManager ? 'Hide' : 'Show'} Model Manager
                </button>
              </div>
              {showModelManager && <ModelManager models={speechModels} />}
            </>
          )}

          {isGroq && (
            <>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-groq-model`}>
                  Groq Model
                </label>
                <select
                  id={`${ids}-groq-model`}
                  className="form-control"
                  value={groqModel}
                  onChange={(event) => setGroqModel(event.target.value)}
                >
                  {GROQ_MODEL_OPTIONS.map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.label}
                    </option>
                  ))}
                </select>
              </div>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-api-key`}>
                  Groq API Key
                  {isKeySaved && <span className="text-success"> Saved</span>}
                </label>
                <div className="api-key-row">
                  <input
                    id={`${ids}-api-key`}
                    type="password"
                    className="form-control"
                    placeholder={`${GROQ_KEY_PREFIX}...`}
                    autoComplete="off"
                    spellCheck={false}
                    value={apiKeyText}
                    onChange={(event) => editKey(event.target.value)}
                  />
                  {isKeySaved ? (
                    <button type="button" className="btn btn--secondary btn--sm" title="Clear Saved Key" onClick={() => void clearKey()}>
                      Clear
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="btn btn--primary btn--sm"
                      title="Save API Key"
                      disabled={apiKeyText.trim() === ''}
                      onClick={() => void saveKey()}
                    >
                      Save
                    </button>
                  )}
                </div>
                <span className="form-hint">
                  {isKeySaved ? KEY_SAVED_HINT[keyStore] : `Groq is fast & free! Get key at ${GROQ_CONSOLE}`}
                </span>
              </div>
            </>
          )}
        </div>
      </div>

      <div className="settings-group">
        <h3 className="settings-group__title">Language</h3>
        <div className="settings-group__content">
          <div className="form-group">
            <label className="form-group__label" htmlFor={`${ids}-language`}>
              Audio Language
            </label>
            <select
              id={`${ids}-language`}
              className="form-control"
              value={audioLanguage}
              onChange={(event) => setAudioLanguage(event.target.value)}
            >
              {LANGUAGE_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
          {!isGroq && (
            <label className="checkbox">
              <input
                type="checkbox"
                className="checkbox__input"
                checked={translateToEnglish}
                onChange={(event) => setTranslateToEnglish(event.target.checked)}
              />
              <span>Translate to English</span>
            </label>
          )}
        </div>
      </div>

      {words.length > 0 && (
        <>
          <SubtitleScriptGroup
            audioLanguage={audioLanguage}
            translationTargetLang={props.translationTargetLang}
            scriptMode={props.scriptMode}
            isTransliterating={props.isTransliterating}
            transliterateProgress={props.transliterateProgress}
            isTranslating={props.isTranslating}
            onScriptModeChange={props.onScriptModeChange}
          />
          <TranslateSubtitlesGroup
            audioLanguage={audioLanguage}
            isTranslating={props.isTranslating}
            translateProgress={props.translateProgress}
            isTransliterating={props.isTransliterating}
            onTranslate={props.onTranslate}
          />
        </>
      )}

      <button
        type="button"
        className="btn btn--primary btn--lg btn--full"
        disabled={!canTranscribe || isTranscribing}
        onClick={handleTranscribe}
      >
        <span className="transcribe-btn-content">
          {isTranscribing ? (
            <>
              <span className="spinner spinner--sm" />
              {`Transcribing... (${formatElapsed(elapsedSeconds)})`}
            </>
          ) : (
            <>
              <MicrophoneIcon size={16} />
              Transcribe
            </>
          )}
        </span>
      </button>

      {hasWords && (
        <button type="button" className="btn btn--secondary btn--full" style={{ marginTop: 4 }} onClick={() => onOpenEditor()}>
          <span className="transcription-panel__editor-icon">
            <DocumentIcon size={14} />
          </span>
          Edit Sentences
        </button>
      )}

      {words.length > 0 ? (
        <WordList words={words} currentTime={props.currentTime} onSeek={props.onSeek} onWordEdit={props.onWordEdit} />
      ) : (
        !isTranscribing && videoPath !== '' && <WordListEmptyState />
      )}
    </div>
  );
}
