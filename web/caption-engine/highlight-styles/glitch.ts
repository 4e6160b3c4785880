import { markActiveWord, WHITE } from './look';

/**
 * Bursts of whole-pixel jitter and colour flicker, at moments that are a fixed
 * function of the media time; calm at 1.08 between bursts.
 */
export const glitch = markActiveWord((text, _progress, style, time) => {
  const g = 20 * time;
  if (Math.sin(g) > 0.6 || Math.sin(1.3 * g) > 0.7) {
    text.__xOffset = Math.trunc(4 * Math.sin(7.3 * g));
    text.__yOffset = Math.trunc(2 * Math.cos(5.7 * g));
    text.scale.set(1 + 0.08 * Math.sin(11 * g), 1);
    text.style.fill = Math.sin(13 * g) > 0 ? style.highlight_color : WHITE;
  } else {
    text.scale.set(1.08);
    text.style.fill = style.highlight_color;
  }
});
