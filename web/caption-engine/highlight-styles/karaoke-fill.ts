import type { HighlightStyle } from './contract';

/** Words already spoken and the word being spoken are in the highlight colour, the rest in the caption's. */
export const karaokeFill: HighlightStyle = (text, _progress, style, isActive, _time, isPast) => {
  text.style.fill = isActive || isPast ? style.highlight_color : style.font_color;
  text.scale.set(1);
};
