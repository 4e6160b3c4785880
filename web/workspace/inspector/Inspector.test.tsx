import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CAPTION_ANIMATIONS } from '../../caption-engine/caption-animations/registry';
import { HIGHLIGHT_STYLES } from '../../caption-engine/highlight-styles/registry';
import type { SubtitleStyle } from '../../caption-engine/records';
import { freshStyle } from '../state';
import { changeValue, click, keyDown, render, settle, type Rendered } from '../test/render';
import { installFakeFontFaces, installFakeShell, type FakeFontFaces } from '../test/shell';
import { Inspector } from './Inspector';
import { CAPTION_ANIMATION_OPTIONS, HIGHLIGHT_STYLE_OPTIONS } from './options';
import { CAPTION_PRESETS, FAVORITE_PRESETS_KEY } from './presets';
import { FONT_PREVIEW_TEXT } from './TextTab';
import type { FontInfo } from './useFonts';

const FONTS: FontInfo[] = [
  { name: 'Bangers', path: '/fonts/Bangers-Regular.ttf', family_name: 'Bangers' },
  { name: 'Liberation Sans', path: '/fonts/LiberationSans-Regular.ttf', family_name: 'Liberation Sans' },
  { name: 'Montserrat', path: '/fonts/Montserrat-Regular.ttf', family_name: 'Montserrat' },
];

type Change = Partial<SubtitleStyle>;
let view: Rendered;
let faces: FakeFontFaces;
let changes: Change[];

/** The inspector under an owner that merges each change, as the application root does. */
function Owner({ initial }: { initial: SubtitleStyle }) {
  const [style, setStyle] = useState(initial);
  return (
    <Inspector
      style={style}
      onStyleChange={(change) => {
        changes.push(change);
        setStyle((latest) => ({ ...latest, ...change }));
      }}
    />
  );
}

/** What get_fonts answers: the list, or an Error whose message becomes the rejection. */
let fontsAnswer: FontInfo[] | Error;

async function mount(initial: Partial<SubtitleStyle> = {}) {
  view = render(<Owner initial={{ ...freshStyle(), ...initial }} />);
  await settle();
  await settle();
}

beforeEach(() => {
  changes = [];
  fontsAnswer = FONTS;
  faces = installFakeFontFaces();
  installFakeShell((cmd) => {
    if (cmd !== 'get_fonts') return null;
    if (fontsAnswer instanceof Error) throw fontsAnswer.message;
    return fontsAnswer;
  });
});

