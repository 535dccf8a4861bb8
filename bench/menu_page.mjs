#!/usr/bin/env node
// The Menu page of the outlet settings with 2,000 items: the rows painted after the outlet
// snapshot's arrival, and a search keystroke painted, in Debian's Chromium at 1366 x 820.
//
// How it measures. The built till page runs on its demo backend with the scenario words
// "manager,big-menu" (a manager signed in; 2,000 made-up items in ten groups). The page records
// "menu:render" and "menu:painted" from the snapshot's arrival (or the page's own start when the
// snapshot was there before it) to the layout effect after the rows were committed and to the
// second animation frame after that; and "menu:search-render" and "menu:search" from a search
// box input event to the same two points for the rows filtered by its text. Each run loads the
// page afresh on the Menu page, takes the paint measures of the last arrival (no new one for
// half a second; also reported from the snapshot's arrival itself, with the time the page
// waited for its manager gate's reads), then types "lamb" and deletes it again key by key,
// waiting for each keystroke's measure: the run's keystroke time is the median of these eight.
// The first run warms Chromium's caches and is left out. Reported: every run, min, median and
// max; the targets are a median "menu:painted" under 300 ms and a median keystroke under 50 ms.
//
//   node bench/menu_page.mjs --dist build/apps/restaurant-pos/web-dist [--runs 5] [--trace file.json]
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
const trace = arg('--trace');
if (!dist) {
  console.error('--dist <folder with till/ and kds/> is required');
  process.exit(2);
}
const PAINT_TARGET_MS = 300;
const KEY_TARGET_MS = 50;
const ITEMS = 2000;
const WORD = 'lamb';

/** The last measure `name` with 2,000 items (its duration and detail.opened), once no new one has come for half a second (up to 20 s). */
function lastMeasure(page, name) {
  return page.evaluate(
    ([n, items]) =>
      new Promise((resolve) => {
        const started = performance.now();
        let count = 0;
        let since = started;
        const look = () => {
          const got = performance.getEntriesByName(n, 'measure').filter((m) => m.detail?.items === items);
          if (got.length !== count) {
            count = got.length;
            since = performance.now();
          }
          const last = got[got.length - 1];
          if ((last && performance.now() - since > 500) || performance.now() - started > 20_000) resolve(last ? { duration: last.duration, opened: last.detail.opened ?? 0 } : null);
          else setTimeout(look, 20);
        };
        look();
      }),
    [name, ITEMS],
  );
}

/** The measure "menu:search" for the search text `text` beyond the first `after` ones (up to 10 s). */
function keystroke(page, text, after) {
  return page.evaluate(
    ([t, skip, items]) =>
      new Promise((resolve) => {
        const started = performance.now();
        const look = () => {
          const got = performance.getEntriesByName('menu:search', 'measure').filter((m) => m.detail?.items === items);
          const hit = got.slice(skip).find((m) => m.detail?.search === t);
          if (hit) resolve({ duration: hit.duration, rows: hit.detail.rows });
          else if (performance.now() - started > 10_000) resolve(null);
          else setTimeout(look, 5);
        };
        look();
      }),
    [text, after, ITEMS],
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
  const fromSnapshot = [];
  const keys = [];
  const slowest = [];
  try {
    for (let run = 0; run < runs + 1; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, deviceScaleFactor: 1, locale: 'en-GB' });
      const page = await context.newPage();
      const traced = trace && run === runs;
      if (traced) await browser.startTracing(page, { path: trace, screenshots: false, categories: ['devtools.timeline', 'blink.user_timing', 'v8.execute'] });
      await page.goto(`${base}/index.html?mock=manager,big-menu#/settings/menu`, { waitUntil: 'load', timeout: 20_000 });
      await page.getByTestId('menu-search').waitFor({ timeout: 15_000 });
      const p = await lastMeasure(page, 'menu:painted');
      const r = await lastMeasure(page, 'menu:render');
      if (p === null || r === null) throw new Error(`the Menu page recorded no paint measures with ${ITEMS} items`);
      const search = page.getByTestId('menu-search');
      await search.click();
      const times = [];
      const texts = [...[...WORD].map((_, i) => WORD.slice(0, i + 1)), ...[...WORD].map((_, i) => WORD.slice(0, WORD.length - i - 1))];
      for (const [i, text] of texts.entries()) {
        await page.keyboard.press(i < WORD.length ? WORD[i] : 'Backspace');
        const k = await keystroke(page, text, i);
        if (k === null) throw new Error(`no search measure for "${text}"`);
        if (text === '' && k.rows !== ITEMS) throw new Error(`an empty search shows ${k.rows} rows, not ${ITEMS}`);
        times.push(k.duration);
      }
      if (traced) await browser.stopTracing();
      if (run > 0) {
        render.push(r.duration);
        painted.push(p.duration);
        fromSnapshot.push(p.duration + p.opened);
        keys.push(stats(times).median);
        slowest.push(stats(times).max);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  const r = stats(render);
  const p = stats(painted);
  const f = stats(fromSnapshot);
  const k = stats(keys);
  const s = stats(slowest);
  console.log(`Menu page with ${ITEMS} items, ${runs} runs`);
  console.log(`  snapshot to rows laid out: ${render.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(r.min)}, median ${fmt(r.median)}, max ${fmt(r.max)}`);
  console.log(`  snapshot to rows painted:  ${painted.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(p.min)}, median ${fmt(p.median)}, max ${fmt(p.max)} (target: median under ${PAINT_TARGET_MS} ms)`);
  console.log(`  the same from the snapshot's arrival, the manager gate's reads included: ${fromSnapshot.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(f.min)}, median ${fmt(f.median)}, max ${fmt(f.max)}`);
  console.log(`  search keystroke painted (median of "${WORD}" typed and deleted): ${keys.map(fmt).join(', ')}`);
  console.log(`    min ${fmt(k.min)}, median ${fmt(k.median)}, max ${fmt(k.max)} (target: median under ${KEY_TARGET_MS} ms)`);
  console.log(`  slowest keystroke of each run: ${slowest.map(fmt).join(', ')} (median ${fmt(s.median)})`);
  if (trace) console.log(`  trace of the last run: ${trace}`);
  if (p.median >= PAINT_TARGET_MS || k.median >= KEY_TARGET_MS) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
