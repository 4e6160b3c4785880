import { Container, Text } from 'pixi.js';
import { describe, expect, test } from 'vitest';
import { approximately, captionStyle } from '../test-fixtures';
import { showCaptionEntry } from './entry';
import { none } from './none';
import { CAPTION_ANIMATION_DURATIONS, CAPTION_ANIMATIONS, captionAnimationDuration, getCaptionAnimation } from './registry';

const PX = 640;
const PY = 600;
// Frozen: an animation only ever writes to the container it is given.
const style = Object.freeze(captionStyle());

interface Pose {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  alpha: number;
  rotation: number;
}
const REST: Pose = { x: PX, y: PY, scaleX: 1, scaleY: 1, alpha: 1, rotation: 0 };

function poseOf(container: Container): Pose {
  const { x, y, alpha, rotation } = container;
  return { x, y, scaleX: container.scale.x, scaleY: container.scale.y, alpha, rotation };
}

/** A caption row as the renderer hands it over: at rest on the target point, holding a word. */
function restingCaption(): Container {
  const container = new Container();
  container.addChild(new Text({ text: 'word', anchor: 0.5 }));
  container.position.set(PX, PY);
  return container;
}

function poseAt(id: string, progress: number): Pose {
  const container = restingCaption();
  getCaptionAnimation(id)(container, progress, style, PX, PY);
  return poseOf(container);
}

const IDS = [
  'none', 'fade', 'pop_in', 'slide_up', 'slide_down', 'zoom', 'bounce', 'elastic', 'typewriter', 'swing',
  'smash', 'spiral', 'glitch_in', 'flip', 'spring_pop',
];

describe('registry', () => {
  test('holds the 15 animations in the chooser order, each with its duration', () => {
    expect([...CAPTION_ANIMATIONS.keys()]).toEqual(IDS);
    expect([...CAPTION_ANIMATION_DURATIONS]).toEqual([
      ['none', 0], ['fade', 0.4], ['pop_in', 0.5], ['slide_up', 0.5], ['slide_down', 0.5], ['zoom', 0.5],
      ['bounce', 0.8], ['elastic', 1], ['typewriter', 0.6], ['swing', 0.8], ['smash', 0.6], ['spiral', 0.7],
      ['glitch_in', 0.8], ['flip', 0.6], ['spring_pop', 0.7],
    ]);
  });

  test.each(['wobble', '', 'constructor', '__proto__'])('an unknown id %j gets none and no duration', (id) => {
    expect(getCaptionAnimation(id)).toBe(none);
    expect(captionAnimationDuration(id)).toBe(0);
  });
});

