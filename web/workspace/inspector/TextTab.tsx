// The Text tab of the inspector: the caption's font, size, colours, box and outline.
import { ColorPicker } from './ColorPicker';
import { Divider, Row, SliderRow, type TabProps } from './fields';
import type { FontInfo } from './useFonts';

export const FONT_PREVIEW_TEXT = 'The quick brown fox jumps over the lazy dog';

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
