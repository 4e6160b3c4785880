import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    /** Folder holding a fresh production build of the page. */
    webDir: string;
  }
}

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// Builds the page once, into a temporary folder, the same way the build tree
// does: through vite.config.ts with KAVRI_WEB_OUT pointing at the target.
export default async function setup(project: TestProject) {
  const webDir = await mkdtemp(path.join(tmpdir(), 'kavri-web-'));
  const previous = process.env['KAVRI_WEB_OUT'];
  process.env['KAVRI_WEB_OUT'] = webDir;
  try {
    await build({
      configFile: path.join(repoRoot, 'vite.config.ts'),
      logLevel: 'warn',
    });
  } finally {
    if (previous === undefined) delete process.env['KAVRI_WEB_OUT'];
    else process.env['KAVRI_WEB_OUT'] = previous;
  }
  project.provide('webDir', webDir);

  return async () => {
    await rm(webDir, { recursive: true, force: true });
  };
}
