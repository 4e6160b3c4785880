import { markActiveWord, setDropShadow, setStroke } from './look';

function hsl(hue: number, lightness: number): string {
  return `hsl(${hue}, 100%, ${lightness}%)`;
}

/**
 * The active word's hue turns a full circle every 3 seconds of media time,
 * outlined in the opposite hue and glowing in its own.
 */
export const colorShift = markActiveWord((text, _progress, _style, time) => {
  const hue = (120 * time) % 360;
  text.style.fill = hsl(hue, 60);
  text.scale.set(1.1);
  setStroke(text, hsl((hue + 180) % 360, 30), 3);
  setDropShadow(text, 0.5, 0, 10, hsl(hue, 50), 0);
});
