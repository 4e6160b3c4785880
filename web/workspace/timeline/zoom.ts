// The timeline's zoom in pixels per second: three ways to change it, one range.

export const MIN_PIXELS_PER_SECOND = 10;
export const MAX_PIXELS_PER_SECOND = 500;
export const INITIAL_PIXELS_PER_SECOND = 100;

export function zoomOut(pixelsPerSecond: number): number {
  return Math.max(MIN_PIXELS_PER_SECOND, pixelsPerSecond * 0.8);
}

export function zoomIn(pixelsPerSecond: number): number {
  return Math.min(MAX_PIXELS_PER_SECOND, pixelsPerSecond * 1.25);
}

/** Ctrl + wheel: a wheel turned towards the user (positive delta) zooms out, anything else in. */
export function wheelZoom(pixelsPerSecond: number, deltaY: number): number {
  const factor = deltaY > 0 ? 0.9 : 1.1;
  return Math.max(MIN_PIXELS_PER_SECOND, Math.min(pixelsPerSecond * factor, MAX_PIXELS_PER_SECOND));
}
