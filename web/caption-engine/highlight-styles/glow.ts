import { easeOutCubic } from '../easing';
import { introPhase, markActiveWord, setDropShadow } from './look';

/**
 * Over its first quarter the active word swells to 1.15 and a glow in the
 * highlight colour comes up; the glow's blur keeps breathing with the media
 * time (16 to 22 pixels once settled).
 */
export const glow = markActiveWord((text, progress, style, time) => {
  const c = easeOutCubic(introPhase(progress, 4));
  text.style.fill = style.highlight_color;
  text.scale.set(1 + 0.15 * c);
  setDropShadow(text, 0.9 * c, 0, (12 + 10 * (0.3 * Math.sin(6 * time) + 0.7)) * c, style.highlight_color, 0);
});
