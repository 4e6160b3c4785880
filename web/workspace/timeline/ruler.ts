// The timeline's measures of time: ruler ticks, clock texts, the time under
// the pointer and how far to scroll to keep the playhead in view.

/** Minutes, ":" and two-digit seconds of a whole number of seconds (0:05, 1:23, 75:00). */
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The toolbar's "current / duration", both rounded down to the second. */
export function timeDisplay(currentTime: number, duration: number): string {
  return `${formatClock(currentTime)} / ${formatClock(duration)}`;
}

export interface RulerTick {
  second: number;
  /** A clock text on every fifth second, else empty. */
  label: string;
}

/** A tick for each whole second from 0 up to, but not at, the end of the video. */
export function rulerTicks(duration: number): RulerTick[] {
  const ticks: RulerTick[] = [];
  const end = Number.isFinite(duration) ? Math.ceil(duration) : 0;
  for (let second = 0; second < end; second++) {
    ticks.push({ second, label: second % 5 === 0 ? formatClock(second) : '' });
  }
  return ticks;
}

/** The time under a pointer at `offsetX` pixels from the scroll box's left edge, within the video. */
export function timeAtPointer(offsetX: number, scrollOffset: number, pixelsPerSecond: number, duration: number): number {
  const time = (offsetX + scrollOffset) / pixelsPerSecond;
  return Math.min(Math.max(time, 0), Math.max(duration, 0));
}

/**
 * Where the scroll box must go so the playhead at `x` pixels stands in its
 * middle, or null while the playhead is already within the visible part.
 */
export function followPlayhead(x: number, scrollOffset: number, visibleWidth: number): number | null {
  if (x < scrollOffset || x > scrollOffset + visibleWidth) return x - visibleWidth / 2;
  return null;
}
