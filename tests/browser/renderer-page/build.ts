import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const pageRoot = path.dirname(fileURLToPath(import.meta.url));

// Built like the application's page (relative URLs), so that PixiJS's lazily
// imported renderer parts load from relative paths here just as they must there.
export async function buildRendererPage(outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: pageRoot,
    base: './',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
}
