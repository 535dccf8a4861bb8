#!/usr/bin/env node
// The Printers page of the settings with eight printer cards: from the last of its reads to the
// cards laid out and painted, in Debian's Chromium at 1366 x 820.
//
// How it measures. The built till page runs on its demo backend with the scenario words
// "manager,eight-printers" (a manager signed in; the device has the bill printer, six printers by
// address and one installed printer). The page records two performance measures once its reads
// (the printer list, the presets, the kitchen printers) are in: "printers:render" from the last
// of them to the layout effect after the cards were committed, and "printers:painted" to the
// second animation frame after that. Each run loads the page afresh on the Printers page and
// takes the measures of the last arrival (no new one for half a second). The first run warms
// Chromium's caches and is left out. Reported: every run, min, median and max; the target is a
// median "printers:painted" under 300 ms.
//
//   node bench/printers_page.mjs --dist build/apps/restaurant-pos/web-dist [--runs 5]
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../apps/restaurant-pos/web/scripts/browser-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = join(here, '..', 'apps', 'restaurant-pos', 'web');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const arg = (name, fallback = null) => {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
};
const dist = arg('--dist');
const runs = Number(arg('--runs', '5'));
if (!dist) {
  console.error('--dist <folder with till/ and kds/> is required');
  process.exit(2);
}
const TARGET_MS = 300;
const CARDS = 8;

/** The last measure `name` of a page with eight cards, once no new one has come for half a second (up to 20 s). */
function lastMeasure(page, name) {
  return page.evaluate(
    ([n, cards]) =>
      new Promise((resolve) => {
        const started = performance.now();
        let count = 0;
        let since = started;
        const look = () => {
          const got = performance.getEntriesByName(n, 'measure').filter((m) => m.detail?.cards === cards);
          if (got.length !== count) {
            count = got.length;
            since = performance.now();
          }
          const last = got[got.length - 1];
          if ((last && performance.now() - since > 500) || performance.now() - started > 20_000) resolve(last ? last.duration : null);
          else setTimeout(look, 20);
        };
        look();
      }),
    [name, CARDS],
  );
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { min: sorted[0], median: mid, max: sorted[sorted.length - 1] };
}

const fmt = (v) => `${v.toFixed(1)} ms`;

async function main() {
  const { server, base } = await serve(dist);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-dev-shm-usage'], timeout: 30_000 });
  const render = [];
  const painted = [];
  try {
    for (let run = 0; run < runs + 1; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, deviceScaleFactor: 1, locale: 'en-GB' });
      const page = await context.newPage();
      await page.goto(`${base}/index.html?mock=manager,eight-printers#/settings/printers`, { waitUntil: 'load', timeout: 20_000 });
      await page.getByTestId(`printer-card-${CARDS - 1}`).waitFor({ timeout: 15_000 });
      const p = await lastMeasure(page, 'printers:painted');
      const r = await lastMeasure(page, 'printers:render');
      if (p === null || r === null) throw new Error(`the Printers page recorded no measures with ${CARDS} cards`);
      if (run > 0) {
        render.push(r);
        painted.push(p);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  const r = stats(render);
  const p = stats(painted);
  console.log(`Printers page with ${CARDS} cards, ${runs} runs`);
  console.log(`  reads to cards laid out: ${render.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(r.min)}, median ${fmt(r.median)}, max ${fmt(r.max)}`);
  console.log(`  reads to cards painted:  ${painted.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(p.min)}, median ${fmt(p.median)}, max ${fmt(p.max)} (target: median under ${TARGET_MS} ms)`);
  if (p.median >= TARGET_MS) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
