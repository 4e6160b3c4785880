// The application root: the one owner of the project in the page. Every
// component gets what it shows from here and reports changes back through
// its callbacks; nothing of the project is saved.
import { useEffect, useRef, useState } from 'react';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { invoke } from '../shell';
import { useToast } from './notifications/toast';
import { togglePlayback, useWorkspaceShortcuts } from './shortcuts';
import {
  CPU_ENCODER,
  displayedListKey,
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
import { TimelineSection } from './timeline/TimelineSection';
import { Toolbar } from './Toolbar';
import { WorkflowSteps } from './WorkflowSteps';

export const FOOTER_SHORTCUTS =
  'Space: Play/Pause · Ctrl+Z: Undo · Ctrl+Y: Redo · Ctrl+S: Export SRT · Ctrl+E: Export Video · Arrows: Nudge';
export const APP_VERSION = 'v2.0.0';

export function App() {
  useToast();

  const [videoInfo] = useState<VideoInfo | null>(null);
  const [originalWords, setOriginalWords] = useState<Word[]>([]);
  const [romanizedWords, setRomanizedWords] = useState<Word[]>([]);
  const [translatedWords, setTranslatedWords] = useState<Word[]>([]);
  const [, setTranslatedSentences] = useState<TranslatedSentence[]>([]);
  const [romanizedTranslatedWords, setRomanizedTranslatedWords] = useState<Word[]>([]);
  const [scriptMode] = useState<ScriptMode>('native');
  const [, setTranscriptionSource] = useState<TranscriptionSource>('groq');
  const [isTranscribing] = useState(false);
  const [isTransliterating] = useState(false);
  const [transliterateProgress] = useState<BatchProgress | null>(null);
  const [isTranslating] = useState(false);
  const [translateProgress] = useState<BatchProgress | null>(null);
  const [isExporting] = useState(false);
  const [exportProgress] = useState(0);
  const [exportPhase] = useState<ExportPhase | null>(null);
  const [exportDone] = useState(false);
  const [hasStyled] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [, setSeekTime] = useState<number | null>(null);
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

  const lists = { scriptMode, originalWords, romanizedWords, translatedWords, romanizedTranslatedWords };
  const words = displayedWords(lists);
  const hasVideo = videoInfo !== null;
  const canExport = hasVideo && words.length > 0 && !isExporting && !isTranscribing;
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

  const seekTo = (time: number) => {
    setSeekTime(time);
    setCurrentTime(time);
  };
  const setWordList = {
    originalWords: setOriginalWords,
    romanizedWords: setRomanizedWords,
    translatedWords: setTranslatedWords,
    romanizedTranslatedWords: setRomanizedTranslatedWords,
  };
  const applyTimelineEdit = (list: Word[]) => setWordList[displayedListKey(lists)](list);
  // The history and the two exports change nothing yet.
  const handleUndo = () => {};
  const handleRedo = () => {};
  const startVideoExport = async () => {};
  const saveSrtFile = async () => {};

  useWorkspaceShortcuts({
    canExportVideo: canExport,
    canExportSrt: words.length > 0,
    currentTime,
    duration: videoInfo?.duration ?? 0,
    onUndo: handleUndo,
    onRedo: handleRedo,
    onExportVideo: startVideoExport,
    onExportSrt: saveSrtFile,
    onTogglePlayback: () => togglePlayback(videoRef.current),
    onSeek: seekTo,
  });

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
        canExport={canExport}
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
        <aside className="sidebar-left" />
        <main className="preview-area" />
        <aside className="inspector" />
      </div>
      <TimelineSection
        words={words}
        duration={videoInfo?.duration ?? 0}
        currentTime={currentTime}
        onSeek={seekTo}
        onWordsUpdate={applyTimelineEdit}
      />
      <footer className="app-footer">
        <span className="app-footer__shortcuts">{FOOTER_SHORTCUTS}</span>
        <span className="app-footer__version">{APP_VERSION}</span>
      </footer>
    </div>
  );
}
