// The Groq API key: the one place in the page that reads or writes it. The
// shell keeps it in the desktop keyring, or, where the desktop has none it can
// use, in its own memory until the program ends; never in local storage. A
// failure's message never carries the key.
import { invoke } from '../shell';

/** Where the key is kept: the desktop keyring, or the running session only. */
export type KeyStore = 'keyring' | 'session';

/** The shell's entry for the key, the one entry the page may use. */
const ENTRY = 'kavri_groq_api_key';

const MASK = '•••';

const UNEXPECTED_ANSWER = 'The shell gave an unexpected answer about the API key';

/** The failure's text, with every copy of `key` masked. */
function failureText(error: unknown, key: string): string {
  const text = error instanceof Error ? error.message : String(error);
  return key ? text.split(key).join(MASK) : text;
}

/** Runs one secret command; a failure rejects with its text, the key masked. */
async function call(cmd: string, args: Record<string, unknown>, key = ''): Promise<Record<string, unknown>> {
  let answer: unknown;
  try {
    answer = await invoke(cmd, args);
  } catch (error) {
    throw failureText(error, key);
  }
  if (typeof answer !== 'object' || answer === null) throw UNEXPECTED_ANSWER;
  return answer as Record<string, unknown>;
}

function storeOf(answer: Record<string, unknown>): KeyStore {
  const store = answer['store'];
  if (store !== 'keyring' && store !== 'session') throw UNEXPECTED_ANSWER;
  return store;
}

async function read(): Promise<{ value: string; store: KeyStore }> {
  const answer = await call('plugin:secret|get', { name: ENTRY });
  const value = answer['value'];
  if (value !== null && typeof value !== 'string') throw UNEXPECTED_ANSWER;
  return { value: value ?? '', store: storeOf(answer) };
}

/** The kept key, or '' when none is kept. */
export async function readApiKey(): Promise<string> {
  return (await read()).value;
}

/** Keeps `key` exactly as given (callers trim first); answers where it is kept. */
export async function saveApiKey(key: string): Promise<KeyStore> {
  return storeOf(await call('plugin:secret|set', { name: ENTRY, value: key }, key));
}

/** Removes the kept key. */
export async function clearApiKey(): Promise<void> {
  await call('plugin:secret|delete', { name: ENTRY });
}

/** Where a key is kept now, or would be if one were saved now. */
export async function apiKeyStore(): Promise<KeyStore> {
  return (await read()).store;
}
