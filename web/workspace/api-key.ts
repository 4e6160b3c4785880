// Stand-in until the keyring service lands: the Groq API key kept in memory
// for this session only, behind the interface the keyring module will offer.

export type KeyStore = 'keyring' | 'session';

let kept = '';

/** The kept key; '' when none is kept. */
export async function readApiKey(): Promise<string> {
  return kept;
}

/** Keeps `key` as given and answers where it is kept. */
export async function saveApiKey(key: string): Promise<KeyStore> {
  kept = key;
  return 'session';
}

export async function clearApiKey(): Promise<void> {
  kept = '';
}

/** Where a saved key is kept. */
export async function apiKeyStore(): Promise<KeyStore> {
  return 'session';
}
