// The left sidebar test page: the real sidebar and its panels with the theme,
// in a holder that keeps the project as the application root does. The video
// is loaded through the backend as the root loads it; the word lists that no
// panel of the sidebar makes (transcription and translation come from the
// root's flows) are set by the test through window.kavriSidebar.
import '../../../web/assets/style.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { VideoInfo, Word } from '../../../web/caption-engine/records';
import { LeftSidebar } from '../../../web/panels/LeftSidebar';
import { invoke } from '../../../web/shell';
import { ConfirmProvider } from '../../../web/workspace/notifications/confirm';
import { ToastProvider, useToast } from '../../../web/workspace/notifications/toast';
import { freshStyle, type ScriptMode, type TranscriptionSource } from '../../../web/workspace/state';

export interface SidebarLists {
  words: Word[];
  translatedWords: Word[];
  translatedSentences: Word[];
}

declare global {
  interface Window {
    kavriSidebar: { setLists(lists: Partial<SidebarLists>): void };
  }
}

const style = freshStyle();

function Holder() {
  const toast = useToast();
  const [videoInfo, setVideoInfo] = useState<VideoInfo | null>(null);
  const [videoPath, setVideoPath] = useState('');
  const [isLoading, setIsLoading] = useState(false);
  const [lists, setLists] = useState<SidebarLists>({ words: [], translatedWords: [], translatedSentences: [] });
  const [source, setSource] = useState<TranscriptionSource>('groq');
  const [scriptMode, setScriptMode] = useState<ScriptMode>('native');
  window.kavriSidebar = { setLists: (given) => setLists((current) => ({ ...current, ...given })) };

  const loadVideo = async (path: string) => {
    if (path === '') {
      setVideoInfo(null);
      setVideoPath('');
      return;
    }
    setIsLoading(true);
    try {
      const info = await invoke<VideoInfo>('get_video_info', { path });
      setVideoInfo(info);
      setVideoPath(path);
      toast.success(`Loaded: ${info.filename}`);
    } catch (error) {
      toast.error(`Failed to load video: ${String(error)}`);
    } finally {
      setIsLoading(false);
    }
  };

  return (
    <div className="app sidebar-page">
      <div className="workspace">
        <LeftSidebar
          videoInfo={videoInfo}
          videoPath={videoPath}
          onVideoLoad={(path) => void loadVideo(path)}
          words={lists.words}
          style={style}
          currentTime={0}
          isLoading={isLoading}
          onSeek={() => {}}
          onWordEdit={() => {}}
          isTranscribing={false}
          isTransliterating={false}
          transliterateProgress={null}
          transcriptionSource={source}
          scriptMode={scriptMode}
          onSourceChange={setSource}
          onScriptModeChange={setScriptMode}
          onTranscribe={() => {}}
          isTranslating={false}
          translateProgress={null}
          translationTargetLang=""
          onTranslate={() => {}}
          translatedWords={lists.translatedWords}
          translatedSentences={lists.translatedSentences}
          onOpenEditor={() => {}}
        />
      </div>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <ToastProvider>
    <ConfirmProvider>
      <Holder />
    </ConfirmProvider>
  </ToastProvider>,
);
