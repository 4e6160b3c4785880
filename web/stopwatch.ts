// Time measured for profiling, kept out of the caption engine, whose
// pictures must never depend on a clock: what is timed here only describes
// a run (see the frame exporter's timings), it changes nothing drawn.

/** Starts a stopwatch; the function returned gives the milliseconds since. */
export function stopwatch(): () => number {
  const start = performance.now();
  return () => performance.now() - start;
}

/** A mark in the page's performance timeline: now, for `since()`'s start. */
export function publishMeasure(name: string, since: () => number, detail: unknown): void {
  try {
    const end = performance.now();
    performance.measure(name, { start: end - since(), end, detail });
  } catch {
    // A page without the User Timing API works all the same.
  }
}
