import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VideoInfo, Word } from '../caption-engine/records';
import { setShellTransport } from '../shell';
import { ToastProvider } from '../workspace/notifications/toast';
import { FakeShell, type ShellAnswer } from '../workspace/test/fake-shell';
import { changeValue, click, render, settle, type Rendered } from '../workspace/test/render';
import { DubbingPanel, PREVIEW_TEXT, type DubbingPanelProps } from './DubbingPanel';
import type { VoiceInfo } from './dubbing';

const VIDEO: VideoInfo = {
  path: '/videos/my talk.final.mkv',
  filename: 'my talk.final.mkv',
  width: 1280,
  height: 720,
  duration: 12,
  file_size_mb: 3,
  fps: 25,
  codec: 'h264',
};
const SENTENCES: Word[] = [
  { text: 'Hola a todos.', start: 0.2, end: 1.4, confidence: 0.85 },
  { text: 'Bienvenidos.', start: 1.6, end: 2.5, confidence: 0.85 },
];

function voice(name: string, locale: string, gender: string, friendly = `Microsoft ${name} Online (Natural)`): VoiceInfo {
  return { name: `Microsoft Server Speech Text to Speech Voice (${locale}, ${name}Neural)`, short_name: `${locale}-${name}Neural`, friendly_name: friendly, gender, locale };
}
const JENNY = voice('Jenny', 'en-US', 'Female');
const GUY = voice('Guy', 'en-US', 'Male');
const ELVIRA = voice('Elvira', 'es-ES', 'Female');
const ALVARO = voice('Alvaro', 'es-ES', 'Male');
const NOBODY = { ...voice('Echo', 'en-GB', ''), short_name: '' };
const VOICES = [JENNY, ELVIRA, GUY, ALVARO, NOBODY];

let shell: FakeShell;
let answer: ShellAnswer;
let view: Rendered | undefined;

function show(props: Partial<DubbingPanelProps> = {}): Rendered {
  view = render(
    <ToastProvider>
      <DubbingPanel videoPath={VIDEO.path} videoInfo={VIDEO} words={SENTENCES} {...props} />
    </ToastProvider>,
  );
  return view;
}

async function flush(): Promise<void> {
  for (let i = 0; i < 6; i++) await settle();
}

