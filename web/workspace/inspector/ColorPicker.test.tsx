import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeValue, click, keyDown, render, type Rendered } from '../test/render';
import { ColorPicker } from './ColorPicker';
import { RECENT_COLORS_KEY, SWATCH_COLORS } from './colors';

let view: Rendered;
let onChange: ReturnType<typeof vi.fn<(color: string) => void>>;

/** A field whose owner applies every reported colour, as the inspector's owner does. */
function Owned({ initial }: { initial: string }) {
  const [value, setValue] = useState(initial);
  return (
    <ColorPicker
      id="textColor2"
      label="Text Color"
      value={value}
      onChange={(color) => {
        onChange(color);
        setValue(color);
      }}
    />
  );
}

function mount(initial = '#FFFFFF') {
  view = render(<Owned initial={initial} />);
}

beforeEach(() => {
  onChange = vi.fn<(color: string) => void>();
});

afterEach(() => {
  view?.unmount();
  localStorage.clear();
});

const $ = (selector: string) => view.container.querySelector(selector);
const $$ = (selector: string) => [...view.container.querySelectorAll(selector)];
const trigger = () => $('.color-picker-enhanced__trigger') as HTMLButtonElement;
const hexInput = () => $('.color-picker-enhanced__hex-input') as HTMLInputElement;
const storedRecent = () => JSON.parse(localStorage.getItem(RECENT_COLORS_KEY) ?? 'null') as unknown;
const swatchGroups = () => $$('.color-picker-enhanced__swatches');

function type(text: string) {
  changeValue(hexInput(), text);
}

function blur(element: HTMLElement) {
  act(() => {
    element.focus();
    element.blur();
  });
}

describe('the closed field', () => {
  it('shows its label, the colour and a tooltip, and no panel', () => {
    mount('#ff8800');
    expect($('.form-group__label')?.textContent).toBe('Text Color');
    expect(trigger().title).toBe('Text Color: #ff8800');
    expect($('.color-picker-enhanced__hex')?.textContent).toBe('#ff8800');
    expect(($('.color-picker-enhanced__swatch') as HTMLElement).style.background).toBe('rgb(255, 136, 0)');
    expect($('.color-picker-enhanced__panel')).toBeNull();
  });
});

