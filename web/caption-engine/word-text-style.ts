// A word's look is set afresh on every frame: the renderer puts the word back
// to rest and a highlight style (or the emphasis) gives it its look again. In
// PixiJS every write that changes a text style, even one undone a moment
// later, gives the text a new texture: the word is drawn again on a 2-D
// canvas and uploaded. Done on every frame for the words whose look leaves
// the rest (a drop shadow cleared, then set again), that redrawing was most
// of a frame's cost. This style gathers a frame's writes and gives PixiJS only
// those that leave the word looking otherwise than on the frame before.
import { GraphicsContext, TextStyle, type FillInput, type StrokeInput, type TextDropShadow, type TextStyleFontWeight } from 'pixi.js';

/** The properties a look writes; the others are set once, when the word's text is made. */
type LookProperty = 'fill' | 'stroke' | 'dropShadow' | 'fontWeight';

export class WordTextStyle extends TextStyle {
  // Not a class field: PixiJS's constructor assigns the properties through
  // the setters below before a subclass's fields would exist.
  private declare staged: Map<LookProperty, unknown> | undefined;

  /** From here to `commit`, writes of the look's properties are gathered, and reads see them. */
  stage(): void {
    this.staged = new Map();
  }

  /** Hands PixiJS the gathered writes that change what it draws, and ends the gathering. */
  commit(): void {
    const staged = this.staged;
    this.staged = undefined;
    if (!staged) return;
    for (const [property, value] of staged) {
      if (sameLook(property, value, this[property])) continue;
      (this as Record<LookProperty, unknown>)[property] = value;
    }
  }

  private read<T>(property: LookProperty, shown: T): T {
    const staged = this.staged;
    return staged?.has(property) ? (staged.get(property) as T) : shown;
  }

  /** True when the write was gathered, to be handed over at `commit`. */
  private gather(property: LookProperty, value: unknown): boolean {
    if (!this.staged) return false;
    this.staged.set(property, value);
    return true;
  }

  override get fill(): FillInput {
    return this.read('fill', super.fill);
  }
  override set fill(value: FillInput) {
    if (!this.gather('fill', value)) super.fill = value;
  }

  override get stroke(): StrokeInput {
    return this.read('stroke', super.stroke);
  }
  override set stroke(value: StrokeInput) {
    if (!this.gather('stroke', value)) super.stroke = value;
  }

  override get dropShadow(): TextDropShadow {
    return this.read('dropShadow', super.dropShadow);
  }
  override set dropShadow(value: boolean | TextDropShadow) {
    if (!this.gather('dropShadow', value)) super.dropShadow = value;
  }

  override get fontWeight(): TextStyleFontWeight {
    return this.read('fontWeight', super.fontWeight);
  }
  override set fontWeight(value: TextStyleFontWeight) {
    if (!this.gather('fontWeight', value)) super.fontWeight = value;
  }
}

/**
 * Whether `value`, written to `property`, would draw as `shown` does. PixiJS
 * keeps a stroke or shadow object filled up with its defaults, so objects are
 * compared filled up the same way; no shadow is null, false or absent.
 */
function sameLook(property: LookProperty, value: unknown, shown: unknown): boolean {
  if (value === shown) return true;
  const defaults: object | null =
    property === 'stroke' ? GraphicsContext.defaultStrokeStyle : property === 'dropShadow' ? TextStyle.defaultDropShadow : null;
  if (!defaults) return false;
  if (property === 'dropShadow' && !value && !shown) return true;
  if (!isObject(value) || !isObject(shown)) return false;
  const left: Record<string, unknown> = { ...defaults, ...value };
  const right: Record<string, unknown> = { ...defaults, ...shown };
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (left[key] !== right[key]) return false;
  return true;
}

function isObject(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}
