import { markActiveWord } from './look';

/** The active word stands at 1.15 while its tilt and place tremble with the media time. */
export const shake = markActiveWord((text, _progress, style, time) => {
  text.style.fill = style.highlight_color;
  text.scale.set(1.15);
  text.rotation = 0.105 * Math.sin(35 * time) + 0.07 * Math.cos(28 * time);
  text.__xOffset = 2 * Math.sin(45 * time);
  text.__yOffset = 2 * Math.cos(38 * time);
});
