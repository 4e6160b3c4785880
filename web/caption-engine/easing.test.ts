import { describe, expect, test } from 'vitest';
import {
  clamp,
  easeOutBack,
  easeOutBounce,
  easeOutCubic,
  easeOutElastic,
  interpolateKeyframes,
  lerp,
  spring,
} from './easing';

describe('easing curves', () => {
  test.each([
    ['easeOutCubic', easeOutCubic, 0, 0],
    ['easeOutCubic', easeOutCubic, 0.5, 0.875],
    ['easeOutCubic', easeOutCubic, 1, 1],
    ['easeOutElastic', easeOutElastic, 0.1, 1.25],
    ['easeOutElastic', easeOutElastic, 0.5, 1.015625],
    ['easeOutBounce', easeOutBounce, 0.25, 0.47265625],
    ['easeOutBounce', easeOutBounce, 0.5, 0.765625],
    ['easeOutBounce', easeOutBounce, 0.8, 0.94],
    ['easeOutBounce', easeOutBounce, 1, 1],
    // The second piece already, by the strict less-than.
    ['easeOutBounce', easeOutBounce, 1 / 2.75, 1],
    ['easeOutBack', easeOutBack, 0, 0],
    ['easeOutBack', easeOutBack, 0.5, 1.0876975],
    ['easeOutBack', easeOutBack, 1, 1],
  ])('%s(%f) = %f', (_name, curve, t, expected) => {
    expect(curve(t)).toBeCloseTo(expected, 12);
  });

  test('the elastic curve is exact at its ends', () => {
    expect(easeOutElastic(0)).toBe(0);
    expect(easeOutElastic(1)).toBe(1);
  });

  test.each([
    ['easeOutElastic', easeOutElastic, 0.1347, 1.3731],
    ['easeOutBack', easeOutBack, 0.5801, 1.1],
  ])('%s overshoots to its peak near %f', (_name, curve, t, peak) => {
    expect(curve(t)).toBeCloseTo(peak, 4);
    expect(curve(t - 0.01)).toBeLessThan(curve(t));
    expect(curve(t + 0.01)).toBeLessThan(curve(t));
  });
});

describe('spring', () => {
  test.each([
    [-0.5, 8, 200],
    [0, 8, 200],
    [0, 5, 250],
  ])('at rest at 0 before it starts (t = %f, damping %i, stiffness %i)', (t, damping, stiffness) => {
    expect(spring(t, damping, stiffness)).toBe(0);
  });

  test.each([
    [1, 8, 200],
    [1, 5, 250],
    [1.5, 6, 150],
  ])('exactly 1 from t = 1 on, settled or not (t = %f, damping %i, stiffness %i)', (t, damping, stiffness) => {
    expect(spring(t, damping, stiffness)).toBe(1);
  });

  test('defaults to damping 8 and stiffness 200', () => {
    expect(spring(0.25)).toBeCloseTo(1.3833, 4);
    expect(spring(0.5)).toBeCloseTo(0.8621, 4);
    expect(spring(0.3)).toBe(spring(0.3, 8, 200));
  });

  test.each([
    [8, 200, 0.2316, 1.396, 0.9855],
    [6, 150, 0.2646, 1.4522, 0.9697],
    [5, 250, 0.2012, 1.6047, 1.0805],
    [10, 180, 0.2523, 1.2832, 0.9936],
    [10, 200, 0.2375, 1.305, 0.9931],
  ])('damping %i, stiffness %i peaks near t = %f at %f and ends near %f before the cut', (damping, stiffness, tPeak, peak, end) => {
    expect(spring(tPeak, damping, stiffness)).toBeCloseTo(peak, 3);
    expect(spring(tPeak - 0.005, damping, stiffness)).toBeLessThan(spring(tPeak, damping, stiffness));
    expect(spring(tPeak + 0.005, damping, stiffness)).toBeLessThan(spring(tPeak, damping, stiffness));
    expect(spring(1 - 1e-9, damping, stiffness)).toBeCloseTo(end, 4);
  });

  test('beyond critical damping the damping no longer matters', () => {
    const critical = spring(0.1, 20, 100);
    expect(critical).toBeCloseTo(1 - 2 * Math.exp(-1), 12);
    expect(spring(0.1, 40, 100)).toBe(critical);
  });
});

describe('clamp and lerp', () => {
  test.each([
    [5, 0, 1, 1],
    [-1, 0, 1, 0],
    [0.25, 0, 1, 0.25],
    // Crossed bounds: the lower one is applied last and wins.
    [0.5, 1, 0, 1],
  ])('clamp(%f, %f, %f) = %f', (value, min, max, expected) => {
    expect(clamp(value, min, max)).toBe(expected);
  });

  test.each([
    [2, 4, 0, 2],
    [2, 4, 0.5, 3],
    [2, 4, 1, 4],
    [2, 4, 1.5, 5],
  ])('lerp(%f, %f, %f) = %f', (a, b, t, expected) => {
    expect(lerp(a, b, t)).toBe(expected);
  });
});

describe('interpolateKeyframes', () => {
  const times = [0, 0.5, 0.8, 1];
  const values = [2, 0.9, 1.05, 1];

  test.each([
    [-1, 2],
    [0, 2],
    [0.25, 1.45],
    [0.65, 0.975],
    [1, 1],
    [2, 1],
    [Number.NaN, 1],
  ])('at t = %f gives %f', (t, expected) => {
    expect(interpolateKeyframes(t, times, values)).toBeCloseTo(expected, 12);
  });

  test('an interior knot is read at the end of the earlier segment', () => {
    expect(interpolateKeyframes(0.5, times, values)).toBe(2 + (0.9 - 2) * 1);
    expect(interpolateKeyframes(0.5, times, values)).toBe(0.8999999999999999);
    expect(interpolateKeyframes(0.8, times, values)).toBe(0.9 + (1.05 - 0.9) * 1);
  });
});
