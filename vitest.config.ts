import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Unit tests of the page code, run in jsdom.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['web/**/*.test.{ts,tsx}'],
  },
});
