// The Layout tab of the inspector: the caption's entry, place, length and direction.
import { CheckboxRow, Divider, SelectRow, SliderRow, type TabProps } from './fields';
import { CAPTION_ANIMATION_OPTIONS, POSITION_OPTIONS } from './options';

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
