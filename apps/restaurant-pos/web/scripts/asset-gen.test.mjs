// @vitest-environment node
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { filesOf, generate, mimeOf } from './asset-gen.mjs';

// The folders the cases make, removed when the file's cases end.
const made = [];
afterAll(() => {
  for (const root of made) rmSync(root, { recursive: true, force: true });
});

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'asset-gen-'));
  made.push(root);
  for (const [rel, body] of Object.entries(files)) {
    mkdirSync(join(root, rel, '..'), { recursive: true });
    writeFileSync(join(root, rel), body);
  }
  return root;
}

describe('asset generator', () => {
  it('keys both builds by path, sorted, and stores equal files once', () => {
    const till = tree({ 'index.html': '<p>till</p>', 'assets/core-a.js': 'core', 'favicon.png': 'logo', 'assets/tavelo-x.png': 'logo' });
    const kds = tree({ 'index.html': '<p>kds</p>', 'assets/core-a.js': 'core' });
    const { entries, bodies, text } = generate([...filesOf(till, '/'), ...filesOf(kds, '/kds/')]);
    expect(entries.map((e) => e.path)).toEqual([
      '/assets/core-a.js', '/assets/tavelo-x.png', '/favicon.png', '/index.html', '/kds/assets/core-a.js', '/kds/index.html',
    ]);
    expect(bodies).toHaveLength(4);
    const body = (path) => entries.find((e) => e.path === path).body;
    expect(body('/favicon.png')).toBe(body('/assets/tavelo-x.png'));
    expect(body('/kds/assets/core-a.js')).toBe(body('/assets/core-a.js'));
    for (const b of bodies) expect(brotliDecompressSync(b.compressed).length).toBe(b.size);
    expect(text).toContain('{"/kds/index.html", "text/html; charset=utf-8", ');
    expect(text).toContain('const std::size_t entry_count = 6;');
  });

  it('writes an empty table when there is no build', () => {
    const { text, entries } = generate([...filesOf('/nonexistent/till', '/'), ...filesOf('/nonexistent/kds', '/kds/')]);
    expect(entries).toHaveLength(0);
    expect(text).toContain('const std::size_t entry_count = 0;');
  });

  it('refuses paths that are not plain printable ASCII', () => {
    const root = tree({ 'bad name.js': 'x' });
    expect(() => generate(filesOf(root, '/'))).toThrow('is not plain printable ASCII');
  });

  it.each([
    ['/index.html', 'text/html; charset=utf-8'], ['/a/b.JS', 'text/javascript; charset=utf-8'], ['/x.woff2', 'font/woff2'],
    ['/x.ttf', 'font/ttf'], ['/x.png', 'image/png'], ['/x.css', 'text/css; charset=utf-8'], ['/noext', 'application/octet-stream'],
  ])('%s is %s', (path, mime) => {
    expect(mimeOf(path)).toBe(mime);
  });
});
