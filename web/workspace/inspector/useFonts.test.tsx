import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, settle, type Rendered } from '../test/render';
import { FAKE_FILE_BASE, installFakeFontFaces, installFakeShell, type FakeFontFaces } from '../test/shell';
import { loadFontFaces, useFonts, type FontInfo } from './useFonts';

const FONTS: FontInfo[] = [
  { name: 'Bangers', path: '/opt/kavri/fonts/Bangers-Regular.ttf', family_name: 'Bangers' },
  { name: 'Broken', path: '/opt/kavri/fonts/broken.ttf', family_name: 'Broken Family' },
  { name: 'Odd (Name)', path: '/home/me/my fonts/Odd (Name) "1".otf', family_name: 'Odd' },
];

let faces: FakeFontFaces;
let view: Rendered | undefined;
let shown: FontInfo[][] = [];

function Probe() {
  shown.push(useFonts());
  return null;
}

afterEach(() => {
  view?.unmount();
  view = undefined;
  shown = [];
  faces?.restore();
  vi.restoreAllMocks();
});

async function flush() {
  for (let i = 0; i < 10; i++) await settle();
}

describe('loadFontFaces', () => {
  it('loads each face in list order under its family and goes on past a face that fails', async () => {
    faces = installFakeFontFaces({ failing: (source) => source.includes('broken') });
    installFakeShell(() => null);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await loadFontFaces(FONTS);
    expect(faces.made.map((face) => [face.family, face.outcome])).toEqual([
      ['Bangers', 'loaded'],
      ['Broken Family', 'error'],
      ['Odd', 'loaded'],
    ]);
    expect(faces.added).toEqual(['Bangers', 'Odd']);
    expect(errors.mock.calls).toEqual([['Failed to load font Broken:', new Error('A network error occurred.')]]);
  });

  it('gives each face the quoted address of its file, so parentheses and quotes stay inside it', async () => {
    faces = installFakeFontFaces();
    installFakeShell(() => null);
    await loadFontFaces([FONTS[0]!, FONTS[2]!]);
    expect(faces.made.map((face) => face.source)).toEqual([
      `url("${FAKE_FILE_BASE}/opt/kavri/fonts/Bangers-Regular.ttf")`,
      `url("${FAKE_FILE_BASE}/home/me/my%20fonts/Odd%20(Name)%20%221%22.otf")`,
    ]);
  });
});

describe('useFonts', () => {
  it('asks get_fonts once with no arguments and shows the list before any face has loaded', async () => {
    faces = installFakeFontFaces({ held: true });
    const shell = installFakeShell((cmd) => (cmd === 'get_fonts' ? FONTS : null));
    view = render(<Probe />);
    expect(shown.at(-1)).toEqual([]);
    await settle();
    await settle();
    expect(shown.at(-1)).toEqual(FONTS);
    expect(faces.made.map((face) => face.family)).toEqual(['Bangers']);
    expect(faces.added).toEqual([]);
    faces.release();
    await flush();
    expect(faces.added).toEqual(['Bangers', 'Broken Family', 'Odd']);
    view.rerender(<Probe />);
    expect(shell.calls).toEqual([{ cmd: 'get_fonts', args: {} }]);
  });

  it('keeps the list empty and tells the console when get_fonts fails', async () => {
    faces = installFakeFontFaces();
    installFakeShell(() => {
      throw 'Failed to read fonts directory';
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    view = render(<Probe />);
    await flush();
    expect(shown.at(-1)).toEqual([]);
    expect(errors.mock.calls).toEqual([['Failed to list the caption fonts:', 'Failed to read fonts directory']]);
    expect(faces.made).toEqual([]);
  });
});
