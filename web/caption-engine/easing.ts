// Easing curves, the damped spring and interpolation: closed formulas of a
// progress (0 at the start, 1 at the end), evaluated for every word on every
// frame, so they keep no state, tables or caches.

export function easeOutCubic(t: number): number {
  return 1 - (1 - t) ** 3;
}

export function easeOutElastic(t: number): number {
  if (t === 0 || t === 1) return t;
  return 2 ** (-10 * t) * Math.sin((10 * t - 0.75) * ((2 * Math.PI) / 3)) + 1;
}

const BOUNCE_FACTOR = 7.5625;
const BOUNCE_DIVISOR = 2.75;

export function easeOutBounce(t: number): number {
  if (t < 1 / BOUNCE_DIVISOR) return BOUNCE_FACTOR * t * t;
  if (t < 2 / BOUNCE_DIVISOR) return BOUNCE_FACTOR * (t - 1.5 / BOUNCE_DIVISOR) ** 2 + 0.75;
  if (t < 2.5 / BOUNCE_DIVISOR) return BOUNCE_FACTOR * (t - 2.25 / BOUNCE_DIVISOR) ** 2 + 0.9375;
  return BOUNCE_FACTOR * (t - 2.625 / BOUNCE_DIVISOR) ** 2 + 0.984375;
}

export function easeOutBack(t: number): number {
  return 1 + 2.70158 * (t - 1) ** 3 + 1.70158 * (t - 1) ** 2;
}

/**
 * Step response of a spring starting at rest at 0 and settling towards 1, the
 * progress used as the spring's time. Cut off to exactly 1 at t = 1 whether
 * or not it has settled, so every animation ends at rest.
 */
export function spring(t: number, damping = 8, stiffness = 200): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const omega = Math.sqrt(stiffness);
  const zeta = damping / (2 * omega);
  if (zeta < 1) {
    const omegaD = omega * Math.sqrt(1 - zeta * zeta);
    const decay = zeta * omega;
    return 1 - Math.exp(-decay * t) * (Math.cos(omegaD * t) + (decay / omegaD) * Math.sin(omegaD * t));
  }
  // Critically damped or beyond: the damping no longer enters.
  return 1 - (1 + omega * t) * Math.exp(-omega * t);
}

/** The upper bound is applied first, so with crossed bounds the lower one wins. */
export function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, value));
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}

/**
 * Piecewise-linear curve through (times[i], values[i]); `times` strictly
 * ascending. Held at the first and last value outside the knots; a knot shared
 * by two segments is read at the end of the earlier one. A t that is not a
 * number gives the last value.
 */
export function interpolateKeyframes(t: number, times: readonly number[], values: readonly number[]): number {
  const last = times.length - 1;
  if (t <= times[0]) return values[0];
  if (t >= times[last]) return values[last];
  for (let k = 0; k < last; k++) {
    const from = times[k];
    const to = times[k + 1];
    if (from <= t && t <= to) return lerp(values[k], values[k + 1], (t - from) / (to - from));
  }
  return values[last];
}
