import type { CaptionAnimation } from './contract';

/** No entry: the caption stands at rest from its first frame. */
export const none: CaptionAnimation = () => {};
