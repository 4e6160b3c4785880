import { easeOutCubic } from '../easing';
import { introPhase, markActiveWord, setDropShadow } from './look';

/**
 * Over its first third the active word rises 12 pixels and swells to 1.12
 * over a glow straight below it, whose alpha then breathes with the media time.
 */
export const riseGlow = markActiveWord((text, progress, style, time) => {
  const c = easeOutCubic(introPhase(progress, 3));
  text.style.fill = style.highlight_color;
  text.__yOffset = -12 * c;
  text.scale.set(1 + 0.12 * c);
  setDropShadow(text, 0.7 * (0.2 * Math.sin(5 * time) + 0.8) * c, Math.PI / 2, 16 * c, style.highlight_color, 6 * c);
});
