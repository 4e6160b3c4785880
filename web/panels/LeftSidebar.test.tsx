import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VideoInfo, Word } from '../caption-engine/records';
import { setShellTransport } from '../shell';
import { ConfirmProvider } from '../workspace/notifications/confirm';
import { ToastProvider } from '../workspace/notifications/toast';
import { freshStyle } from '../workspace/state';
import { FakeShell } from '../workspace/test/fake-shell';
import { changeValue, click, keyDown, render, settle, type Rendered } from '../workspace/test/render';
import { dubbingInput, isDubbingUnlocked, LeftSidebar, mediaFacts, type LeftSidebarProps } from './LeftSidebar';

// The transcription panel reads the kept key when it is shown.
vi.mock('../workspace/api-key', () => ({
  readApiKey: vi.fn(async () => ''),
  saveApiKey: vi.fn(async () => 'session'),
  clearApiKey: vi.fn(async () => {}),
  apiKeyStore: vi.fn(async () => 'session'),
}));

const VIDEO: VideoInfo = {
  path: '/videos/talk.mp4',
  filename: 'talk.mp4',
  width: 1920,
  height: 1080,
  duration: 12.34,
  file_size_mb: 5.25,
  fps: 29.97,
  codec: 'h264',
};
const word = (text: string, start: number): Word => ({ text, start, end: start + 0.4, confidence: 0.95 });
const WORDS = [word('hola', 0), word('a', 0.5), word('todos', 1)];
const SENTENCE = { text: 'Hola a todos.', start: 0, end: 1.4, confidence: 0.85 };

let shell: FakeShell;
let view: Rendered | undefined;

function props(overrides: Partial<LeftSidebarProps> = {}): LeftSidebarProps {
  return {
    videoInfo: null,
    videoPath: '',
    onVideoLoad: vi.fn(),
    words: [],
    style: freshStyle(),
    currentTime: 0,
    isLoading: false,
    onSeek: vi.fn(),
    onWordEdit: vi.fn(),
    isTranscribing: false,
    isTransliterating: false,
    transliterateProgress: null,
    transcriptionSource: 'groq',
    scriptMode: 'native',
    onSourceChange: vi.fn(),
    onScriptModeChange: vi.fn(),
    onTranscribe: vi.fn(),
    isTranslating: false,
    translateProgress: null,
    translationTargetLang: '',
    onTranslate: vi.fn(),
    translatedWords: [],
    translatedSentences: [],
    onOpenEditor: vi.fn(),
    ...overrides,
  };
}

function show(given: LeftSidebarProps): void {
  view = render(
    <ToastProvider>
      <ConfirmProvider>
        <LeftSidebar {...given} />
      </ConfirmProvider>
    </ToastProvider>,
  );
}

function update(given: LeftSidebarProps): void {
  view!.rerender(
    <ToastProvider>
      <ConfirmProvider>
        <LeftSidebar {...given} />
      </ConfirmProvider>
    </ToastProvider>,
  );
}

async function flush(): Promise<void> {
  for (let i = 0; i < 6; i++) await settle();
}

const q = <T extends Element = HTMLElement>(selector: string) => view!.container.querySelector<T>(selector);
const all = (selector: string) => [...view!.container.querySelectorAll<HTMLElement>(selector)];
const tab = (label: string) => all('.tab-bar__tab').find((t) => t.textContent === label)!;
const activeTab = () => q('.tab-bar__tab--active')?.textContent;
const body = () => q('.sidebar-left > .tab-content')!;

beforeEach(() => {
  shell = new FakeShell((cmd) => {
    if (cmd === 'get_edge_voices' || cmd === 'get_installed_models') return [];
    throw `unexpected ${cmd}`;
  });
  setShellTransport(shell);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  setShellTransport(null);
});

