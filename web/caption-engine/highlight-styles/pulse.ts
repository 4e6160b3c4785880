import { markActiveWord, setDropShadow } from './look';

/**
 * The heartbeat: a beat to 1.2 and a second one to 1.12 in each third of a
 * second of media time, at rest between beats. The phase is the remainder of
 * 3t truncated toward zero, as JavaScript's `%` gives it.
 */
export function heartbeatScale(time: number): number {
  const phase = (3 * time) % 1;
  if (phase < 0.15) return 1 + 0.2 * Math.sin((Math.PI * phase) / 0.15);
  if (phase < 0.25) return 1;
  if (phase < 0.4) return 1 + 0.12 * Math.sin((Math.PI * (phase - 0.25)) / 0.15);
  return 1;
}

/** The active word beats with the heartbeat, its glow flaring with each beat. */
export const pulse = markActiveWord((text, _progress, style, time) => {
  const v = heartbeatScale(time);
  text.style.fill = style.highlight_color;
  text.scale.set(v);
  setDropShadow(text, 4 * (v - 1), 0, 8, style.highlight_color, 0);
});
