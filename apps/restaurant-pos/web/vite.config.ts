// Two builds from one source tree: the till served at "/" and the kitchen
// display served at "/kds/". `vite build --mode till|kds` picks one.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';

const root = __dirname;
const logo = resolve(root, 'src/shared/assets/tavelo.png');
// Where the builds go: "dist" here, or the folder the CMake build names.
const out = process.env.TAVELO_WEB_OUT ? resolve(process.env.TAVELO_WEB_OUT) : resolve(root, 'dist');

/** The page icon at the page's own folder, with the logo's bytes. */
function favicon(): Plugin {
  return {
    name: 'tavelo-favicon',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.png', source: readFileSync(logo) });
    },
  };
}

export default defineConfig(({ mode }) => {
  const kds = mode === 'kds';
  return {
    plugins: [react(), favicon()],
    resolve: { alias: { '@system-fonts': '/usr/share/fonts/truetype/noto' } },
    root: resolve(root, kds ? 'src/kds' : 'src/till'),
    base: kds ? '/kds/' : '/',
    publicDir: false,
    build: {
      outDir: resolve(out, kds ? 'kds' : 'till'),
      emptyOutDir: true,
      target: 'es2022',
      sourcemap: false,
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 2000,
      modulePreload: { polyfill: false },
      rollupOptions: {
        output: {
          entryFileNames: 'assets/[name]-[hash].js',
          // The demo backend is loaded only by pages that chose it: name its chunk for what it is.
          chunkFileNames: (chunk) =>
            chunk.facadeModuleId?.replace(/\\/g, '/').includes('/src/shared/demo/') ? 'assets/demo-[hash].js' : 'assets/[name]-[hash].js',
          assetFileNames: 'assets/[name]-[hash][extname]',
        },
      },
    },
  };
});
