import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage } from '../test-page';

const pageRoot = path.dirname(fileURLToPath(import.meta.url));

export function buildTimelinePage(outDir: string): Promise<void> {
  return buildTestPage(pageRoot, outDir);
}
