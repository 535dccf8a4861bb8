#!/usr/bin/env node
// The reports screen on a real till, by finger, in Debian's Chromium: the in-memory ERP site
// with the sample outlet (`demo_erp`) on loopback HTTPS, a fake network printer on a loopback
// port, and for each language (English, Arabic) and size (1366 x 820, 1000 x 640) a headless
// core with a fresh data folder, set up and unlocked by a manager. Before any printer is set up a
// report's print says why it did not print; then two table orders are rung up and paid (by card,
// and in cash with change) and the day is closed. On every report tab the chart, the table's
// total row and the core's own answer agree to the last unit (minor units in BigInt); a first
// date after the last clears the last; 93 dates are refused; "Print" on the payments tab puts
// "SALES BY PAYMENT MODE" on the fake printer (decoded with escpos-dump, drawn with
// escpos-preview); the Day close tab lists the close, opens its report and prints it again.
// The date fields are the browser's own pickers, so they are filled rather than tapped. Fails
// on any console or page error; keeps screenshots and the printed report's picture.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-reports.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> --escpos-preview <escpos-preview>
//     [--out <folder>]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  kitchenNotice,
  completePayment, decodeJob, dictionary, invokeCore, phrase, previewJob, realCoreFlow,
  realCoreOptions, requiredOption, runOnSampleSite, seatFreeTable, signInOnSampleSite,
  startFakePrinter, stoppedBecause, tapDish, typeOnScreen, useNetworkPrinter,
} from './browser-support.mjs';
import { chartAgrees, minorOf, setDates, shiftDate } from './reports-support.mjs';

const options = realCoreOptions();
const tool = (name) => requiredOption(name);
const tools = { fakePrinter: tool('--fake-printer'), dump: tool('--escpos-dump'), preview: tool('--escpos-preview') };

const WAIT = { timeout: 15_000 };
const ORDERS = [
  { dishes: ['LAMB-KEBAB', 'HUMMUS'], mode: 'Card' },
  { dishes: ['SAMBOUSA', 'FRESH-ORANGE', 'HUMMUS'], mode: 'Cash' },
];
const TABS = ['daily', 'items', 'categories', 'providers', 'cashiers', 'payments'];

