// Serves the dictionary preview page from 127.0.0.1 with Vite, opens it in Debian's Chromium
// in Arabic and keeps a screenshot under test-artifacts/ for a reader to look at.
import { mkdirSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const here = __dirname;
const webRoot = resolve(here, '../../../..');
const artifacts = resolve(webRoot, 'test-artifacts');
const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

let server: ViteDevServer;
let browser: Browser;
let base: string;

beforeAll(async () => {
  server = await createServer({
    configFile: false,
    root: here,
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, fs: { allow: [webRoot] } },
  });
  await server.listen();
  const address = server.httpServer!.address() as AddressInfo;
  expect(address.address).toBe('127.0.0.1');
  base = `http://127.0.0.1:${address.port}`;
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function arabicFamilies(): string[] {
  return readdirSync(resolve(here, '../dict/ar'))
    .filter((f) => f.endsWith('.json'))
    .map((f) => f.slice(0, -'.json'.length))
    .sort();
}

describe('dictionary preview in Chromium', () => {
  it('renders one text of every family right to left with the Arabic font', async () => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 }, deviceScaleFactor: 1 });
    await page.goto(`${base}/i18n-preview.html?lang=ar`);
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(() => document.fonts.ready);

    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('ar');
    expect(await page.evaluate(() => document.fonts.check('16px "Noto Sans Arabic"', 'طلب'))).toBe(true);
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((f) => f.family.includes('Noto Sans Arabic') && f.status === 'loaded').length,
    );
    expect(loaded).toBeGreaterThan(0);

    const rows = await page.$$eval('li[data-family]', (items) =>
      items.map((li) => ({
        family: (li as HTMLElement).dataset.family!,
        key: (li as HTMLElement).dataset.key!,
        text: li.querySelector('.text')!.textContent ?? '',
      })),
    );
    expect(rows.map((r) => r.family)).toEqual(arabicFamilies());
    for (const row of rows) {
      expect(row.text.trim(), row.family).not.toBe('');
      expect(row.text, row.family).not.toBe(row.key);
    }
    // Right to left: in every row the family label (first in the row) sits right of the text.
    const misplaced = await page.$$eval('li[data-family]', (items) =>
      items
        .filter((li) => {
          const label = li.querySelector('.family')!.getBoundingClientRect();
          const text = li.querySelector('.text')!.getBoundingClientRect();
          return !(label.left >= text.right - 1);
        })
        .map((li) => (li as HTMLElement).dataset.family),
    );
    expect(misplaced).toEqual([]);

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: resolve(artifacts, 'i18n-preview-ar.png'), fullPage: true });
    await page.close();
  });
});
