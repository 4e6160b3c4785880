// The right-hand column where the captions are styled: presets and the Text,
// Style and Layout tabs. Only the shown tab is mounted, so what a tab keeps
// for itself starts afresh each time it is shown. It also loads the caption
// fonts into the page, once.
import { useState } from 'react';
import type { SubtitleStyle } from '../../caption-engine/records';
import { PresetsTab } from './PresetsTab';
import type { StyleChange } from './fields';
import { LayoutTab } from './LayoutTab';
import { StyleTab } from './StyleTab';
import { TextTab } from './TextTab';
import { useFonts } from './useFonts';
import './Inspector.css';

export const INSPECTOR_TABS = [
  { id: 'presets', label: 'Presets' },
  { id: 'text', label: 'Text' },
  { id: 'style', label: 'Style' },
  { id: 'animation', label: 'Layout' },
] as const;

export type InspectorTabId = (typeof INSPECTOR_TABS)[number]['id'];

export interface InspectorProps {
  style: SubtitleStyle;
  onStyleChange: StyleChange;
}

export function Inspector({ style, onStyleChange }: InspectorProps) {
  const [tab, setTab] = useState<InspectorTabId>('presets');
  const fonts = useFonts();

  return (
    <aside className="inspector">
      <div className="tab-bar" role="tablist">
        {INSPECTOR_TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            aria-selected={entry.id === tab}
            className={`tab-bar__tab${entry.id === tab ? ' tab-bar__tab--active' : ''}`}
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <div className="tab-content">
        {tab === 'presets' && <PresetsTab onStyleChange={onStyleChange} />}
        {tab === 'text' && <TextTab style={style} onStyleChange={onStyleChange} fonts={fonts} />}
        {tab === 'style' && <StyleTab style={style} onStyleChange={onStyleChange} />}
        {tab === 'animation' && <LayoutTab style={style} onStyleChange={onStyleChange} />}
      </div>
    </aside>
  );
}
