// @vitest-environment node
// Builds the till and the kitchen display into a temporary folder and checks that the entry
// chunk each page loads first carries none of the demo backend's code: the demo is a chunk of
// its own, fetched only by a page that runs on it.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
// Texts that only the demo backend's modules hold (its refusal of unknown commands, its outlet,
// its early PIN check).
const DEMO_MARKERS = ['Unknown command ', 'Qurum Kitchen', 'A PIN is checked while typed at 4 to 5 digits'];

let out;

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'web-chunks-'));
  for (const mode of ['till', 'kds']) {
    await build({
      configFile: join(webRoot, 'vite.config.ts'),
      mode,
      logLevel: 'silent',
      build: { outDir: join(out, mode), emptyOutDir: true },
    });
  }
}, 120_000);

afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

function pageScripts(dir) {
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  const entries = [...html.matchAll(/<script type="module"[^>]*\ssrc="([^"]+)"/g)].map((m) => m[1]);
  const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*\shref="([^"]+)"/g)].map((m) => m[1]);
  return { entries, preloads };
}

describe.each(['till', 'kds'])('the %s build', (mode) => {
  it('loads no demo code with its entry chunk', () => {
    const dir = join(out, mode);
    const base = mode === 'kds' ? '/kds/' : '/';
    const { entries, preloads } = pageScripts(dir);
    expect(entries).toHaveLength(1);
    for (const src of [...entries, ...preloads]) {
      const code = readFileSync(join(dir, src.slice(base.length)), 'utf8');
      for (const marker of DEMO_MARKERS) expect(code.includes(marker), `${src} holds ${JSON.stringify(marker)}`).toBe(false);
      expect(src).not.toMatch(/\/demo-/);
    }
    // The markers are real: the demo chunk holds every one of them.
    const demo = readdirSync(join(dir, 'assets')).filter((f) => /^demo-.*\.js$/.test(f));
    expect(demo).toHaveLength(1);
    const code = readFileSync(join(dir, 'assets', demo[0]), 'utf8');
    for (const marker of DEMO_MARKERS) expect(code).toContain(marker);
    // The entry chunk fetches it on demand.
    const entry = readFileSync(join(dir, entries[0].slice(base.length)), 'utf8');
    expect(entry).toContain(demo[0]);
    // The reports and their charts are a chunk of their own too, loaded when first opened.
    if (mode === 'till') {
      const reports = readdirSync(join(dir, 'assets')).filter((f) => /^ReportsScreen-.*\.js$/.test(f));
      expect(reports).toHaveLength(1);
      expect(readFileSync(join(dir, 'assets', reports[0]), 'utf8')).toContain('reports-bar-track');
      expect(entry.includes('reports-bar-track')).toBe(false);
      expect(entry).toContain(reports[0]);
    }
  });
});