describe('the panel', () => {
  it('holds the native input with its id and label, the hex entry, 24 swatches and no recent section while the list is empty', () => {
    mount('#FFD700');
    click(trigger());
    const native = $('.color-picker-enhanced__native') as HTMLInputElement;
    expect(native.id).toBe('textColor2');
    expect(native.value).toBe('#ffd700');
    expect(($('.color-picker-enhanced__native-label') as HTMLLabelElement).htmlFor).toBe('textColor2');
    expect($('.color-picker-enhanced__native-label')?.textContent).toBe('Pick from spectrum');
    expect(hexInput().value).toBe('FFD700');
    expect(hexInput().maxLength).toBe(6);
    expect(hexInput().placeholder).toBe('FFFFFF');
    expect($$('.color-picker-enhanced__section-label').map((node) => node.textContent)).toEqual(['Swatches']);
    expect(swatchGroups()).toHaveLength(1);
    expect($$('.color-picker-enhanced__swatch-btn').map((node) => (node as HTMLElement).title)).toEqual(SWATCH_COLORS);
  });

  it.each([['#FFD700'], ['#ffd700']])('marks the swatch equal to %s active, whatever the case', (value) => {
    mount(value);
    click(trigger());
    expect($$('.color-picker-enhanced__swatch-btn--active').map((node) => (node as HTMLElement).title)).toEqual(['#FFD700']);
  });

  it('closes on a second press of the trigger and on a press outside, but not on presses inside', () => {
    mount();
    click(trigger());
    click(trigger());
    expect($('.color-picker-enhanced__panel')).toBeNull();

    click(trigger());
    const swatch = $$('.color-picker-enhanced__swatch-btn')[2]!;
    act(() => {
      swatch.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    click(swatch);
    expect(onChange).toHaveBeenLastCalledWith('#FF0000');
    expect($('.color-picker-enhanced__panel')).not.toBeNull();

    act(() => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect($('.color-picker-enhanced__panel')).toBeNull();
  });
});

describe('applying a colour', () => {
  it('typing "ff0000" and Enter reports "#ff0000", shows #FF0000 on the trigger and stores it first in Recent', () => {
    mount();
    click(trigger());
    type('ff0000');
    expect(onChange).not.toHaveBeenCalled();
    keyDown(hexInput(), 'Enter');
    expect(onChange.mock.calls).toEqual([['#ff0000']]);
    expect(trigger().title).toBe('Text Color: #ff0000');
    expect(storedRecent()).toEqual(['#ff0000']);
    expect($$('.color-picker-enhanced__section-label').map((node) => node.textContent)).toEqual(['Swatches', 'Recent']);
    expect([...swatchGroups()[1]!.children].map((node) => (node as HTMLElement).title)).toEqual(['#ff0000']);
    expect(swatchGroups()[0]!.querySelector('.color-picker-enhanced__swatch-btn--active')?.getAttribute('title')).toBe('#FF0000');
  });

  it('typing "fff" and leaving the field reports nothing and keeps the typed text', () => {
    mount();
    click(trigger());
    type('fff');
    blur(hexInput());
    expect(onChange).not.toHaveBeenCalled();
    expect(hexInput().value).toBe('fff');
    expect(localStorage.getItem(RECENT_COLORS_KEY)).toBeNull();
  });

  it('leaving the field without typing applies the current value again and moves it to the front', () => {
    localStorage.setItem(RECENT_COLORS_KEY, '["#00FF00","#ABCDEF"]');
    mount('#abcdef');
    click(trigger());
    blur(hexInput());
    expect(onChange.mock.calls).toEqual([['#abcdef']]);
    expect(storedRecent()).toEqual(['#abcdef', '#00FF00']);
  });

  it('the native input applies every colour it reports', () => {
    mount();
    click(trigger());
    const native = $('.color-picker-enhanced__native') as HTMLInputElement;
    changeValue(native, '#123456');
    changeValue(native, '#123457');
    expect(onChange.mock.calls.map(([color]) => color)).toEqual(['#123456', '#123457']);
    expect(storedRecent()).toEqual(['#123457', '#123456']);
  });

  it('a recent colour is applied like a swatch; the same colour in the other case leaves one entry', () => {
    mount();
    click(trigger());
    click($$('.color-picker-enhanced__swatch-btn')[2]!);
    type('ff0000');
    keyDown(hexInput(), 'Enter');
    expect(storedRecent()).toEqual(['#ff0000']);
    click($$('.color-picker-enhanced__swatch-btn')[3]!);
    click(swatchGroups()[1]!.children[1]!);
    expect(onChange.mock.calls.map(([color]) => color)).toEqual(['#FF0000', '#ff0000', '#00FF00', '#ff0000']);
    expect(storedRecent()).toEqual(['#ff0000', '#00FF00']);
  });

  it('a value changed from outside replaces unfinished typing', () => {
    function Outside() {
      const [value, setValue] = useState('#FFFFFF');
      return (
        <>
          <button type="button" id="undo" onClick={() => setValue('#000000')} />
          <ColorPicker id="c" label="Text Color" value={value} onChange={setValue} />
        </>
      );
    }
    view = render(<Outside />);
    click(trigger());
    type('12');
    click($('#undo'));
    expect(hexInput().value).toBe('000000');
  });

  it('ignores stored recent items that are not colours and rewrites the list on the next colour', () => {
    localStorage.setItem(RECENT_COLORS_KEY, '["#00ff00", 42, "not a colour", null]');
    mount();
    click(trigger());
    expect([...swatchGroups()[1]!.children].map((node) => (node as HTMLElement).title)).toEqual(['#00ff00']);
    click($$('.color-picker-enhanced__swatch-btn')[0]!);
    expect(storedRecent()).toEqual(['#FFFFFF', '#00ff00']);
  });
});
