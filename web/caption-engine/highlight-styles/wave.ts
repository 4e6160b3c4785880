import { markActiveWord } from './look';

/** The active word bobs 10 pixels with the media time, taller and narrower on the way down. */
export const wave = markActiveWord((text, _progress, style, time) => {
  const w = Math.sin(10 * time);
  text.style.fill = style.highlight_color;
  text.__yOffset = 10 * w;
  text.scale.set(1 - 0.1 * w, 1 + 0.15 * w);
});
