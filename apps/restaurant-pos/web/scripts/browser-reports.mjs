#!/usr/bin/env node
// The reports screen on the demo backend in Debian's Chromium, by finger, in English and Arabic
// at 1366 x 820 and 1000 x 640, signed in as a manager with a bill printer: 14 business dates
// with their chart over the table (the bars' amounts are the rows', their sum the total row's to
// the last unit, the bars growing from the right in Arabic), a first date after the last that
// clears the last, a 93-date range refused, an empty range; every report tab's chart and total
// row agreeing; "Print" on the payments tab; the day closes opened and printed again. On an outlet
// whose cash bills are rounded, the daily sales show the rounding beside the tax, so that each
// row's net before tax, tax and rounding add up to its net sales, the table still fitting its
// pane. The date
// fields are the browser's own pickers, so they are filled rather than tapped. Fails on any
// console or page error; keeps screenshots.
//
//   node scripts/browser-reports.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, touchContext, stoppedBecause } from './browser-support.mjs';
import { chartAgrees, minorOf, setDates, shiftDate } from './reports-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const PLACES = 3;

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

/**
 * Daily sales of the last 14 business dates on an outlet whose cash bills are rounded: a rounding
 * column beside the tax, and on every row and the total row the net before tax, the tax and the
 * rounding make the net sales (minor units); every column in view in the table's pane.
 */
async function roundedDaily(context, base, lang, check, shot) {
  const text = dictionary(lang);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'manager,bill-printer,cash-rounding', lang })}#/reports/daily`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('reports-page-daily').waitFor(WAIT);
    const today = await page.getByTestId('reports-from').inputValue();
    await setDates(page, shiftDate(today, -13), today);
    await page.getByTestId('reports-table-row').nth(13).waitFor(WAIT);
    const table = await page.getByTestId('reports-table').evaluate((t) => {
      const pane = t.closest('.settings-content') ?? t.parentElement;
      const p = pane.getBoundingClientRect();
      const heads = [...t.querySelectorAll('th')].map((th) => {
        const r = th.getBoundingClientRect();
        return { text: th.textContent.trim(), shown: r.left >= p.left - 0.5 && r.right <= p.right + 0.5 };
      });
      const cells = (tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent);
      return {
        heads, sideways: pane.scrollWidth > pane.clientWidth + 1,
        rows: [...t.querySelectorAll('[data-testid="reports-table-row"]')].map(cells),
        total: cells(t.querySelector('[data-testid="reports-table-total"]')),
      };
    });
    const at = table.heads.findIndex((h) => h.text === text['common.rounding']);
    check.that(at >= 2, `no "${text['common.rounding']}" column beside the tax: ${table.heads.map((h) => h.text).join(' | ')}`);
    if (at >= 2) {
      check.equal(table.heads[at - 2]?.text, text['reports.col.netSales'], 'the column two before the rounding');
      let rounded = 0;
      for (const [i, row] of [...table.rows, table.total].entries()) {
        const [beforeTax, tax, rounding, net] = [row[at - 2], row[at - 1], row[at], row.at(-1)].map((c) => minorOf(c ?? '', PLACES));
        if (rounding !== 0n) rounded += 1;
        const what = i < table.rows.length ? `row ${i + 1}` : 'the total row';
        check.equal(String(beforeTax + tax + rounding), String(net), `${what}: net before tax, tax and rounding against the net sales`);
      }
      check.that(rounded > 1, 'no date of the rounded outlet shows a rounding');
    }
    const hidden = table.heads.filter((h) => !h.shown).map((h) => h.text);
    check.that(!table.sideways && hidden.length === 0, `the daily sales table with its rounding does not fit its pane: ${JSON.stringify({ sideways: table.sideways, hidden })}`);
    await page.screenshot({ path: shot('daily-rounded') });
  } finally {
    await page.close();
  }
}

