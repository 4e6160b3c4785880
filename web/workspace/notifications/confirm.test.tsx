import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { click, render, settle, type Rendered } from '../test/render';
import { ConfirmProvider, useConfirm, type ConfirmFn, type ConfirmOptions } from './confirm';

let confirm: ConfirmFn;
function Grab() {
  confirm = useConfirm();
  return null;
}

let view: Rendered;
beforeEach(() => {
  view = render(
    <ConfirmProvider>
      <Grab />
    </ConfirmProvider>,
  );
});

afterEach(() => view.unmount());

const q = (selector: string) => view.container.querySelector(selector);

function ask(options: ConfirmOptions): { answer: () => boolean | undefined } {
  let answer: boolean | undefined;
  act(() => {
    void confirm(options).then((value) => (answer = value));
  });
  return { answer: () => answer };
}

describe('confirm', () => {
  it.each([
    ['the confirming button', '.confirm-modal__btn--primary', true],
    ['the cancelling button', '.confirm-modal__btn--cancel', false],
    ['the dimmed backdrop', '.confirm-overlay', false],
  ])('%s answers %s and closes the dialog', async (_name, selector, expected) => {
    const request = ask({ title: 'Delete?', message: 'Sure' });
    click(q(selector));
    await settle();
    expect(request.answer()).toBe(expected);
    expect(q('.confirm-overlay')).toBeNull();
  });

  it('a click inside the box answers nothing', async () => {
    const request = ask({ title: 'T', message: 'M' });
    click(q('.confirm-modal'));
    click(q('.confirm-modal__message'));
    await settle();
    expect(request.answer()).toBeUndefined();
    expect(q('.confirm-overlay')).not.toBeNull();
  });

  it.each([
    [{ title: 'T', message: 'M' }, 'Cancel', 'Confirm'],
    [{ title: 'T', message: 'M', confirmLabel: '', cancelLabel: '' }, 'Cancel', 'Confirm'],
    [{ title: 'T', message: 'M', confirmLabel: 'Delete', cancelLabel: 'Keep' }, 'Keep', 'Delete'],
  ])('labels of %j', (options, cancel, confirmLabel) => {
    ask(options);
    expect([...view.container.querySelectorAll('.confirm-modal__actions button')].map((b) => b.textContent)).toEqual([cancel, confirmLabel]);
    expect(q('.confirm-modal__title')?.textContent).toBe('T');
    expect(q('.confirm-modal__message')?.textContent).toBe('M');
  });

  it('the primary look takes the focus at once, so Enter confirms', () => {
    ask({ title: 'T' });
    const button = q('.confirm-modal__btn--primary');
    expect(button?.className).toBe('confirm-modal__btn confirm-modal__btn--primary');
    expect(document.activeElement).toBe(button);
  });

  it('a danger question starts with the focus on Cancel', () => {
    ask({ title: 'Delete model?', variant: 'danger', confirmLabel: 'Delete' });
    expect(q('.confirm-modal__btn--danger')?.textContent).toBe('Delete');
    expect(document.activeElement).toBe(q('.confirm-modal__btn--cancel'));
  });

  it('a second question answers the first one "no" and shows itself', async () => {
    const first = ask({ title: 'First' });
    const second = ask({ title: 'Second' });
    await settle();
    expect(first.answer()).toBe(false);
    expect(second.answer()).toBeUndefined();
    expect(q('.confirm-modal__title')?.textContent).toBe('Second');
    expect(view.container.querySelectorAll('.confirm-overlay')).toHaveLength(1);
    click(q('.confirm-modal__btn--primary'));
    await settle();
    expect(second.answer()).toBe(true);
  });

  it('Escape leaves the dialog open', async () => {
    const request = ask({ title: 'T' });
    act(() => {
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await settle();
    expect(request.answer()).toBeUndefined();
    expect(q('.confirm-overlay')).not.toBeNull();
  });

  it('keeps confirm the same function from one render to the next', () => {
    const before = confirm;
    ask({ title: 'T' });
    expect(confirm).toBe(before);
  });
});

it('useConfirm outside its provider throws', () => {
  const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<Grab />)).toThrow('useConfirm must be used within ConfirmProvider');
  spy.mockRestore();
});
