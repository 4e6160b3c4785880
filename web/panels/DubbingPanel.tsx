// The Dubbing tab's panel: one voice of the online speech service, narrowed
// by language and gender, a spoken sample of it, and the run that writes a
// dubbed copy of the video with its stages and percentage. Everything here
// lives as long as the panel is shown; the project stays in the application
// root, and a run goes on in the backend when the panel goes away.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { VideoInfo, Word } from '../caption-engine/records';
import { invoke, listen, save } from '../shell';
import { PlayIcon } from '../workspace/icons';
import { useToast } from '../workspace/notifications/toast';
import {
  availableLocales,
  dubbedFileName,
  dubbingStageText,
  filterVoices,
  localeLabel,
  voiceBadgeText,
  voiceOptionText,
  type DubbingProgress,
  type GenderFilter,
  type VoiceInfo,
} from './dubbing';
import './panel-blocks.css';
import './TranscriptionPanel.css';
import './DubbingPanel.css';

export interface DubbingPanelProps {
  /** The loaded video's path; empty when none is loaded. */
  videoPath: string;
  videoInfo: VideoInfo | null;
  /** What is spoken, one record per sentence (or per word), sent as given. */
  words: Word[];
}

export const PREVIEW_TEXT = 'Hello, this is a preview of the selected voice for dubbing.';

