// The workspace root's flows in jsdom, driven through the page's own controls
// with a fake shell: what each sends (command names and argument keys), what
// it tells the user, and what it leaves in the page. The caption renderer is a
// stand-in (jsdom has no WebGL); the real one runs in the browser tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Word } from '../caption-engine/records';
import { Root } from './Root';
import { changeValue, click, render, settle, type Rendered } from './test/render';
import { installFakeShell, type FakeShell } from './test/shell';

// The frame exporter as a stand-in the test settles: the export flow's own
// work (subscription, progress, outcome) is what is tested here.
const exports = vi.hoisted(() => ({
  runs: [] as Array<{ options: { outputPath: string; onProgress: (report: { phase: string; percent: number }) => void }; finish: (path: string) => void; fail: (error: unknown) => void }>,
}));
vi.mock('../caption-engine/frame-exporter', () => ({
  FrameExporter: class {
    export(options: (typeof exports.runs)[number]['options']) {
      return new Promise<string>((finish, fail) => exports.runs.push({ options, finish, fail }));
    }
  },
}));

vi.mock('../caption-engine/caption-renderer', () => ({
  CaptionRenderer: class {
    isDestroyed = false;
    init() {
      return new Promise(() => {});
    }
    destroy() {
      this.isDestroyed = true;
    }
  },
}));

const VIDEO = { path: '/videos/talk.mov', filename: 'talk.mov', width: 640, height: 360, duration: 12, file_size_mb: 3.5, fps: 25, codec: 'h264' };
const WORDS: Word[] = [
  { text: 'one', start: 0, end: 0.4, confidence: 0.95 },
  { text: 'two', start: 0.4, end: 0.9, confidence: 0.95 },
];

type Answer = (args: Record<string, unknown>) => unknown;

let view: Rendered;
let shell: FakeShell;
let answers: Record<string, Answer>;

beforeEach(() => {
  exports.runs.length = 0;
  answers = {
    detect_gpu: () => ({ available: false, encoder: 'libx264', name: 'CPU' }),
    get_fonts: () => [],
    get_installed_models: () => [],
    'plugin:secret|get': () => ({ value: null, store: 'keyring' }),
    'plugin:secret|set': () => ({ store: 'keyring' }),
    'plugin:dialog|open': () => VIDEO.path,
    get_video_info: () => VIDEO,
  };
  shell = installFakeShell((cmd, args) => {
    const answer = answers[cmd];
    if (!answer) throw `unexpected command ${cmd}`;
    return answer(args);
  });
  view = render(<Root />);
});

afterEach(() => view.unmount());

const $ = <T extends Element>(selector: string) => view.container.querySelector<T>(selector);
const toasts = () => [...view.container.querySelectorAll('.toast__message')].map((node) => node.textContent);
const status = () => $('.toolbar__status')?.textContent;
const labelled = <T extends HTMLElement>(label: string) =>
  [...view.container.querySelectorAll<HTMLLabelElement>('label')]
    .find((node) => node.textContent?.startsWith(label))
    ?.parentElement?.querySelector<T>('select, input');

async function settleAll() {
  for (let i = 0; i < 6; i++) await settle();
}

async function loadVideo() {
  click($('.preview-area .video-preview__dropzone'));
  await settleAll();
}

async function openTab(label: string) {
  click([...view.container.querySelectorAll('.sidebar-left .tab-bar__tab')].find((tab) => tab.textContent?.includes(label)));
  await settleAll();
}

/** Loads the video and presses Transcribe in the Transcription tab with `key` typed, after `choose` set other fields. */
async function transcribeThroughPanel(key = 'gsk_key', choose: () => void = () => {}) {
  await loadVideo();
  await openTab('Transcription');
  changeValue(labelled('Groq API Key'), key);
  choose();
  await settleAll();
  click($('.btn--lg'));
  await settleAll();
}

describe('loading a video', () => {
  it('probes the chosen file and tells the user', async () => {
    await loadVideo();
    expect(shell.callsOf('get_video_info')).toEqual([{ path: VIDEO.path }]);
    expect(toasts()).toEqual(['Loading video...', 'Loaded: talk.mov']);
    expect(status()).toBe('talk.mov');
  });

  it('reports a failed probe and keeps the drop zone', async () => {
    answers['get_video_info'] = () => {
      throw 'No video';
    };
    await loadVideo();
    expect(toasts()).toEqual(['Loading video...', 'Failed to load video: No video']);
    expect($('.preview-area .video-preview__dropzone')).not.toBeNull();
    expect(status()).toBe('Load a video to start');
  });
});

