import react from '@vitejs/plugin-react';
import { build } from 'vite';

// A test page is built like the application's page (relative URLs, React),
// so that what it loads lazily comes from relative paths here just as it must there.
export async function buildTestPage(pageRoot: string, outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: pageRoot,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    build: { outDir, emptyOutDir: true },
  });
}
