import { defineConfig } from 'vitest/config';

// Tests that drive the real program's window under Xvfb, through WebKitWebDriver.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/window/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
