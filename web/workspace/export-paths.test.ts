import { describe, expect, it } from 'vitest';
import { encodingPercent, srtFileName, subtitledVideoPath } from './export-paths';

describe('subtitledVideoPath', () => {
  it.each([
    ['/home/ana/talk.mov', '/home/ana/talk_subtitled.mp4'],
    ['/home/ana/a.b.mp4', '/home/ana/a.b_subtitled.mp4'],
    // A "." in a folder name must not cut the path.
    ['/home/ana/my.videos/clip', '/home/ana/my.videos/clip_subtitled.mp4'],
    ['/home/ana/v1.2/take', '/home/ana/v1.2/take_subtitled.mp4'],
    ['/home/ana/.hidden', '/home/ana/.hidden_subtitled.mp4'],
    ['clip.webm', 'clip_subtitled.mp4'],
    ['C:\\Videos\\talk.mov', 'C:\\Videos\\talk_subtitled.mp4'],
  ])('%s → %s', (input, output) => {
    expect(subtitledVideoPath(input)).toBe(output);
  });

  it.each(['/v/x_subtitled.mp4', '/v/x.mp4', '/v/x', '/v/_subtitled.mp4'])('never answers the source itself (%s)', (input) => {
    expect(subtitledVideoPath(input)).not.toBe(input);
  });
});

describe('srtFileName', () => {
  it.each([
    ['talk.mov', 'talk.srt'],
    ['a.b.mp4', 'a.b.srt'],
    ['noext', 'noext'],
    [null, 'subtitles.srt'],
    [undefined, 'subtitles.srt'],
  ])('%s → %s', (input, output) => {
    expect(srtFileName(input)).toBe(output);
  });
});

describe('encodingPercent', () => {
  it.each([
    [0, 50],
    [1, 51],
    [37, 69],
    [50, 75],
    [99, 100],
    [100, 100],
    [0.5, 50],
    [33.3, 67],
  ])('backend %f%% → %i%%', (backend, shown) => {
    expect(encodingPercent(backend)).toBe(shown);
  });
});
