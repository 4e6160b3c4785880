import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const pageRoot = path.dirname(fileURLToPath(import.meta.url));

/**
 * Builds the test page whose index.html is in `root` into `outDir`, like the
 * application's page (relative URLs).
 */
export async function buildTestPage(root: string, outDir: string): Promise<void> {
  await build({
    configFile: false,
    root,
    base: './',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
}

// Relative URLs, so that PixiJS's lazily imported renderer parts load from
// relative paths here just as they must in the application's page.
export async function buildRendererPage(outDir: string): Promise<void> {
  await buildTestPage(pageRoot, outDir);
}
