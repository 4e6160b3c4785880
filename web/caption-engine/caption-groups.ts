// The caption groups: the one rule by which the preview, the frame export and
// the SRT file cut the words into captions, so all three show the same cues.
import type { Word } from './records';

/** One caption: consecutive words of the list, shown from the first word's start to the last word's end. */
export interface CaptionGroup {
  /** The same `Word` objects as in the list, in list order. */
  words: Word[];
  startTime: number;
  endTime: number;
}

/**
 * Cuts the words, in list order (never sorted by time), into runs of
 * `wordsPerCaption`; the last run holds what is left. A count below 1 means
 * one word per caption; a fraction is cut down and a count that is not a
 * number counts as 1, since either would otherwise give empty groups.
 */
export function buildCaptionGroups(words: readonly Word[], wordsPerCaption: number): CaptionGroup[] {
  const size = Number.isFinite(wordsPerCaption) ? Math.max(1, Math.floor(wordsPerCaption)) : 1;
  const groups: CaptionGroup[] = [];
  for (let first = 0; first < words.length; first += size) {
    const run = words.slice(first, first + size);
    groups.push({ words: run, startTime: run[0].start, endTime: run[run.length - 1].end });
  }
  return groups;
}

/**
 * Index of the first group whose span holds the time, both ends included, so
 * the earlier group wins where spans touch or overlap; -1 when none does.
 */
export function findActiveGroup(groups: readonly CaptionGroup[], time: number): number {
  return groups.findIndex((group) => group.startTime <= time && time <= group.endTime);
}
