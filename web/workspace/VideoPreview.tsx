// The centre of the workspace: a drop zone until a video is loaded, then the
// video scaled to fit with the caption canvas laid exactly over it. The
// canvas has the video's own pixel size, so every length of the caption style
// is in video pixels, as in the exported video.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent } from 'react';
import { CaptionRenderer } from '../caption-engine/caption-renderer';
import type { SubtitleStyle, VideoInfo, Word } from '../caption-engine/records';
import { convertFileSrc, droppedFilePaths, open, watchFileDrops } from '../shell';
import { CodecIcon, ClockIcon, FileIcon, ResolutionIcon, VideoCameraIcon } from './icons';

export const VIDEO_EXTENSIONS = ['mp4', 'avi', 'mkv', 'mov', 'webm', 'wmv', 'flv'];
const FORMAT_TAGS = ['MP4', 'AVI', 'MKV', 'MOV', 'WebM'];
export const CAPTION_CANVAS_CLASS = 'pixi-subtitle-canvas';

export interface VideoPreviewProps {
  videoInfo: VideoInfo | null;
  onVideoLoad: (path: string) => void;
  words: Word[];
  style: SubtitleStyle;
  /** Passed by both callers and not read: the overlay follows the video element's own time. */
  currentTime?: number;
  onTimeUpdate: (seconds: number) => void;
  seekTime: number | null;
  onSeekComplete: () => void;
  onStyleChange?: (fields: Partial<SubtitleStyle>) => void;
  showSubtitles?: boolean;
  isLoading?: boolean;
  compact?: boolean;
  onVideoRef?: (element: HTMLVideoElement | null) => void;
}

/** "m:ss" of a duration in seconds, without hours (3725 s gives "62:05"). */
/** Media events after which the overlay may show another time: the loop wakes for one frame, or goes on while playing. */
const MEDIA_WAKE_EVENTS = ['play', 'pause', 'ended', 'seeking', 'seeked', 'timeupdate', 'loadeddata'] as const;

export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function VideoPreview(props: VideoPreviewProps) {
  const { videoInfo, compact = false, isLoading = false } = props;
  const rootClass = `video-preview${compact ? ' video-preview--compact' : ''}`;
  return (
    <div className={rootClass}>
      {videoInfo ? (
        <PlayerView {...props} videoInfo={videoInfo} />
      ) : isLoading ? (
        <div className="video-preview__loading">
          <div className="video-preview__spinner" />
          <span className="video-preview__loading-text">Loading video...</span>
        </div>
      ) : (
        <DropZone onVideoLoad={props.onVideoLoad} compact={compact} />
      )}
    </div>
  );
}

