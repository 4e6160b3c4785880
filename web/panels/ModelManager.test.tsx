// The model manager inside the transcription panel, against a fake shell.
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setShellTransport } from '../shell';
import { ConfirmProvider } from '../workspace/notifications/confirm';
import { ToastProvider } from '../workspace/notifications/toast';
import type { TranscriptionSource } from '../workspace/state';
import { FakeShell } from '../workspace/test/fake-shell';
import { changeValue, click, render, settle, type Rendered } from '../workspace/test/render';
import type { ModelInfo } from './models';
import { TranscriptionPanel } from './TranscriptionPanel';

const NAMES = ['tiny', 'base', 'small', 'medium', 'large-v3'];
const DISPLAY = ['Tiny (~75 MB)', 'Base (~142 MB)', 'Small (~466 MB)', 'Medium (~1.5 GB)', 'Large V3 (~3 GB)'];

function catalogue(installed: string[]): ModelInfo[] {
  return NAMES.map((name, i) => ({
    name,
    display_name: DISPLAY[i]!,
    size_mb: [75, 142, 466, 1500, 3100][i]!,
    is_installed: installed.includes(name),
    file_size_bytes: installed.includes(name) ? 1000 : null,
    download_url: `https://models.example/ggml-${name}.bin`,
  }));
}

interface Pending {
  resolve(value: unknown): void;
  reject(message: string): void;
}

let shell: FakeShell;
let installed: string[];
let listing: 'answer' | 'fail' | 'hold';
/** Downloads and deletions waiting for the test to end them, by model name. */
let pending: Map<string, Pending>;
let view: Rendered | undefined;

function Host({ initialSource }: { initialSource: TranscriptionSource }) {
  const [source, setSource] = useState(initialSource);
  return (
    <TranscriptionPanel
      videoPath="/v.mp4"
      words={[]}
      hasWords={false}
      currentTime={0}
      onSeek={() => {}}
      onWordEdit={() => {}}
      isTranscribing={false}
      isTransliterating={false}
      transliterateProgress={null}
      transcriptionSource={source}
      scriptMode="native"
      onSourceChange={setSource}
      onScriptModeChange={() => {}}
      onTranscribe={() => {}}
      isTranslating={false}
      translateProgress={null}
      translationTargetLang=""
      onTranslate={() => {}}
      onOpenEditor={() => {}}
    />
  );
}

function show(initialSource: TranscriptionSource = 'whisper') {
  view = render(
    <ToastProvider>
      <ConfirmProvider>
        <Host initialSource={initialSource} />
      </ConfirmProvider>
    </ToastProvider>,
  );
}

async function flush(): Promise<void> {
  for (let i = 0; i < 6; i++) await settle();
}

const all = (selector: string) => [...view!.container.querySelectorAll<HTMLElement>(selector)];
const q = (selector: string) => view!.container.querySelector<HTMLElement>(selector);
const toasts = () => all('.toast__message').map((t) => t.textContent);
const row = (name: string) => all('.model-manager__item')[NAMES.indexOf(name)]!;
const rowButton = (name: string) => row(name).querySelector<HTMLButtonElement>('.model-manager__action button')!;
const percentOf = (name: string) => row(name).querySelector('.model-manager__percent')?.textContent ?? null;
const fillOf = (name: string) => row(name).querySelector<HTMLElement>('.progress-bar__fill')?.style.width ?? null;
const toggle = () => click(all('button').find((b) => b.textContent!.endsWith('Model Manager')));
const progress = (model: string, percent: number) =>
  act(() => shell.emit('model-download-progress', { model, downloaded: percent * 10, total: 1000, progress: percent }));

async function finish(name: string, outcome: { ok: true } | { ok: false; error: string }) {
  const call = pending.get(name)!;
  pending.delete(name);
  if (outcome.ok) call.resolve(`Model ${name} done`);
  else call.reject(outcome.error);
  await flush();
}

