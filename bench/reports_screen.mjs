#!/usr/bin/env node
// The sales reports screen over a busy quarter: 20,000 bills on 92 business dates, from the
// arrival of the report to its chart and table laid out and painted, in Debian's Chromium at
// 1366 x 820; beside it, the size of the till's entry chunk and of the lazily loaded reports chunk.
//
// How it measures. The built till page runs on its demo backend with the scenario words
// "manager,big-reports" (a manager signed in; the made-up history is 20,000 bills spread over the
// last 92 business dates). Each report tab records two performance measures for each arrival of
// a report: "reports:render" from the moment the report arrived (the cached query's update time)
// to the layout effect after its chart and table were committed, and "reports:painted" to the
// second animation frame after that. Each run loads the page afresh, opens every tab asked for,
// sets the range to the last 92 business dates and takes the measures of that report's last arrival. The first run
// warms Chromium's caches and is left out. Reported: every run, min, median and max per tab; the
// target is a median "reports:painted" under 400 ms. The core's own time for such a report is
// sales_report_bench's.
//
//   node bench/reports_screen.mjs --dist build/apps/restaurant-pos/web-dist [--runs 5] [--tabs daily,payments,items]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { serve } from '../apps/restaurant-pos/web/scripts/browser-support.mjs';
import { setDates, shiftDate } from '../apps/restaurant-pos/web/scripts/reports-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = join(here, '..', 'apps', 'restaurant-pos', 'web');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const arg = (name, fallback = null) => {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
};
const dist = arg('--dist');
const runs = Number(arg('--runs', '5'));
const tabs = arg('--tabs', 'daily,payments,items').split(',').map((t) => t.trim()).filter((t) => t !== '');
if (!dist) {
  console.error('--dist <folder with till/ and kds/> is required');
  process.exit(2);
}
const TARGET_MS = 400;
const DATES = 92;

/**
 * The last measure `name` of a 92-date report, once no new one has come for half a second (up to
 * 20 s). Setting the two dates one after the other asks for the report twice, and the demo backend
 * builds each answer on the page's own thread, so only the last arrival is measured alone.
 */
function lastMeasure(page, name) {
  return page.evaluate(
    ([n, dates]) =>
      new Promise((resolve) => {
        const started = performance.now();
        let count = 0;
        let since = started;
        const look = () => {
          const got = performance.getEntriesByName(n, 'measure').filter((m) => m.detail?.dates === dates);
          if (got.length !== count) {
            count = got.length;
            since = performance.now();
          }
          const last = got[got.length - 1];
          if ((last && performance.now() - since > 500) || performance.now() - started > 20_000) resolve(last ? { ms: last.duration, bills: last.detail.bills } : null);
          else setTimeout(look, 20);
        };
        look();
      }),
    [name, DATES],
  );
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { min: sorted[0], median: mid, max: sorted[sorted.length - 1] };
}

const fmt = (v) => `${v.toFixed(1)} ms`;

/** The till's entry chunk (the script index.html loads) and the reports chunk, raw and gzipped. */
function chunkSizes() {
  const till = join(dist, 'till');
  const html = readFileSync(join(till, 'index.html'), 'utf8');
  const entry = /<script[^>]+src="[^"]*?(assets\/[^"]+\.js)"/.exec(html)?.[1];
  const reports = readdirSync(join(till, 'assets')).find((f) => /^ReportsScreen-.*\.js$/.test(f));
  const size = (rel) => {
    const bytes = readFileSync(join(till, rel));
    return `${(statSync(join(till, rel)).size / 1024).toFixed(1)} KiB (${(gzipSync(bytes).length / 1024).toFixed(1)} KiB gzipped)`;
  };
  return {
    entry: entry ? `${entry}: ${size(entry)}` : 'not found in index.html',
    reports: reports ? `assets/${reports}: ${size(join('assets', reports))}` : 'no ReportsScreen chunk (not loaded lazily?)',
    entryHasReports: entry ? readFileSync(join(till, entry), 'utf8').includes('reports-bar-track') : false,
  };
}

async function main() {
  const { server, base } = await serve(dist);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-dev-shm-usage'], timeout: 30_000 });
  const taken = Object.fromEntries(tabs.map((t) => [t, { render: [], painted: [] }]));
  let bills = null;
  try {
    for (let run = 0; run < runs + 1; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, deviceScaleFactor: 1, locale: 'en-GB' });
      const page = await context.newPage();
      await page.goto(`${base}/index.html?mock=manager,big-reports#/reports/${tabs[0]}`, { waitUntil: 'load', timeout: 20_000 });
      for (const tab of tabs) {
        await page.evaluate(() => performance.clearMeasures());
        await page.evaluate((t) => { window.location.hash = `#/reports/${t}`; }, tab);
        await page.getByTestId(`reports-page-${tab}`).waitFor({ timeout: 15_000 });
        const today = await page.getByTestId('reports-to').inputValue();
        await setDates(page, shiftDate(today, -(DATES - 1)), today, { timeout: 30_000 });
        await page.getByTestId('reports-table').waitFor({ timeout: 15_000 });
        const painted = await lastMeasure(page, 'reports:painted');
        const render = await lastMeasure(page, 'reports:render');
        if (!render || !painted) throw new Error(`the ${tab} tab recorded no measures of a ${DATES}-date report`);
        if (run > 0) {
          taken[tab].render.push(render.ms);
          taken[tab].painted.push(painted.ms);
          bills = painted.bills;
        }
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`reports screen, ${bills} bills over ${DATES} business dates, ${runs} runs`);
  let slow = false;
  for (const tab of tabs) {
    const r = stats(taken[tab].render);
    const p = stats(taken[tab].painted);
    console.log(`  ${tab}: arrival to laid out: ${taken[tab].render.map(fmt).join(', ')}`);
    console.log(`    min ${fmt(r.min)}, median ${fmt(r.median)}, max ${fmt(r.max)}`);
    console.log(`  ${tab}: arrival to painted:   ${taken[tab].painted.map(fmt).join(', ')}`);
    console.log(`    min ${fmt(p.min)}, median ${fmt(p.median)}, max ${fmt(p.max)} (target: median under ${TARGET_MS} ms)`);
    if (p.median >= TARGET_MS) slow = true;
  }
  const sizes = chunkSizes();
  console.log(`  entry chunk ${sizes.entry}${sizes.entryHasReports ? ' — holds the reports screen' : ''}`);
  console.log(`  reports chunk ${sizes.reports}`);
  if (slow || sizes.entryHasReports) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
