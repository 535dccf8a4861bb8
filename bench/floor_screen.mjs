#!/usr/bin/env node
// The floor screen with 200 tables and 150 open orders: from the arrival of the order list to
// the tiles laid out and painted, in Debian's Chromium at 1366 x 820.
//
// How it measures. The built till page runs on its demo backend with the scenario words
// "unlocked,big-floor,all-tables" (200 tables on two floors, 120 of them on the ground floor,
// and 150 open orders of every state). The floor itself records two performance measures for
// each arrival of the order list: "floor:render" from the moment the list arrived (the cached
// query's update time) to the layout effect after its tiles were committed, and "floor:painted"
// to the second animation frame after that (the tiles have been painted). Each run loads the
// page afresh and takes the first arrival's measures; then, still on that page, it switches to
// the terrace floor and back and has the order list arrive again (the demo announces a change)
// and takes that measure too. Reported: every run, min, median and max of each; the target is a
// median "floor:painted" under 100 ms for the first arrival.
//
//   node bench/floor_screen.mjs --dist build/apps/restaurant-pos/web-dist [--runs 10]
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
const runs = Number(arg('--runs', '10'));
if (!dist) {
  console.error('--dist <folder with till/ and kds/> is required');
  process.exit(2);
}
const TARGET_MS = 100;

/** The durations of the measure `name` taken so far, waiting up to 10 s for `count` of them. */
function measures(page, name, count) {
  return page.evaluate(
    ([n, c]) =>
      new Promise((resolve) => {
        const started = performance.now();
        const look = () => {
          const got = performance.getEntriesByName(n, 'measure');
          if (got.length >= c || performance.now() - started > 10_000) resolve(got.map((m) => ({ ms: m.duration, tables: m.detail?.tables ?? null })));
          else setTimeout(look, 20);
        };
        look();
      }),
    [name, count],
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
  const first = { render: [], painted: [] };
  const again = [];
  let tables = null;
  try {
    for (let run = 0; run < runs + 1; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, deviceScaleFactor: 1, locale: 'en-GB' });
      const page = await context.newPage();
      await page.goto(`${base}/index.html?mock=unlocked,big-floor,all-tables#/floor`, { waitUntil: 'load', timeout: 20_000 });
      await page.getByTestId('tile-T1').waitFor({ timeout: 15_000 });
      const [render] = await measures(page, 'floor:render', 1);
      const [painted] = await measures(page, 'floor:painted', 1);
      if (!render || !painted) throw new Error('the floor recorded no measures');
      // Another arrival of the order list: moving an order announces a change and the list is read again.
      await page.getByTestId('tile-T2').click({ button: 'right' });
      await page.getByTestId('menu-move').click();
      await page.getByTestId('tile-T4').click();
      await page.getByTestId('floor-pickbar').waitFor({ state: 'detached', timeout: 10_000 });
      const later = await measures(page, 'floor:painted', 3);
      // The first run warms Chromium's caches and is left out.
      if (run > 0) {
        first.render.push(render.ms);
        first.painted.push(painted.ms);
        if (later.length > 1) again.push(later[later.length - 1].ms);
        tables = render.tables;
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  const r = stats(first.render);
  const p = stats(first.painted);
  console.log(`floor screen, 200 tables and 150 open orders (${tables} tiles on the shown floor), ${runs} runs`);
  console.log(`  arrival to tiles laid out: ${first.render.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(r.min)}, median ${fmt(r.median)}, max ${fmt(r.max)}`);
  console.log(`  arrival to tiles painted:  ${first.painted.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(p.min)}, median ${fmt(p.median)}, max ${fmt(p.max)} (target: median under ${TARGET_MS} ms)`);
  if (again.length) {
    const a = stats(again);
    console.log(`  a later arrival (after a move), to painted: min ${fmt(a.min)}, median ${fmt(a.median)}, max ${fmt(a.max)}`);
  }
  if (p.median >= TARGET_MS) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
