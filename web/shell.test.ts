import { afterEach, describe, expect, it } from 'vitest';
import {
  convertFileSrc,
  invoke,
  listen,
  onFileDrop,
  open,
  save,
  setShellTransport,
  writeTextFile,
} from './shell';
import { FakeShell } from './workspace/test/fake-shell';

afterEach(() => setShellTransport(null));

describe('the shell client', () => {
  it('resolves with the reply and rejects with the plain message', async () => {
    const shell = new FakeShell((cmd) => {
      if (cmd === 'get_fonts') return [{ name: 'Inter', path: '/f/Inter.otf', family_name: 'Inter' }];
      throw `Command ${cmd} not found`;
    });
    setShellTransport(shell);
    await expect(invoke('get_fonts')).resolves.toEqual([{ name: 'Inter', path: '/f/Inter.otf', family_name: 'Inter' }]);
    const reason = await invoke('nope').catch((error: unknown) => error);
    expect(reason).toBe('Command nope not found');
    expect(typeof reason).toBe('string');
    expect(shell.calls[0]).toEqual({ cmd: 'get_fonts', args: {} });
  });

  it.each([
    ['a transport that carries bytes gets them as they are', true],
    ['any other gets them as base64 text', false],
  ])('passes a Uint8Array argument on: %s', async (_, carriesBytes) => {
    const shell = new FakeShell(() => null);
    Object.assign(shell, { carriesBytes });
    setShellTransport(shell);
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    await invoke('write_frame_images', { framesDir: '/tmp/f', pixels: bytes, images: [] });
    const sent = shell.calls[0].args;
    expect(sent.framesDir).toBe('/tmp/f');
    expect(sent.images).toEqual([]);
    if (carriesBytes) expect(sent.pixels).toBe(bytes);
    else expect(sent.pixels).toBe(Buffer.from(bytes).toString('base64'));
  });

  it('rejects with a message when there is no shell at all', async () => {
    await expect(invoke('get_fonts')).rejects.toBe('The application shell is not available');
  });

  it('hands each event to its listeners as { payload } until unlistened', async () => {
    const shell = new FakeShell(() => null);
    setShellTransport(shell);
    const seen: unknown[] = [];
    const unlisten = await listen<{ percent: number }>('export-progress', (event) => seen.push(event.payload.percent));
    shell.emit('export-progress', { percent: 10 });
    shell.emit('other-event', { percent: 99 });
    shell.emit('export-progress', { percent: 20 });
    unlisten();
    shell.emit('export-progress', { percent: 30 });
    expect(seen).toEqual([10, 20]);
  });

  it('names the dialog and file commands as the shell expects', async () => {
    const shell = new FakeShell((cmd) => (cmd === 'plugin:dialog|save' ? '/home/u/out.srt' : null));
    setShellTransport(shell);
    const filters = [{ name: 'Video', extensions: ['mp4', 'mkv'] }];
    await open({ multiple: false, filters });
    await expect(save({ defaultPath: 'clip.srt' })).resolves.toBe('/home/u/out.srt');
    await writeTextFile('/home/u/out.srt', '1\n00:00:00,000 --> 00:00:01,000\nHi\n');
    expect(shell.calls).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { multiple: false, filters } } },
      { cmd: 'plugin:dialog|save', args: { options: { defaultPath: 'clip.srt' } } },
      { cmd: 'plugin:fs|write_text_file', args: { path: '/home/u/out.srt', contents: '1\n00:00:00,000 --> 00:00:01,000\nHi\n' } },
    ]);
  });

  it('turns a local path into an address of the file server, encoding every part', () => {
    setShellTransport(new FakeShell(() => null));
    expect(convertFileSrc('/home/u/My Videos/clip #1?.mp4')).toBe(
      'http://127.0.0.1:4321/abcdef/home/u/My%20Videos/clip%20%231%3F.mp4',
    );
    expect(convertFileSrc('/v/%20é.mp4')).toBe('http://127.0.0.1:4321/abcdef/v/%2520%C3%A9.mp4');
  });

  it('reports dropped files by their paths', async () => {
    const shell = new FakeShell(() => null);
    setShellTransport(shell);
    const dropped: string[][] = [];
    await onFileDrop((paths) => dropped.push(paths));
    shell.emit('kavri://file-drop', { paths: ['/v/a.mp4', '/v/b.mov'] });
    expect(dropped).toEqual([['/v/a.mp4', '/v/b.mov']]);
  });
});
