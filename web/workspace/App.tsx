// The application root: the one owner of the project in the page. Every
// component gets what it shows from here and reports changes back through
// its callbacks; nothing of the project is saved.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { FrameExporter } from '../caption-engine/frame-exporter';
import type { ExportProgress, SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { generateSrt } from '../caption-engine/srt';
import { isRtlLanguage } from '../panels/languages';
import { translateWords, transliterateWords } from '../panels/groq-services';
import { LeftSidebar } from '../panels/LeftSidebar';
import { invoke, listen, save, writeTextFile } from '../shell';
import { readApiKey, saveApiKey } from './api-key';
import {
  originalEditTarget,
  originalSentenceSpan,
  replaceSentenceWords,
  replaceTranslatedSentenceWords,
  withSentenceText,
  withWordText,
} from './edits';
import { encodingPercent, srtFileName, subtitledVideoPath } from './export-paths';
import { useUndoRedo, type EditSnapshot } from './history';
import { Inspector } from './inspector/Inspector';
import { togglePlayback, useWorkspaceShortcuts } from './shortcuts';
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
import { TimelineSection } from './timeline/TimelineSection';
import { Toolbar } from './Toolbar';
import { VideoPreview } from './VideoPreview';
import { WorkflowSteps } from './WorkflowSteps';

export const FOOTER_SHORTCUTS =
  'Space: Play/Pause · Ctrl+Z: Undo · Ctrl+Y: Redo · Ctrl+S: Export SRT · Ctrl+E: Export Video · Arrows: Nudge';
export const APP_VERSION = 'v2.0.0';

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** Runs `work` with a subscription to `event` that lives exactly as long as the work. */
async function whileListening<P, T>(event: string, onPayload: (payload: P) => void, work: () => Promise<T>): Promise<T> {
  const unlisten = await listen<P>(event, ({ payload }) => onPayload(payload));
  try {
    return await work();
  } finally {
    unlisten();
  }
}

export function App() {
  const toast = useToast();

  const [videoInfo, setVideoInfo] = useState<VideoInfo | null>(null);
  const [videoPath, setVideoPath] = useState('');
  const [originalWords, setOriginalWords] = useState<Word[]>([]);
  const [romanizedWords, setRomanizedWords] = useState<Word[]>([]);
  const [translatedWords, setTranslatedWords] = useState<Word[]>([]);
  const [translatedSentences, setTranslatedSentences] = useState<TranslatedSentence[]>([]);
  const [romanizedTranslatedWords, setRomanizedTranslatedWords] = useState<Word[]>([]);
  const [scriptMode, setScriptMode] = useState<ScriptMode>('native');
  const [transcriptionSource, setTranscriptionSource] = useState<TranscriptionSource>('groq');
  const [transcriptionLanguage, setTranscriptionLanguage] = useState('auto');
  const [translationTargetLang, setTranslationTargetLang] = useState('');
  const [isTranscribing, setIsTranscribing] = useState(false);
  const [isTransliterating, setIsTransliterating] = useState(false);
  const [transliterateProgress, setTransliterateProgress] = useState<BatchProgress | null>(null);
  const [isTranslating, setIsTranslating] = useState(false);
  const [translateProgress, setTranslateProgress] = useState<BatchProgress | null>(null);
  const [isExporting, setIsExporting] = useState(false);
  const [exportProgress, setExportProgress] = useState(0);
  const [exportPhase, setExportPhase] = useState<ExportPhase | null>(null);
  const [exportDone, setExportDone] = useState(false);
  const [isLoading, setIsLoading] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [seekTime, setSeekTime] = useState<number | null>(null);
  const [hasStyled, setHasStyled] = useState(false);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo>(CPU_ENCODER);
  const [style, setStyle] = useState<SubtitleStyle>(freshStyle);
  const [isSentenceEditorOpen, setIsSentenceEditorOpen] = useState(false);
  const history = useUndoRedo(50);
  const videoRef = useRef<HTMLVideoElement | null>(null);

  // Answers that arrive after New Project or after another video was loaded
  // belong to a project that is gone: each flow drops them.
  const project = useRef(0);
  const latestLoad = useRef(0);
  const exportRunning = useRef(false);

  const wordLists = { scriptMode, originalWords, romanizedWords, translatedWords, romanizedTranslatedWords };
  const words = displayedWords(wordLists);
  const hasVideo = videoInfo !== null;
  const canExport = hasVideo && words.length > 0 && !isExporting && !isTranscribing;
  // Word, timeline and sentence edits land in the list the page shows.
  const sourceKey = displayedListKey(wordLists);
  const setWordList: Record<WordListKey, Dispatch<SetStateAction<Word[]>>> = {
    originalWords: setOriginalWords,
    romanizedWords: setRomanizedWords,
    translatedWords: setTranslatedWords,
    romanizedTranslatedWords: setRomanizedTranslatedWords,
  };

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

  /** Empties what was made from the transcribed words: the romanised and translated lists and the target. */
  const dropConvertedWords = () => {
    setRomanizedWords([]);
    setTranslatedWords([]);
    setTranslatedSentences([]);
    setRomanizedTranslatedWords([]);
    setTranslationTargetLang('');
  };

  const loadVideo = async (path: string) => {
    if (path === '') {
      setVideoInfo(null);
      setVideoPath('');
      return;
    }
    const ticket = ++latestLoad.current;
    const startedIn = project.current;
    toast.info('Loading video...');
    setIsLoading(true);
    try {
      const info = await invoke<VideoInfo>('get_video_info', { path });
      if (ticket !== latestLoad.current || startedIn !== project.current) return;
      project.current += 1;
      setVideoInfo(info);
      setVideoPath(path);
      // A new video starts with no captions: nothing of the old one may show over it.
      setOriginalWords([]);
      dropConvertedWords();
      setScriptMode('native');
      setExportDone(false);
      toast.success(`Loaded: ${info.filename}`);
    } catch (error) {
      if (ticket === latestLoad.current) toast.error(`Failed to load video: ${messageOf(error)}`);
    } finally {
      if (ticket === latestLoad.current) setIsLoading(false);
    }
  };

  const startTranscription = async (engine: TranscriptionSource, model: string, language: string, translate: boolean, apiKey: string) => {
    if (videoPath === '') return;
    const startedIn = project.current;
    setIsTranscribing(true);
    setTranscriptionLanguage(language);
    try {
      if (apiKey !== '') {
        // Keeping the key is a convenience: the transcription goes on without it.
        await saveApiKey(apiKey).catch((error: unknown) => console.error('Cannot keep the API key:', messageOf(error)));
      }
      const answer =
        engine === 'groq'
          ? await invoke<Word[]>('transcribe_groq', { videoPath, apiKey, language, model })
          : await invoke<Word[]>('transcribe_whisper', { videoPath, model, language, translate });
      if (startedIn !== project.current) return;
      setOriginalWords(answer);
      dropConvertedWords();
      setScriptMode('native');
      toast.success(`Transcription complete: ${answer.length} words detected`);
    } catch (error) {
      if (startedIn === project.current) toast.error(`Transcription failed: ${messageOf(error)}`);
    } finally {
      setIsTranscribing(false);
    }
  };

  const changeScriptMode = async (mode: ScriptMode) => {
    setScriptMode(mode);
    const conversion =
      mode === 'roman' && originalWords.length > 0 && romanizedWords.length === 0
        ? { from: originalWords, language: transcriptionLanguage, back: 'native' as const, store: setRomanizedWords, noKey: 'API key required for transliteration. Please transcribe first with Groq.' }
        : mode === 'translated-roman' && translatedWords.length > 0 && romanizedTranslatedWords.length === 0
          ? { from: translatedWords, language: translationTargetLang, back: 'translated' as const, store: setRomanizedTranslatedWords, noKey: 'API key required for transliteration. Please set your Groq API key.' }
          : null;
    if (!conversion) return;
    const startedIn = project.current;
    const apiKey = await readApiKey().catch(() => '');
    if (apiKey === '') {
      toast.error(conversion.noKey);
      setScriptMode(conversion.back);
      return;
    }
    setIsTransliterating(true);
    setTransliterateProgress(null);
    try {
      const converted = await whileListening<BatchProgress, Word[]>('transliterate-progress', setTransliterateProgress, () =>
        transliterateWords(conversion.from, apiKey, conversion.language),
      );
      if (startedIn !== project.current) return;
      conversion.store(converted);
      toast.success('Script conversion complete');
    } catch (error) {
      // Nothing is kept of a failed conversion, so choosing the mode again tries again.
      if (startedIn !== project.current) return;
      toast.error(`Transliteration failed: ${messageOf(error)}`);
      setScriptMode(conversion.back);
    } finally {
      setIsTransliterating(false);
      setTransliterateProgress(null);
    }
  };

  const translateSubtitles = async (targetLanguage: string) => {
    if (originalWords.length === 0) return;
    const startedIn = project.current;
    const apiKey = await readApiKey().catch(() => '');
    if (apiKey === '') {
      toast.error('API key required for translation. Please set your Groq API key.');
      return;
    }
    setIsTranslating(true);
    setTranslateProgress(null);
    setTranslationTargetLang(targetLanguage);
    try {
      const result = await whileListening<BatchProgress, Awaited<ReturnType<typeof translateWords>>>('translate-progress', setTranslateProgress, () =>
        translateWords(originalWords, apiKey, transcriptionLanguage, targetLanguage),
      );
      if (startedIn !== project.current) return;
      setTranslatedWords(result.words);
      setTranslatedSentences(result.sentences);
      setRomanizedTranslatedWords([]);
      setScriptMode('translated');
      if (isRtlLanguage(targetLanguage)) setStyle((current) => ({ ...current, rtl: true }));
      toast.success('Translation complete');
    } catch (error) {
      if (startedIn === project.current) toast.error(`Translation failed: ${messageOf(error)}`);
    } finally {
      setIsTranslating(false);
      setTranslateProgress(null);
    }
  };

  const newProject = () => {
    project.current += 1;
    setVideoInfo(null);
    setVideoPath('');
    setOriginalWords([]);
    dropConvertedWords();
    setExportProgress(0);
    setExportDone(false);
    setHasStyled(false);
    setStyle(freshStyle());
  };

  const startVideoExport = async () => {
    if (!videoInfo || words.length === 0 || exportRunning.current) return;
    exportRunning.current = true;
    setIsExporting(true);
    setExportProgress(0);
    setExportDone(false);
    setExportPhase('rendering');
    const exporter = new FrameExporter();
    const outputPath = subtitledVideoPath(videoInfo.path);
    try {
      const written = await whileListening<ExportProgress, string>(
        'export-progress',
        (payload) => {
          setExportPhase('compositing');
          setExportProgress(encodingPercent(payload.percent));
        },
        () =>
          exporter.export({
            videoInfo,
            words,
            style,
            outputPath,
            onProgress: (report) => {
              setExportPhase(report.phase);
              setExportProgress(Math.round(report.percent));
            },
          }),
      );
      setExportProgress(100);
      setExportDone(true);
      toast.success(`Video exported successfully!\n${written}`);
    } catch (error) {
      toast.error(`Export failed: ${messageOf(error)}`);
    } finally {
      exportRunning.current = false;
      setIsExporting(false);
      setExportPhase(null);
    }
  };

  const saveSrtFile = async () => {
    if (words.length === 0) return;
    try {
      const text = generateSrt(words, style.words_per_caption);
      const chosen = await save({ defaultPath: srtFileName(videoInfo?.filename), filters: [{ name: 'SRT Subtitles', extensions: ['srt'] }] });
      if (!chosen) return;
      await writeTextFile(chosen, text);
      toast.success(`SRT exported: ${chosen}`);
    } catch (error) {
      toast.error(`Export SRT failed: ${messageOf(error)}`);
    }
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

  // One stable callback for the style's editors: the preview keeps its caption
  // draggable across renders instead of re-arming the drag at each one.
  const latestStyleChange = useRef(applyStyleChange);
  latestStyleChange.current = applyStyleChange;
  const onStyleChange = useCallback((fields: Partial<SubtitleStyle>) => latestStyleChange.current(fields), []);

  const clearSeek = useCallback(() => setSeekTime(null), []);
  const keepVideoElement = useCallback((element: HTMLVideoElement | null) => {
    videoRef.current = element;
  }, []);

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
        onExport={() => void startVideoExport()}
        canExportSrt={words.length > 0}
        onExportSrt={() => void saveSrtFile()}
        onNewProject={newProject}
        hasVideo={hasVideo}
        isBusy={isExporting || isTranscribing}
        canUndo={history.canUndo}
        canRedo={history.canRedo}
        onUndo={handleUndo}
        onRedo={handleRedo}
      />
      <div className="workspace">
        <LeftSidebar
          videoInfo={videoInfo}
          videoPath={videoPath}
          onVideoLoad={(path) => void loadVideo(path)}
          words={words}
          style={style}
          currentTime={currentTime}
          isLoading={isLoading}
          onSeek={seekTo}
          onWordEdit={editWord}
          isTranscribing={isTranscribing}
          isTransliterating={isTransliterating}
          transliterateProgress={transliterateProgress}
          transcriptionSource={transcriptionSource}
          scriptMode={scriptMode}
          onSourceChange={setTranscriptionSource}
          onScriptModeChange={(mode) => void changeScriptMode(mode)}
          onTranscribe={(...choices) => void startTranscription(...choices)}
          isTranslating={isTranslating}
          translateProgress={translateProgress}
          translationTargetLang={translationTargetLang}
          onTranslate={(target) => void translateSubtitles(target)}
          translatedWords={translatedWords}
          translatedSentences={translatedSentences}
          onOpenEditor={() => setIsSentenceEditorOpen(true)}
        />
        <main className="preview-area">
          <VideoPreview
            videoInfo={videoInfo}
            onVideoLoad={(path) => void loadVideo(path)}
            words={words}
            style={style}
            currentTime={currentTime}
            onTimeUpdate={setCurrentTime}
            seekTime={seekTime}
            onSeekComplete={clearSeek}
            isLoading={isLoading}
            onStyleChange={onStyleChange}
            showSubtitles
            onVideoRef={keepVideoElement}
          />
        </main>
        <Inspector style={style} onStyleChange={onStyleChange} />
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