const q = <T extends Element = HTMLElement>(selector: string) => view!.container.querySelector<T>(selector);
const all = (selector: string) => [...view!.container.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => q(selector)?.textContent ?? null;
const labelled = <T extends HTMLElement>(start: string) => {
  const label = all('label.form-group__label').find((l) => l.textContent!.startsWith(start));
  return label ? (document.getElementById(label.getAttribute('for')!) as T) : null;
};
const voiceSelect = () => labelled<HTMLSelectElement>('Voice (')!;
const optionTexts = (select: HTMLSelectElement | null) => [...(select?.options ?? [])].map((o) => o.textContent);
const previewButton = () => q<HTMLButtonElement>('button[title="Preview voice"]')!;
const mainButton = () => q<HTMLButtonElement>('.btn--lg')!;
const toasts = () => [...document.querySelectorAll('.toast__message')].map((t) => t.textContent);

/** Resolves `release` to let a held command answer. */
function held<T>() {
  let release!: (value: T) => void;
  let fail!: (reason: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { promise, release, fail };
}

beforeEach(() => {
  answer = (cmd) => {
    if (cmd === 'get_edge_voices') return VOICES;
    throw `unexpected ${cmd}`;
  };
  shell = new FakeShell((cmd, args) => answer(cmd, args));
  setShellTransport(shell);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  setShellTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the voice list', () => {
  it('shows a spinner while loading, then the filters with counts, the first voice chosen and its badge', async () => {
    const list = held<VoiceInfo[]>();
    answer = () => list.promise;
    show();
    expect(text('.empty-state--sm .empty-state__text')).toBe('Loading voices...');
    expect(q('.empty-state--sm .spinner')).not.toBeNull();
    list.release(VOICES);
    await flush();

    expect(q('.empty-state')).toBeNull();
    expect(all('.settings-group__title').map((t) => t.textContent)).toEqual(['Voice Selection']);
    expect(optionTexts(labelled('Language'))).toEqual(['All Languages (3)', 'English (GB)', 'English (US)', 'Spanish (ES)']);
    expect(optionTexts(labelled('Gender'))).toEqual(['All', 'Male', 'Female']);
    expect(all('label.form-group__label').map((l) => l.textContent)).toEqual(['Language', 'Gender', 'Voice (5 available)']);
    expect(optionTexts(voiceSelect())).toEqual([
      'en-US-JennyNeural (Female)',
      'es-ES-ElviraNeural (Female)',
      'en-US-GuyNeural (Male)',
      'es-ES-AlvaroNeural (Male)',
      'Echo',
    ]);
    expect(voiceSelect().value).toBe(JENNY.name);
    expect(text('.voice-info-badge')).toBe('Jenny · English (US) · Female');
    expect(shell.callsOf('get_edge_voices')).toEqual([{}]);
  });

  it('with no voices: counts of 0, an empty select, no badge, both buttons disabled', async () => {
    answer = () => [];
    show();
    await flush();
    expect(optionTexts(labelled('Language'))).toEqual(['All Languages (0)']);
    expect(labelled('Voice (')).not.toBeNull();
    expect(all('label.form-group__label')[2]!.textContent).toBe('Voice (0 available)');
    expect(optionTexts(voiceSelect())).toEqual([]);
    expect(q('.voice-info-badge')).toBeNull();
    expect(previewButton().disabled).toBe(true);
    expect(mainButton().disabled).toBe(true);
  });

  it('shows a failed load with Retry, which loads again and keeps the voices a failure did not replace', async () => {
    let calls = 0;
    answer = () => {
      calls += 1;
      if (calls === 1) throw 'Task join error: offline';
      if (calls === 2) return VOICES;
      throw 'still offline';
    };
    show();
    await flush();
    expect(text('.error-banner')).toBe('Failed to load voices: Task join error: offline');
    expect(labelled('Language')).toBeNull();
    const retry = all('button').find((b) => b.textContent === 'Retry')!;
    expect(retry.className).toBe('btn btn--secondary btn--full');
    click(retry);
    await flush();
    expect(q('.error-banner')).toBeNull();
    expect(voiceSelect().value).toBe(JENNY.name);
    expect(calls).toBe(2);
  });

  it('keeps the chosen voice through a filter it passes and moves to the first voice of a filter it fails', async () => {
    show();
    await flush();
    changeValue(voiceSelect(), GUY.name);
    changeValue(labelled('Language'), 'en-US');
    expect(optionTexts(voiceSelect())).toEqual(['en-US-JennyNeural (Female)', 'en-US-GuyNeural (Male)']);
    expect(voiceSelect().value).toBe(GUY.name);
    changeValue(labelled('Gender'), 'female');
    expect(voiceSelect().value).toBe(JENNY.name);
    expect(text('.voice-info-badge')).toBe('Jenny · English (US) · Female');
    changeValue(labelled('Language'), 'es-ES');
    expect(voiceSelect().value).toBe(ELVIRA.name);
    expect(all('label.form-group__label')[2]!.textContent).toBe('Voice (1 available)');
  });

  it('keeps the voice, its badge and both buttons when no voice passes the filters', async () => {
    show();
    await flush();
    changeValue(labelled('Language'), 'en-GB');
    expect(voiceSelect().value).toBe(NOBODY.name);
    changeValue(labelled('Gender'), 'male');
    expect(optionTexts(voiceSelect())).toEqual([]);
    expect(all('label.form-group__label')[2]!.textContent).toBe('Voice (0 available)');
    // A voice of no gender passes "All" alone, and stays chosen.
    expect(text('.voice-info-badge')).toBe('Echo · English (GB) · ');
    expect(previewButton().disabled).toBe(false);
    expect(mainButton().disabled).toBe(false);
  });
});

function readBlob(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

/** An audio player that plays when the test says so. */
class FakeAudio {
  static made: FakeAudio[] = [];
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  paused = true;
  constructor(readonly src: string) {
    FakeAudio.made.push(this);
  }
  play = vi.fn(async () => {
    this.paused = false;
  });
  pause = vi.fn(() => {
    this.paused = true;
  });
}

describe('the voice preview', () => {
  beforeEach(() => {
    FakeAudio.made = [];
    vi.stubGlobal('Audio', FakeAudio);
    let n = 0;
    URL.createObjectURL = vi.fn(() => `blob:sample-${++n}`);
    URL.revokeObjectURL = vi.fn();
  });

  it('asks for the chosen voice\'s sample, plays it, and stays busy until it has ended', async () => {
    answer = (cmd) => (cmd === 'get_edge_voices' ? VOICES : [73, 68, 51, 4]);
    show();
    await flush();
    expect(previewButton().className).toBe('btn btn--secondary btn--sm');
    expect(previewButton().querySelector('polygon')?.getAttribute('points')).toBe('5 3 19 12 5 21 5 3');
    click(previewButton());
    expect(previewButton().disabled).toBe(true);
    expect(previewButton().querySelector('.spinner.spinner--sm')).not.toBeNull();
    await flush();
    expect(shell.callsOf('preview_voice')).toEqual([{ voiceName: JENNY.name, text: PREVIEW_TEXT }]);
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0]![0] as Blob;
    expect(blob.type).toBe('audio/mp3');
    expect([...new Uint8Array(await readBlob(blob))]).toEqual([73, 68, 51, 4]);
    expect(FakeAudio.made.map((a) => a.src)).toEqual(['blob:sample-1']);
    expect(FakeAudio.made[0]!.play).toHaveBeenCalled();
    expect(previewButton().disabled).toBe(true);

    // Changing the voice while it plays neither stops it nor allows another.
    changeValue(voiceSelect(), GUY.name);
    expect(previewButton().disabled).toBe(true);
    act(() => FakeAudio.made[0]!.onended!());
    await flush();
    expect(previewButton().disabled).toBe(false);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:sample-1');

    click(previewButton());
    await flush();
    expect(shell.callsOf('preview_voice')[1]).toEqual({ voiceName: GUY.name, text: PREVIEW_TEXT });
    expect(FakeAudio.made[0]!.pause).toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  it('reports a failed request, and a player that fails, each in its own words', async () => {
    answer = (cmd) => {
      if (cmd === 'get_edge_voices') return VOICES;
      throw 'Task join error: no voice';
    };
    show();
    await flush();
    click(previewButton());
    await flush();
    expect(toasts()).toEqual(['Voice preview failed: Task join error: no voice']);
    expect(previewButton().disabled).toBe(false);

    answer = (cmd) => (cmd === 'get_edge_voices' ? VOICES : [1, 2, 3]);
    click(previewButton());
    await flush();
    act(() => FakeAudio.made[0]!.onerror!());
    await flush();
    expect(toasts()).toContain('Failed to play voice preview.');
    expect(previewButton().disabled).toBe(false);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:sample-1');
  });

  it('reports a playback that cannot start', async () => {
    answer = (cmd) => (cmd === 'get_edge_voices' ? VOICES : [1]);
    class RefusingAudio extends FakeAudio {
      override play = vi.fn(async () => {
        throw new DOMException('play() is not allowed', 'NotAllowedError');
      });
    }
    vi.stubGlobal('Audio', RefusingAudio);
    show();
    await flush();
    click(previewButton());
    await flush();
    expect(toasts()).toEqual(['Voice preview failed: NotAllowedError: play() is not allowed']);
    expect(previewButton().disabled).toBe(false);
  });
});

describe('a dubbing run', () => {
  it('offers the suggested name, and does nothing more when the dialog is cancelled', async () => {
    answer = (cmd) => (cmd === 'get_edge_voices' ? VOICES : null);
    show();
    await flush();
    click(mainButton());
    await flush();
    expect(shell.callsOf('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'my talk.final_dubbed.mp4', filters: [{ name: 'MP4 Video', extensions: ['mp4'] }] } },
    ]);
    expect(shell.callsOf('generate_dubbed_video')).toEqual([]);
    expect(shell.listenerCount('dubbing-progress')).toBe(0);
    expect(mainButton().textContent).toBe('Generate Dubbed Video');
    expect(toasts()).toEqual([]);
  });

  it('sends the records and the voice of the click, shows stage and percentage, then the path', async () => {
    const run = held<string>();
    answer = (cmd) => {
      if (cmd === 'get_edge_voices') return VOICES;
      if (cmd === 'plugin:dialog|save') return '/out/dubbed.mp4';
      if (cmd === 'generate_dubbed_video') return run.promise;
      throw `unexpected ${cmd}`;
    };
    show();
    await flush();
    changeValue(voiceSelect(), ALVARO.name);
    click(mainButton());
    await flush();
    expect(shell.callsOf('generate_dubbed_video')).toEqual([
      { videoPath: VIDEO.path, outputPath: '/out/dubbed.mp4', words: SENTENCES, voiceName: ALVARO.name },
    ]);
    expect(mainButton().disabled).toBe(true);
    expect(mainButton().textContent).toBe('Generating Dubbed Video...');
    expect(mainButton().querySelector('.transcribe-btn-content .spinner--sm')).not.toBeNull();
    // Before the first event there is no Progress group; the selects stay usable.
    expect(all('.settings-group__title').map((t) => t.textContent)).toEqual(['Voice Selection']);
    expect(voiceSelect().disabled).toBe(false);
    expect(previewButton().disabled).toBe(false);

    act(() => shell.emit('dubbing-progress', { stage: 'tts', current: 2, total: 5, percent: 69.5 }));
    await flush();
    expect(all('.settings-group__title').map((t) => t.textContent)).toEqual(['Voice Selection', 'Progress']);
    expect(text('.dubbing-progress__stage')).toBe('Generating speech (2/5)');
    expect(q('.progress-bar__fill')!.style.width).toBe('69.5%');
    expect(text('.dubbing-progress__percent')).toBe('70%');
    act(() => shell.emit('dubbing-progress', { stage: 'muxing', current: 1, total: 1, percent: 95 }));
    await flush();
    expect(text('.dubbing-progress__stage')).toBe('Creating video');

    // A voice chosen now is not the run's.
    changeValue(voiceSelect(), JENNY.name);
    run.release('/out/dubbed.mp4');
    await flush();
    expect(toasts()).toEqual(['Dubbed video exported successfully!\n/out/dubbed.mp4']);
    expect(shell.listenerCount('dubbing-progress')).toBe(0);
    expect(all('.settings-group__title').map((t) => t.textContent)).toEqual(['Voice Selection']);
    expect(mainButton().textContent).toBe('Generate Dubbed Video');
    expect(mainButton().disabled).toBe(false);
    expect(shell.callsOf('generate_dubbed_video')).toHaveLength(1);
  });

  it('shows a failure in a banner and a notification, until the next run passes the dialog', async () => {
    let saveAnswer: string | null = '/out/x.mp4';
    answer = (cmd) => {
      if (cmd === 'get_edge_voices') return VOICES;
      if (cmd === 'plugin:dialog|save') return saveAnswer;
      throw 'Video mux failed: disk full';
    };
    show();
    await flush();
    click(mainButton());
    await flush();
    expect(text('.error-banner')).toBe('Dubbing failed: Video mux failed: disk full');
    expect(toasts()).toEqual(['Dubbing failed: Video mux failed: disk full']);
    expect(shell.listenerCount('dubbing-progress')).toBe(0);
    expect(mainButton().disabled).toBe(false);

    saveAnswer = null;
    click(mainButton());
    await flush();
    expect(text('.error-banner')).toBe('Dubbing failed: Video mux failed: disk full');
  });

  it('ends its subscription and still reports when the panel has gone meanwhile', async () => {
    const run = held<string>();
    answer = (cmd) => {
      if (cmd === 'get_edge_voices') return VOICES;
      if (cmd === 'plugin:dialog|save') return '/out/gone.mp4';
      return run.promise;
    };
    view = render(
      <ToastProvider>
        <Toggle />
      </ToastProvider>,
    );
    await flush();
    click(mainButton());
    await flush();
    expect(shell.listenerCount('dubbing-progress')).toBe(1);
    click(q('#hide-panel'));
    expect(q('.transcription-panel')).toBeNull();
    run.release('/out/gone.mp4');
    await flush();
    expect(shell.listenerCount('dubbing-progress')).toBe(0);
    expect(toasts()).toEqual(['Dubbed video exported successfully!\n/out/gone.mp4']);
  });

  it.each([
    ['no records', { words: [] }, null],
    ['no video path', { videoPath: '' }, '2 segments ready for dubbing.'],
  ] as Array<[string, Partial<DubbingPanelProps>, string | null]>)('is disabled with %s, and the count line only shows with records', async (_, props, count) => {
    show(props);
    await flush();
    expect(mainButton().disabled).toBe(true);
    expect(q('.info-banner')?.firstChild?.textContent).toBe('How it works:');
    expect(q('.info-banner')?.textContent).toMatch(
      /^How it works: Each sentence is converted to speech using Sonara TTS, tempo-adjusted to match original timing, then merged into the video\./,
    );
    expect(q('.info-banner__count')?.textContent ?? null).toBe(count);
  });

  it('does not start without video facts, though the button is enabled', async () => {
    show({ videoInfo: null });
    await flush();
    expect(mainButton().disabled).toBe(false);
    click(mainButton());
    await flush();
    expect(shell.callsOf('plugin:dialog|save')).toEqual([]);
  });
});

/** The panel with a button that removes it, as a tab change does. */
function Toggle() {
  const [shown, setShown] = useState(true);
  return (
    <>
      <button id="hide-panel" type="button" onClick={() => setShown(false)}>
        hide
      </button>
      {shown && <DubbingPanel videoPath={VIDEO.path} videoInfo={VIDEO} words={SENTENCES} />}
    </>
  );
}