afterEach(() => {
  view?.unmount();
  faces.restore();
  localStorage.clear();
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector<T>(selector);
const $$ = <T extends Element = HTMLElement>(selector: string) => [...view.container.querySelectorAll<T>(selector)];
const texts = (selector: string) => $$(selector).map((node) => node.textContent);
const tab = (label: string) => $$('.tab-bar__tab').find((node) => node.textContent === label)!;
const chip = (label: string) => $$('.preset-chip').find((node) => node.textContent === label)!;
const card = (name: string) => $$('.preset-card').find((node) => node.querySelector('.preset-card__name')?.textContent === name)!;
const labelled = <T extends Element>(label: string) => $<T>(`[aria-label="${label}"]`)!;
const checkbox = (text: string) => $$('.checkbox').find((node) => node.textContent === text)!.querySelector('input')!;
const sliderShown = (label: string) => labelled(label).parentElement!.querySelector('.slider__value')!.textContent;

describe('the tabs', () => {
  it('opens on Presets, with the four tabs in order and only the shown one mounted', async () => {
    await mount();
    expect(texts('.tab-bar > .tab-bar__tab')).toEqual(['Presets', 'Text', 'Style', 'Layout']);
    expect(texts('.tab-bar__tab--active')).toEqual(['Presets']);
    expect($$('.tab-content > *').map((node) => node.className)).toEqual(['presets-tab']);
    click(tab('Layout'));
    expect(texts('.tab-bar__tab--active')).toEqual(['Layout']);
    expect($('.presets-tab')).toBeNull();
    expect($$('.tab-content > .inspector-section')).toHaveLength(1);
  });

  it('shows the category "All" again after another tab was shown', async () => {
    await mount();
    click(chip('Creator'));
    expect(texts('.preset-chip--active')).toEqual(['Creator']);
    click(tab('Text'));
    click(tab('Presets'));
    expect(texts('.preset-chip--active')).toEqual(['All']);
    expect($$('.preset-card')).toHaveLength(20);
  });
});

describe('the Text tab', () => {
  it('lists the fonts in answer order by name with their families as values, each in its own face', async () => {
    await mount({ font_name: 'Montserrat' });
    click(tab('Text'));
    const select = labelled<HTMLSelectElement>('Font Family');
    expect(select.className).toBe('form-control font-preview-select');
    expect([...select.options].map((option) => [option.value, option.text, option.style.fontFamily])).toEqual([
      ['Bangers', 'Bangers', '"Bangers", sans-serif'],
      ['Liberation Sans', 'Liberation Sans', '"Liberation Sans", sans-serif'],
      ['Montserrat', 'Montserrat', '"Montserrat", sans-serif'],
    ]);
    expect(select.value).toBe('Montserrat');
    const preview = $('.font-preview-swatch')!;
    expect(preview.textContent).toBe(FONT_PREVIEW_TEXT);
    expect(preview.style.fontFamily).toBe('"Montserrat", sans-serif');
    changeValue(select, 'Bangers');
    expect(changes).toEqual([{ font_name: 'Bangers' }]);
    expect($('.font-preview-swatch')!.style.fontFamily).toBe('"Bangers", sans-serif');
  });

  it('heads the list with the style\'s font while the folder lacks it, so the list shows it and the first listed font can be chosen', async () => {
    await mount();
    click(tab('Text'));
    const select = labelled<HTMLSelectElement>('Font Family');
    const entries = () => [...select.options].map((option) => [option.value, option.text]);
    expect(entries()).toEqual([
      ['Arial', 'Arial'],
      ['Bangers', 'Bangers'],
      ['Liberation Sans', 'Liberation Sans'],
      ['Montserrat', 'Montserrat'],
    ]);
    expect(select.value).toBe('Arial');
    expect($('.font-preview-swatch')!.style.fontFamily).toBe('"Arial", sans-serif');
    expect(changes).toEqual([]);

    changeValue(select, 'Bangers');
    expect(changes).toEqual([{ font_name: 'Bangers' }]);
    expect(entries()).toEqual(FONTS.map((font) => [font.family_name, font.name]));
    expect(select.value).toBe('Bangers');
  });

  it('works with an empty font list when get_fonts fails', async () => {
    fontsAnswer = new Error('no fonts folder');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mount();
    click(tab('Text'));
    expect(labelled<HTMLSelectElement>('Font Family').options).toHaveLength(0);
    changeValue(labelled('Font Size'), '90');
    expect(changes).toEqual([{ font_size: 90 }]);
    expect(errors).toHaveBeenCalledWith('Failed to list the caption fonts:', 'no fonts folder');
  });

  it.each([
    ['Font Size', '20', '400', '120', { font_size: 120 }, '120'],
    ['BG Opacity', '0', '100', '37', { caption_bg_opacity: 0.37 }, '37%'],
    ['Outline Width', '0', '10', '7', { outline_size: 7 }, '7'],
  ])('the %s slider (%s to %s) writes one field as a number', async (label, min, max, value, change, shown) => {
    await mount();
    click(tab('Text'));
    const slider = labelled<HTMLInputElement>(label);
    expect([slider.type, slider.min, slider.max, slider.step]).toEqual(['range', min, max, '1']);
    changeValue(slider, value);
    expect(changes).toEqual([change]);
    expect(sliderShown(label)).toBe(shown);
  });

  it.each([
    [0.45, '45', '45%'],
    [0.333, '33', '33%'],
    [1, '100', '100%'],
    [0, '0', '0%'],
  ])('a stored opacity of %s sits at %s and shows %s', async (opacity, position, shown) => {
    await mount({ caption_bg_opacity: opacity });
    click(tab('Text'));
    expect(labelled<HTMLInputElement>('BG Opacity').value).toBe(position);
    expect(sliderShown('BG Opacity')).toBe(shown);
    expect(changes).toEqual([]);
  });

  it.each([
    ['Text Color', 'textColor2', 'font_color', '#FFFFFF'],
    ['Outline Color', 'outlineColor2', 'outline_color', '#000000'],
    ['Highlight Color', 'highlightColor2', 'highlight_color', '#FFFF00'],
    ['Background', 'bgColor2', 'caption_bg_color', '#000000'],
  ])('the %s field (%s) shows and writes %s', async (label, id, key, initial) => {
    await mount();
    click(tab('Text'));
    const picker = $$('.color-picker-enhanced').find((node) => node.querySelector('.form-group__label')?.textContent === label)!;
    const trigger = picker.querySelector<HTMLButtonElement>('.color-picker-enhanced__trigger')!;
    expect(trigger.title).toBe(`${label}: ${initial}`);
    click(trigger);
    expect(picker.querySelector('input[type="color"]')!.id).toBe(id);
    changeValue(picker.querySelector('.color-picker-enhanced__hex-input'), 'ff0000');
    keyDown(picker.querySelector('.color-picker-enhanced__hex-input'), 'Enter');
    expect(changes).toEqual([{ [key]: '#ff0000' }]);
    expect(trigger.title).toBe(`${label}: #ff0000`);
  });

  it('lays out its rows in order with one divider after the font size', async () => {
    await mount();
    click(tab('Text'));
    const rows = [...$('.tab-content > .inspector-section')!.children].map(
      (node) => node.querySelector('.form-group__label')?.textContent ?? node.className,
    );
    expect(rows).toEqual(['Font Family', 'Font Size', 'inspector-divider', 'Text Color', 'Outline Color', 'Highlight Color', 'Background', 'BG Opacity', 'Outline Width']);
  });
});

describe('the Style and Layout tabs', () => {
  it('offers the 25 highlight styles and 15 entry animations the renderer knows, in table order', () => {
    expect(HIGHLIGHT_STYLE_OPTIONS.map((option) => option.value).sort()).toEqual([...HIGHLIGHT_STYLES.keys()].sort());
    expect(CAPTION_ANIMATION_OPTIONS.map((option) => option.value)).toEqual([...CAPTION_ANIMATIONS.keys()]);
  });

  it('the Style tab: two tick boxes around the highlight style list', async () => {
    await mount();
    click(tab('Style'));
    const select = labelled<HTMLSelectElement>('Highlight Style');
    expect([...select.options].map((option) => option.text)).toEqual(HIGHLIGHT_STYLE_OPTIONS.map((option) => option.label));
    expect(select.value).toBe('pop');
    expect(checkbox('Highlight current word').checked).toBe(true);
    click(checkbox('Highlight current word'));
    click($$('.checkbox span').find((node) => node.textContent === 'Emphasize viral words'));
    changeValue(select, 'flip_3d');
    expect(changes).toEqual([{ highlight_current_word: false }, { emphasize_viral_words: false }, { highlight_style: 'flip_3d' }]);
    expect(select.selectedOptions[0]!.text).toBe('3D Flip');
  });

  it('the Layout tab: animation, position, words per line and RTL, one field each', async () => {
    await mount({ x: 30, y: 40 });
    click(tab('Layout'));
    expect([...labelled<HTMLSelectElement>('Position').options].map((option) => [option.value, option.text])).toEqual([
      ['bottom', 'Bottom'],
      ['center', 'Center'],
      ['top', 'Top'],
    ]);
    const words = labelled<HTMLInputElement>('Words per line');
    expect([words.min, words.max]).toEqual(['1', '10']);
    changeValue(labelled('Entry Animation'), 'spring_pop');
    changeValue(labelled('Position'), 'top');
    changeValue(words, '8');
    click(checkbox('Right-to-Left (RTL)'));
    expect(changes).toEqual([{ caption_animation: 'spring_pop' }, { position: 'top' }, { words_per_caption: 8 }, { rtl: true }]);
    expect(sliderShown('Words per line')).toBe('8');
  });
});

describe('the Presets tab', () => {
  it('shows the six chips and twenty cards, each with its sample, emoji, name and description', async () => {
    await mount();
    expect(texts('.preset-chip')).toEqual(['All', 'Trending', 'Creator', 'Effects', 'Professional', 'Regional']);
    expect(texts('.preset-card__name')).toEqual(CAPTION_PRESETS.map((entry) => entry.name));
    const tovarin = card('Tovarin');
    expect(tovarin.tagName).toBe('BUTTON');
    expect(tovarin.querySelector('.preset-card__sample')!.textContent).toBe('Hello World');
    expect(tovarin.querySelector<HTMLElement>('.preset-card__sample span')!.style.color).toBe('rgb(0, 0, 0)');
    expect(tovarin.querySelector('.preset-card__emoji')!.textContent).toBe('\u{1F4D8}');
    expect(tovarin.querySelector('.preset-card__desc')!.textContent).toBe('Minimal white-box karaoke fill');
    const sample = tovarin.querySelector<HTMLElement>('.preset-card__sample')!;
    expect([sample.style.fontFamily, sample.style.color, sample.style.direction, sample.style.textShadow]).toEqual(['Montserrat', 'rgb(176, 176, 176)', 'ltr', 'none']);
    expect(tovarin.querySelector<HTMLElement>('.preset-card__preview')!.style.background).toMatch(/^(#FFFFFFff|rgb\(255, 255, 255\))$/i);
    expect(card('TikTok Viral').querySelector<HTMLElement>('.preset-card__preview')!.style.background).toBe('');
    expect(card('Urdu / Arabic').querySelector<HTMLElement>('.preset-card__sample')!.style.direction).toBe('rtl');
  });

  it('"Creator" shows its four presets in table order', async () => {
    await mount();
    click(chip('Creator'));
    expect(texts('.preset-chip--active')).toEqual(['Creator']);
    expect(texts('.preset-card__name')).toEqual(['Tovarin', 'Dravel Style', 'Quenzo Style', 'Podcast Clean']);
  });

  it('pressing a card passes its whole style once', async () => {
    await mount();
    click(card('Podcast Clean'));
    expect(changes).toEqual([CAPTION_PRESETS.find((entry) => entry.name === 'Podcast Clean')!.style]);
  });

  it('pressing a star marks the preset, moves it first and stores it, without applying it', async () => {
    await mount();
    click(chip('Creator'));
    const star = card('Podcast Clean').querySelector<HTMLElement>('.preset-card__fav')!;
    expect([star.getAttribute('role'), star.tabIndex, star.title]).toEqual(['button', 0, 'Add to favorites']);
    click(star);
    expect(texts('.preset-card__name')).toEqual(['Podcast Clean', 'Tovarin', 'Dravel Style', 'Quenzo Style']);
    const marked = card('Podcast Clean').querySelector<HTMLElement>('.preset-card__fav')!;
    expect(marked.className).toBe('preset-card__fav preset-card__fav--active');
    expect(marked.title).toBe('Remove from favorites');
    expect(marked.querySelector('svg')!.getAttribute('fill')).toBe('currentColor');
    expect(localStorage.getItem(FAVORITE_PRESETS_KEY)).toBe('["Podcast Clean"]');
    expect(changes).toEqual([]);

    click(marked);
    expect(texts('.preset-card__name')).toEqual(['Tovarin', 'Dravel Style', 'Quenzo Style', 'Podcast Clean']);
    expect(localStorage.getItem(FAVORITE_PRESETS_KEY)).toBe('[]');
  });

  it.each([['Enter'], [' ']])('%j on a focused star toggles the favourite only: no preset, no window shortcut, no default action', async (key) => {
    await mount();
    const windowKeys: string[] = [];
    const onWindowKey = (event: KeyboardEvent) => windowKeys.push(event.key);
    window.addEventListener('keydown', onWindowKey);
    try {
      const star = card('Typewriter').querySelector<HTMLElement>('.preset-card__fav')!;
      const event = keyDown(star, key);
      expect(event.defaultPrevented).toBe(true);
      expect(windowKeys).toEqual([]);
      expect(changes).toEqual([]);
      expect(texts('.preset-card__name')[0]).toBe('Typewriter');
      expect(localStorage.getItem(FAVORITE_PRESETS_KEY)).toBe('["Typewriter"]');
      keyDown(card('Typewriter').querySelector('.preset-card__fav'), 'a');
      expect(windowKeys).toEqual(['a']);
    } finally {
      window.removeEventListener('keydown', onWindowKey);
    }
  });

  it('lists stored favourites first in table order, stores in marking order, and ignores stored items that are not names', async () => {
    localStorage.setItem(FAVORITE_PRESETS_KEY, '["Typewriter", 5, null, {"x":1}, "Gone"]');
    await mount();
    expect(texts('.preset-card__name').slice(0, 2)).toEqual(['Typewriter', 'TikTok Viral']);
    click(card('TikTok Viral').querySelector('.preset-card__fav'));
    expect(texts('.preset-card__name').slice(0, 3)).toEqual(['TikTok Viral', 'Typewriter', 'YouTube Shorts']);
    expect(localStorage.getItem(FAVORITE_PRESETS_KEY)).toBe('["Typewriter","Gone","TikTok Viral"]');
  });

  it('a stored favourites text that is not JSON leaves every star outlined', async () => {
    localStorage.setItem(FAVORITE_PRESETS_KEY, '["Typewriter"');
    await mount();
    expect($$('.preset-card__fav--active')).toHaveLength(0);
    expect($$('.preset-card__fav svg').map((svg) => svg.getAttribute('fill'))).toEqual(Array(20).fill('none'));
  });
});
