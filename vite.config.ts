import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const repoRoot = path.dirname(fileURLToPath(import.meta.url));

// The build tree (CMake) chooses where the page goes by setting KAVRI_WEB_OUT;
// a relative value is taken from the current working directory.
const envOut = process.env['KAVRI_WEB_OUT'];
const outDir = envOut ? path.resolve(envOut) : path.join(repoRoot, 'dist', 'web');

export default defineConfig({
  root: path.join(repoRoot, 'web'),
  // The page is served from a custom URL scheme inside the executable, so every
  // emitted URL must be relative to index.html.
  base: './',
  plugins: [react()],
  build: {
    outDir,
    emptyOutDir: true,
  },
});