describe('transcription', () => {
  it.each([
    ['groq', 'transcribe_groq', { videoPath: VIDEO.path, apiKey: ' gsk_typed ', language: 'auto', model: 'whisper-large-v3-turbo' }],
    ['whisper', 'transcribe_whisper', { videoPath: VIDEO.path, model: 'base', language: 'auto', translate: false }],
  ])('with %s sends %s with its argument keys, after keeping a typed key as it is', async (engine, command, expected) => {
    answers[command] = () => WORDS;
    await transcribeThroughPanel(' gsk_typed ', () => {
      if (engine === 'whisper') changeValue(labelled('Source'), 'whisper');
    });

    expect(shell.callsOf(command)).toEqual([expected]);
    const order = shell.calls.map((call) => call.cmd).filter((cmd) => cmd === 'plugin:secret|set' || cmd === command);
    expect(order).toEqual(['plugin:secret|set', command]);
    expect(shell.callsOf('plugin:secret|set')).toEqual([{ name: 'kavri_groq_api_key', value: ' gsk_typed ' }]);
    expect(toasts()).toContain('Transcription complete: 2 words detected');
    expect(status()).toBe('2 words transcribed');
  });

  it('reports a failure and keeps the words it had', async () => {
    answers['transcribe_groq'] = () => WORDS;
    await transcribeThroughPanel();
    answers['transcribe_groq'] = () => {
      throw 'Groq error: {"error":"rate limited"}';
    };
    click($('.btn--lg'));
    await settleAll();
    expect(toasts()).toContain('Transcription failed: Groq error: {"error":"rate limited"}');
    expect(status()).toBe('2 words transcribed');
  });

  it('keeps the key out of the notifications when keeping it fails', async () => {
    answers['plugin:secret|set'] = () => {
      throw 'The keyring refused the secret';
    };
    answers['transcribe_groq'] = () => WORDS;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await transcribeThroughPanel('gsk_secret_value');
    expect(toasts()).toContain('Transcription complete: 2 words detected');
    expect(JSON.stringify(errors.mock.calls)).not.toContain('gsk_secret_value');
    errors.mockRestore();
  });
});

describe('New Project', () => {
  it('empties the project, keeps the encoder facts, and offers the drop zone again', async () => {
    answers['transcribe_groq'] = () => WORDS;
    await transcribeThroughPanel();
    click([...view.container.querySelectorAll('button')].find((button) => button.textContent === 'New Project'));
    await settleAll();
    expect(status()).toBe('Load a video to start');
    expect($('.preview-area .video-preview__dropzone')).not.toBeNull();
    expect([...view.container.querySelectorAll('button')].some((button) => button.textContent === 'Export SRT')).toBe(false);
    expect($('.toolbar__badge')?.textContent).toBe('CPU');
  });
});

describe('video export', () => {
  async function transcribed() {
    answers['transcribe_groq'] = () => WORDS;
    await transcribeThroughPanel();
  }
  const exportButton = () => $<HTMLButtonElement>('.toolbar__btn--primary')!;

  it('listens to the backend’s progress only while it exports, and shows its second half of the bar', async () => {
    await transcribed();
    click(exportButton());
    await settleAll();
    expect(exports.runs).toHaveLength(1);
    expect(exports.runs[0]!.options.outputPath).toBe('/videos/talk_subtitled.mp4');
    expect(shell.listenerCount('export-progress')).toBe(1);

    exports.runs[0]!.options.onProgress({ phase: 'rendering', percent: 24 });
    await settleAll();
    expect(exportButton().textContent).toBe('Exporting 24%');
    expect(status()).toBe('Rendering frames 24%');
    shell.emit('export-progress', { percent: 37, current_time: 1, total_duration: 12 });
    await settleAll();
    expect(exportButton().textContent).toBe('Exporting 69%');
    expect(status()).toBe('Encoding video 69%');

    // A second start while one runs is refused.
    click(exportButton());
    await settleAll();
    expect(exports.runs).toHaveLength(1);

    exports.runs[0]!.finish('/videos/talk_subtitled.mp4');
    await settleAll();
    expect(shell.listenerCount('export-progress')).toBe(0);
    expect(toasts()).toContain('Video exported successfully!\n/videos/talk_subtitled.mp4');
    expect(exportButton().textContent).toBe('Export Video');
    expect(view.container.querySelectorAll('.workflow-steps__item--completed')).toHaveLength(4);
  });

  it('reports a failure, stops listening and keeps the last percent', async () => {
    await transcribed();
    click(exportButton());
    await settleAll();
    shell.emit('export-progress', { percent: 50, current_time: 6, total_duration: 12 });
    await settleAll();
    exports.runs[0]!.fail('Export failed with code 1: disk full');
    await settleAll();
    expect(toasts()).toContain('Export failed: Export failed with code 1: disk full');
    expect(shell.listenerCount('export-progress')).toBe(0);
    expect($('.toolbar__progress')).toBeNull();
    expect(exportButton().textContent).toBe('Export Video');
    expect(view.container.querySelectorAll('.workflow-steps__item--completed')).toHaveLength(2);
  });
});

