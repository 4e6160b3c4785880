import { act, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Word } from '../../caption-engine/records';
import { click, render, type Rendered } from '../test/render';
import { TimelineSection } from './TimelineSection';

const word = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.9 });
const WORDS = [word('one', 0.5, 1), word('two', 1.5, 2.5), word('three', 3, 3)];

interface Mounted {
  view: Rendered;
  /** Every list the section handed over, in order. */
  updates: Word[][];
  seeks: number[];
  setWords(words: Word[]): void;
  setTime(time: number): void;
  words(): Word[];
  q<E extends Element = HTMLElement>(selector: string): E | null;
  clips(): HTMLElement[];
  box(): HTMLInputElement | null;
  button(title: string): HTMLButtonElement;
}

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.view.unmount();
  mounted = undefined;
  document.body.innerHTML = '';
});

/** The section inside a holder that applies every handed-over list, as the workspace does. */
function mount(initial: Word[], options: { duration?: number; currentTime?: number } = {}): Mounted {
  const updates: Word[][] = [];
  const seeks: number[] = [];
  let current = initial;
  let setWords!: (words: Word[]) => void;
  let setTime!: (time: number) => void;
  function Holder() {
    const [words, set] = useState(initial);
    const [time, setT] = useState(options.currentTime ?? 0);
    current = words;
    setWords = set;
    setTime = setT;
    return (
      <TimelineSection
        words={words}
        duration={options.duration ?? 10}
        currentTime={time}
        onSeek={(t) => seeks.push(t)}
        onWordsUpdate={(list) => {
          updates.push(list);
          set(list);
        }}
      />
    );
  }
  const view = render(<Holder />);
  const q = <E extends Element = HTMLElement>(selector: string) => view.container.querySelector<E>(selector);
  mounted = {
    view,
    updates,
    seeks,
    setWords: (words) => act(() => setWords(words)),
    setTime: (time) => act(() => setTime(time)),
    words: () => current,
    q,
    clips: () => [...view.container.querySelectorAll<HTMLElement>('.timeline-clip')],
    box: () => q<HTMLInputElement>('.timeline-toolbar__edit'),
    button: (title) => {
      const found = q<HTMLButtonElement>(`button[title="${title}"]`);
      if (!found) throw new Error(`no button "${title}"`);
      return found;
    },
  };
  return mounted;
}

const mouse = (type: string, clientX: number, button = 0) => new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button });

