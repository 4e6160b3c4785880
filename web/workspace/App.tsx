// The application root: the one owner of the project in the page. Every
// component gets what it shows from here and reports changes back through
// its callbacks; nothing of the project is saved.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { invoke } from '../shell';
import {
  originalEditTarget,
  originalSentenceSpan,
  replaceSentenceWords,
  replaceTranslatedSentenceWords,
  withSentenceText,
  withWordText,
} from './edits';
import { useUndoRedo, type EditSnapshot } from './history';
import { useToast } from './notifications/toast';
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
  type WordListKey,
} from './state';
import { SentenceEditor } from './SentenceEditor';
import { Toolbar } from './Toolbar';
import { WorkflowSteps } from './WorkflowSteps';

export const FOOTER_SHORTCUTS =
  'Space: Play/Pause · Ctrl+Z: Undo · Ctrl+Y: Redo · Ctrl+S: Export SRT · Ctrl+E: Export Video · Arrows: Nudge';
export const APP_VERSION = 'v2.0.0';

export function App() {
  const toast = useToast();

  const [videoInfo] = useState<VideoInfo | null>(null);
  const [originalWords, setOriginalWords] = useState<Word[]>([]);
  const [romanizedWords, setRomanizedWords] = useState<Word[]>([]);
  const [translatedWords, setTranslatedWords] = useState<Word[]>([]);
  const [translatedSentences, setTranslatedSentences] = useState<TranslatedSentence[]>([]);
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
  const [currentTime, setCurrentTime] = useState(0);
  const [seekTime, setSeekTime] = useState<number | null>(null);
  const [hasStyled, setHasStyled] = useState(false);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo>(CPU_ENCODER);
  const [style, setStyle] = useState<SubtitleStyle>(freshStyle);
  const [isSentenceEditorOpen, setIsSentenceEditorOpen] = useState(false);
  const history = useUndoRedo(50);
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

  const wordLists = { scriptMode, originalWords, romanizedWords, translatedWords, romanizedTranslatedWords };
  const words = displayedWords(wordLists);
  // Word, timeline and sentence edits land in the list the page shows.
  const sourceKey = displayedListKey(wordLists);
  const setWordList: Record<WordListKey, Dispatch<SetStateAction<Word[]>>> = {
    originalWords: setOriginalWords,
    romanizedWords: setRomanizedWords,
    translatedWords: setTranslatedWords,
    romanizedTranslatedWords: setRomanizedTranslatedWords,
  };

  const takeSnapshot = (): EditSnapshot => ({
    words: originalWords,
    romanizedWords,
    translatedWords,
    romanizedTranslatedWords,
    translatedSentences,
    style,
  });
  const pushUndo = (label: string) => history.pushState(takeSnapshot(), label);
  const restoreSnapshot = (snapshot: EditSnapshot) => {
    setOriginalWords(snapshot.words);
    setRomanizedWords(snapshot.romanizedWords);
    setTranslatedWords(snapshot.translatedWords);
    setRomanizedTranslatedWords(snapshot.romanizedTranslatedWords);
    setTranslatedSentences(snapshot.translatedSentences);
    setStyle(snapshot.style);
  };
  const handleUndo = () => {
    const entry = history.undo(takeSnapshot());
    if (!entry) return;
    restoreSnapshot(entry.state);
    toast.info(`Undo: ${entry.label}`);
  };
  const handleRedo = () => {
    const entry = history.redo(takeSnapshot());
    if (!entry) return;
    restoreSnapshot(entry.state);
    toast.info(`Redo: ${entry.label}`);
  };

  const applyStyleChange = (fields: Partial<SubtitleStyle>) => {
    pushUndo('Style change');
    setStyle((latest) => ({ ...latest, ...fields }));
    setHasStyled(true);
  };
  const seekTo = (seconds: number) => {
    setSeekTime(seconds);
    setCurrentTime(seconds);
  };
  const editWord = (position: number, text: string) => {
    pushUndo('Edit word');
    setWordList[sourceKey]((latest) => withWordText(latest, position, text));
  };
  const applyTimelineEdit = (list: Word[]) => {
    pushUndo('Timeline edit');
    setWordList[sourceKey](list);
  };
  const editSentence = (row: number, text: string, isTranslation: boolean) => {
    pushUndo('Sentence edit');
    if (isTranslation) {
      const sentence = translatedSentences[row];
      if (!sentence) return;
      setTranslatedSentences((latest) => withSentenceText(latest, row, text));
      setTranslatedWords((latest) => replaceTranslatedSentenceWords(latest, sentence, text));
    } else {
      const target = originalEditTarget(sourceKey);
      setWordList[target]((latest) => {
        // The romanised list has no times of its own to find a sentence by: it shares the transcription's.
        const transcribed = target === 'originalWords' ? latest : originalWords;
        return replaceSentenceWords(latest, transcribed, originalSentenceSpan(translatedSentences, transcribed, row), text);
      });
    }
  };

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
        canUndo={history.canUndo}
        canRedo={history.canRedo}
        onUndo={handleUndo}
        onRedo={handleRedo}
      />
      <div className="workspace">
        <aside className="sidebar-left" />
        <main className="preview-area" />
        <aside className="inspector" />
      </div>
      <section className="timeline-section" />
      <footer className="app-footer">
        <span className="app-footer__shortcuts">{FOOTER_SHORTCUTS}</span>
        <span className="app-footer__version">{APP_VERSION}</span>
      </footer>
      {isSentenceEditorOpen && (
        <SentenceEditor
          words={words}
          originalWords={originalWords}
          translatedSentences={translatedSentences}
          currentTime={currentTime}
          onSeek={seekTo}
          onSentenceEdit={editSentence}
          hasTranslation={translatedWords.length > 0}
          onClose={() => setIsSentenceEditorOpen(false)}
        />
      )}
    </div>
  );
}
