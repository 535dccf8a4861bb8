import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { '@system-fonts': '/usr/share/fonts/truetype/noto' } },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.mjs'],
    setupFiles: ['./src/test-setup.ts'],
    restoreMocks: true,
    // CTest runs these files beside the native suites, one a core: on a busy
    // machine a screen's first render can take longer than Vitest's 5 s default.
    testTimeout: 30000,
  },
});
