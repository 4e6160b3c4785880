// The workspace's left column: the Media, Transcription and Dubbing tabs and
// the shown tab's content. It is the one place where the panels are made,
// each handed its part of the application root's state; only the shown tab's
// panel exists, so a panel shown again starts afresh. Dubbing stays locked
// until the project has translated words.
import { useState } from 'react';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { LockIcon } from '../workspace/icons';
import type { TranslatedSentence } from '../workspace/state';
import { VideoPreview } from '../workspace/VideoPreview';
import { DubbingPanel } from './DubbingPanel';
import { TranscriptionPanel, type TranscriptionPanelProps } from './TranscriptionPanel';
import './panel-blocks.css';
import './LeftSidebar.css';

export type SidebarTab = 'media' | 'transcription' | 'dubbing';

/** The application root's state and callbacks; the transcription panel's own props but `hasWords`, which is derived here. */
export interface LeftSidebarProps extends Omit<TranscriptionPanelProps, 'hasWords'> {
  videoInfo: VideoInfo | null;
  onVideoLoad: (path: string) => void;
  style: SubtitleStyle;
  /** A video is being loaded. */
  isLoading: boolean;
  /** Decides the Dubbing lock only. */
  translatedWords: Word[];
  translatedSentences: TranslatedSentence[];
}

const SIDEBAR_TABS: ReadonlyArray<{ id: SidebarTab; label: string }> = [
  { id: 'media', label: 'Media' },
  { id: 'transcription', label: 'Transcription' },
  { id: 'dubbing', label: 'Dubbing' },
];

export const DUBBING_LOCKED_TOOLTIP = 'Translate subtitles first to enable dubbing';

/** Dubbing opens once a translation has given words; nothing else counts. */
export function isDubbingUnlocked(translatedWords: readonly Word[]): boolean {
  return translatedWords.length > 0;
}

/** What the dubbing panel speaks: one record per translated sentence, else the displayed words. */
export function dubbingInput(translatedSentences: TranslatedSentence[], words: Word[]): Word[] {
  return translatedSentences.length > 0 ? translatedSentences : words;
}

/** One decimal, a half rounded up: 12.34 gives "12.3", 5.25 gives "5.3". */
function oneDecimal(value: number): string {
  return (Math.round(value * 10) / 10).toFixed(1);
}

/** The chips of the Media tab: resolution, duration, size, codec, frame rate. */
export function mediaFacts(info: VideoInfo): string[] {
  return [
    `${info.width}x${info.height}`,
    `${oneDecimal(info.duration)}s`,
    `${oneDecimal(info.file_size_mb)} MB`,
    info.codec,
    `${Math.round(info.fps)} fps`,
  ];
}

const NO_WORDS: Word[] = [];
const ignore = () => {};

export function LeftSidebar(props: LeftSidebarProps) {
  const { videoInfo, words, translatedWords, translatedSentences } = props;
  // Fixed once: the sidebar is made when the window opens and lives as long.
  const [activeTab, setActiveTab] = useState<SidebarTab>(() => (videoInfo ? 'transcription' : 'media'));
  const dubbingUnlocked = isDubbingUnlocked(translatedWords);

  return (
    <div className="sidebar-left">
      <div className="tab-bar" role="tablist">
        {SIDEBAR_TABS.map(({ id, label }) => {
          const locked = id === 'dubbing' && !dubbingUnlocked;
          return (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={activeTab === id}
              aria-disabled={locked || undefined}
              className={`tab-bar__tab${activeTab === id ? ' tab-bar__tab--active' : ''}${locked ? ' tab-bar__tab--locked' : ''}`}
              title={id !== 'dubbing' ? undefined : locked ? DUBBING_LOCKED_TOOLTIP : label}
              onClick={() => {
                if (!locked) setActiveTab(id);
              }}
            >
              {label}
              {locked && <LockIcon className="tab-bar__lock-icon" size={10} strokeWidth={2.5} />}
            </button>
          );
        })}
      </div>

      <div className="tab-content">
        {activeTab === 'media' && (
          <div className="sidebar-media">
            {videoInfo ? (
              <div className="sidebar-media__info">
                <div className="sidebar-media__filename">{videoInfo.filename}</div>
                <div className="sidebar-media__meta">
                  {mediaFacts(videoInfo).map((fact, index) => (
                    <span key={index}>{fact}</span>
                  ))}
                </div>
                <button type="button" className="btn btn--secondary btn--full" onClick={() => props.onVideoLoad('')}>
                  Change Video
                </button>
              </div>
            ) : (
              <VideoPreview
                videoInfo={null}
                onVideoLoad={props.onVideoLoad}
                words={NO_WORDS}
                style={props.style}
                currentTime={0}
                onTimeUpdate={ignore}
                onSeekComplete={ignore}
                seekTime={null}
                isLoading={props.isLoading}
                compact
              />
            )}
          </div>
        )}

        {activeTab === 'transcription' && (
          <TranscriptionPanel
            videoPath={props.videoPath}
            words={words}
            hasWords={words.length > 0}
            currentTime={props.currentTime}
            onSeek={props.onSeek}
            onWordEdit={props.onWordEdit}
            isTranscribing={props.isTranscribing}
            isTransliterating={props.isTransliterating}
            transliterateProgress={props.transliterateProgress}
            transcriptionSource={props.transcriptionSource}
            scriptMode={props.scriptMode}
            onSourceChange={props.onSourceChange}
            onScriptModeChange={props.onScriptModeChange}
            onTranscribe={props.onTranscribe}
            isTranslating={props.isTranslating}
            translateProgress={props.translateProgress}
            translationTargetLang={props.translationTargetLang}
            onTranslate={props.onTranslate}
            onOpenEditor={props.onOpenEditor}
          />
        )}

        {activeTab === 'dubbing' &&
          (dubbingUnlocked ? (
            <DubbingPanel videoPath={props.videoPath} videoInfo={videoInfo} words={dubbingInput(translatedSentences, words)} />
          ) : (
            <div className="empty-state">
              <div className="empty-state__icon">
                <LockIcon size={32} strokeWidth={1.5} />
              </div>
              <p className="empty-state__text">Dubbing requires translated subtitles</p>
              <p className="empty-state__hint">
                First transcribe your video, then translate the subtitles to your target language to unlock dubbing.
              </p>
            </div>
          ))}
      </div>
    </div>
  );
}
