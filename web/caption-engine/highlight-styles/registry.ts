import { background } from './background';
import { blurReveal } from './blur-reveal';
import { boldImpact } from './bold-impact';
import { bounceDrop } from './bounce-drop';
import { colorShift } from './color-shift';
import type { HighlightStyle } from './contract';
import { fade } from './fade';
import { fadeUp } from './fade-up';
import { flip3d } from './flip-3d';
import { glitch } from './glitch';
import { glow } from './glow';
import { karaokeFill } from './karaoke-fill';
import { karaokeOutline } from './karaoke-outline';
import { neon } from './neon';
import { pop } from './pop';
import { popBounce } from './pop-bounce';
import { popSmooth } from './pop-smooth';
import { pulse } from './pulse';
import { riseGlow } from './rise-glow';
import { rubberBand } from './rubber-band';
import { shake } from './shake';
import { slideIn } from './slide-in';
import { spotlight } from './spotlight';
import { stamp } from './stamp';
import { textColor } from './text-color';
import { wave } from './wave';

/** The word-highlight styles by `highlight_style` id, in the order the style chooser lists them. */
export const HIGHLIGHT_STYLES: ReadonlyMap<string, HighlightStyle> = new Map([
  ['text_color', textColor],
  ['background', background],
  ['pop', pop],
  ['pop_smooth', popSmooth],
  ['pop_bounce', popBounce],
  ['fade', fade],
  ['fade_up', fadeUp],
  ['glow', glow],
  ['neon', neon],
  ['karaoke_fill', karaokeFill],
  ['karaoke_outline', karaokeOutline],
  ['wave', wave],
  ['shake', shake],
  ['spotlight', spotlight],
  ['bold_impact', boldImpact],
  ['rubber_band', rubberBand],
  ['bounce_drop', bounceDrop],
  ['blur_reveal', blurReveal],
  ['flip_3d', flip3d],
  ['pulse', pulse],
  ['stamp', stamp],
  ['slide_in', slideIn],
  ['rise_glow', riseGlow],
  ['glitch', glitch],
  ['color_shift', colorShift],
]);

/** The style registered under the id; `text_color` for any other text. */
export function getHighlightStyle(id: string): HighlightStyle {
  return HIGHLIGHT_STYLES.get(id) ?? textColor;
}