function DropZone({ onVideoLoad, compact }: { onVideoLoad: (path: string) => void; compact: boolean }) {
  const [dragOver, setDragOver] = useState(false);
  useEffect(() => watchFileDrops(), []);

  const browse = async () => {
    try {
      const picked = await open({ multiple: false, filters: [{ name: 'Video', extensions: VIDEO_EXTENSIONS }] });
      if (typeof picked === 'string') onVideoLoad(picked);
    } catch (error) {
      console.error('Failed to open file dialog:', error);
    }
  };

  const onDrop = async (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragOver(false);
    const first = (await droppedFilePaths(event.dataTransfer?.files))[0];
    if (first) onVideoLoad(first);
  };

  return (
    <div
      className={`video-preview__dropzone${dragOver ? ' video-preview__dropzone--active' : ''}`}
      role="button"
      tabIndex={0}
      onClick={() => void browse()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') void browse();
      }}
      onDragOver={(event) => {
        event.preventDefault();
        setDragOver(true);
      }}
      onDragLeave={(event) => {
        event.preventDefault();
        setDragOver(false);
      }}
      onDrop={(event) => void onDrop(event)}
    >
      <div className="video-preview__dropzone-inner">
        <div className="video-preview__icon-circle">
          <VideoCameraIcon size={compact ? 24 : 32} />
        </div>
        <div className="video-preview__text">
          <strong>Drop your video here</strong>
          <span>or click to browse</span>
        </div>
        <div className="video-preview__formats">
          {FORMAT_TAGS.map((tag) => (
            <span key={tag} className="video-preview__format-tag">
              {tag}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

function PlayerView(props: VideoPreviewProps & { videoInfo: VideoInfo }) {
  const { videoInfo, words, style, onTimeUpdate, seekTime, onSeekComplete, onStyleChange, onVideoRef } = props;
  const showSubtitles = props.showSubtitles ?? false;
  const wrapper = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const [scale, setScale] = useState(1);
  const [renderer, setRenderer] = useState<CaptionRenderer | null>(null);
  // The renderer whose caption is draggable now: dragging ends before its renderer goes.
  const draggable = useRef<CaptionRenderer | null>(null);
  // What the renderer gets when it becomes ready: the values of that moment.
  const latest = useRef({ words, style });
  latest.current = { words, style };

  // Scale to fit the wrapper, on every change of its size; small videos are enlarged.
  useLayoutEffect(() => {
    const box = wrapper.current;
    if (!box) return;
    const measure = () => {
      const { width, height } = box.getBoundingClientRect();
      if (width > 0 && height > 0 && videoInfo.width > 0 && videoInfo.height > 0) {
        setScale(Math.min(width / videoInfo.width, height / videoInfo.height));
      }
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [videoInfo]);

  // One renderer per shown video; one that becomes ready too late is destroyed unseen.
  useEffect(() => {
    let abandoned = false;
    const made = new CaptionRenderer({ width: videoInfo.width, height: videoInfo.height, transparent: true });
    made.init().then(
      (canvas) => {
        if (abandoned || made.isDestroyed) {
          if (!made.isDestroyed) made.destroy();
          return;
        }
        Object.assign(canvas.style, {
          position: 'absolute',
          top: '0',
          left: '0',
          width: '100%',
          height: '100%',
          pointerEvents: 'none',
          zIndex: '10',
        });
        canvas.classList.add(CAPTION_CANVAS_CLASS);
        const holder = container.current;
        if (!holder) {
          made.destroy();
          return;
        }
        for (const old of holder.querySelectorAll(`.${CAPTION_CANVAS_CLASS}`)) old.remove();
        holder.append(canvas);
        made.setWords(latest.current.words);
        made.setStyle(latest.current.style);
        setRenderer(made);
      },
      () => {
        // Without an overlay the video still plays; the next video tries again.
      },
    );
    return () => {
      abandoned = true;
      if (draggable.current === made) {
        made.disableDrag();
        draggable.current = null;
      }
      setRenderer((current) => (current === made ? null : current));
      if (!made.isDestroyed) made.destroy();
    };
  }, [videoInfo]);

  // Asks the overlay loop below for a frame; null while there is none.
  const wake = useRef<(() => void) | null>(null);

  useEffect(() => {
    renderer?.setWords(words);
    wake.current?.();
  }, [renderer, words]);

  useEffect(() => {
    renderer?.setStyle(style);
    wake.current?.();
  }, [renderer, style]);

  // Dragging the caption: its drop place becomes the style's x and y, as they are.
  useEffect(() => {
    if (!renderer || renderer.isDestroyed || !onStyleChange) return;
    renderer.enableDrag((x, y) => onStyleChange({ x, y }));
    draggable.current = renderer;
    return () => {
      if (draggable.current !== renderer) return;
      renderer.disableDrag();
      draggable.current = null;
    };
  }, [renderer, onStyleChange]);

  // The overlay follows the video element's own time, checked once per
  // display frame while the video plays. The picture depends on the time and
  // the renderer's inputs alone, so it is drawn again only when one of them
  // has moved, and a paused video asks for no frames at all: a seek, a change
  // of words or style, or playing wakes the loop. Without a GPU every display
  // frame the page asks for is composited on the CPU, and a still preview
  // would otherwise take half a core from an export's encoder.
  useEffect(() => {
    const element = video.current;
    if (!renderer || !element) return;
    let frame = 0;
    let drawnTime = Number.NaN;
    let drawnRevision = Number.NaN;
    const draw = () => {
      frame = 0;
      try {
        const time = showSubtitles ? element.currentTime : -1;
        if (!renderer.isDestroyed && (time !== drawnTime || renderer.revision !== drawnRevision)) {
          renderer.update(time);
          drawnTime = time;
          drawnRevision = renderer.revision;
        }
      } catch {
        // A frame that failed to draw is not worth stopping the preview for.
      }
      if (!element.paused && !element.ended) schedule();
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(draw);
    };
    wake.current = schedule;
    schedule();
    for (const event of MEDIA_WAKE_EVENTS) element.addEventListener(event, schedule);
    return () => {
      for (const event of MEDIA_WAKE_EVENTS) element.removeEventListener(event, schedule);
      if (wake.current === schedule) wake.current = null;
      cancelAnimationFrame(frame);
    };
  }, [renderer, showSubtitles]);

  useEffect(() => {
    if (seekTime === null || !video.current) return;
    video.current.currentTime = seekTime;
    onSeekComplete();
  }, [seekTime, onSeekComplete]);

  useEffect(() => {
    onVideoRef?.(video.current);
    return () => onVideoRef?.(null);
  }, [videoInfo, onVideoRef]);

  const reportTime = useCallback(() => {
    if (video.current) onTimeUpdate(video.current.currentTime);
  }, [onTimeUpdate]);

  return (
    <>
      <div className="video-preview__wrapper" ref={wrapper}>
        <div className="video-preview__frame" style={{ width: videoInfo.width * scale, height: videoInfo.height * scale }}>
          <div
            className="video-preview__scaled-container"
            ref={container}
            style={{ width: videoInfo.width, height: videoInfo.height, transform: `scale(${scale})` }}
          >
            <video
              ref={video}
              className="video-preview__player"
              src={convertFileSrc(videoInfo.path)}
              controls
              style={{ display: 'block' }}
              onTimeUpdate={reportTime}
            />
          </div>
        </div>
      </div>
      <div className="video-preview__info">
        <span title="Resolution">
          <ResolutionIcon size={16} />
          {`${videoInfo.width}×${videoInfo.height}`}
        </span>
        <span title="Duration">
          <ClockIcon size={16} />
          {formatDuration(videoInfo.duration)}
        </span>
        <span title="File Size">
          <FileIcon size={16} />
          {`${videoInfo.file_size_mb.toFixed(1)} MB`}
        </span>
        <span title="Codec">
          <CodecIcon size={16} />
          {videoInfo.codec.toUpperCase()}
        </span>
      </div>
    </>
  );
}
