// The application root: the one owner of the project in the page. Every
// component gets what it shows from here and reports changes back through
// its callbacks; nothing of the project is saved.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { invoke } from '../shell';
import { Inspector } from './inspector/Inspector';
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
  useToast();

  const [videoInfo] = useState<VideoInfo | null>(null);
  const [originalWords] = useState<Word[]>([]);
  const [romanizedWords] = useState<Word[]>([]);
  const [translatedWords] = useState<Word[]>([]);
  const [, setTranslatedSentences] = useState<TranslatedSentence[]>([]);
  const [romanizedTranslatedWords] = useState<Word[]>([]);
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
  const [hasStyled, setHasStyled] = useState(false);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo>(CPU_ENCODER);
  const [style, setStyle] = useState<SubtitleStyle>(freshStyle);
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

  const applyStyleChange = useCallback((changes: Partial<SubtitleStyle>) => {
    setStyle((latest) => ({ ...latest, ...changes }));
    setHasStyled(true);
  }, []);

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
        <aside className="sidebar-left" />
        <main className="preview-area" />
        <Inspector style={style} onStyleChange={applyStyleChange} />
      </div>
      <section className="timeline-section" />
      <footer className="app-footer">
        <span className="app-footer__shortcuts">{FOOTER_SHORTCUTS}</span>
        <span className="app-footer__version">{APP_VERSION}</span>
      </footer>
    </div>
  );
}
