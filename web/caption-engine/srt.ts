// The SRT text of the words: one cue per caption group, the words' own times.
import { buildCaptionGroups } from './caption-groups';
import type { Word } from './records';

/**
 * Cues of `wordsPerCaption` consecutive words (below 1 counts as 1), lines
 * separated by "\n"; the empty text for no words.
 */
export function generateSrt(words: readonly Word[], wordsPerCaption: number): string {
  const lines: string[] = [];
  buildCaptionGroups(words, wordsPerCaption).forEach((group, k) => {
    lines.push(
      String(k + 1),
      `${formatSrtTime(group.startTime)} --> ${formatSrtTime(group.endTime)}`,
      group.words.map((word) => cueText(word.text)).join(' '),
      '',
    );
  });
  return lines.join('\n');
}

/**
 * A line break ends an SRT cue's text, so a break inside a word would cut the
 * cue short and misnumber the rest of the file: it is written as a space.
 */
function cueText(text: string): string {
  return text.replace(/\r\n|\r|\n/g, ' ');
}

/**
 * "HH:MM:SS,mmm" (hours grow past two digits at 100 h), milliseconds rounded
 * half up and carried into the next second at 1000. A negative time or one
 * that is not a finite number is written as 0, since SRT has no other form for it.
 */
export function formatSrtTime(seconds: number): string {
  const t = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  let millis = Math.floor((t % 1) * 1000 + 0.5);
  let whole = t;
  if (millis === 1000) {
    whole = Math.floor(t) + 1;
    millis = 0;
  }
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = Math.floor(whole % 60);
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(secs, 2)},${pad(millis, 3)}`;
}

function pad(value: number, digits: number): string {
  return String(value).padStart(digits, '0');
}