function press(target: Element, clientX: number, button = 0) {
  act(() => {
    target.dispatchEvent(mouse('mousedown', clientX, button));
  });
}
function moveTo(clientX: number) {
  act(() => {
    window.dispatchEvent(mouse('mousemove', clientX));
  });
}
function release(clientX: number) {
  act(() => {
    window.dispatchEvent(mouse('mouseup', clientX));
  });
}
function key(target: EventTarget, code: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, code, key: code, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}
function type(input: HTMLInputElement, text: string) {
  // React listens to the native value setter's change, not to a plain assignment.
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
function focus(element: HTMLElement) {
  act(() => element.focus());
}
function blur(element: HTMLElement) {
  act(() => element.blur());
}
const boxOf = (clip: HTMLElement) => ({ left: clip.style.left, width: clip.style.width });
const texts = (words: Word[]) => words.map((w) => w.text);

describe('without words', () => {
  it('shows only the hint and the empty area', () => {
    const m = mount([]);
    expect(m.q('.timeline-toolbar')!.textContent).toBe('Transcribe a video to see the timeline');
    expect(m.q('.timeline-empty__content')!.textContent).toBe('Timeline will appear here after transcription');
    expect(m.q('.timeline-empty svg')).not.toBeNull();
    expect(m.q('.timeline')).toBeNull();
    expect(m.q('button')).toBeNull();
  });

  it('keeps the zoom while the words are away', () => {
    const m = mount(WORDS);
    click(m.button('Zoom in'));
    m.setWords([]);
    expect(m.q('.timeline')).toBeNull();
    m.setWords(WORDS);
    expect(boxOf(m.clips()[1]!)).toEqual({ left: '187.5px', width: '125px' });
  });
});

describe('the strip', () => {
  it('places each word at start × 100 px, at least 2 px wide, with ticks, labels, playhead and the time', () => {
    const m = mount(WORDS, { duration: 83.99, currentTime: 5.9 });
    expect(m.clips().map(boxOf)).toEqual([
      { left: '50px', width: '50px' },
      { left: '150px', width: '100px' },
      { left: '300px', width: '2px' },
    ]);
    expect(m.clips().map((c) => c.querySelector('.timeline-clip__text')!.textContent)).toEqual(['one', 'two', 'three']);
    expect(m.clips()[0]!.querySelectorAll('.timeline-clip__handle--left, .timeline-clip__handle--right')).toHaveLength(2);
    expect(m.q('.timeline__content')!.style.width).toBe('8399px');
    const ticks = [...m.view.container.querySelectorAll<HTMLElement>('.timeline__tick')];
    expect(ticks).toHaveLength(84);
    expect(ticks[5]!.style.left).toBe('500px');
    expect(ticks[5]!.textContent).toBe('0:05');
    expect(ticks[6]!.textContent).toBe('');
    expect(ticks[60]!.textContent).toBe('1:00');
    expect(m.q('.timeline__playhead')!.style.left).toBe('590px');
    expect(m.q('.timeline-toolbar__time')!.textContent).toBe('0:05 / 1:23');
    expect(m.q('.timeline__track.timeline__track--subtitles')).not.toBeNull();
  });

  it('moves the playhead and the time with the current time', () => {
    const m = mount(WORDS, { duration: 100 });
    m.setTime(61.5);
    expect(m.q('.timeline__playhead')!.style.left).toBe('6150px');
    expect(m.q('.timeline-toolbar__time')!.textContent).toBe('1:01 / 1:40');
  });
});

describe('dragging a clip', () => {
  it('moves the word from where it was at the press, one complete list per movement', () => {
    const m = mount(WORDS);
    const clip = m.clips()[1]!;
    press(clip, 400);
    expect(clip.classList.contains('timeline-clip--selected')).toBe(true);
    moveTo(450);
    moveTo(300);
    moveTo(-500);
    release(-500);
    moveTo(900);
    expect(m.updates.map((list) => [list[1]!.start, list[1]!.end])).toEqual([
      [2, 3],
      [0.5, 1.5],
      [0, 1],
    ]);
    for (const list of m.updates) {
      expect(list).toHaveLength(3);
      expect(list[0]).toBe(WORDS[0]);
      expect(list[2]).toBe(WORDS[2]);
      expect(list[1]!.text).toBe('two');
    }
    expect(boxOf(m.clips()[1]!)).toEqual({ left: '0px', width: '100px' });
    expect(WORDS[1]).toEqual(word('two', 1.5, 2.5));
  });

  it.each([
    // Left edge: accepted while the start stays more than 0.1 s before the end, else it stays where it was.
    ['left', [50, 175, 250, 400], [[0.5, 2.5], [1.75, 2.5]]],
    // Right edge: clamped 0.1 s after the start.
    ['right', [250, 50, -900], [[1.5, 3.5], [1.5, 1.6], [1.5, 1.6]]],
  ] as const)('by its %s edge', (edge, xs, expected) => {
    const m = mount(WORDS);
    press(m.clips()[1]!.querySelector(`.timeline-clip__handle--${edge}`)!, 150);
    for (const x of xs) moveTo(x);
    release(0);
    expect(m.updates.map((list) => [list[1]!.start, list[1]!.end])).toEqual(expected);
  });

  it('resizes and moves a word of length 0', () => {
    const m = mount(WORDS);
    press(m.clips()[2]!.querySelector('.timeline-clip__handle--right')!, 302);
    moveTo(352);
    release(352);
    expect([m.words()[2]!.start, m.words()[2]!.end]).toEqual([3, 3.5]);
    press(m.clips()[2]!, 320);
    moveTo(220);
    release(220);
    expect([m.words()[2]!.start, m.words()[2]!.end]).toEqual([2, 2.5]);
  });

  it('converts movements with the zoom of the press', () => {
    const m = mount(WORDS);
    click(m.button('Zoom out'));
    press(m.clips()[0]!, 40);
    moveTo(80);
    release(80);
    expect(m.words()[0]).toEqual(word('one', 1, 1.5));
  });

  it('builds every list of a drag on the list as it stood at the press', () => {
    const m = mount(WORDS);
    press(m.clips()[0]!, 50);
    m.setWords([word('changed', 0.5, 1), ...WORDS.slice(1), word('new', 5, 6)]);
    moveTo(150);
    release(150);
    expect(texts(m.updates[0]!)).toEqual(['one', 'two', 'three']);
    expect(m.updates[0]![0]).toEqual(word('one', 1.5, 2));
  });

  it('lets a word pass its neighbours and keeps its place in the list', () => {
    const m = mount(WORDS);
    press(m.clips()[0]!, 50);
    moveTo(550);
    release(550);
    expect(m.words().map((w) => [w.text, w.start])).toEqual([
      ['one', 5.5],
      ['two', 1.5],
      ['three', 3],
    ]);
  });

  it('ignores presses of other buttons than the primary one', () => {
    const m = mount(WORDS);
    press(m.clips()[1]!, 200, 2);
    moveTo(300);
    expect(m.updates).toEqual([]);
    expect(m.box()).toBeNull();
  });

  it('stops listening when the timeline goes away during a drag', () => {
    const m = mount(WORDS);
    press(m.clips()[1]!, 200);
    m.setWords([]);
    moveTo(300);
    expect(m.updates).toEqual([]);
  });
});

describe('seeking by click', () => {
  it('seeks to the clicked time, counting the scroll offset, within the video', () => {
    const m = mount(WORDS, { duration: 10 });
    // jsdom puts every box at 0, so clientX is the offset inside the scroll box.
    act(() => {
      m.q('.timeline__ruler')!.dispatchEvent(mouse('click', 150));
    });
    const strip = m.q('.timeline')!;
    act(() => {
      strip.scrollLeft = 300;
      strip.dispatchEvent(new Event('scroll'));
    });
    act(() => {
      m.q('.timeline__track')!.dispatchEvent(mouse('click', 100));
    });
    act(() => {
      m.clips()[0]!.dispatchEvent(mouse('click', 2000));
    });
    act(() => {
      m.q('.timeline__ruler')!.dispatchEvent(mouse('click', -400));
    });
    expect(m.seeks).toEqual([1.5, 4, 10, 0]);
  });
});

describe('zoom', () => {
  it('steps with the buttons between 10 and 500 px/s', () => {
    const m = mount(WORDS);
    for (let i = 0; i < 12; i++) click(m.button('Zoom out'));
    expect(boxOf(m.clips()[1]!)).toEqual({ left: '15px', width: '10px' });
    for (let i = 0; i < 30; i++) click(m.button('Zoom in'));
    expect(boxOf(m.clips()[1]!)).toEqual({ left: '750px', width: '500px' });
    expect(m.button('Zoom out').textContent).toBe('-');
    expect(m.button('Zoom in').textContent).toBe('+');
  });

  it.each([
    [{ deltaY: 100, ctrlKey: true }, true, '90px'],
    // The zoom is not rounded.
    [{ deltaY: -100, ctrlKey: true }, true, '110.00000000000001px'],
    [{ deltaY: 0, ctrlKey: true }, true, '110.00000000000001px'],
    [{ deltaY: 100, metaKey: true }, true, '90px'],
    [{ deltaY: 100 }, false, '100px'],
  ])('wheel %j over the strip: default cancelled %s, the 1 s word %s wide', (init, cancelled, width) => {
    const m = mount(WORDS);
    const wheel = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
    act(() => {
      m.q('.timeline__track')!.dispatchEvent(wheel);
    });
    expect(wheel.defaultPrevented).toBe(cancelled);
    expect(m.clips()[1]!.style.width).toBe(width);
  });
});

function select(m: Mounted, index: number) {
  const clip = m.clips()[index]!;
  const x = Number.parseFloat(clip.style.left) + 1;
  press(clip, x);
  release(x);
}

describe('split and delete', () => {
  it('are disabled until a word is selected', () => {
    const m = mount(WORDS);
    expect(m.button('Split at playhead').disabled).toBe(true);
    expect(m.button('Delete (Del)').disabled).toBe(true);
    expect(m.button('Split at playhead').textContent).toBe('Split');
    expect(m.button('Delete (Del)').textContent).toBe('Delete');
    select(m, 1);
    expect(m.button('Split at playhead').disabled).toBe(false);
    expect(m.button('Delete (Del)').disabled).toBe(false);
  });

  it('splits at the playhead into a selected, empty second part', () => {
    const m = mount(WORDS, { currentTime: 2 });
    select(m, 1);
    click(m.button('Split at playhead'));
    expect(m.updates).toEqual([[WORDS[0], word('two', 1.5, 2), word('', 2, 2.5), WORDS[2]]]);
    expect(m.clips()[2]!.classList.contains('timeline-clip--selected')).toBe(true);
    expect(m.clips()[1]!.classList.contains('timeline-clip--selected')).toBe(false);
    expect(m.box()!.value).toBe('');
  });

  it.each([1.55, 2.45, 1.5, 0.7, 9])('refuses silently to split at %d s', (time) => {
    const m = mount(WORDS, { currentTime: time });
    select(m, 1);
    click(m.button('Split at playhead'));
    expect(m.updates).toEqual([]);
    expect(m.clips()[1]!.classList.contains('timeline-clip--selected')).toBe(true);
  });

  it('deletes the selected word and clears the selection', () => {
    const m = mount(WORDS);
    select(m, 1);
    click(m.button('Delete (Del)'));
    expect(m.updates).toEqual([[WORDS[0], WORDS[2]]]);
    expect(m.box()).toBeNull();
    expect(m.q('.timeline-clip--selected')).toBeNull();
    expect(m.button('Delete (Del)').disabled).toBe(true);
  });
});

describe('the Delete key', () => {
  it('deletes the selected word from anywhere but a text box or a text area', () => {
    const m = mount(WORDS);
    select(m, 0);
    const area = document.body.appendChild(document.createElement('textarea'));
    key(area, 'Delete');
    key(m.box()!, 'Delete');
    expect(m.updates).toEqual([]);
    key(m.button('Zoom in'), 'Delete');
    expect(m.updates).toEqual([[WORDS[1], WORDS[2]]]);
    expect(m.box()).toBeNull();
    key(document.body, 'Delete');
    expect(m.updates).toHaveLength(1);
  });

  it('goes by the physical key', () => {
    const m = mount(WORDS);
    select(m, 0);
    key(document.body, 'Backspace');
    key(document.body, 'NumpadDecimal', { key: 'Delete' });
    expect(m.updates).toEqual([]);
    key(document.body, 'Delete', { key: 'Del' });
    expect(m.updates).toHaveLength(1);
  });

  it('is left alone while a modal dialog is open', () => {
    const m = mount(WORDS);
    select(m, 0);
    const dialog = document.body.appendChild(document.createElement('div'));
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    const inside = dialog.appendChild(document.createElement('button'));
    key(inside, 'Delete');
    key(document.body, 'Delete');
    expect(m.updates).toEqual([]);
    dialog.remove();
    key(document.body, 'Delete');
    expect(m.updates).toHaveLength(1);
  });
});

describe('the word box', () => {
  it('shows the selected word; typing changes only the box; leaving it commits, also unchanged', () => {
    const m = mount(WORDS);
    expect(m.box()).toBeNull();
    select(m, 1);
    const box = m.box()!;
    expect(box.placeholder).toBe('Edit word...');
    expect(box.value).toBe('two');
    focus(box);
    blur(box);
    expect(m.updates).toEqual([WORDS]);
    focus(box);
    type(box, '  Two! ');
    expect(m.updates).toHaveLength(1);
    expect(m.clips()[1]!.textContent).toBe('two');
    blur(box);
    expect(m.updates[1]).toEqual([WORDS[0], { ...WORDS[1], text: '  Two! ' }, WORDS[2]]);
    expect(m.clips()[1]!.textContent).toBe('  Two! ');
  });

  it('commits on Enter and again as the box loses the focus', () => {
    const m = mount(WORDS);
    select(m, 0);
    const box = m.box()!;
    focus(box);
    type(box, '');
    key(box, 'Enter');
    expect(document.activeElement).not.toBe(box);
    expect(m.updates).toEqual([
      [{ ...WORDS[0], text: '' }, WORDS[1], WORDS[2]],
      [{ ...WORDS[0], text: '' }, WORDS[1], WORDS[2]],
    ]);
  });

  it('follows the selection and the list', () => {
    const m = mount(WORDS);
    select(m, 0);
    focus(m.box()!);
    type(m.box()!, 'typed');
    m.setWords([word('other', 0, 1), ...WORDS.slice(1)]);
    expect(m.box()!.value).toBe('other');
  });

  it('commits text being typed to its own word when another clip is pressed, and the drag builds on it', () => {
    const m = mount(WORDS);
    select(m, 0);
    focus(m.box()!);
    type(m.box()!, 'uno');
    press(m.clips()[1]!, 200);
    moveTo(300);
    release(300);
    expect(m.updates).toEqual([
      [{ ...WORDS[0], text: 'uno' }, WORDS[1], WORDS[2]],
      [{ ...WORDS[0], text: 'uno' }, word('two', 2.5, 3.5), WORDS[2]],
    ]);
    expect(m.box()!.value).toBe('two');
  });
});

describe('a selection that names no word', () => {
  it('hides the box; Split does nothing; Delete only clears the selection', () => {
    const m = mount(WORDS, { currentTime: 3.5 });
    select(m, 2);
    m.setWords(WORDS.slice(0, 2));
    expect(m.box()).toBeNull();
    expect(m.button('Split at playhead').disabled).toBe(false);
    click(m.button('Split at playhead'));
    key(document.body, 'Delete');
    expect(m.updates).toEqual([]);
    expect(m.button('Delete (Del)').disabled).toBe(true);
  });

  it('names whatever word comes to stand at its index', () => {
    const m = mount(WORDS);
    select(m, 2);
    m.setWords(WORDS.slice(0, 2));
    m.setWords([...WORDS.slice(0, 2), word('back', 7, 8)]);
    expect(m.box()!.value).toBe('back');
    expect(m.clips()[2]!.classList.contains('timeline-clip--selected')).toBe(true);
  });
});
