#!/usr/bin/env node
// Opens the built till and kitchen display pages in Debian's Chromium (through playwright-core)
// on the demo backend and fails on any console error, page error or refused request.
// The files are served from a small static server on 127.0.0.1 (ephemeral port) with the
// pages' content-security policy as a response header; every request to another host is
// aborted. Keeps a screenshot of each page.
//
//   node scripts/browser-smoke.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { mimeOf } from './asset-gen.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const dist = resolve(opt('--dist', join(here, '..', 'dist')));
const outDir = resolve(opt('--out', join(here, '..', '..', '..', '..', 'test-artifacts', 'web')));
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

export const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: http://ipc.localhost";

/** The file for a request path, or null; never a file outside the build folders. */
function fileFor(urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  const [base, rest] = path === '/kds' || path.startsWith('/kds/') ? [join(dist, 'kds'), path.slice(4)] : [join(dist, 'till'), path];
  const target = normalize(join(base, rest === '' || rest === '/' ? '/index.html' : rest));
  if (target !== base && !target.startsWith(base + sep)) return null;
  try {
    return statSync(target).isFile() ? target : null;
  } catch {
    return null;
  }
}

function serve() {
  const server = createServer((req, res) => {
    const file = fileFor(req.url ?? '/');
    if (req.method !== 'GET' || !file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': mimeOf(file), 'Content-Security-Policy': POLICY, 'Cache-Control': 'no-store' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function visit(browser, base, page, shot, expectText, attrs) {
  const problems = [];
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 } });
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'data:' || url.hostname === '127.0.0.1') return route.continue();
    problems.push(`request to another host refused: ${url.href}`);
    return route.abort();
  });
  const tab = await context.newPage();
  let policyProbe = false; // while probing the policy its refusal is expected on the console
  tab.on('console', (msg) => {
    if (msg.type() === 'error' && !policyProbe) problems.push(`console error: ${msg.text()}`);
  });
  tab.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  tab.on('requestfailed', (r) => {
    if (!policyProbe) problems.push(`request failed: ${r.url()} ${r.failure()?.errorText ?? ''}`);
  });
  await tab.goto(base + page, { waitUntil: 'load', timeout: 20_000 });
  await tab.getByTestId('start-card').waitFor({ timeout: 15_000 });
  await tab.getByText(expectText).first().waitFor({ timeout: 15_000 });
  await tab.waitForLoadState('networkidle', { timeout: 10_000 });
  const seen = await tab.evaluate(() => ({
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    theme: document.documentElement.getAttribute('data-theme'),
  }));
  for (const [k, v] of Object.entries(attrs)) {
    if (seen[k] !== v) problems.push(`root ${k} is ${JSON.stringify(seen[k])}, expected ${JSON.stringify(v)}`);
  }
  await tab.screenshot({ path: join(outDir, shot), fullPage: true });
  // The policy lets the page reach nothing over the network, not even its own origin.
  policyProbe = true;
  const fetched = await tab.evaluate(() => fetch('/index.html').then(() => 'passed', () => 'refused'));
  if (fetched !== 'refused') problems.push('a fetch from the page was not refused by the policy');
  await context.close();
  return problems;
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  let failed = false;
  try {
    for (const [page, shot, text, attrs] of [
      // Without the shell's bridge the page runs on the demo backend by itself.
      ['/index.html', 'till-demo.png', '0.11.2', { lang: 'en', dir: 'ltr', theme: null }],
      ['/index.html?mock=till,hub-down&lang=ar&theme=dark', 'till-paired-hub-down-ar-dark.png', '0.11.2', { lang: 'ar', dir: 'rtl', theme: 'dark' }],
      ['/kds/index.html?mock', 'kds-demo.png', '0.11.2', {}],
    ]) {
      const problems = await visit(browser, base, page, shot, text, attrs);
      if (problems.length) {
        failed = true;
        console.error(`${page}:\n  ${problems.join('\n  ')}`);
      } else {
        console.log(`${page}: rendered without errors (screenshot ${join(outDir, shot)})`);
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
