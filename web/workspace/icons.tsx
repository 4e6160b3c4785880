// The line icons of the workspace: 24-unit view boxes drawn in the current
// text colour, so each takes the colour of the element it sits in.
import type { ReactNode } from 'react';

interface IconProps {
  size?: number;
  strokeWidth?: number;
  className?: string;
}

function lineIcon(paths: ReactNode) {
  return function Icon({ size = 16, strokeWidth = 2, className }: IconProps) {
    return (
      <svg
        className={className}
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
      >
        {paths}
      </svg>
    );
  };
}

export const CheckIcon = lineIcon(<polyline points="20 6 9 17 4 12" />);

export const CheckCircleIcon = lineIcon(
  <>
    <circle cx="12" cy="12" r="10" />
    <polyline points="16 9 10.5 15 8 12.5" />
  </>,
);

export const CrossCircleIcon = lineIcon(
  <>
    <circle cx="12" cy="12" r="10" />
    <line x1="15" y1="9" x2="9" y2="15" />
    <line x1="9" y1="9" x2="15" y2="15" />
  </>,
);

export const WarningIcon = lineIcon(
  <>
    <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" />
    <line x1="12" y1="9" x2="12" y2="13" />
    <line x1="12" y1="17" x2="12.01" y2="17" />
  </>,
);

export const InfoIcon = lineIcon(
  <>
    <circle cx="12" cy="12" r="10" />
    <line x1="12" y1="16" x2="12" y2="12" />
    <line x1="12" y1="8" x2="12.01" y2="8" />
  </>,
);

export const CloseIcon = lineIcon(
  <>
    <line x1="18" y1="6" x2="6" y2="18" />
    <line x1="6" y1="6" x2="18" y2="18" />
  </>,
);

/** An arrow turning counter-clockwise. */
export const UndoIcon = lineIcon(
  <>
    <polyline points="1 4 1 10 7 10" />
    <path d="M3.5 15a9 9 0 1 0 2.1-9.4L1 10" />
  </>,
);

/** An arrow turning clockwise. */
export const RedoIcon = lineIcon(
  <>
    <polyline points="23 4 23 10 17 10" />
    <path d="M20.5 15a9 9 0 1 1-2.1-9.4L23 10" />
  </>,
);

export const VideoCameraIcon = lineIcon(
  <>
    <polygon points="23 7 16 12 23 17 23 7" />
    <rect x="1" y="5" width="15" height="14" rx="2" ry="2" />
  </>,
);

/** A frame with its corners marked: the picture's size. */
export const ResolutionIcon = lineIcon(
  <>
    <rect x="2" y="4" width="20" height="16" rx="2" />
    <polyline points="6 10 6 8 8 8" />
    <polyline points="18 14 18 16 16 16" />
  </>,
);

export const ClockIcon = lineIcon(
  <>
    <circle cx="12" cy="12" r="10" />
    <polyline points="12 6 12 12 16 14" />
  </>,
);

export const FileIcon = lineIcon(
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <polyline points="14 2 14 8 20 8" />
  </>,
);

/** A film strip: the video's codec. */
export const CodecIcon = lineIcon(
  <>
    <rect x="2" y="2" width="20" height="20" rx="2.2" />
    <line x1="7" y1="2" x2="7" y2="22" />
    <line x1="17" y1="2" x2="17" y2="22" />
    <line x1="2" y1="12" x2="22" y2="12" />
  </>,
);

/** A padlock: body and shackle. */
export const LockIcon = lineIcon(
  <>
    <rect x="3" y="11" width="18" height="11" rx="2" />
    <path d="M7 11V7a5 5 0 0 1 10 0v4" />
  </>,
);

/** A solid play triangle in the text colour. */
export function PlayIcon({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <polygon points="5 3 19 12 5 21 5 3" />
    </svg>
  );
}

/** A microphone: capsule, stand arc, stem and base. */
export const MicrophoneIcon = lineIcon(
  <>
    <rect x="9" y="2" width="6" height="12" rx="3" />
    <path d="M19 10v1a7 7 0 0 1-14 0v-1" />
    <line x1="12" y1="18" x2="12" y2="22" />
    <line x1="8" y1="22" x2="16" y2="22" />
  </>,
);

/** A page with a folded top-right corner and two lines of text. */
export const DocumentIcon = lineIcon(
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <polyline points="14 2 14 8 20 8" />
    <line x1="16" y1="13" x2="8" y2="13" />
    <line x1="16" y1="17" x2="8" y2="17" />
  </>,
);

/** A strip of film with a playhead: the timeline's empty state. */
export const TimelineIcon = lineIcon(
  <>
    <rect x="2" y="7" width="20" height="12" rx="2" />
    <line x1="7" y1="7" x2="7" y2="19" />
    <line x1="12" y1="3" x2="12" y2="21" />
    <polyline points="10 3 12 5 14 3" />
  </>,
);


/** A five-pointed star, outlined, or filled in the text colour. */
export function StarIcon({ size = 16, strokeWidth = 2, filled = false }: IconProps & { filled?: boolean }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 2" />
    </svg>
  );
}
