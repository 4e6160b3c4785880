import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setShellTransport } from '../shell';
import * as apiKey from '../workspace/api-key';
import { ConfirmProvider } from '../workspace/notifications/confirm';
import { ToastProvider } from '../workspace/notifications/toast';
import type { TranscriptionSource } from '../workspace/state';
import { FakeShell } from '../workspace/test/fake-shell';
import { changeValue, click, render, settle, type Rendered } from '../workspace/test/render';
import { formatElapsed, TranscriptionPanel, type TranscriptionPanelProps } from './TranscriptionPanel';

// The key module as an in-memory store (the real one talks to the shell's
// keyring service), each function watched so a test can make it fail.
vi.mock('../workspace/api-key', () => {
  let kept = '';
  return {
    readApiKey: vi.fn(async () => kept),
    saveApiKey: vi.fn(async (key: string) => {
      kept = key;
      return 'session';
    }),
    clearApiKey: vi.fn(async () => {
      kept = '';
    }),
    apiKeyStore: vi.fn(async () => 'session'),
  };
});

const WORD = { text: 'hello', start: 0, end: 0.5, confidence: 0.95 };

let shell: FakeShell;
let view: Rendered | undefined;
const onTranscribe = vi.fn();
const onOpenEditor = vi.fn();

/** The panel as the sidebar shows it, with the engine kept above it as the application root keeps it. */
function Host({ initialSource = 'groq', ...props }: Partial<TranscriptionPanelProps> & { initialSource?: TranscriptionSource }) {
  const [source, setSource] = useState<TranscriptionSource>(initialSource);
  const words = props.words ?? [];
  return (
    <TranscriptionPanel
      videoPath="/videos/talk.mp4"
      words={words}
      hasWords={words.length > 0}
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
      onTranscribe={onTranscribe}
      isTranslating={false}
      translateProgress={null}
      translationTargetLang=""
      onTranslate={() => {}}
      onOpenEditor={onOpenEditor}
      {...props}
    />
  );
}

function show(props: Parameters<typeof Host>[0] = {}): Rendered {
  view = render(
    <ToastProvider>
      <ConfirmProvider>
        <Host {...props} />
      </ConfirmProvider>
    </ToastProvider>,
  );
  return view;
}

async function flush(): Promise<void> {
  for (let i = 0; i < 6; i++) await settle();
}

const q = <T extends Element = HTMLElement>(selector: string) => view!.container.querySelector<T>(selector);
const all = (selector: string) => [...view!.container.querySelectorAll<HTMLElement>(selector)];
const button = (text: string) => all('button').find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const labelled = <T extends HTMLElement>(text: string) => {
  const label = all('label.form-group__label').find((l) => l.textContent!.startsWith(text));
  return label ? document.getElementById(label.getAttribute('for')!) as T : null;
};
const keyField = () => labelled<HTMLInputElement>('Groq API Key')!;
const toasts = () => all('.toast__message').map((t) => t.textContent);
const transcribeButton = () => q<HTMLButtonElement>('.btn--lg')!;
const chooseSource = (source: TranscriptionSource) => changeValue(labelled('Source'), source);

beforeEach(async () => {
  await apiKey.clearApiKey();
  vi.clearAllMocks();
  shell = new FakeShell((cmd) => {
    if (cmd === 'get_installed_models') return [];
    throw `unexpected ${cmd}`;
  });
  setShellTransport(shell);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  setShellTransport(null);
  vi.useRealTimers();
});