export function DubbingPanel({ videoPath, videoInfo, words }: DubbingPanelProps) {
  const toast = useToast();
  const ids = useId();

  const [voices, setVoices] = useState<VoiceInfo[]>([]);
  const [isLoadingVoices, setIsLoadingVoices] = useState(false);
  const [voicesError, setVoicesError] = useState<string | null>(null);
  const [selectedLocale, setSelectedLocale] = useState('');
  const [genderFilter, setGenderFilter] = useState<GenderFilter>('all');
  const [selectedVoice, setSelectedVoice] = useState('');
  const [isDubbing, setIsDubbing] = useState(false);
  const [dubbingProgress, setDubbingProgress] = useState<DubbingProgress | null>(null);
  const [dubbingError, setDubbingError] = useState<string | null>(null);
  const [isPreviewing, setIsPreviewing] = useState(false);
  const previewPlayer = useRef<HTMLAudioElement | null>(null);

  const locales = useMemo(() => availableLocales(voices), [voices]);
  const filteredVoices = useMemo(() => filterVoices(voices, selectedLocale, genderFilter), [voices, selectedLocale, genderFilter]);
  const selectedRecord = voices.find((voice) => voice.name === selectedVoice);

  // A filter that drops the chosen voice moves the choice to the first one it keeps.
  useEffect(() => {
    if (filteredVoices.length > 0 && !filteredVoices.some((voice) => voice.name === selectedVoice)) {
      setSelectedVoice(filteredVoices[0]!.name);
    }
    // Only a new list decides: a voice chosen from the list needs no correction.
  }, [filteredVoices]);

  const loadVoices = async () => {
    setIsLoadingVoices(true);
    setVoicesError(null);
    try {
      setVoices(await invoke<VoiceInfo[]>('get_edge_voices'));
    } catch (error) {
      setVoicesError(`Failed to load voices: ${String(error)}`);
    } finally {
      setIsLoadingVoices(false);
    }
  };

  // Before the first paint, so the empty controls never flash up ahead of the spinner.
  const loadedOnMount = useRef(false);
  useLayoutEffect(() => {
    if (loadedOnMount.current) return;
    loadedOnMount.current = true;
    void loadVoices();
  }, []);

  const playVoicePreview = async () => {
    if (selectedVoice === '' || isPreviewing) return;
    setIsPreviewing(true);
    let url: string | null = null;
    try {
      const bytes = await invoke<number[]>('preview_voice', { voiceName: selectedVoice, text: PREVIEW_TEXT });
      const sample = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'audio/mp3' }));
      url = sample;
      previewPlayer.current?.pause();
      const player = new Audio(sample);
      previewPlayer.current = player;
      player.onended = () => {
        setIsPreviewing(false);
        URL.revokeObjectURL(sample);
      };
      player.onerror = () => {
        setIsPreviewing(false);
        URL.revokeObjectURL(sample);
        toast.error('Failed to play voice preview.');
      };
      await player.play();
    } catch (error) {
      toast.error(`Voice preview failed: ${String(error)}`);
      setIsPreviewing(false);
      if (url) URL.revokeObjectURL(url);
    }
  };

  const startDubbing = async () => {
    if (videoPath === '' || !videoInfo || words.length === 0 || selectedVoice === '') return;
    // The run speaks what was chosen at the click, whatever changes meanwhile.
    const run = { videoPath, words, voiceName: selectedVoice };
    let outputPath: string | null;
    try {
      outputPath = await save({ defaultPath: dubbedFileName(videoInfo.filename), filters: [{ name: 'MP4 Video', extensions: ['mp4'] }] });
    } catch (error) {
      console.error('Failed to open the save dialog:', error);
      return;
    }
    if (!outputPath) return;
    setIsDubbing(true);
    setDubbingProgress(null);
    setDubbingError(null);
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listen<DubbingProgress>('dubbing-progress', ({ payload }) => setDubbingProgress(payload));
      await invoke<string>('generate_dubbed_video', { ...run, outputPath });
      toast.success(`Dubbed video exported successfully!\n${outputPath}`);
    } catch (error) {
      const message = `Dubbing failed: ${String(error)}`;
      setDubbingError(message);
      toast.error(message);
    } finally {
      unlisten?.();
      setIsDubbing(false);
    }
  };

  return (
    <div className="transcription-panel">
      <div className="settings-group">
        <h3 className="settings-group__title">Voice Selection</h3>
        <div className="settings-group__content">
          {isLoadingVoices ? (
            <div className="empty-state empty-state--sm">
              <div className="spinner" />
              <p className="empty-state__text">Loading voices...</p>
            </div>
          ) : voicesError !== null ? (
            <>
              <div className="error-banner">{voicesError}</div>
              <button type="button" className="btn btn--secondary btn--full" onClick={() => void loadVoices()}>
                Retry
              </button>
            </>
          ) : (
            <>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-language`}>
                  Language
                </label>
                <select
                  id={`${ids}-language`}
                  className="form-control"
                  value={selectedLocale}
                  onChange={(event) => setSelectedLocale(event.target.value)}
                >
                  <option value="">{`All Languages (${locales.length})`}</option>
                  {locales.map((locale) => (
                    <option key={locale} value={locale}>
                      {localeLabel(locale)}
                    </option>
                  ))}
                </select>
              </div>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-gender`}>
                  Gender
                </label>
                <select
                  id={`${ids}-gender`}
                  className="form-control"
                  value={genderFilter}
                  onChange={(event) => setGenderFilter(event.target.value as GenderFilter)}
                >
                  <option value="all">All</option>
                  <option value="male">Male</option>
                  <option value="female">Female</option>
                </select>
              </div>
              <div className="form-group">
                <label className="form-group__label" htmlFor={`${ids}-voice`}>
                  {`Voice (${filteredVoices.length} available)`}
                </label>
                <div className="voice-select-row">
                  <select
                    id={`${ids}-voice`}
                    className="form-control"
                    value={selectedVoice}
                    onChange={(event) => setSelectedVoice(event.target.value)}
                  >
                    {filteredVoices.map((voice) => (
                      <option key={voice.name} value={voice.name}>
                        {voiceOptionText(voice)}
                      </option>
                    ))}
                  </select>
                  <button
                    type="button"
                    className="btn btn--secondary btn--sm"
                    title="Preview voice"
                    disabled={isPreviewing || selectedVoice === ''}
                    onClick={() => void playVoicePreview()}
                  >
                    {isPreviewing ? <span className="spinner spinner--sm" /> : <PlayIcon size={14} />}
                  </button>
                </div>
              </div>
              {selectedRecord && <div className="voice-info-badge">{voiceBadgeText(selectedRecord)}</div>}
            </>
          )}
        </div>
      </div>

      {isDubbing && dubbingProgress !== null && (
        <div className="settings-group">
          <h3 className="settings-group__title">Progress</h3>
          <div className="settings-group__content">
            <div className="dubbing-progress__stage">{dubbingStageText(dubbingProgress)}</div>
            <div className="progress-bar">
              <div className="progress-bar__fill" style={{ width: `${dubbingProgress.percent}%` }} />
            </div>
            <div className="dubbing-progress__percent">{`${Math.round(dubbingProgress.percent)}%`}</div>
          </div>
        </div>
      )}

      {dubbingError !== null && <div className="error-banner">{dubbingError}</div>}

      <button
        type="button"
        className="btn btn--primary btn--lg btn--full"
        disabled={isDubbing || selectedVoice === '' || words.length === 0 || videoPath === ''}
        onClick={() => void startDubbing()}
      >
        {isDubbing ? (
          <span className="transcribe-btn-content">
            <span className="spinner spinner--sm" />
            Generating Dubbed Video...
          </span>
        ) : (
          'Generate Dubbed Video'
        )}
      </button>

      <div className="info-banner">
        <strong>How it works:</strong>{' '}
        {'Each sentence is converted to speech using Sonara TTS, tempo-adjusted to match original timing, then merged into the video.'}
        {words.length > 0 && <div className="info-banner__count">{`${words.length} segments ready for dubbing.`}</div>}
      </div>
    </div>
  );
}
