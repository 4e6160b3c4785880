// The application root: the one owner of the project in the page. Every
// component gets what it shows from here and reports changes back through
// its callbacks; nothing of the project is saved.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { TranscriptionPanel } from '../panels/TranscriptionPanel';
import { invoke, onFileDrop } from '../shell';
import { useToast } from './notifications/toast';
import {
  CPU_ENCODER,
  displayedWords,
  freshStyle,
  statusText,
  type BatchProgress,
  type ExportPhase,
  type GpuInfo,
  type ScriptMode,
  type TranscriptionSource,
  type TranslatedSentence,
} from './state';
import { Toolbar } from './Toolbar';
import { WorkflowSteps } from './WorkflowSteps';

export const FOOTER_SHORTCUTS =
  'Space: Play/Pause · Ctrl+Z: Undo · Ctrl+Y: Redo · Ctrl+S: Export SRT · Ctrl+E: Export Video · Arrows: Nudge';
export const APP_VERSION = 'v2.0.0';

export function App() {
  const { info, success, error: showError } = useToast();

  const [videoInfo, setVideoInfo] = useState<VideoInfo | null>(null);
  const [videoPath, setVideoPath] = useState('');
  const [, setIsLoading] = useState(false);
  const [originalWords, setOriginalWords] = useState<Word[]>([]);
  const [romanizedWords, setRomanizedWords] = useState<Word[]>([]);
  const [translatedWords, setTranslatedWords] = useState<Word[]>([]);
  const [, setTranslatedSentences] = useState<TranslatedSentence[]>([]);
  const [romanizedTranslatedWords, setRomanizedTranslatedWords] = useState<Word[]>([]);
  const [scriptMode, setScriptMode] = useState<ScriptMode>('native');
  const [transcriptionSource, setTranscriptionSource] = useState<TranscriptionSource>('groq');
  const [, setTranscriptionLanguage] = useState('auto');
  const [translationTargetLang, setTranslationTargetLang] = useState('');
  const [currentTime] = useState(0);
  const [isTranscribing, setIsTranscribing] = useState(false);
  const [isTransliterating] = useState(false);
  const [transliterateProgress] = useState<BatchProgress | null>(null);
  const [isTranslating] = useState(false);
  const [translateProgress] = useState<BatchProgress | null>(null);
  const [isExporting] = useState(false);
  const [exportProgress] = useState(0);
  const [exportPhase] = useState<ExportPhase | null>(null);
  const [exportDone] = useState(false);
  const [hasStyled] = useState(false);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo>(CPU_ENCODER);
  const [, setStyle] = useState<SubtitleStyle>(freshStyle);
  const videoRef = useRef<HTMLVideoElement | null>(null);

  // The encoder badge: asked once; a failure leaves "CPU" and tells only the console.
  const askedGpu = useRef(false);
  useEffect(() => {
    if (askedGpu.current) return;
    askedGpu.current = true;
    invoke<GpuInfo>('detect_gpu').then(
      (info) => {
        if (info && typeof info.name === 'string') setGpuInfo(info);
      },
      (error: unknown) => console.error('GPU detection failed:', error),
    );
  }, []);

  // A first road to a loaded video until the sidebar's drop zone lands: a file dropped on the window.
  const loadVideo = useCallback(
    async (path: string) => {
      info('Loading video...');
      setIsLoading(true);
      try {
        const video = await invoke<VideoInfo>('get_video_info', { path });
        setVideoInfo(video);
        setVideoPath(path);
        setOriginalWords([]);
        success(`Loaded: ${video.filename}`);
      } catch (error) {
        showError(`Failed to load video: ${String(error)}`);
      } finally {
        setIsLoading(false);
      }
    },
    [info, success, showError],
  );

  useEffect(() => {
    const dropped = onFileDrop((paths) => {
      if (paths[0] !== undefined) void loadVideo(paths[0]);
    });
    return () => void dropped.then((stop) => stop(), () => {});
  }, [loadVideo]);

  // The transcription as far as the panel needs it; the full flow comes with the workspace's flows.
  const startTranscription = async (
    source: TranscriptionSource,
    model: string,
    language: string,
    translate: boolean,
    apiKey: string,
  ) => {
    if (!videoInfo) return;
    setIsTranscribing(true);
    setTranscriptionLanguage(language);
    try {
      const transcribed =
        source === 'groq'
          ? await invoke<Word[]>('transcribe_groq', { videoPath, apiKey, language, model })
          : await invoke<Word[]>('transcribe_whisper', { videoPath, model, language, translate });
      setOriginalWords(transcribed);
      setRomanizedWords([]);
      setTranslatedWords([]);
      setRomanizedTranslatedWords([]);
      setTranslatedSentences([]);
      setTranslationTargetLang('');
      setScriptMode('native');
      success(`Transcription complete: ${transcribed.length} words detected`);
    } catch (error) {
      showError(`Transcription failed: ${String(error)}`);
    } finally {
      setIsTranscribing(false);
    }
  };

  const words = displayedWords({ scriptMode, originalWords, romanizedWords, translatedWords, romanizedTranslatedWords });
  const hasVideo = videoInfo !== null;
  const status = statusText({
    filename: videoInfo?.filename ?? null,
    isTranscribing,
    isTransliterating,
    transliterateProgress,
    isTranslating,
    translateProgress,
    isExporting,
    exportPhase,
    exportProgress,
    transcribedCount: originalWords.length,
  });

  const notYet = () => {};

  return (
    <div className="app">
      <WorkflowSteps
        hasVideo={hasVideo}
        hasWords={originalWords.length > 0}
        hasStyled={hasStyled}
        isExporting={isExporting}
        exportDone={exportDone}
      />
      <Toolbar
        encoder={gpuInfo.name}
        status={status}
        canExport={hasVideo && words.length > 0 && !isExporting && !isTranscribing}
        isExporting={isExporting}
        exportProgress={exportProgress}
        onExport={notYet}
        canExportSrt={words.length > 0}
        onExportSrt={notYet}
        onNewProject={notYet}
        hasVideo={hasVideo}
        isBusy={isExporting || isTranscribing}
        canUndo={false}
        canRedo={false}
        onUndo={notYet}
        onRedo={notYet}
      />
      <div className="workspace">
        <aside className="sidebar-left">
          <div className="tab-content">
            <TranscriptionPanel
              videoPath={videoPath}
              words={words}
              hasWords={words.length > 0}
              currentTime={currentTime}
              onSeek={notYet}
              onWordEdit={notYet}
              isTranscribing={isTranscribing}
              isTransliterating={isTransliterating}
              transliterateProgress={transliterateProgress}
              transcriptionSource={transcriptionSource}
              scriptMode={scriptMode}
              onSourceChange={setTranscriptionSource}
              onScriptModeChange={notYet}
              onTranscribe={(...choices) => void startTranscription(...choices)}
              isTranslating={isTranslating}
              translateProgress={translateProgress}
              translationTargetLang={translationTargetLang}
              onTranslate={notYet}
              onOpenEditor={notYet}
            />
          </div>
        </aside>
        <main className="preview-area" />
        <aside className="inspector" />
      </div>
      <section className="timeline-section" />
      <footer className="app-footer">
        <span className="app-footer__shortcuts">{FOOTER_SHORTCUTS}</span>
        <span className="app-footer__version">{APP_VERSION}</span>
      </footer>
    </div>
  );
}