describe('formatElapsed', () => {
  it.each([
    [0, '0s'],
    [1, '1s'],
    [59, '59s'],
    [60, '1m 0s'],
    [61, '1m 1s'],
    [600, '10m 0s'],
    [3599, '59m 59s'],
    [3725, '62m 5s'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe('the Groq API key', () => {
  it('loads a kept key as saved: the marker, Clear, and where it is kept', async () => {
    await apiKey.saveApiKey('gsk_kept');
    show();
    await flush();
    expect(keyField().value).toBe('gsk_kept');
    expect(keyField().type).toBe('password');
    expect(q('.form-group__label .text-success')?.textContent).toBe(' Saved');
    expect(button('Clear')?.title).toBe('Clear Saved Key');
    expect(button('Save')).toBeUndefined();
    expect(q('.form-hint')?.textContent).toBe('Key saved for this session only');
  });

  it('says the keyring when the key is kept there', async () => {
    vi.mocked(apiKey.apiKeyStore).mockResolvedValue('keyring');
    vi.mocked(apiKey.saveApiKey).mockResolvedValueOnce('keyring');
    show();
    await flush();
    changeValue(keyField(), 'gsk_new');
    click(button('Save'));
    await flush();
    expect(q('.form-hint')?.textContent).toBe('Key saved in keyring');
  });

  it('starts unsaved and empty without a kept key, pointing at Groq\'s console', async () => {
    show();
    await flush();
    expect(keyField().value).toBe('');
    expect(keyField().placeholder).toBe('gsk_...');
    expect(q('.text-success')).toBeNull();
    expect(button('Save')?.title).toBe('Save API Key');
    expect(q('.form-hint')?.textContent).toBe('Groq is fast & free! Get key at console.groq.com/keys');
  });

  it('saves the key trimmed while the field and Transcribe keep it as typed', async () => {
    show();
    await flush();
    changeValue(keyField(), '  gsk_abc \t');
    click(button('Save'));
    await flush();
    expect(apiKey.saveApiKey).toHaveBeenCalledWith('gsk_abc');
    expect(await apiKey.readApiKey()).toBe('gsk_abc');
    expect(keyField().value).toBe('  gsk_abc \t');
    expect(q('.text-success')?.textContent).toBe(' Saved');
    expect(toasts()).toEqual(['API key saved']);
    click(transcribeButton());
    expect(onTranscribe).toHaveBeenCalledWith('groq', 'whisper-large-v3-turbo', 'auto', false, '  gsk_abc \t');
  });

  it('turns unsaved on any edit, even back to the kept text, without touching the kept key', async () => {
    await apiKey.saveApiKey('gsk_kept');
    show();
    await flush();
    changeValue(keyField(), 'gsk_kep');
    expect(q('.text-success')).toBeNull();
    expect(button('Clear')).toBeUndefined();
    changeValue(keyField(), 'gsk_kept');
    expect(q('.text-success')).toBeNull();
    expect(button('Save')?.disabled).toBe(false);
    expect(await apiKey.readApiKey()).toBe('gsk_kept');
  });

  it('clears the kept key and the field', async () => {
    await apiKey.saveApiKey('gsk_kept');
    show();
    await flush();
    click(button('Clear'));
    await flush();
    expect(await apiKey.readApiKey()).toBe('');
    expect(keyField().value).toBe('');
    expect(button('Save')?.disabled).toBe(true);
    expect(toasts()).toEqual(['API key cleared']);
  });

  it.each([[''], ['   ']])('with %j in the field, Save and Transcribe are disabled', async (text) => {
    show();
    await flush();
    changeValue(keyField(), text);
    expect(button('Save')?.disabled).toBe(true);
    expect(transcribeButton().disabled).toBe(true);
  });

  it('a failed save leaves the key unsaved and says so', async () => {
    vi.mocked(apiKey.saveApiKey).mockRejectedValueOnce('the keyring is locked');
    show();
    await flush();
    changeValue(keyField(), 'gsk_abc');
    click(button('Save'));
    await flush();
    expect(q('.text-success')).toBeNull();
    expect(toasts()).toEqual(['Failed to save API key: the keyring is locked']);
  });

  it('typing while the kept key is still being read wins over the late answer', async () => {
    let answer!: (key: string) => void;
    vi.mocked(apiKey.readApiKey).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    show();
    changeValue(keyField(), 'gsk_typed');
    await act(async () => answer('gsk_kept'));
    await flush();
    expect(keyField().value).toBe('gsk_typed');
    expect(q('.text-success')).toBeNull();
  });

  it('reads the kept key again on a return to Groq, dropping unsaved typing', async () => {
    await apiKey.saveApiKey('gsk_kept');
    show();
    await flush();
    changeValue(keyField(), 'gsk_unsaved');
    chooseSource('whisper');
    await flush();
    expect(all('input[type="password"]')).toHaveLength(0);
    chooseSource('groq');
    await flush();
    expect(keyField().value).toBe('gsk_kept');
    expect(q('.text-success')).not.toBeNull();
    expect(apiKey.readApiKey).toHaveBeenCalledTimes(2);
  });
});

describe('the engine and its choices', () => {
  it('shows the Groq model and key for Groq, the local model, manager toggle and translate option for Whisper', async () => {
    show();
    await flush();
    const source = labelled<HTMLSelectElement>('Source')!;
    expect([...source.options].map((o) => [o.value, o.textContent])).toEqual([
      ['groq', '⚡ Groq API (Fast & Free)'],
      ['whisper', '🖥️ Local Whisper'],
    ]);
    expect(all('.settings-group__title').map((t) => t.textContent)).toEqual(['Transcription Engine', 'Language']);
    expect(all('.form-group__label').map((l) => l.textContent)).toEqual(['Source', 'Groq Model', 'Groq API Key', 'Audio Language']);
    expect([...labelled<HTMLSelectElement>('Groq Model')!.options].map((o) => o.value)).toEqual(['whisper-large-v3', 'whisper-large-v3-turbo']);
    expect(labelled<HTMLSelectElement>('Groq Model')!.value).toBe('whisper-large-v3-turbo');
    expect(q('.checkbox')).toBeNull();

    chooseSource('whisper');
    await flush();
    expect(all('.form-group__label').map((l) => l.textContent)).toEqual(['Source', 'Model', 'Audio Language']);
    const model = labelled<HTMLSelectElement>('Model')!;
    expect(model.value).toBe('base');
    expect([...model.options].map((o) => o.textContent)).toEqual([
      'Tiny (~75 MB) ⚡⚡⚡',
      'Base (~142 MB) ⚡⚡',
      'Small (~466 MB) ⚡',
      'Medium (~1.5 GB) 🐢',
      'Large V3 (~3 GB) 🐢🐢',
    ]);
    expect(button('Show Model Manager')?.className).toBe('btn btn--secondary btn--full');
    expect(q('.checkbox')?.textContent).toBe('Translate to English');
    const language = labelled<HTMLSelectElement>('Audio Language')!;
    expect(language.options).toHaveLength(51);
    expect(language.value).toBe('auto');
    expect(language.options[0]!.textContent).toBe('🌐 Auto Detect');
  });

  it('hands every choice to Transcribe, the key text included whatever the engine', async () => {
    show();
    await flush();
    changeValue(keyField(), ' gsk_left ');
    chooseSource('whisper');
    await flush();
    changeValue(labelled('Model'), 'small');
    changeValue(labelled('Audio Language'), 'hi');
    click(q('.checkbox span'));
    click(transcribeButton());
    expect(onTranscribe).toHaveBeenLastCalledWith('whisper', 'small', 'hi', true, ' gsk_left ');

    // The translate option keeps its value on Groq, where it is passed but has no box.
    chooseSource('groq');
    await flush();
    changeValue(keyField(), 'gsk_k');
    changeValue(labelled('Groq Model'), 'whisper-large-v3');
    click(transcribeButton());
    expect(onTranscribe).toHaveBeenLastCalledWith('groq', 'whisper-large-v3', 'hi', true, 'gsk_k');
  });

  it.each([
    ['no video, with a key, on Groq', '', 'groq', 'gsk_k', true],
    ['no video, on Whisper', '', 'whisper', '', true],
    ['a video and no key, on Groq', '/v.mp4', 'groq', '', true],
    ['a video and no key, on Whisper', '/v.mp4', 'whisper', '', false],
    ['a video and a key, on Groq', '/v.mp4', 'groq', 'gsk_k', false],
  ] as const)('Transcribe with %s: disabled %s', async (_case, videoPath, source, key, disabled) => {
    await apiKey.saveApiKey(key);
    show({ videoPath, initialSource: source });
    await flush();
    expect(transcribeButton().disabled).toBe(disabled);
    click(transcribeButton());
    expect(onTranscribe).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });
});

describe('a running transcription', () => {
  it('shows the spinner and the elapsed time on the disabled button, and starts again at 0s each run', async () => {
    vi.useFakeTimers();
    await apiKey.saveApiKey('gsk_k');
    show();
    await flush();
    expect(transcribeButton().textContent).toBe('Transcribe');
    expect(q('.transcribe-btn-content svg')).not.toBeNull();

    const run = (isTranscribing: boolean) =>
      view!.rerender(
        <ToastProvider>
          <ConfirmProvider>
            <Host isTranscribing={isTranscribing} />
          </ConfirmProvider>
        </ToastProvider>,
      );
    run(true);
    expect(transcribeButton().disabled).toBe(true);
    expect(q('.transcribe-btn-content .spinner.spinner--sm')).not.toBeNull();
    expect(transcribeButton().textContent).toBe('Transcribing... (0s)');
    act(() => vi.advanceTimersByTime(59_000));
    expect(transcribeButton().textContent).toBe('Transcribing... (59s)');
    act(() => vi.advanceTimersByTime(1_000));
    expect(transcribeButton().textContent).toBe('Transcribing... (1m 0s)');
    run(false);
    expect(transcribeButton().textContent).toBe('Transcribe');
    expect(transcribeButton().disabled).toBe(false);
    run(true);
    expect(transcribeButton().textContent).toBe('Transcribing... (0s)');
    act(() => vi.advanceTimersByTime(3_725_000));
    expect(transcribeButton().textContent).toBe('Transcribing... (62m 5s)');
  });

  it('leaves no timer behind when the panel goes', () => {
    vi.useFakeTimers();
    show({ isTranscribing: true });
    expect(vi.getTimerCount()).toBe(1);
    view!.unmount();
    view = undefined;
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('Edit Sentences', () => {
  it('is shown only with words, stays enabled while busy, and opens the editor without arguments', async () => {
    show();
    expect(button('Edit Sentences')).toBeUndefined();
    view!.unmount();
    show({ words: [WORD], isTranscribing: true, isTranslating: true, isTransliterating: true });
    const edit = button('Edit Sentences')!;
    expect(edit.className).toBe('btn btn--secondary btn--full');
    expect(edit.style.marginTop).toBe('4px');
    expect(edit.disabled).toBe(false);
    click(edit);
    expect(onOpenEditor).toHaveBeenCalledWith();
  });
});

describe('the blocks that work on the words', () => {
  const titles = () => all('.settings-group__title').map((t) => t.textContent);

  it.each([
    ['no words, a video, no transcription running', [], '/v.mp4', false, true],
    ['no words while a transcription runs', [], '/v.mp4', true, false],
    ['no words and no video', [], '', false, false],
    ['words', [WORD], '/v.mp4', false, false],
  ] as const)('with %s, the empty state shows: %s', async (_, words, videoPath, isTranscribing, empty) => {
    show({ words: [...words], videoPath, isTranscribing });
    await flush();
    expect(all('.empty-state')).toHaveLength(empty ? 1 : 0);
    if (empty) {
      expect(q('.empty-state__text')!.textContent).toBe('Click "Transcribe" to generate subtitles from your video\'s audio');
      const icon = q('.empty-state__icon svg')!;
      expect([icon.getAttribute('width'), icon.getAttribute('stroke-width')]).toEqual(['32', '1.5']);
      // It stands last in the panel.
      expect(q('.transcription-panel')!.lastElementChild).toBe(q('.empty-state'));
    }
    if (words.length === 0) expect(titles()).toEqual(['Transcription Engine', 'Language']);
  });

  it('puts script and translation between Language and Transcribe, and the words last, after Edit Sentences', async () => {
    show({ words: [WORD, { ...WORD, text: 'world', start: 0.5, end: 1 }] });
    await flush();
    const blocks = [...q('.transcription-panel')!.children].map((child) =>
      child.querySelector(':scope > .settings-group__title')?.textContent ?? child.textContent,
    );
    expect(blocks).toEqual(['Transcription Engine', 'Language', 'Subtitle Script', 'Translate Subtitles', 'Transcribe', 'Edit Sentences', 'Words (2)']);
  });

  it('names the Roman script after the audio language and leaves it out of the targets, at once', async () => {
    show({ words: [WORD], translationTargetLang: 'ur' });
    await flush();
    const scriptLabels = () => all('.script-toggle button').map((b) => b.textContent);
    const targets = () => [...labelled<HTMLSelectElement>('Target Language')!.options].map((o) => o.value);
    expect(scriptLabels()).toEqual(['Native', 'Urdu', 'Roman Urdu']);
    expect(targets()).toContain('hi');
    changeValue(labelled('Audio Language'), 'hi');
    expect(scriptLabels()).toEqual(['Native', 'Hinglish', 'Urdu', 'Roman Urdu']);
    expect(targets()).not.toContain('hi');
    expect(targets()).not.toContain('auto');
  });

  it('starts afresh when shown again: English as the target, no box open', async () => {
    const words = [WORD];
    show({ words });
    await flush();
    changeValue(labelled('Target Language'), 'fr');
    act(() => {
      q('.transcription-word__text')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(q('.transcription-word__edit-row')).not.toBeNull();
    view!.unmount();
    show({ words });
    await flush();
    expect(labelled<HTMLSelectElement>('Target Language')!.value).toBe('en');
    expect(q('.transcription-word__edit-row')).toBeNull();
  });
});