/** An answer the test settles when it wants. */
function held<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('script and translation', () => {
  const ROMAN: Word[] = [
    { text: 'ek', start: 0, end: 0.4, confidence: 0.95 },
    { text: 'do', start: 0.4, end: 0.9, confidence: 0.95 },
  ];
  const ENGLISH = {
    words: [
      { text: 'one', start: 0, end: 0.4, confidence: 1 },
      { text: 'two', start: 0.4, end: 0.9, confidence: 1 },
    ],
    sentences: [{ text: 'one two', start: 0, end: 0.9, original_text: 'एक दो' }],
  };
  const HINDI: Word[] = [
    { text: 'एक', start: 0, end: 0.4, confidence: 0.95 },
    { text: 'दो', start: 0.4, end: 0.9, confidence: 0.95 },
  ];

  beforeEach(() => {
    // A keyring that keeps what it is given, so the conversions find the key.
    let kept: string | null = null;
    answers['plugin:secret|set'] = (args) => {
      kept = String(args['value']);
      return { store: 'keyring' };
    };
    answers['plugin:secret|get'] = () => ({ value: kept, store: 'keyring' });
    answers['transcribe_groq'] = () => HINDI;
    answers['get_video_info'] = (args) => {
      const path = String(args['path']);
      return { ...VIDEO, path, filename: path.split('/').pop() };
    };
  });

  const scriptButton = (label: string) =>
    [...view.container.querySelectorAll<HTMLButtonElement>('.script-toggle button')].find((button) => button.textContent === label);
  const activeScript = () => view.container.querySelector('.script-toggle .btn--primary')?.textContent;
  const translateButton = () =>
    [...view.container.querySelectorAll<HTMLButtonElement>('.sidebar-left button')].find((button) => button.textContent === 'Translate');
  const wordsTitle = () =>
    [...view.container.querySelectorAll('.sidebar-left .settings-group__title')].map((node) => node.textContent).find((text) => text?.startsWith('Words ('));
  const dubbingTab = () => [...view.container.querySelectorAll('.sidebar-left .tab-bar__tab')].find((tab) => tab.textContent?.includes('Dubbing'));

  /** Loads the video, then transcribes it in Hindi with Groq through the panel. */
  async function transcribedInHindi() {
    await transcribeThroughPanel('gsk_key', () => changeValue(labelled('Audio Language'), 'hi'));
    expect(wordsTitle()).toBe('Words (2)');
  }

  /** Gives up the loaded video from the Media tab and opens `path` through the drop zone. */
  async function loadAnotherVideo(path: string) {
    await openTab('Media');
    click([...view.container.querySelectorAll('button')].find((button) => button.textContent === 'Change Video'));
    await settleAll();
    answers['plugin:dialog|open'] = () => path;
    click($('.preview-area .video-preview__dropzone'));
    await settleAll();
    await openTab('Transcription');
  }

  it.each([
    ['Roman script', 'transliterate_groq', 'transliterate-progress', ROMAN, 'Script conversion complete', () => click(scriptButton('Hinglish'))],
    ['translation', 'translate_groq', 'translate-progress', ENGLISH, 'Translation complete', () => click(translateButton())],
  ] as const)('%s listens to its progress only while it runs, whether it succeeds or fails', async (_name, command, event, answer, done, start) => {
    await transcribedInHindi();
    for (const outcome of ['fails', 'succeeds'] as const) {
      const pending = held<unknown>();
      answers[command] = () => pending.promise;
      start();
      await settleAll();
      expect(shell.listenerCount(event), `while it runs (${outcome})`).toBe(1);
      shell.emit(event, { current: 1, total: 2 });
      await settleAll();
      if (outcome === 'fails') pending.reject('Groq error: 503');
      else pending.resolve(answer);
      await settleAll();
      expect(shell.listenerCount(event), `after it ${outcome}`).toBe(0);
      if (outcome === 'succeeds') expect(toasts()).toContain(done);
    }
  });

  it('a failed Roman script says why, returns to the native words and keeps nothing, so choosing it again asks again', async () => {
    await transcribedInHindi();
    answers['transliterate_groq'] = () => {
      throw 'Groq error: 503 Service Unavailable';
    };
    click(scriptButton('Hinglish'));
    await settleAll();
    expect(toasts()).toContain('Transliteration failed: Groq error: 503 Service Unavailable');
    expect(toasts()).not.toContain('Script conversion complete');
    expect(activeScript()).toBe('Native');

    answers['transliterate_groq'] = () => ROMAN;
    click(scriptButton('Hinglish'));
    await settleAll();
    expect(shell.callsOf('transliterate_groq')).toHaveLength(2);
    expect(activeScript()).toBe('Hinglish');
    expect(toasts()).toContain('Script conversion complete');

    // Kept once converted: back and forth asks nothing more.
    click(scriptButton('Native'));
    click(scriptButton('Hinglish'));
    await settleAll();
    expect(shell.callsOf('transliterate_groq')).toHaveLength(2);
    expect(activeScript()).toBe('Hinglish');
  });

  // New Project is not offered while a transcription runs; another video can be opened at any time.
  it.each([
    ['New Project', false, async () => click([...view.container.querySelectorAll('button')].find((button) => button.textContent === 'New Project'))],
    ['another video', true, () => loadAnotherVideo('/videos/other.mov')],
  ] as const)('drops the answers of a project given up for %s', async (_name, whileTranscribing, giveUp) => {
    await transcribedInHindi();
    const translation = held<unknown>();
    answers['translate_groq'] = () => translation.promise;
    click(translateButton());
    await settleAll();
    const transcription = held<unknown>();
    if (whileTranscribing) {
      answers['transcribe_groq'] = () => transcription.promise;
      click($('.btn--lg'));
      await settleAll();
    }

    await giveUp();
    await settleAll();
    translation.resolve(ENGLISH);
    transcription.resolve(HINDI);
    await settleAll();

    expect(toasts()).not.toContain('Translation complete');
    expect(toasts().filter((text) => text?.startsWith('Transcription complete'))).toHaveLength(1);
    expect(wordsTitle()).toBeUndefined();
    expect(dubbingTab()?.getAttribute('aria-disabled')).toBe('true');
  });

  it('another video starts with no words, no translation and the words as spoken', async () => {
    await transcribedInHindi();
    answers['transliterate_groq'] = () => ROMAN;
    click(scriptButton('Hinglish'));
    await settleAll();
    answers['translate_groq'] = () => ENGLISH;
    click(translateButton());
    await settleAll();
    expect(activeScript()).toBe('English');
    expect(dubbingTab()?.getAttribute('aria-disabled')).toBeNull();

    await loadAnotherVideo('/videos/other.mov');
    expect(status()).toBe('other.mov');
    expect(wordsTitle()).toBeUndefined();
    expect($('.script-toggle')).toBeNull();
    expect(dubbingTab()?.getAttribute('aria-disabled')).toBe('true');

    // Its own transcription shows as spoken and is converted afresh, not taken from the old video's.
    changeValue(labelled('Audio Language'), 'hi');
    await settleAll();
    click($('.btn--lg'));
    await settleAll();
    expect(activeScript()).toBe('Native');
    expect(scriptButton('English')).toBeUndefined();
    click(scriptButton('Hinglish'));
    await settleAll();
    expect(shell.callsOf('transliterate_groq')).toHaveLength(2);
    expect(activeScript()).toBe('Hinglish');
  });
});
