// The Text, Style and Layout tabs of the inspector. Every control shows one
// field of the caption style and reports each change as that field alone.
import type { ReactNode } from 'react';
import type { SubtitleStyle } from '../../caption-engine/records';
import { ColorPicker } from './ColorPicker';
import { CAPTION_ANIMATION_OPTIONS, HIGHLIGHT_STYLE_OPTIONS, POSITION_OPTIONS, type StyleOption } from './options';
import type { FontInfo } from './useFonts';

export type StyleChange = (changes: Partial<SubtitleStyle>) => void;

export const FONT_PREVIEW_TEXT = 'The quick brown fox jumps over the lazy dog';

interface TabProps {
  style: SubtitleStyle;
  onStyleChange: StyleChange;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="form-group">
      <span className="form-group__label">{label}</span>
      {children}
    </div>
  );
}

interface SliderRowProps {
  label: string;
  min: number;
  max: number;
  value: number;
  shown?: string;
  onValue: (value: number) => void;
}

function SliderRow({ label, min, max, value, shown, onValue }: SliderRowProps) {
  return (
    <Row label={label}>
      <div className="slider">
        <input
          type="range"
          className="slider__input"
          min={min}
          max={max}
          step={1}
          value={value}
          aria-label={label}
          onChange={(event) => onValue(parseInt(event.target.value, 10))}
        />
        <span className="slider__value">{shown ?? String(value)}</span>
      </div>
    </Row>
  );
}

function SelectRow({ label, value, options, onValue }: { label: string; value: string; options: readonly StyleOption[]; onValue: (value: string) => void }) {
  return (
    <Row label={label}>
      <select className="form-control" value={value} aria-label={label} onChange={(event) => onValue(event.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </Row>
  );
}

function CheckboxRow({ label, checked, onValue }: { label: string; checked: boolean; onValue: (checked: boolean) => void }) {
  return (
    <label className="checkbox">
      <input type="checkbox" className="checkbox__input" checked={checked} onChange={(event) => onValue(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

const Divider = () => <div className="inspector-divider" />;

/**
 * The Font Family entries: the listed fonts, headed by the style's own font
 * when the folder lacks it (the default Arial here). Otherwise the list would
 * show its first font while the caption draws another, and choosing that
 * first font would report no change.
 */
export function fontEntries(fonts: readonly FontInfo[], fontName: string): readonly FontInfo[] {
  if (fonts.length === 0 || fonts.some((font) => font.family_name === fontName)) return fonts;
  return [{ name: fontName, path: '', family_name: fontName }, ...fonts];
}

export function TextTab({ style, onStyleChange, fonts }: TabProps & { fonts: readonly FontInfo[] }) {
  const opacity = Math.round(style.caption_bg_opacity * 100);
  return (
    <div className="inspector-section">
      <Row label="Font Family">
        <select
          className="form-control font-preview-select"
          value={style.font_name}
          aria-label="Font Family"
          onChange={(event) => onStyleChange({ font_name: event.target.value })}
        >
          {fontEntries(fonts, style.font_name).map((font) => (
            <option key={font.path} value={font.family_name} style={{ fontFamily: `"${font.family_name}", sans-serif` }}>
              {font.name}
            </option>
          ))}
        </select>
        <div className="font-preview-swatch" style={{ fontFamily: `"${style.font_name}", sans-serif` }}>
          {FONT_PREVIEW_TEXT}
        </div>
      </Row>
      <SliderRow label="Font Size" min={20} max={400} value={style.font_size} onValue={(font_size) => onStyleChange({ font_size })} />
      <Divider />
      <ColorPicker id="textColor2" label="Text Color" value={style.font_color} onChange={(font_color) => onStyleChange({ font_color })} />
      <ColorPicker
        id="outlineColor2"
        label="Outline Color"
        value={style.outline_color}
        onChange={(outline_color) => onStyleChange({ outline_color })}
      />
      <ColorPicker
        id="highlightColor2"
        label="Highlight Color"
        value={style.highlight_color}
        onChange={(highlight_color) => onStyleChange({ highlight_color })}
      />
      <ColorPicker
        id="bgColor2"
        label="Background"
        value={style.caption_bg_color}
        onChange={(caption_bg_color) => onStyleChange({ caption_bg_color })}
      />
      <SliderRow
        label="BG Opacity"
        min={0}
        max={100}
        value={opacity}
        shown={`${opacity}%`}
        onValue={(value) => onStyleChange({ caption_bg_opacity: value / 100 })}
      />
      <SliderRow label="Outline Width" min={0} max={10} value={style.outline_size} onValue={(outline_size) => onStyleChange({ outline_size })} />
    </div>
  );
}

export function StyleTab({ style, onStyleChange }: TabProps) {
  return (
    <div className="inspector-section">
      <CheckboxRow
        label="Highlight current word"
        checked={style.highlight_current_word}
        onValue={(highlight_current_word) => onStyleChange({ highlight_current_word })}
      />
      <SelectRow
        label="Highlight Style"
        value={style.highlight_style}
        options={HIGHLIGHT_STYLE_OPTIONS}
        onValue={(highlight_style) => onStyleChange({ highlight_style })}
      />
      <Divider />
      <CheckboxRow
        label="Emphasize viral words"
        checked={style.emphasize_viral_words}
        onValue={(emphasize_viral_words) => onStyleChange({ emphasize_viral_words })}
      />
    </div>
  );
}

export function LayoutTab({ style, onStyleChange }: TabProps) {
  return (
    <div className="inspector-section">
      <SelectRow
        label="Entry Animation"
        value={style.caption_animation}
        options={CAPTION_ANIMATION_OPTIONS}
        onValue={(caption_animation) => onStyleChange({ caption_animation })}
      />
      <Divider />
      <SelectRow label="Position" value={style.position} options={POSITION_OPTIONS} onValue={(position) => onStyleChange({ position })} />
      <SliderRow
        label="Words per line"
        min={1}
        max={10}
        value={style.words_per_caption}
        onValue={(words_per_caption) => onStyleChange({ words_per_caption })}
      />
      <Divider />
      <CheckboxRow label="Right-to-Left (RTL)" checked={style.rtl} onValue={(rtl) => onStyleChange({ rtl })} />
    </div>
  );
}