beforeEach(() => {
  installed = ['tiny'];
  listing = 'answer';
  pending = new Map();
  shell = new FakeShell((cmd, args) => {
    if (cmd === 'get_installed_models') {
      if (listing === 'fail') throw 'Failed to create models directory: read-only file system';
      if (listing === 'hold') return new Promise(() => {});
      return catalogue(installed);
    }
    if (cmd === 'download_whisper_model' || cmd === 'delete_whisper_model') {
      const name = String(args['modelName']);
      return new Promise((resolve, reject) => {
        pending.set(name, {
          resolve: (value) => {
            if (cmd === 'download_whisper_model') installed.push(name);
            else installed = installed.filter((n) => n !== name);
            resolve(value);
          },
          reject,
        });
      });
    }
    throw `unexpected ${cmd}`;
  });
  setShellTransport(shell);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  setShellTransport(null);
  vi.restoreAllMocks();
});

describe('the model list', () => {
  it('is loaded when the panel comes with Whisper, shown only when opened, and not loaded again by opening', async () => {
    show();
    await flush();
    expect(shell.callsOf('get_installed_models')).toEqual([{}]);
    expect(q('.model-manager')).toBeNull();
    toggle();
    expect(all('button').some((b) => b.textContent === 'Hide Model Manager')).toBe(true);
    expect(q('.model-manager__title')?.textContent).toBe('Available Models');
    expect(all('.model-manager__name').map((n) => n.textContent)).toEqual(['Tiny (~75 MB)Installed', ...DISPLAY.slice(1)]);
    expect(all('.model-manager__action button').map((b) => [b.textContent, b.className])).toEqual([
      ['Delete', 'btn btn--danger btn--sm'],
      ...NAMES.slice(1).map(() => ['Download', 'btn btn--primary btn--sm']),
    ]);
    toggle();
    expect(q('.model-manager')).toBeNull();
    toggle();
    expect(all('.model-manager__item')).toHaveLength(5);
    expect(shell.calls.filter((c) => c.cmd === 'get_installed_models')).toHaveLength(1);
  });

  it('shows two loading lines until the first answer', async () => {
    listing = 'hold';
    show();
    await flush();
    toggle();
    expect(all('.model-manager .empty-state.empty-state--sm > div').map((d) => d.className)).toEqual([
      'skeleton skeleton--text',
      'skeleton skeleton--text skeleton--short',
    ]);
  });

  it('is not loaded on Groq, and loaded each time the engine turns to Whisper', async () => {
    show('groq');
    await flush();
    expect(shell.callsOf('get_installed_models')).toHaveLength(0);
    const source = all('select')[0]!;
    changeValue(source, 'whisper');
    await flush();
    changeValue(source, 'groq');
    await flush();
    expect(q('.model-manager')).toBeNull();
    changeValue(source, 'whisper');
    await flush();
    expect(shell.callsOf('get_installed_models')).toHaveLength(2);
  });

  it('a failed load tells only the console and keeps the loading lines', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    listing = 'fail';
    show();
    await flush();
    toggle();
    expect(consoleError).toHaveBeenCalledWith('Failed to load models:', 'Failed to create models directory: read-only file system');
    expect(all('.skeleton')).toHaveLength(2);
    expect(toasts()).toEqual([]);
  });
});

