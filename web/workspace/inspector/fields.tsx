// What the inspector's Text, Style and Layout tabs are made of: the props
// every such tab takes, and a labelled row for each kind of control. Each row
// shows one field of the caption style and reports each change of it.
import type { ReactNode } from 'react';
import type { SubtitleStyle } from '../../caption-engine/records';
import type { StyleOption } from './options';

export type StyleChange = (changes: Partial<SubtitleStyle>) => void;

export interface TabProps {
  style: SubtitleStyle;
  onStyleChange: StyleChange;
}

export function Row({ label, children }: { label: string; children: ReactNode }) {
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

export function SliderRow({ label, min, max, value, shown, onValue }: SliderRowProps) {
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

export function SelectRow({ label, value, options, onValue }: { label: string; value: string; options: readonly StyleOption[]; onValue: (value: string) => void }) {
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

export function CheckboxRow({ label, checked, onValue }: { label: string; checked: boolean; onValue: (checked: boolean) => void }) {
  return (
    <label className="checkbox">
      <input type="checkbox" className="checkbox__input" checked={checked} onChange={(event) => onValue(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export const Divider = () => <div className="inspector-divider" />;
