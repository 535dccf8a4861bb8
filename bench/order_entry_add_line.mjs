#!/usr/bin/env node
// Adding a line to a 60-line order on the order entry screen: from the tap that adds the dish to
// the painted frame that shows the longer ticket, in Debian's Chromium at 1366 x 820.
//
// How it measures. The built till page runs on its demo backend (served from 127.0.0.1; the demo
// answers inside the page, so the time is the screen's own: the order action, the cached order
// list, the ticket's groups and rows). An empty table order is filled to 60 lines by finger
// (a dish with an extra chosen in its item dialog: a line of its own each time).
// Then each run adds one more line the same way and reads the page's performance measure
// "order:add-line": from the mark the screen sets when the dish is added to the mark it sets once
// the frame showing the changed ticket has been painted (a message posted from that frame's
// animation frame callback, which arrives after its paint). The added line is
// removed again before the next run, so every run starts from 60 lines. Reported: every run,
// min, median and max; the target is a median under 50 ms. Also reported: the median time until
// the changed rows were in the page ("order:add-line-dom", before the frames are painted).
//
//   node bench/order_entry_add_line.mjs --dist build/apps/restaurant-pos/web-dist [--runs 20]
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../apps/restaurant-pos/web/scripts/browser-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = join(here, '..', 'apps', 'restaurant-pos', 'web');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const arg = (name, fallback = null) => {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
};
const dist = resolve(arg('--dist', join(webDir, 'dist')));
const runs = Number(arg('--runs', '20'));
const TARGET_MS = 50;
const LINES = 60;
const WAIT = { timeout: 15_000 };

async function addHummus(page) {
  await page.getByTestId('dish-HUMMUS').tap();
  await page.getByTestId('mod-option-extra-rice').tap();
  await page.getByTestId('item-add').tap();
}

function lineCount(page) {
  return page.locator('[data-testid^="line-L"]').count();
}

async function main() {
  const { server, base } = await serve(dist);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'], timeout: 30_000 });
  try {
    const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, hasTouch: true, deviceScaleFactor: 1, locale: 'en-GB' });
    const page = await context.newPage();
    await page.goto(`${base}/index.html?mock=unlocked,no-pictures#/order/demo-4`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('ticket-empty').waitFor(WAIT);
    for (let n = 1; n <= LINES; n++) {
      await addHummus(page);
      await page.waitForFunction((want) => document.querySelectorAll('[data-testid^="line-L"]').length === want, n, WAIT).catch(async (e) => {
        throw new Error(`line ${n}: ${await lineCount(page)} lines shown (${e.message.split("\n")[0]})`);
      });
    }
    const times = [];
    const dom = [];
    for (let r = 0; r < runs; r++) {
      await page.evaluate(() => {
        performance.clearMeasures('order:add-line');
        performance.clearMeasures('order:add-line-dom');
      });
      await addHummus(page);
      const ms = await page.waitForFunction(() => performance.getEntriesByName('order:add-line').at(-1)?.duration ?? null, null, WAIT);
      const value = await ms.jsonValue();
      if ((await lineCount(page)) !== LINES + 1) throw new Error('the ticket did not grow to 61 lines');
      times.push(value);
      dom.push(await page.evaluate(() => performance.getEntriesByName('order:add-line-dom').at(-1)?.duration ?? NaN));
      // Back to 60: remove the line just added (the last one of its group).
      await page.locator('[data-testid^="line-L"]').last().tap();
      await page.getByTestId('line-remove').tap();
      await page.waitForFunction((want) => document.querySelectorAll('[data-testid^="line-L"]').length === want, LINES, WAIT);
    }
    const sorted = [...times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    console.log(`adding a line to a ${LINES}-line order, ${runs} runs (ms): ${times.map((t) => t.toFixed(1)).join(' ')}`);
    console.log(`min ${sorted[0].toFixed(1)} · median ${median.toFixed(1)} · max ${sorted.at(-1).toFixed(1)} · target median < ${TARGET_MS} ms: ${median < TARGET_MS ? 'met' : 'MISSED'}`);
    const domSorted = [...dom].sort((a, b) => a - b);
    console.log(`of which until the ticket's rows were in the page (before painting): median ${domSorted[Math.floor(domSorted.length / 2)].toFixed(1)} ms`);
    await context.close();
    if (median >= TARGET_MS) process.exitCode = 1;
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
