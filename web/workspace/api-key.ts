// Stand-in until the keyring service lands: the Groq API key for this session only.
export type KeyStore = 'keyring' | 'session';

let kept = '';

export async function readApiKey(): Promise<string> {
  return kept;
}

export async function saveApiKey(key: string): Promise<KeyStore> {
  kept = key;
  return 'session';
}

export async function clearApiKey(): Promise<void> {
  kept = '';
}

export async function apiKeyStore(): Promise<KeyStore> {
  return 'session';
}