describe('a download', () => {
  it('shows 0% at once, follows the events, then reloads and reports', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('base'));
    expect(shell.callsOf('download_whisper_model')).toEqual([{ modelName: 'base' }]);
    expect(rowButton('base').textContent).toBe('Downloading...');
    expect(rowButton('base').disabled).toBe(true);
    expect([percentOf('base'), fillOf('base')]).toEqual(['0%', '0%']);
    progress('base', 42);
    await flush();
    expect([percentOf('base'), fillOf('base')]).toEqual(['42%', '42%']);
    progress('base', 100);
    await flush();
    expect(percentOf('base')).toBe('100%');

    await finish('base', { ok: true });
    expect(shell.callsOf('get_installed_models')).toHaveLength(2);
    expect(row('base').querySelector('.model-manager__installed')?.textContent).toBe('Installed');
    expect(row('base').querySelector('.model-manager__progress')).toBeNull();
    expect(rowButton('base').textContent).toBe('Delete');
    expect(toasts()).toEqual(['Model base downloaded successfully!']);
  });

  it('a failure says why, ends the progress and does not reload', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('small'));
    await finish('small', { ok: false, error: 'Download failed with status: 404 Not Found' });
    expect(toasts()).toEqual(['Failed to download model: Download failed with status: 404 Not Found']);
    expect(row('small').querySelector('.model-manager__progress')).toBeNull();
    expect(rowButton('small').textContent).toBe('Download');
    expect(rowButton('small').disabled).toBe(false);
    expect(shell.callsOf('get_installed_models')).toHaveLength(1);
  });

  it('a row whose download runs never starts a second one, even after the bar moved to another row', async () => {
    show();
    await flush();
    toggle();
    const base = rowButton('base');
    click(base);
    click(base);
    click(rowButton('small'));
    // Small is the one shown; base still runs and keeps its entry.
    expect(row('base').querySelector('.progress-bar')).toBeNull();
    expect(percentOf('small')).toBe('0%');
    progress('base', 30);
    await flush();
    expect(percentOf('small')).toBe('0%');
    expect(rowButton('base').textContent).toBe('Downloading...');
    click(rowButton('base'));

    await finish('small', { ok: true });
    // No bar is shown now, yet base still runs and cannot be started again.
    expect(q('.model-manager__progress')).toBeNull();
    expect(rowButton('base').disabled).toBe(true);
    click(rowButton('base'));
    expect(shell.callsOf('download_whisper_model')).toEqual([{ modelName: 'base' }, { modelName: 'small' }]);

    await finish('base', { ok: true });
    expect(toasts()).toEqual(['Model small downloaded successfully!', 'Model base downloaded successfully!']);
    expect(rowButton('base').textContent).toBe('Delete');
  });

  it('outlives the panel: its notification still comes, and the panel shown again starts without its progress', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('medium'));
    expect(shell.listenerCount('model-download-progress')).toBe(1);

    // The sidebar shows another tab: the panel goes, the providers stay.
    view!.rerender(
      <ToastProvider>
        <ConfirmProvider>{null}</ConfirmProvider>
      </ToastProvider>,
    );
    await flush();
    expect(shell.listenerCount('model-download-progress')).toBe(0);
    view!.rerender(
      <ToastProvider>
        <ConfirmProvider>
          <Host initialSource="whisper" />
        </ConfirmProvider>
      </ToastProvider>,
    );
    await flush();
    toggle();
    expect(q('.model-manager__progress')).toBeNull();
    expect(rowButton('medium').textContent).toBe('Download');

    await finish('medium', { ok: true });
    expect(toasts()).toEqual(['Model medium downloaded successfully!']);
  });
});

describe('a deletion', () => {
  const question = () => [q('.confirm-modal__title')?.textContent, q('.confirm-modal__message')?.textContent];

  it('asks first; a cancel sends nothing and changes nothing', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('tiny'));
    await flush();
    expect(question()).toEqual([
      'Delete Model',
      'Are you sure you want to delete the tiny model? You will need to re-download it to use it again.',
    ]);
    expect(q('.confirm-modal__btn--danger')?.textContent).toBe('Delete');
    click(q('.confirm-modal__btn--cancel'));
    await flush();
    expect(shell.callsOf('delete_whisper_model')).toEqual([]);
    expect(rowButton('tiny').textContent).toBe('Delete');
    expect(toasts()).toEqual([]);
  });

  it('deletes on confirmation, reloads the list and reports by the model\'s name', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('tiny'));
    await flush();
    click(q('.confirm-modal__btn--danger'));
    await flush();
    expect(shell.callsOf('delete_whisper_model')).toEqual([{ modelName: 'tiny' }]);
    await finish('tiny', { ok: true });
    expect(rowButton('tiny').textContent).toBe('Download');
    expect(toasts()).toEqual(['Model tiny deleted']);
  });

  it('a refused deletion keeps the row installed and says why', async () => {
    show();
    await flush();
    toggle();
    click(rowButton('tiny'));
    await flush();
    click(q('.confirm-modal__btn--danger'));
    await flush();
    await finish('tiny', { ok: false, error: 'Model tiny is not installed' });
    expect(toasts()).toEqual(['Failed to delete model: Model tiny is not installed']);
    expect(rowButton('tiny').textContent).toBe('Delete');
    expect(shell.callsOf('get_installed_models')).toHaveLength(1);
  });
});
