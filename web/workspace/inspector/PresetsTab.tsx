// The Presets tab: category chips over a column of preset cards, favourites
// first. Pressing a card applies its style; pressing its star marks it.
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import type { SubtitleStyle } from '../../caption-engine/records';
import { StarIcon } from '../icons';
import {
  loadFavoritePresets,
  PRESET_CATEGORIES,
  sampleBackground,
  sampleTextShadow,
  saveFavoritePresets,
  shownPresets,
  toggleFavorite,
  type CaptionPreset,
  type PresetCategory,
} from './presets';
import './presets.css';

export interface PresetsTabProps {
  onStyleChange: (changes: Partial<SubtitleStyle>) => void;
}

export function PresetsTab({ onStyleChange }: PresetsTabProps) {
  const [category, setCategory] = useState<PresetCategory>('All');
  const [favorites, setFavorites] = useState(loadFavoritePresets);

  const onToggleFavorite = (name: string) => {
    const next = toggleFavorite(favorites, name);
    setFavorites(next);
    saveFavoritePresets(next);
  };

  return (
    <div className="presets-tab">
      <div className="presets-tab__chips">
        {PRESET_CATEGORIES.map((entry) => (
          <button
            key={entry}
            type="button"
            className={`preset-chip${entry === category ? ' preset-chip--active' : ''}`}
            onClick={() => setCategory(entry)}
          >
            {entry}
          </button>
        ))}
      </div>
      <div className="presets-tab__grid">
        {shownPresets(category, favorites).map((entry) => (
          <PresetCard
            key={entry.name}
            preset={entry}
            onClick={() => onStyleChange(entry.style)}
            isFavorite={favorites.includes(entry.name)}
            onToggleFavorite={() => onToggleFavorite(entry.name)}
          />
        ))}
      </div>
    </div>
  );
}

export interface PresetCardProps {
  preset: CaptionPreset;
  onClick: () => void;
  isFavorite: boolean;
  onToggleFavorite: () => void;
}

const isActivationKey = (event: KeyboardEvent) => event.key === 'Enter' || event.key === ' ';

export function PresetCard({ preset, onClick, isFavorite, onToggleFavorite }: PresetCardProps) {
  const { style } = preset;

  const onStarClick = (event: MouseEvent) => {
    event.stopPropagation();
    onToggleFavorite();
  };
  // The star sits inside the card's button: its keys must neither press the
  // card nor reach the window's shortcuts (Space plays the video).
  const onStarKeyDown = (event: KeyboardEvent) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!event.repeat) onToggleFavorite();
  };
  const onStarKeyUp = (event: KeyboardEvent) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <button type="button" className="preset-card" onClick={onClick}>
      <span
        className={`preset-card__fav${isFavorite ? ' preset-card__fav--active' : ''}`}
        role="button"
        tabIndex={0}
        title={isFavorite ? 'Remove from favorites' : 'Add to favorites'}
        aria-pressed={isFavorite}
        onClick={onStarClick}
        onKeyDown={onStarKeyDown}
        onKeyUp={onStarKeyUp}
      >
        <StarIcon size={12} strokeWidth={2} filled={isFavorite} />
      </span>
      <span className="preset-card__preview" style={{ background: sampleBackground(style) }}>
        <span
          className="preset-card__sample"
          style={{
            fontFamily: style.font_name,
            color: style.font_color,
            direction: style.rtl ? 'rtl' : 'ltr',
            textShadow: sampleTextShadow(style),
          }}
        >
          Hello <span style={{ color: style.highlight_color }}>World</span>
        </span>
      </span>
      <span className="preset-card__info">
        <span className="preset-card__emoji">{preset.emoji}</span>
        <span className="preset-card__text">
          <span className="preset-card__name">{preset.name}</span>
          <span className="preset-card__desc">{preset.description}</span>
        </span>
      </span>
    </button>
  );
}