async function reportsFlow(browser, base, lang, size) {
  const name = `reports ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `reports-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'manager,bill-printer', lang })}#/reports/nowhere`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('reports-page-daily').waitFor(WAIT);
    check.that(page.url().endsWith('#/reports/daily'), `an unknown tab went to ${page.url()}`);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    const today = await page.getByTestId('reports-from').inputValue();

    // The last 14 business dates: one bar per row, the bars' sum the total row's.
    await setDates(page, shiftDate(today, -13), today);
    await page.getByTestId('reports-table-row').nth(13).waitFor(WAIT);
    check.equal(await page.getByTestId('reports-table-row').count(), 14, 'daily rows');
    check.equal(await page.getByTestId('reports-chart-bar').count(), 14, 'daily bars');
    await chartAgrees(page, check, 'daily', PLACES);
    const direction = await page.evaluate(() => {
      const track = document.querySelector('.reports-bar-track').getBoundingClientRect();
      const bar = document.querySelector('.reports-bar').getBoundingClientRect();
      return { left: Math.abs(bar.left - track.left) < 1, right: Math.abs(bar.right - track.right) < 1 };
    });
    check.that(lang === 'ar' ? direction.right : direction.left, `the bars do not grow from the ${lang === 'ar' ? 'right' : 'left'}`);
    check.that(!(await sideways(page)), 'the daily report scrolls sideways');
    await page.screenshot({ path: shot('daily') });

    // A first date after the last forgets the last; 93 dates are refused; an empty range.
    await page.getByTestId('reports-to').fill(shiftDate(today, -10));
    await page.getByTestId('reports-from').fill(shiftDate(today, -5));
    await page.locator(`[data-testid="reports-page-daily"][data-to="${shiftDate(today, -5)}"]`).waitFor(WAIT);
    check.equal(await page.getByTestId('reports-to').inputValue(), shiftDate(today, -5), 'the last date after a later first date');
    await setDates(page, shiftDate(today, -92), today);
    await page.getByTestId('reports-error').waitFor(WAIT);
    check.equal(await page.getByTestId('reports-error').textContent(), 'A report covers at most 92 business dates', 'the 93-date refusal');
    await setDates(page, shiftDate(today, -60), shiftDate(today, -50));
    await page.getByTestId('reports-empty').waitFor(WAIT);
    check.equal(await page.getByTestId('reports-empty').textContent(), say('reports.none'), 'an empty range');
    check.equal(await page.getByTestId('reports-table-total').count(), 0, 'an empty range has a total row');

    // Every other tab: its chart and its total row agree.
    for (const tab of ['items', 'categories', 'providers', 'cashiers', 'payments']) {
      await page.getByTestId(`reports-tab-${tab}`).tap();
      await page.getByTestId(`reports-page-${tab}`).waitFor(WAIT);
      await setDates(page, shiftDate(today, -13), today);
      await page.getByTestId('reports-table-total').waitFor(WAIT);
      await chartAgrees(page, check, tab, PLACES);
      if (tab === 'items') check.that((await page.getByTestId('reports-chart-bar').count()) <= 10, 'more than ten items charted');
      if (tab === 'providers') await page.getByTestId('reports-commissions').waitFor(WAIT);
    }
    await page.screenshot({ path: shot('payments') });
    await page.getByTestId('reports-print').tap();
    await page.getByTestId('reports-outcome').waitFor(WAIT);
    check.equal(await page.getByTestId('reports-outcome').textContent(), say('reports.printed', { printer: 'Counter printer' }), 'the print outcome');

    // The day closes: one opened and printed again.
    await page.getByTestId('reports-tab-closes').tap();
    await page.getByTestId('reports-closes-row').first().waitFor(WAIT);
    const shift = await page.getByTestId('reports-closes-row').first().getAttribute('data-shift');
    await page.getByTestId(`reports-close-open-${shift}`).tap();
    await page.getByTestId('day-report').waitFor(WAIT);
    await page.getByTestId('reports-close-reprint').tap();
    await page.getByTestId('reports-outcome').waitFor(WAIT);
    check.that(!(await sideways(page)), 'the day report scrolls sideways');
    await page.screenshot({ path: shot('close') });
    await page.getByTestId('reports-close-back').tap();
    await page.getByTestId('reports-closes').waitFor(WAIT);

    await roundedDaily(context, base, lang, check, shot);
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'reports on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await reportsFlow(browser, base, lang, size)));
    return problems;
  },
  `every tab's chart and total row agree, dates, print and day closes, the daily rounding adding across, in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
