import { interpolateKeyframes } from '../easing';
import { introPhase, markActiveWord } from './look';

const WIDTH_TIMES = [0, 0.4, 0.5, 1];
const WIDTHS = [0.01, 0.01, 1, 1];
const HEIGHT_TIMES = [0, 0.5, 1];
const HEIGHTS = [0.8, 1.1, 1];

/**
 * The active word turns into view like a card: edge-on until s = 0.4, open by
 * 0.5; half transparent until s passes 0.1, in the highlight colour once it
 * passes 0.45.
 */
export const flip3d = markActiveWord((text, progress, style) => {
  const s = introPhase(progress, 3.5);
  text.style.fill = s > 0.45 ? style.highlight_color : style.font_color;
  text.scale.set(interpolateKeyframes(s, WIDTH_TIMES, WIDTHS), interpolateKeyframes(s, HEIGHT_TIMES, HEIGHTS));
  text.alpha = s > 0.1 ? 1 : 0.5;
});
