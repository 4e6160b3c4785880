import { bounce } from './bounce';
import type { CaptionAnimation } from './contract';
import { elastic } from './elastic';
import { fade } from './fade';
import { flip } from './flip';
import { glitchIn } from './glitch-in';
import { none } from './none';
import { popIn } from './pop-in';
import { slideDown, slideUp } from './slide';
import { smash } from './smash';
import { spiral } from './spiral';
import { springPop } from './spring-pop';
import { swing } from './swing';
import { typewriter } from './typewriter';
import { zoom } from './zoom';

/** The entry animations by `caption_animation` id, in the order the style chooser lists them. */
export const CAPTION_ANIMATIONS: ReadonlyMap<string, CaptionAnimation> = new Map([
  ['none', none],
  ['fade', fade],
  ['pop_in', popIn],
  ['slide_up', slideUp],
  ['slide_down', slideDown],
  ['zoom', zoom],
  ['bounce', bounce],
  ['elastic', elastic],
  ['typewriter', typewriter],
  ['swing', swing],
  ['smash', smash],
  ['spiral', spiral],
  ['glitch_in', glitchIn],
  ['flip', flip],
  ['spring_pop', springPop],
]);

/** Seconds each entry animation lasts, counted from the caption's first word. */
export const CAPTION_ANIMATION_DURATIONS: ReadonlyMap<string, number> = new Map([
  ['none', 0],
  ['fade', 0.4],
  ['pop_in', 0.5],
  ['slide_up', 0.5],
  ['slide_down', 0.5],
  ['zoom', 0.5],
  ['bounce', 0.8],
  ['elastic', 1],
  ['typewriter', 0.6],
  ['swing', 0.8],
  ['smash', 0.6],
  ['spiral', 0.7],
  ['glitch_in', 0.8],
  ['flip', 0.6],
  ['spring_pop', 0.7],
]);

/** The animation registered under the id; `none` for any other text. */
export function getCaptionAnimation(id: string): CaptionAnimation {
  return CAPTION_ANIMATIONS.get(id) ?? none;
}

/** The id's duration in seconds; 0, meaning no entry animation, for an unknown id. */
export function captionAnimationDuration(id: string): number {
  return CAPTION_ANIMATION_DURATIONS.get(id) ?? 0;
}
