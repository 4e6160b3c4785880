// The fake shell installed as the page's transport, and the webview's font
// loading, which jsdom lacks.
import { setShellTransport } from '../../shell';
import { FAKE_FILE_BASE, FakeShell, type ShellAnswer } from './fake-shell';

export { FAKE_FILE_BASE, FakeShell };

/** Answers each command with `answer`'s value; a thrown value becomes the rejection. */
export function installFakeShell(answer: ShellAnswer): FakeShell {
  const shell = new FakeShell(answer);
  setShellTransport(shell);
  return shell;
}

export interface FakeFontFaces {
  /** Every face made, in order, with how its load ended. */
  made: Array<{ family: string; source: string; outcome?: 'loaded' | 'error' }>;
  /** Families added to the document's fonts, in order. */
  added: string[];
  /** Lets held loads finish. */
  release(): void;
  restore(): void;
}

export interface FakeFontOptions {
  /** A face whose source matches fails to load. */
  failing?: (source: string) => boolean;
  /** Loads wait for `release()`. */
  held?: boolean;
}

/** Replaces FontFace and document.fonts with fakes that record what the page does with them. */
export function installFakeFontFaces({ failing = () => false, held = false }: FakeFontOptions = {}): FakeFontFaces {
  let release = () => {};
  const released = held ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
  const faces: FakeFontFaces = { made: [], added: [], release: () => release(), restore: () => {} };
  class FakeFontFace {
    private readonly record: FakeFontFaces['made'][number];
    constructor(readonly family: string, source: string) {
      this.record = { family, source };
      faces.made.push(this.record);
    }
    async load() {
      await released;
      if (failing(this.record.source)) {
        this.record.outcome = 'error';
        throw new Error('A network error occurred.');
      }
      this.record.outcome = 'loaded';
      return this;
    }
  }
  const hadFonts = Object.getOwnPropertyDescriptor(document, 'fonts');
  const previousFontFace = (globalThis as { FontFace?: unknown }).FontFace;
  (globalThis as { FontFace?: unknown }).FontFace = FakeFontFace;
  Object.defineProperty(document, 'fonts', {
    configurable: true,
    value: { add: (face: FakeFontFace) => faces.added.push(face.family) },
  });
  faces.restore = () => {
    (globalThis as { FontFace?: unknown }).FontFace = previousFontFace;
    if (hadFonts) Object.defineProperty(document, 'fonts', hadFonts);
    else delete (document as { fonts?: unknown }).fonts;
    setShellTransport(null);
  };
  return faces;
}
