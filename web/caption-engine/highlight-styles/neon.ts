import { markActiveWord, setDropShadow, setStroke, WHITE } from './look';

/**
 * A neon tube: white glyphs in an outline and glow of the highlight colour,
 * humming with the media time and flickering to 0.7 whenever sin(12t) > 0.8.
 */
export const neon = markActiveWord((text, _progress, style, time) => {
  const flicker = Math.sin(12 * time) > 0.8 ? 0.7 : 1;
  const w = Math.sin(4 * time);
  text.style.fill = WHITE;
  setStroke(text, style.highlight_color, 4);
  text.scale.set(1.05 + 0.06 * w);
  text.alpha = flicker;
  setDropShadow(text, 0.95 * flicker, 0, 14 + 6 * w, style.highlight_color, 0);
});
