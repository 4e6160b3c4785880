import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { click, render, type Rendered } from '../test/render';
import { DEFAULT_DURATIONS, makeToastId, ToastProvider, useToast, type ToastApi } from './toast';

let api: ToastApi;
function Grab() {
  api = useToast();
  return null;
}

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  view = render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
});

afterEach(() => {
  view.unmount();
  vi.useRealTimers();
});

const messages = () => [...view.container.querySelectorAll('.toast__message')].map((node) => node.textContent);

/** Shows a toast with `show`, then checks it is still there just before `ms` and gone at `ms`. */
function expectLifetime(show: () => string, ms: number) {
  let id = '';
  act(() => {
    id = show();
  });
  expect(api.toasts.map((toast) => toast.id)).toContain(id);
  act(() => vi.advanceTimersByTime(ms - 1));
  expect(api.toasts.map((toast) => toast.id)).toContain(id);
  act(() => vi.advanceTimersByTime(1));
  expect(api.toasts.map((toast) => toast.id)).not.toContain(id);
}

describe('toast durations', () => {
  it.each([
    ['success', 5000],
    ['error', 8000],
    ['info', 5000],
    ['warning', 6000],
  ] as const)('%s without a duration stays %i ms', (type, ms) => {
    expect(DEFAULT_DURATIONS[type]).toBe(ms);
    expectLifetime(() => api[type]('hello'), ms);
    expectLifetime(() => api[type]('hello', null), ms);
  });

  it('showToast with only a message is an info toast of 5 s', () => {
    act(() => {
      api.showToast('plain');
    });
    expect(api.toasts[0]).toMatchObject({ message: 'plain', type: 'info', duration: 5000, dismissible: true });
    expect(view.container.querySelector('.toast')?.className).toBe('toast toast--info');
    act(() => vi.advanceTimersByTime(5000));
    expect(api.toasts).toEqual([]);
  });

  it('an explicit duration is kept, and 0 keeps the toast until it is dismissed', () => {
    expectLifetime(() => api.error('long', 1234), 1234);
    act(() => {
      api.success('stays', 0);
    });
    act(() => vi.advanceTimersByTime(60 * 60 * 1000));
    expect(messages()).toEqual(['stays']);
    click(view.container.querySelector('.toast__close'));
    expect(messages()).toEqual([]);
    expect(view.container.querySelector('.toast-container')).toBeNull();
  });
});

describe('toast ids and dismissal', () => {
  it('ids carry the time and a random part that tells same-millisecond toasts apart', () => {
    vi.setSystemTime(new Date(1_700_000_000_123));
    let ids: string[] = [];
    act(() => {
      ids = [api.info('a'), api.info('b')];
    });
    for (const id of ids) expect(id).toMatch(/^toast-1700000000123-[0-9a-z]{1,5}$/);
    expect(ids[0]).not.toBe(ids[1]);
    expect(makeToastId(42)).toMatch(/^toast-42-[0-9a-z]{1,5}$/);
  });

  it('dismissing early cancels the timer; an unknown id changes nothing', () => {
    let first = '';
    act(() => {
      first = api.warning('one');
      api.info('two');
    });
    const timersBefore = vi.getTimerCount();
    act(() => api.dismissToast(first));
    expect(vi.getTimerCount()).toBe(timersBefore - 1);
    expect(messages()).toEqual(['two']);
    const before = api.toasts;
    act(() => api.dismissToast('toast-0-nope'));
    expect(api.toasts).toBe(before);
  });

  it('keeps the functions the same from one render to the next', () => {
    const { showToast, dismissToast, success, error, info, warning } = api;
    act(() => {
      api.info('redraw');
    });
    expect([api.showToast, api.dismissToast, api.success, api.error, api.info, api.warning]).toEqual([
      showToast,
      dismissToast,
      success,
      error,
      info,
      warning,
    ]);
  });
});

describe('toast markup', () => {
  it('draws nothing without toasts, and oldest first with one class per type', () => {
    expect(view.container.querySelector('.toast-container')).toBeNull();
    act(() => {
      api.success('s');
      api.error('e');
      api.warning('w');
      api.info('i');
    });
    const toasts = [...view.container.querySelectorAll('.toast-container > .toast')];
    expect(toasts.map((node) => node.className)).toEqual(['toast toast--success', 'toast toast--error', 'toast toast--warning', 'toast toast--info']);
    for (const toast of toasts) {
      expect([...toast.children].map((child) => child.className)).toEqual(['toast__icon', 'toast__message', 'toast__close']);
      expect(toast.querySelector('.toast__icon svg')?.getAttribute('width')).toBe('16');
      expect(toast.querySelector('.toast__close')?.getAttribute('title')).toBe('Dismiss');
    }
  });

  it('shows backend text as text, never as markup', () => {
    const hostile = '<img src=x onerror="window.hacked=1"><b>bold</b>\nsecond line';
    act(() => {
      api.error(hostile);
    });
    const message = view.container.querySelector('.toast__message')!;
    expect(message.textContent).toBe(hostile);
    expect(message.children).toHaveLength(0);
  });
});

it('useToast outside its provider throws', () => {
  const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<Grab />)).toThrow('useToast must be used within ToastProvider');
  spy.mockRestore();
});
