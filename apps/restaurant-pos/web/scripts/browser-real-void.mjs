#!/usr/bin/env node
// A void that gives money back, by finger in Debian's Chromium on a real till: the in-memory ERP
// site with the sample outlet (`demo_erp`) on loopback HTTPS, a fake network printer on a
// loopback port as the bill printer, and for each language (English, Arabic) and size a headless
// core with a fresh data folder, set up and unlocked by a cashier. The cashier seats a table,
// rings up three dishes and sends them to the kitchen, splits the bill equally in two and takes
// the first share by card with its slip's reference and "Receipt" (its payment slip prints: the
// receipt comes with the last share). Then the guests leave: "Void order" names what was paid,
// by which mode and with which reference, and what goes back; a manager's PIN voids it, and the
// refund slip prints. The X report counts the refund by mode and the card is expected at 0; the
// reports (daily sales, by cashier, by payment mode) and the open Day Close show the same refund,
// by the same count and amount, as the core's answers have it, and each table's rows add up to its
// total row. Both slips name the cashier who took and gave the money. With the core stopped, its database must hold the void, the refund's audit row with its payment
// row, no invoice and the sent dishes struck through on their tickets. Fails on any console or page error; keeps
// screenshots and the decoded slips.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-void.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> [--out <folder>]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  databaseOf, decodeJob, dictionary, invokeCore, managerApproves, minor, phrase, plain, printerCoreFlow, queryDatabase, realCoreOptions,
  requiredOption, runOnSampleSite, seatFreeTable, sendToKitchen, shownAmount, signInOnSampleSite, throughManagerGate,
  tapDish, typeOnScreen, unlockAs, useNetworkPrinter,
} from './browser-support.mjs';
import { minorOf } from './reports-support.mjs';

const options = realCoreOptions();
const tools = { fakePrinter: requiredOption('--fake-printer'), dump: requiredOption('--escpos-dump') };

const WAIT = { timeout: 15_000 };
const DISHES = ['LAMB-KEBAB', 'SAMBOUSA', 'HUMMUS'];
// The card slip's number, typed on the reference field's number pad.
const SLIP = '44170925';
const REASONS = { en: 'guests left', ar: 'غادر الضيوف' };