const textOf = (commands) => commands.filter((l) => / text "/.test(l)).join('\n');

/** The first job on `printer` after the first `skip` whose printed text holds `want`, decoded; waits up to 15 s. */
async function jobWith(printer, skip, want) {
  for (let waited = 0; waited <= 15_000; waited += 200) {
    for (const job of printer.jobs().slice(skip)) {
      const commands = decodeJob(tools.dump, job);
      if (textOf(commands).includes(want)) return { job, commands };
    }
    await new Promise((ok) => setTimeout(ok, 200));
  }
  return null;
}

/** Rings up `dishes` on a new table order and pays it whole by `mode` without a receipt. */
async function ringUpAndPay(page, lang, { dishes, mode }) {
  await seatFreeTable(page, WAIT);
  for (const code of dishes) {
    await tapDish(page, code);
  }
  await page.getByTestId('send-kot').tap();
  await page.getByTestId('sent-toast').first().waitFor(WAIT);
  // The sample outlet's stations have no kitchen printer here: the kitchen banner says so, above the screen.
  await kitchenNotice(page, WAIT);
  await page.getByTestId('pay').tap();
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  await pay.getByTestId(`pay-method-${mode}`).tap();
  if (mode === 'Cash') await typeOnScreen(page, 'pay-amount', '100', lang);
  await completePayment(page, pay, { wait: WAIT });
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

/** The manager closes the day with every mode counted as expected. */
async function closeDay(page, lang) {
  await page.getByTestId('nav-settings-day').tap();
  await page.getByTestId('screen-day-close').waitFor(WAIT);
  const status = await invokeCore(page, 'day_status');
  for (const e of status.shift.expected) {
    if (e.modeOfPayment === status.cashMode) await typeOnScreen(page, `count-input-${e.modeOfPayment}`, e.amount, lang);
    else await page.getByTestId(`count-use-expected-${e.modeOfPayment}`).tap();
  }
  await page.getByTestId('day-complete').tap();
  await page.getByTestId('day-closed').waitFor(WAIT);
  await page.getByTestId('day-done').tap().catch(() => {});
  return status.shift;
}

function flow(browser, demo, lang, size) {
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const jobsDir = mkdtempSync(join(tmpdir(), 'tavelo-real-reports-jobs-'));
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  let printer = null;
  const setup = { label: 'real reports', shotPrefix: 'real-reports', outDir: options.outDir, corePath: options.corePath };
  const run = realCoreFlow(browser, demo, lang, size, setup, async (ctx) => {
    const steps = { at: 'start' };
    try {
      await work(ctx, steps);
    } catch (e) {
      throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
    }
  });
  async function work({ page, core, check, shot }, steps) {
    const step = (what) => (steps.at = what);
    await signInOnSampleSite(page, core, demo, lang, manager, 'screen-floor');

    step('print without a printer');
    await page.getByTestId('nav-reports').tap();
    await page.getByTestId('reports-page-daily').waitFor(WAIT);
    await page.locator('[data-testid="reports-empty"]').waitFor(WAIT);
    await page.getByTestId('reports-print').tap();
    await page.getByTestId('reports-outcome').waitFor(WAIT);
    check.equal(await page.getByTestId('reports-outcome').textContent(), say('reports.notPrinted', { problem: 'No bill printer is set up on this device' }), 'a print without a bill printer');
    check.equal(await page.getByTestId('reports-empty').count(), 1, 'the empty report after a failed print');

    step('ring up and pay');
    printer = await startFakePrinter(tools.fakePrinter, jobsDir);
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    for (const order of ORDERS) await ringUpAndPay(page, lang, order);

    step('close the day');
    const shift = await closeDay(page, lang);
    check.that((await jobWith(printer, 0, shift.shiftNumber)) !== null, 'the close printed no report naming its shift');

    step('the report tabs');
    await page.getByTestId('nav-reports').tap();
    await page.getByTestId('reports-page-daily').waitFor(WAIT);
    await page.getByTestId('reports-table-total').waitFor(WAIT);
    const answer = (await invokeCore(page, 'sales_report', { input: { dateFrom: null, dateTo: null, print: null } })).report;
    const places = answer.precision;
    check.equal(answer.total.bills, ORDERS.length, "the core's bills");
    check.equal(await page.getByTestId('reports-table-row').count(), answer.days.length, 'daily rows');
    check.equal(await page.getByTestId('reports-chart-bar').count(), answer.days.length, 'daily bars');
    for (const tab of TABS) {
      await page.getByTestId(`reports-tab-${tab}`).tap();
      await page.getByTestId(`reports-page-${tab}`).waitFor(WAIT);
      await page.getByTestId('reports-table-total').waitFor(WAIT);
      await chartAgrees(page, check, tab, places, answer);
    }
    await page.screenshot({ path: shot('payments') });

    step('print the payments');
    const before = printer.jobs().length;
    await page.getByTestId('reports-print').tap();
    await page.getByTestId('reports-outcome').waitFor(WAIT);
    const printed = await jobWith(printer, before, 'SALES BY PAYMENT MODE');
    check.that(printed !== null, 'no payments report on the printer');
    if (printed) {
      writeFileSync(shot('payments-paper').replace(/\.png$/, '.txt'), `${printed.commands.join('\n')}\n`);
      previewJob(tools.preview, printed.job, shot('payments-paper'));
    }
    const outcome = await page.getByTestId('reports-outcome').getAttribute('data-tone');
    check.that(outcome === 'success' || outcome === 'warning', `the print outcome is ${outcome}`);

    step('dates');
    const today = answer.today;
    await page.getByTestId('reports-to').fill(shiftDate(today, -3));
    await page.getByTestId('reports-from').fill(shiftDate(today, -1));
    await page.locator(`[data-testid="reports-page-payments"][data-to="${shiftDate(today, -1)}"]`).waitFor(WAIT);
    check.equal(await page.getByTestId('reports-to').inputValue(), shiftDate(today, -1), 'the last date after a later first date');
    await setDates(page, shiftDate(today, -92), today);
    await page.getByTestId('reports-error').waitFor(WAIT);
    check.equal(await page.getByTestId('reports-error').textContent(), 'A report covers at most 92 business dates', 'the 93-date refusal');
    await setDates(page, shiftDate(today, -91), today);
    await page.getByTestId('reports-table-total').waitFor(WAIT);
    check.equal(String(minorOf((await page.getByTestId('reports-table-total').locator('td').allTextContents()).at(-1), places)), String(minorOf(answer.total.netTotal, places)), 'the 92-date total');

    step('the day closes');
    await page.getByTestId('reports-tab-closes').tap();
    const row = page.getByTestId('reports-closes-row');
    await row.first().waitFor(WAIT);
    check.equal(await row.count(), 1, 'day closes listed');
    check.equal(await row.first().getAttribute('data-shift'), shift.localId, 'the listed close');
    check.that((await row.first().textContent()).includes(shift.shiftNumber), 'the close does not name its shift');
    await page.getByTestId(`reports-close-open-${shift.localId}`).tap();
    await page.getByTestId('day-report').waitFor(WAIT);
    await page.screenshot({ path: shot('close') });
    const beforeReprint = printer.jobs().length;
    await page.getByTestId('reports-close-reprint').tap();
    check.that((await jobWith(printer, beforeReprint, shift.shiftNumber)) !== null, 'the reprinted report does not name its shift');
    await page.getByTestId('reports-outcome').waitFor(WAIT);
  }
  return run.finally(() => {
    printer?.child.kill('SIGTERM');
    rmSync(jobsDir, { recursive: true, force: true });
  });
}

await runOnSampleSite(
  'the reports of a real till',
  options,
  flow,
  `every tab's chart, total row and the core's answer agree; the payments report printed and decoded; a day close reopened and reprinted; in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