describe('entry animations', () => {
  test.each<[string, Partial<Pose>]>([
    ['none', REST],
    ['fade', { alpha: 0, scaleX: 0.97, scaleY: 0.97 }],
    ['pop_in', { alpha: 0, scaleX: 0.3, scaleY: 0.3 }],
    ['slide_up', { alpha: 0, y: PY + 80 }],
    ['slide_down', { alpha: 0, y: PY - 80 }],
    ['zoom', { alpha: 0, scaleX: 2, scaleY: 2 }],
    ['bounce', { alpha: 0, y: PY - 150, scaleX: 1, scaleY: 1 }],
    ['elastic', { alpha: 0, x: PX - 100, scaleX: 0.3, scaleY: 0.3 }],
    ['typewriter', { alpha: 0, scaleX: 0, scaleY: 1 }],
    ['swing', { alpha: 0, scaleX: 0.8, scaleY: 0.8, rotation: 0.5 }],
    ['smash', { alpha: 0, y: PY - 200, scaleX: 0.8, scaleY: 0.8 }],
    ['spiral', { alpha: 0, scaleX: 0, scaleY: 0, rotation: 2 * Math.PI }],
    ['glitch_in', { alpha: 0, x: PX, y: PY + 10, scaleX: 1, scaleY: 1 }],
    ['flip', { alpha: 0, scaleX: 0.01, scaleY: 0.85 }],
    ['spring_pop', { alpha: 0, scaleX: 0, scaleY: 0, rotation: 0.1 }],
  ])('%s: first frame', (id, expected) => {
    const first = poseAt(id, 0);
    expect(first).toMatchObject(approximately(expected));
    // A progress below 0 is clamped to the first frame.
    expect(poseAt(id, -0.5)).toEqual(first);
  });

  test.each(IDS)('%s: exactly at rest at p = 1 and beyond', (id) => {
    for (const progress of [1, 1.5, 40]) expect(poseAt(id, progress)).toEqual(REST);
  });

  test.each<[string, number, Partial<Pose>]>([
    ['fade', 0.5, { alpha: 0.875, scaleX: 0.99625, scaleY: 0.99625 }],
    ['slide_up', 0.5, { y: PY + 10, alpha: 0.875 }],
    ['spiral', 0.5, { scaleX: 0.875, scaleY: 0.875, rotation: Math.PI / 4 }],
    ['flip', 0.5, { scaleX: 0.58, scaleY: 1.05, alpha: 1 }],
    ['typewriter', 0.5, { scaleX: 0.875, scaleY: 1, alpha: 1 }],
    ['zoom', 0.1, { alpha: 0.5 }],
    ['zoom', 0.25, { scaleX: 1.45, alpha: 1 }],
    ['zoom', 0.8, { scaleX: 1.05 }],
    ['smash', 0.15, { y: PY - 150, scaleX: 0.8, scaleY: 0.8, alpha: 1 }],
    ['smash', 0.3, { y: PY, scaleX: 1.3, scaleY: 0.7, alpha: 1 }],
    ['smash', 0.3 + 0.7 * 0.15, { scaleX: 0.85, scaleY: 1.15 }],
    ['bounce', 0.3, { scaleX: 1, scaleY: 1 }],
    ['glitch_in', 0.03, { alpha: 0 }],
    ['glitch_in', 0.1, { alpha: 0.3 }],
    ['glitch_in', 0.15, { alpha: 1 }],
    ['glitch_in', 0.6 - 1e-9, { alpha: 0.3 }],
    ['glitch_in', 0.6, REST],
  ])('%s at p = %f', (id, progress, expected) => {
    expect(poseAt(id, progress)).toMatchObject(approximately(expected));
  });

  test('zoom at p = 0.5 is read at the end of its first segment', () => {
    expect(poseAt('zoom', 0.5)).toMatchObject({ scaleX: 0.8999999999999999, scaleY: 0.8999999999999999, alpha: 1 });
  });

  test.each<[string, number, keyof Pose, number]>([
    ['bounce', 0.3 + 1e-9, 'scaleX', 0.9336],
    ['bounce', 0.3 + 1e-9, 'scaleY', 1.0443],
    ['elastic', 0.1347, 'x', PX + 37.3],
    ['elastic', 0.2646, 'scaleX', 1.3165],
    ['swing', 0.1347, 'rotation', -0.1865],
    ['pop_in', 0.2316, 'scaleX', 1.2772],
    ['spring_pop', 0.2012, 'scaleX', 1.6047],
    ['spring_pop', 0.2316, 'rotation', -0.0396],
    ['spring_pop', 1 - 1e-9, 'scaleX', 1.0805],
  ])('%s at p = %f: %s ≈ %f', (id, progress, property, value) => {
    expect(poseAt(id, progress)[property]).toBeCloseTo(value, property === 'x' ? 1 : 4);
  });

  test('glitch_in dims to 0.3 in five spans and is otherwise opaque from p = 0.06', () => {
    const dimmed = [[0.0689, 0.1196], [0.1946, 0.2452], [0.3203, 0.3709], [0.4459, 0.4966], [0.5716, 0.6]];
    for (let progress = 0.061; progress < 0.6; progress += 0.0013) {
      const inSpan = dimmed.some(([from, to]) => progress >= from! && progress < to!);
      const nearEdge = dimmed.some(([from, to]) => Math.abs(progress - from!) < 2e-4 || Math.abs(progress - to!) < 2e-4);
      if (!nearEdge) expect(poseAt('glitch_in', progress).alpha).toBe(inSpan ? 0.3 : 1);
    }
  });

  // What each animation may write; everything else keeps the renderer's rest value.
  const WRITES: [string, (keyof Pose)[]][] = [
    ['none', []],
    ['fade', ['scaleX', 'scaleY', 'alpha']],
    ['pop_in', ['scaleX', 'scaleY', 'alpha']],
    ['slide_up', ['y', 'alpha']],
    ['slide_down', ['y', 'alpha']],
    ['zoom', ['scaleX', 'scaleY', 'alpha']],
    ['bounce', ['y', 'scaleX', 'scaleY', 'alpha']],
    ['elastic', ['x', 'scaleX', 'scaleY', 'alpha']],
    ['typewriter', ['scaleX', 'alpha']],
    ['swing', ['scaleX', 'scaleY', 'alpha', 'rotation']],
    ['smash', ['y', 'scaleX', 'scaleY', 'alpha']],
    ['spiral', ['scaleX', 'scaleY', 'alpha', 'rotation']],
    ['glitch_in', ['x', 'y', 'scaleX', 'alpha']],
    ['flip', ['scaleX', 'scaleY', 'alpha']],
    ['spring_pop', ['scaleX', 'scaleY', 'alpha', 'rotation']],
  ];

  test.each(WRITES)('%s changes only its own properties, never the pivot, skew or word texts', (id, writes) => {
    for (const progress of [0.05, 0.37, 0.81]) {
      const container = restingCaption();
      const word = container.children[0]!;
      getCaptionAnimation(id)(container, progress, style, PX, PY);
      const pose = poseOf(container);
      for (const key of Object.keys(REST) as (keyof Pose)[]) {
        if (!writes.includes(key)) expect(pose[key], key).toBe(REST[key]);
      }
      expect([container.pivot.x, container.pivot.y, container.skew.x, container.skew.y]).toEqual([0, 0, 0, 0]);
      expect([word.x, word.y, word.scale.x, word.scale.y, word.alpha, word.rotation]).toEqual([0, 0, 1, 1, 1, 0]);
    }
  });

  test('the same progress gives the same pose every time', () => {
    for (const id of IDS) {
      for (const progress of [0.05, 0.33, 0.71]) expect(poseAt(id, progress)).toEqual(poseAt(id, progress));
    }
  });
});

describe('showCaptionEntry', () => {
  function poseAfter(animation: string, elapsed: number): Pose {
    const container = restingCaption();
    container.position.set(10, 20);
    showCaptionEntry(container, captionStyle({ caption_animation: animation }), elapsed, PX, PY);
    return poseOf(container);
  }

  test('plays by the time since the caption began: zoom of a caption at 10 s', () => {
    expect(poseAfter('zoom', 10.125 - 10)).toMatchObject(approximately({ scaleX: 1.45, scaleY: 1.45, alpha: 1 }));
    expect(poseAfter('zoom', 10.6 - 10)).toEqual(REST);
  });

  test.each(IDS)('%s is at rest from the end of its duration on', (id) => {
    const duration = captionAnimationDuration(id);
    for (const elapsed of [duration, duration + 0.01, duration + 60]) expect(poseAfter(id, elapsed)).toEqual(REST);
  });

  test.each(['none', 'wobble'])('%s stands at rest from the first frame', (id) => {
    expect(poseAfter(id, 0)).toEqual(REST);
  });

  test('before the caption begins it shows the first frame', () => {
    expect(poseAfter('slide_up', -0.2)).toMatchObject(approximately({ alpha: 0, y: PY + 80 }));
  });
});
