#!/usr/bin/env node
// Opens the built till and kitchen display pages in Debian's Chromium (through playwright-core)
// on the demo backend and fails on any console error, page error or refused request.
// The files are served from a small static server on 127.0.0.1 (ephemeral port) with the
// pages' content-security policy as a response header; every request to another host is
// aborted. Keeps a screenshot of each page.
//
//   node scripts/browser-smoke.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { runOptions, serve, watchedContext } from './browser-support.mjs';

const { dist, outDir, chromiumPath } = runOptions();

async function visit(browser, base, page, shot, testId, expectText, attrs) {
  const problems = [];
  let policyProbe = false; // while probing the policy its refusal is expected on the console
  const context = await watchedContext(browser, { viewport: { width: 1366, height: 820 } }, problems, () => policyProbe);
  const tab = await context.newPage();
  await tab.goto(base + page, { waitUntil: 'load', timeout: 20_000 });
  await tab.getByTestId(testId).waitFor({ timeout: 15_000 });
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
  const { server, base } = await serve(dist);
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  let failed = false;
  try {
    for (const [page, shot, testId, text, attrs] of [
      // Without the shell's bridge the page runs on the demo backend by itself: a locked till.
      ['/index.html', 'till-demo.png', 'lock-screen', 'Qurum Kitchen', { lang: 'en', dir: 'ltr', theme: null }],
      ['/index.html?mock=till,hub-down&lang=ar&theme=dark', 'till-paired-hub-down-ar-dark.png', 'lock-screen', 'مطبخ القرم', { lang: 'ar', dir: 'rtl', theme: 'dark' }],
      ['/kds/index.html?mock', 'kds-demo.png', 'kds-board', 'Kitchen Display', {}],
    ]) {
      const problems = await visit(browser, base, page, shot, testId, text, attrs);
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
