import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Word } from '../caption-engine/records';
import { setShellTransport } from '../shell';
import { FakeShell, type ShellAnswer } from '../workspace/test/fake-shell';
import { translateWords, transliterateWords } from './groq-services';

const words: Word[] = [
  { text: 'नमस्ते', start: 0, end: 0.5, confidence: 0.95 },
  { text: 'दुनिया', start: 0.5, end: 1.25, confidence: 0.9 },
];

let shell: FakeShell;
const answerWith = (answer: ShellAnswer) => {
  shell = new FakeShell(answer);
  setShellTransport(shell);
};
let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setShellTransport(null);
  consoleError.mockRestore();
});

describe('transliterateWords', () => {
  it('answers an empty list with that same list and sends nothing', async () => {
    answerWith(() => {
      throw 'not to be called';
    });
    const empty: Word[] = [];
    expect(await transliterateWords(empty, 'gsk_k', 'hi')).toBe(empty);
    expect(shell.calls).toEqual([]);
  });

  it('sends exactly the words, the key and the language, unchanged, and answers the converted list', async () => {
    const converted = [
      { text: 'namaste', start: 0, end: 0.5, confidence: 0.95 },
      { text: 'duniya', start: 0.5, end: 1.25, confidence: 0.9 },
    ];
    answerWith(() => converted);
    expect(await transliterateWords(words, ' gsk_k ', 'HI')).toEqual(converted);
    expect(shell.calls).toEqual([{ cmd: 'transliterate_groq', args: { words, apiKey: ' gsk_k ', language: 'HI' } }]);
  });

  it('fails with the backend\'s message rather than passing the unconverted words off as converted', async () => {
    answerWith(() => {
      throw 'Groq transliteration error: {"error":"rate limited"}';
    });
    await expect(transliterateWords(words, 'gsk_k', 'hi')).rejects.toBe('Groq transliteration error: {"error":"rate limited"}');
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('translateWords', () => {
  it('answers an empty list with no sentences and sends nothing', async () => {
    answerWith(() => {
      throw 'not to be called';
    });
    const empty: Word[] = [];
    const result = await translateWords(empty, 'gsk_k', 'auto', 'en');
    expect(result.words).toBe(empty);
    expect(result.sentences).toEqual([]);
    expect(shell.calls).toEqual([]);
  });

  it('sends the four arguments under their keys, unchanged, and answers the result as it came', async () => {
    const result = {
      words: [{ text: 'Hello', start: 0, end: 1.25, confidence: 0.85 }],
      sentences: [{ text: 'Hello', start: 0, end: 1.25, confidence: 0.85 }],
    };
    answerWith(() => result);
    expect(await translateWords(words, '', 'auto', 'xx')).toBe(result);
    expect(shell.calls).toEqual([
      { cmd: 'translate_groq', args: { words, apiKey: '', sourceLanguage: 'auto', targetLanguage: 'xx' } },
    ]);
  });

  it('fails with the backend\'s message and writes nothing to the console', async () => {
    answerWith(() => {
      throw 'Groq translation request failed: connection refused';
    });
    await expect(translateWords(words, 'gsk_k', 'hi', 'en')).rejects.toBe('Groq translation request failed: connection refused');
    expect(consoleError).not.toHaveBeenCalled();
  });
});
