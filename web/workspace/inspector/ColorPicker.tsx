// A colour field of the inspector: a trigger with the current colour that
// opens a panel with the native chooser, a hex entry, fixed swatches and the
// recently used colours. It holds no colour of its own.
import { useEffect, useRef, useState } from 'react';
import { loadRecentColors, parseHexEntry, sameColor, saveRecentColors, SWATCH_COLORS, withRecentColor } from './colors';
import './ColorPicker.css';

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
  label: string;
  /** Id of the native colour input, unique in the page. */
  id: string;
}

export function ColorPicker({ value, onChange, label, id }: ColorPickerProps) {
  const [open, setOpen] = useState(false);
  const [entry, setEntry] = useState(value);
  const [recent, setRecent] = useState(loadRecentColors);
  const rootRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  // A new value from outside (undo, a preset, another control) replaces unfinished typing.
  useEffect(() => setEntry(value), [value]);

  useEffect(() => {
    if (!open) return;
    // The column is short; a panel opened near its foot would hang out of sight.
    panelRef.current?.scrollIntoView?.({ block: 'nearest' });
    const closeOnOutsidePress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOnOutsidePress);
    return () => document.removeEventListener('mousedown', closeOnOutsidePress);
  }, [open]);

  const apply = (color: string) => {
    onChange(color);
    setEntry(color);
    const next = withRecentColor(recent, color);
    setRecent(next);
    saveRecentColors(next);
  };

  const commitEntry = () => {
    const color = parseHexEntry(entry);
    if (color !== null) apply(color);
  };

  const swatchButton = (color: string, index: number) => (
    <button
      key={`${color}-${index}`}
      type="button"
      className={`color-picker-enhanced__swatch-btn${sameColor(color, value) ? ' color-picker-enhanced__swatch-btn--active' : ''}`}
      style={{ background: color }}
      title={color}
      onClick={() => apply(color)}
    />
  );

  return (
    <div className="color-picker-enhanced" ref={rootRef}>
      <div className="flex items-center justify-between">
        <span className="form-group__label">{label}</span>
        <button
          type="button"
          className="color-picker-enhanced__trigger"
          title={`${label}: ${value}`}
          aria-expanded={open}
          onClick={() => setOpen((shown) => !shown)}
        >
          <span className="color-picker-enhanced__swatch" style={{ background: value }} />
          <span className="color-picker-enhanced__hex">{value}</span>
        </button>
      </div>
      {open && (
        <div className="color-picker-enhanced__panel" ref={panelRef}>
          <div className="color-picker-enhanced__native-row">
            <input
              id={id}
              type="color"
              className="color-picker-enhanced__native"
              value={value.toLowerCase()}
              onChange={(event) => apply(event.target.value)}
            />
            <label htmlFor={id} className="color-picker-enhanced__native-label">
              Pick from spectrum
            </label>
          </div>
          <div className="color-picker-enhanced__hex-row">
            <span className="color-picker-enhanced__hash">#</span>
            <input
              type="text"
              className="color-picker-enhanced__hex-input"
              value={entry.replace(/^#/, '')}
              maxLength={6}
              placeholder="FFFFFF"
              spellCheck={false}
              aria-label={`${label} hex`}
              onChange={(event) => setEntry(`#${event.target.value}`)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') commitEntry();
              }}
              onBlur={commitEntry}
            />
          </div>
          <div className="color-picker-enhanced__section-label">Swatches</div>
          <div className="color-picker-enhanced__swatches">{SWATCH_COLORS.map(swatchButton)}</div>
          {recent.length > 0 && (
            <>
              <div className="color-picker-enhanced__section-label">Recent</div>
              <div className="color-picker-enhanced__swatches">{recent.map(swatchButton)}</div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
