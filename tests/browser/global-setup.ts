import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { startPrivateKeyring } from '../keyring/private-keyring';
import { buildRendererPage } from './renderer-page/build';
import { buildTimelinePage } from './timeline-page/build';

declare module 'vitest' {
  export interface ProvidedContext {
    /** Folder holding a fresh production build of the page. */
    webDir: string;
    /** Folder holding the built caption renderer test page, alone in its parent folder. */
    rendererPageDir: string;
    /** Folder holding the built timeline test page. */
    timelinePageDir: string;
    /** The session bus of a private, unlocked keyring, for the backends of the pages. */
    keyringEnv: Record<string, string>;
  }
}

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// Builds the page once, into a temporary folder, the same way the build tree
// does: through vite.config.ts with KAVRI_WEB_OUT pointing at the target; and
// the caption renderer's test page beside it. Starts one private keyring for
// the whole run, so that no test reaches the user's own.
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

  // In a folder of its own, so that tests can serve it below the server's root.
  const rendererPageParent = await mkdtemp(path.join(tmpdir(), 'kavri-renderer-page-'));
  const rendererPageDir = path.join(rendererPageParent, 'caption-renderer');
  await buildRendererPage(rendererPageDir);
  project.provide('rendererPageDir', rendererPageDir);

  const timelinePageDir = await mkdtemp(path.join(tmpdir(), 'kavri-timeline-page-'));
  await buildTimelinePage(timelinePageDir);
  project.provide('timelinePageDir', timelinePageDir);
  const keyring = await startPrivateKeyring();
  project.provide('keyringEnv', keyring.env);

  return async () => {
    await keyring.stop();
    await rm(webDir, { recursive: true, force: true });
    await rm(rendererPageParent, { recursive: true, force: true });
    await rm(timelinePageDir, { recursive: true, force: true });
  };
}