describe('the lock rules', () => {
  it.each([
    [[], false],
    [[word('', 0)], true],
    [WORDS, true],
  ])('translated words %j unlock dubbing: %s', (translated, unlocked) => {
    expect(isDubbingUnlocked(translated)).toBe(unlocked);
  });

  it.each([
    ['the sentences when there are any', [SENTENCE], WORDS, [SENTENCE]],
    ['the displayed words without sentences', [], WORDS, WORDS],
    ['nothing when there is neither', [], [], []],
  ])('dubbing speaks %s', (_, sentences, displayed, spoken) => {
    expect(dubbingInput(sentences, displayed)).toEqual(spoken);
  });

  it('depends on the translated words alone, not on the sentences, the mode or the video', async () => {
    show(props({ translatedSentences: [SENTENCE], scriptMode: 'translated', videoInfo: VIDEO, videoPath: VIDEO.path }));
    await flush();
    expect(tab('Dubbing').classList.contains('tab-bar__tab--locked')).toBe(true);
    update(props({ translatedWords: WORDS }));
    expect(tab('Dubbing').classList.contains('tab-bar__tab--locked')).toBe(false);
  });
});

describe('the media facts', () => {
  it.each([
    [{ width: 1920, height: 1080, duration: 12.34, file_size_mb: 5.25, codec: 'h264', fps: 29.97 }, ['1920x1080', '12.3s', '5.3 MB', 'h264', '30 fps']],
    [{ width: 320, height: 240, duration: 0.05, file_size_mb: 0.04, codec: 'HEVC', fps: 23.5 }, ['320x240', '0.1s', '0.0 MB', 'HEVC', '24 fps']],
    [{ width: 7, height: 9, duration: 3725, file_size_mb: 1024, codec: 'unknown', fps: 30 }, ['7x9', '3725.0s', '1024.0 MB', 'unknown', '30 fps']],
  ])('%j shows %j', (facts, chips) => {
    expect(mediaFacts({ ...VIDEO, ...facts })).toEqual(chips);
  });
});

describe('a fresh start', () => {
  it('shows Media with the compact drop zone, and Dubbing faded, padlocked, with its tooltip', () => {
    show(props());
    expect(all('.tab-bar__tab').map((t) => t.textContent)).toEqual(['Media', 'Transcription', 'Dubbing']);
    expect(activeTab()).toBe('Media');
    expect(q('.sidebar-media .video-preview.video-preview--compact .video-preview__dropzone')).not.toBeNull();
    const dubbing = tab('Dubbing');
    expect(dubbing.className).toBe('tab-bar__tab tab-bar__tab--locked');
    expect(dubbing.title).toBe('Translate subtitles first to enable dubbing');
    const lock = dubbing.querySelector('svg.tab-bar__lock-icon')!;
    expect([lock.getAttribute('width'), lock.getAttribute('height'), lock.getAttribute('stroke-width')]).toEqual(['10', '10', '2.5']);
    expect(lock.querySelector('rect')?.outerHTML).toBe('<rect x="3" y="11" width="18" height="11" rx="2"></rect>');
    expect(lock.querySelector('path')?.getAttribute('d')).toBe('M7 11V7a5 5 0 0 1 10 0v4');
  });

  it('ignores a click and a key on the locked tab', () => {
    show(props());
    click(tab('Dubbing'));
    keyDown(tab('Dubbing'), 'Enter');
    expect(activeTab()).toBe('Media');
    expect(q('.sidebar-media')).not.toBeNull();
  });

  it('shows the loading video in the Media tab, then its facts, and Change Video hands on an empty path', () => {
    const given = props({ isLoading: true });
    show(given);
    expect(body().textContent).toBe('Loading video...');
    update({ ...given, isLoading: false, videoInfo: VIDEO, videoPath: VIDEO.path });
    expect(activeTab()).toBe('Media');
    expect(q('.sidebar-media__filename')?.textContent).toBe('talk.mp4');
    expect(all('.sidebar-media__meta > span').map((chip) => chip.textContent)).toEqual(['1920x1080', '12.3s', '5.3 MB', 'h264', '30 fps']);
    expect(q('.sidebar-media video, .sidebar-media canvas, .sidebar-media img')).toBeNull();
    const change = all('button').find((b) => b.textContent === 'Change Video')!;
    expect(change.className).toBe('btn btn--secondary btn--full');
    click(change);
    expect(given.onVideoLoad).toHaveBeenCalledWith('');
  });

  it('starts on Transcription when made with a video already loaded', async () => {
    show(props({ videoInfo: VIDEO, videoPath: VIDEO.path }));
    await flush();
    expect(activeTab()).toBe('Transcription');
    expect(body().firstElementChild?.className).toBe('transcription-panel');
  });
});

