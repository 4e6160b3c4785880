// The Style tab of the inspector: how the spoken word and viral words stand out.
import { CheckboxRow, Divider, SelectRow, type TabProps } from './fields';
import { HIGHLIGHT_STYLE_OPTIONS } from './options';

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
