// Lists kept in the webview's local storage as JSON texts. What the page did
// not write (an absent key, broken JSON, something other than an array, items
// of the wrong kind) is dropped quietly, item by item: the next change
// overwrites the stored text with a valid list.

export function readStoredList<T>(key: string, isItem: (item: unknown) => item is T): T[] {
  let text: string | null;
  try {
    text = localStorage.getItem(key);
  } catch {
    return [];
  }
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.filter(isItem) : [];
}

export function writeStoredList(key: string, items: readonly unknown[]): void {
  try {
    localStorage.setItem(key, JSON.stringify(items));
  } catch (error) {
    // A full or refused storage loses the setting, not the edit.
    console.error(`Could not store ${key}:`, error);
  }
}

export function isText(item: unknown): item is string {
  return typeof item === 'string';
}
