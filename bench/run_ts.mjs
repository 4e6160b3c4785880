// Runs a TypeScript benchmark script under Node 20, which cannot load
// TypeScript itself, through Vite's module runner: node bench/run_ts.mjs FILE.ts
import path from 'node:path';
import { runnerImport } from 'vite';

const script = process.argv[2];
if (!script) {
  console.error('usage: node bench/run_ts.mjs SCRIPT.ts');
  process.exit(2);
}
await runnerImport(path.resolve(script), { configFile: false, logLevel: 'warn' });
