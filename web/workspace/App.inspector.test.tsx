import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Root } from './Root';
import { changeValue, click, render, settle, type Rendered } from './test/render';
import { installFakeFontFaces, installFakeShell, type FakeFontFaces } from './test/shell';

let view: Rendered;
let faces: FakeFontFaces;

beforeEach(async () => {
  faces = installFakeFontFaces();
  installFakeShell((cmd) => (cmd === 'get_fonts' ? [] : cmd === 'detect_gpu' ? { available: false, encoder: 'libx264', name: 'CPU' } : null));
  view = render(<Root />);
  await settle();
});

afterEach(() => {
  view.unmount();
  faces.restore();
  localStorage.clear();
});

const $$ = (selector: string) => [...view.container.querySelectorAll<HTMLElement>(selector)];
const tab = (label: string) => $$('.tab-bar__tab').find((node) => node.textContent === label)!;
const card = (name: string) => $$('.preset-card').find((node) => node.querySelector('.preset-card__name')?.textContent === name)!;
const trigger = (label: string) => $$('.color-picker-enhanced__trigger').find((node) => node.title.startsWith(`${label}: `))!;
const field = <T extends HTMLElement>(label: string) => view.container.querySelector<T>(`[aria-label="${label}"]`)!;

describe('style changes from the inspector', () => {
  it('merge into the style: a preset keeps the fields it does not set', () => {
    click(card('Tovarin'));
    click(card('TikTok Viral'));
    click(tab('Text'));
    expect(field<HTMLInputElement>('Font Size').value).toBe('75');
    expect(trigger('Text Color').title).toBe('Text Color: #FFFFFF');
    expect(trigger('Highlight Color').title).toBe('Highlight Color: #FFE135');
    expect(trigger('Background').title).toBe('Background: #FFFFFF');
    expect(field<HTMLInputElement>('BG Opacity').value).toBe('100');
    expect(field<HTMLInputElement>('Outline Width').value).toBe('3');
  });

  it('one control changes one field and leaves the preset applied before it', () => {
    click(card('Urdu / Arabic'));
    click(tab('Layout'));
    changeValue(field('Position'), 'top');
    expect(field<HTMLInputElement>('Words per line').value).toBe('4');
    expect(view.container.querySelector<HTMLInputElement>('.checkbox__input:checked')).not.toBeNull();
    click(tab('Presets'));
    click(card('Cinematic'));
    click(tab('Layout'));
    expect(field<HTMLSelectElement>('Position').value).toBe('bottom');
    expect(field<HTMLSelectElement>('Entry Animation').value).toBe('fade');
    expect([...view.container.querySelectorAll<HTMLInputElement>('.checkbox__input')].map((box) => box.checked)).toEqual([true]);
  });
});