describe('the tabs', () => {
  it('hands the transcription panel its props, and makes it afresh after another tab', async () => {
    const given = props({ videoInfo: VIDEO, videoPath: VIDEO.path, words: WORDS, transcriptionSource: 'whisper' });
    show(given);
    await flush();
    const language = () => view!.container.querySelector<HTMLSelectElement>('select[id$="-language"]')!;
    changeValue(language(), 'es');
    click(all('button').find((b) => b.textContent?.includes('Edit Sentences')));
    expect(given.onOpenEditor).toHaveBeenCalledTimes(1);
    click(all('button').find((b) => b.textContent?.includes('Transcribe')));
    expect(given.onTranscribe).toHaveBeenCalledWith('whisper', 'base', 'es', false, '');

    click(tab('Media'));
    expect(q('.transcription-panel')).toBeNull();
    click(tab('Transcription'));
    await flush();
    expect(language().value).toBe('auto');
  });

  it('opens Dubbing once unlocked, with the sentences to speak, and makes it afresh each time', async () => {
    show(props({ videoInfo: VIDEO, videoPath: VIDEO.path, words: WORDS, translatedWords: WORDS, translatedSentences: [SENTENCE] }));
    const dubbing = tab('Dubbing');
    expect(dubbing.className).toBe('tab-bar__tab');
    expect(dubbing.title).toBe('Dubbing');
    expect(dubbing.querySelector('svg')).toBeNull();
    click(dubbing);
    await flush();
    expect(activeTab()).toBe('Dubbing');
    expect(q('.info-banner__count')?.textContent).toBe('1 segments ready for dubbing.');
    click(tab('Media'));
    click(tab('Dubbing'));
    await flush();
    expect(shell.callsOf('get_edge_voices')).toHaveLength(2);
  });

  it('gives Dubbing the displayed words when there are no sentences', async () => {
    show(props({ videoInfo: VIDEO, videoPath: VIDEO.path, words: WORDS, translatedWords: WORDS }));
    click(tab('Dubbing'));
    await flush();
    expect(q('.info-banner__count')?.textContent).toBe('3 segments ready for dubbing.');
  });

  it('keeps Dubbing shown, active and locked, when the translated words go away, and brings the panel back', async () => {
    const unlocked = props({ videoInfo: VIDEO, videoPath: VIDEO.path, words: WORDS, translatedWords: WORDS });
    show(unlocked);
    click(tab('Dubbing'));
    await flush();
    update({ ...unlocked, translatedWords: [] });
    expect(tab('Dubbing').className).toBe('tab-bar__tab tab-bar__tab--active tab-bar__tab--locked');
    expect(q('.transcription-panel')).toBeNull();
    const locked = q('.tab-content > .empty-state')!;
    expect(locked.className).toBe('empty-state');
    expect(locked.querySelector('.empty-state__icon > svg')?.getAttribute('width')).toBe('32');
    expect(locked.querySelector('.empty-state__icon > svg')?.getAttribute('stroke-width')).toBe('1.5');
    expect(locked.querySelector('.empty-state__text')?.textContent).toBe('Dubbing requires translated subtitles');
    expect(locked.querySelector('.empty-state__hint')?.textContent).toBe(
      'First transcribe your video, then translate the subtitles to your target language to unlock dubbing.',
    );
    update(unlocked);
    await flush();
    expect(q('.empty-state')).toBeNull();
    expect(q('.transcription-panel .info-banner')).not.toBeNull();
  });
});