/** The printed texts of a job, one line each. */
function textsOf(job) {
  return decodeJob(tools.dump, job).filter((l) => / text "/.test(l)).join('\n');
}

function flow(browser, demo, lang, size) {
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  let facts = null;
  const setup = {
    label: 'real void',
    shotPrefix: 'real-void',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(databaseOf(home), facts, check),
  };
  async function work({ page, core, check, shot, printer, step }) {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    step('take the order');
    const { table, orderId } = await seatFreeTable(page, WAIT);
    for (const code of DISHES) await tapDish(page, code);
    await sendToKitchen(page, WAIT);

    step('split equally');
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await page.getByTestId(`tile-${table}`).click({ button: 'right' });
    await page.getByTestId('menu-split').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
    await page.getByTestId('split-equal').tap();
    await page.getByTestId('part-part-2').waitFor(WAIT);
    while ((await page.getByTestId('equal-count').textContent()).trim() !== '2') await page.getByTestId('equal-minus').tap();
    await page.getByTestId('part-part-3').waitFor({ state: 'detached', ...WAIT });

    step('pay a share by card');
    await page.getByTestId('part-pay-part-1').tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    await pay.getByTestId('pay-method-Card').tap();
    const share = shownAmount(await page.getByTestId('pay-due').textContent());
    await typeOnScreen(page, 'pay-reference', SLIP, lang);
    await pay.getByTestId('pay-receipt-yes').tap();
    // The dialog says what "Receipt" prints for a share before the last.
    await pay.getByTestId('pay-share-slip').waitFor(WAIT);
    await page.screenshot({ path: shot('pay-share') });
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.getByTestId('paid-toast').first().waitFor(WAIT);
    const [slipJob] = await printer.waitForJobs(1);
    const slip = textsOf(slipJob);
    writeFileSync(shot('share-slip').replace(/\.png$/, '.txt'), `${slip}\n`);
    check.that(slip.includes('Payment slip') && slip.includes('Share 1 of 2'), `the share's payment slip: ${slip}`);
    check.that(slip.includes(SLIP) && slip.includes(plain(share)), `the share's slip names the card row: ${slip}`);
    check.that(!decodeJob(tools.dump, slipJob).some((l) => /drawer|ESC p/i.test(l)), 'the drawer opened for a card share');
    check.that(slip.includes(cashier.fullName), `the share's slip names the cashier who took it, ${cashier.fullName}: ${slip}`);
    let x = (await invokeCore(page, 'day_status')).report;
    check.equal(x.openBills, 1, 'bills with shares held in the X report');
    check.equal(plain(minor(x.openBillsTotal)), plain(share), 'held on open bills in the X report');

    step('void the order');
    await page.getByTestId('bill-back').tap();
    await page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`).waitFor(WAIT);
    await page.getByTestId('void-order').tap();
    const dialog = page.getByTestId('void-dialog');
    await dialog.waitFor(WAIT);
    // What goes back, said before anything is done: the card share with its reference.
    const refunds = dialog.getByTestId('void-refunds');
    await refunds.waitFor(WAIT);
    const said = await refunds.textContent();
    check.that(said.includes(SLIP), `the void dialog names the reference: ${said}`);
    // The mode by the outlet's name of it in the page's language.
    const cardName = lang === 'ar' ? 'بطاقة' : 'Card';
    check.that(said.includes(cardName) && (lang === 'en' || !said.includes('Card')), `the void dialog names the mode ${cardName}: ${said}`);
    check.equal(plain(shownAmount(await dialog.getByTestId('void-refund-total').textContent())), plain(share), 'refund total in the dialog');
    if (await dialog.getByTestId('void-reason-0').count()) await dialog.getByTestId('void-reason-0').tap();
    else {
      await dialog.getByTestId('void-reason-other').tap();
      await typeOnScreen(page, 'void-reason-text', REASONS[lang], lang);
    }
    await page.screenshot({ path: shot('void-dialog') });
    await managerApproves(page, 'void-dialog', manager);
    const done = page.getByTestId('void-done').first();
    await done.waitFor(WAIT);
    const toastText = await done.textContent();
    check.that(toastText.includes(plain(share)), `the toast names the amount refunded: ${toastText}`);
    await page.screenshot({ path: shot('voided') });

    step('check the refund');
    const [, refundJob] = await printer.waitForJobs(2);
    const refund = textsOf(refundJob);
    writeFileSync(shot('refund-slip').replace(/\.png$/, '.txt'), `${refund}\n`);
    check.that(refund.includes('Refund') && refund.includes('Order voided'), `the refund slip: ${refund}`);
    check.that(refund.includes(SLIP) && refund.includes(plain(share)), `the refund slip names the card row: ${refund}`);
    check.that(refund.includes(cashier.fullName), `the refund slip names the cashier who gave it back, ${cashier.fullName}: ${refund}`);
    x = (await invokeCore(page, 'day_status')).report;
    check.equal(x.billRefunds, 1, 'voided bills refunded in the X report');
    check.equal(plain(minor(x.billRefundsTotal)), plain(share), 'refunded on voided bills in the X report');
    const back = (x.refundsByMode ?? []).find((r) => r.label === 'Card');
    check.equal(back && plain(minor(back.amount)), plain(share), 'card refunded by mode in the X report');
    check.equal(x.openBills, 0, 'bills with shares held after the void');
    const card = x.expected.find((e) => e.modeOfPayment === 'Card');
    check.equal(card ? plain(minor(card.amount)) : '0.00', '0.00', 'card expected after the refund');
    const order = await invokeCore(page, 'get_order', { localId: orderId }).catch(() => null);
    if (order) check.equal(order.status, 'void', 'the order after the void');
    facts = { orderId, share, slip: SLIP, dishes: DISHES.length };

    step('the reports and the open Day Close after the void');
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, manager);
    await refundOnReports(page, lang, check, shot, { share, cashier, manager });
    await refundOnDayClose(page, lang, check, shot, { share, manager });
  }
  return printerCoreFlow(browser, demo, lang, size, setup, tools.fakePrinter, work);
}

/** The cells of the shown report table: its rows and its total row, as text. */
async function tableCells(page) {
  const header = await page.getByTestId('reports-table').locator('th').allTextContents();
  const rows = await Promise.all((await page.getByTestId('reports-table-row').all()).map((r) => r.locator('td').allTextContents()));
  const total = await page.getByTestId('reports-table-total').locator('td').allTextContents();
  return { header, rows, total };
}

/**
 * Reports after the void: daily sales and by cashier show the share given back in their column of
 * voided bills' refunds, one bill of the share's amount, as the core's answer has it; by payment
 * mode shows it refunded by card while the card keeps nothing of it. Every column of amounts adds
 * up to its total row.
 */
async function refundOnReports(page, lang, check, shot, { share, cashier, manager }) {
  const words = dictionary(lang);
  const answer = (await invokeCore(page, 'sales_report', { input: { dateFrom: null, dateTo: null, print: null } })).report;
  const places = answer.precision;
  check.equal(answer.total.billRefunds, 1, "the core's voided bills refunded");
  check.equal(plain(minor(answer.total.billRefundsTotal)), plain(share), "the core's refunds of voided bills");
  await page.getByTestId('nav-reports').tap();
  await throughManagerGate(page, manager, 'reports-page-daily', WAIT);
  for (const tab of ['daily', 'cashiers', 'payments']) {
    await page.getByTestId(`reports-tab-${tab}`).tap();
    await page.getByTestId(`reports-page-${tab}`).waitFor(WAIT);
    await page.getByTestId('reports-table-total').waitFor(WAIT);
    const { header, rows, total } = await tableCells(page);
    await page.screenshot({ path: shot(`reports-${tab}`) });
    const column = header.indexOf(tab === 'payments' ? words['reports.col.refunded'] : words['reports.col.billRefunds']);
    check.that(column > 0, `${tab}: no column of refunds (${header.join(' | ')})`);
    if (column <= 0) continue;
    const cell = total[column];
    check.equal(String(minorOf(cell, places)), String(share), `${tab}: the refunds' total row`);
    if (tab !== 'payments') check.that(/\(1\)/.test(cell), `${tab}: the refunds' total row counts one bill: ${cell}`);
    // Every amount column adds up to its total row.
    for (let i = 1; i < header.length; i++) {
      if (total[i] === '-' || total[i] === '') continue;
      const sum = rows.reduce((s, r) => s + minorOf(r[i], places), 0n);
      check.equal(String(sum), String(minorOf(total[i], places)), `${tab}: the column ${header[i]} adds up to its total`);
    }
    if (tab === 'cashiers') {
      const row = rows.find((r) => r[0] === cashier.fullName);
      check.that(row !== undefined && minorOf(row[column], places) === share, `by cashier: ${cashier.fullName} gave the share back`);
    }
    if (tab === 'payments') {
      const card = answer.payments.find((p) => p.modeOfPayment === 'Card' && !p.onAccount);
      check.equal(card && plain(minor(card.refunded)), plain(share), "the core's card refunded");
      check.equal(card && plain(minor(card.amount)), '0.00', "the core's card kept nothing of the voided share");
    }
  }
}

/** The open Day Close names the refund of the voided bill in its refunds card, as the X report
 *  counts it: the bill payments refunded, and the card's refund under "All refunds by mode". */
async function refundOnDayClose(page, lang, check, shot, { share, manager }) {
  await page.getByTestId('nav-settings-day').tap();
  await throughManagerGate(page, manager, 'screen-day-close', WAIT);
  const refunds = page.getByTestId('day-refunds');
  await refunds.waitFor(WAIT);
  await refunds.scrollIntoViewIfNeeded();
  const text = (await refunds.getByTestId('day-refunds-bill-refunds').textContent()).replace(/[\u2066-\u2069]/g, '');
  await page.screenshot({ path: shot('day-close-refund') });
  const words = dictionary(lang);
  const label = phrase(words, lang, 'day.sales.billRefunds', { n: 1 });
  check.that(text.includes(label), `the open Day Close does not name the refund "${label}": ${text}`);
  check.that(text.includes(plain(share)), `the open Day Close does not show the refund of ${plain(share)}: ${text}`);
  const byMode = (await refunds.getByTestId('day-refunds-refunded').allTextContents()).map((t) => t.replace(/[\u2066-\u2069]/g, ''));
  check.that(byMode.some((t) => t.includes(plain(share))), `the open Day Close's refunds by mode lack ${plain(share)}: ${JSON.stringify(byMode)}`);
}

/** The stopped core's database: the void, its refund's audit row and the dishes struck through. */
function checkDatabase(db, facts, check) {
  if (!facts) return;
  const q = (sql) => queryDatabase(db, sql);
  check.equal(q(`SELECT status FROM rest_order WHERE local_id = '${facts.orderId}'`)[0]?.status, 'void', 'stored status of the voided order');
  const refund = q(`SELECT detail_json FROM audit_event WHERE event_type = 'bill_payments_refunded' AND entity_id = '${facts.orderId}'`);
  check.equal(refund.length, 1, 'refund audit rows');
  const detail = JSON.parse(refund[0]?.detail_json ?? '{}');
  check.equal(detail.amount && plain(minor(detail.amount)), plain(facts.share), 'refunded amount stored');
  check.equal(detail.payments?.[0]?.reference, facts.slip, 'refunded card reference stored');
  check.equal(q('SELECT COUNT(*) AS n FROM rest_bill')[0]?.n, 0, 'bill progress left after the refund');
  check.equal(q('SELECT COUNT(*) AS n FROM sales_invoice')[0]?.n, 0, 'invoices of a bill refunded before its invoice');
  // Every dish sent to the kitchen is struck through on its ticket.
  const state = JSON.parse(q(`SELECT state_json FROM rest_order WHERE local_id = '${facts.orderId}'`)[0]?.state_json ?? '{}');
  const cancelled = (state.lines ?? []).filter((l) => l.status === 'cancelled' && l.kot);
  check.equal(cancelled.length, facts.dishes, 'sent dishes cancelled on their tickets');
}

await runOnSampleSite(
  'a void that refunds',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'an order sent to the kitchen, split equally, a share paid by card with its payment slip, voided with the money named and a manager\'s PIN, the refund slip printed and the X report counting the refund by card, in English and Arabic at both sizes',
);
