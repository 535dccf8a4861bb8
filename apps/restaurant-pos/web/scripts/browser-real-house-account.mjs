#!/usr/bin/env node
// House Account at billing on a real till, by finger, in Debian's Chromium: the in-memory ERP
// site with the sample outlet and its House Accounts (`demo_erp --house-accounts`) on loopback
// HTTPS, a fake network printer on a loopback port, and for each language (English, Arabic) and
// size (1366 x 820, 1000 x 640) a headless core with a fresh data folder, set up, registered and
// unlocked by a cashier. The cashier rings up a table and pays it with "Rest on House Account":
// the search of a typed mobile finds nobody, "New customer" opens prefilled with that mobile, the
// House Account switch with a limit below the bill and its days is approved with a manager's
// PIN, the standing line shows the limit, and "Confirm House Account sale" is refused by the core
// for going over the limit until the manager approves it; the receipt prints on the fake printer
// (decoded with escpos-dump and drawn with escpos-preview). A second table is split in two equal
// parts: the first goes on a known customer's account, the second is paid in cash. With the core
// stopped, its database must hold each sale's amount on account in minor units and the new
// customer. On "/house-account" the new customer's bill is cancelled by a return the manager
// approves after the core asks, its slip printed and reprinted with "REPRINT"; one kept cancel
// in the database. On a third bill, "Enable a customer…" switches on a candidate's House Account
// with a limit and days after the manager's PIN and picks it; the bill then goes on the known
// customer's account. The known customer's equal-parts bill is waited for until the site has it
// (synced), then, with the site down, a fourth bill goes on the same account and stays unsynced.
// Back on "/house-account", those two bills ticked fill the amount, a typed amount 5.00 above
// asks "Keep the rest as advance?", and the payment slip names both bills by the numbers the bill
// list shows for them; its plan in the database clears them and keeps 5.00. With the site up
// again and the payment booked there, its slip printed again still names them so. By payment
// mode (reports) lists the House Account sales as "On account" among the modes, and its lines
// and shares add up to the net sales. Last, which of the House Account commands the core still
// answers "unavailable".
// Fails on any console or page error; keeps screenshots, the receipt's picture and its commands.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-house-account.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> --escpos-preview <escpos-preview>
//     [--out <folder>]
import { readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import {
  databaseOf, decodeJob, dictionary, invokeCore, leavePaidBill, managerApproves, minor, plain,
  previewJob, printerCoreFlow, queryDatabase, realCoreOptions, requiredOption, runOnSampleSite,
  seatFreeTable, sendToKitchen, shownAmount, signInOnSampleSite, tapDish, tapUntil, throughManagerGate, typeInto,
  typeOnScreen, unavailableCommands, unlockAs, useNetworkPrinter,
} from './browser-support.mjs';
import { closeKeyboard, searchSettled, until } from './house-account-support.mjs';
import { chartAgrees, minorOf } from './reports-support.mjs';

const options = realCoreOptions();
const tool = (name) => requiredOption(name);
const tools = { fakePrinter: tool('--fake-printer'), dump: tool('--escpos-dump'), preview: tool('--escpos-preview') };

// A busy machine (browsers, cores and builds side by side) can take this long for one answer on screen.
const WAIT = { timeout: 30_000 };
const DISHES = ['LAMB-KEBAB', 'SAMBOUSA', 'HUMMUS', 'FRESH-ORANGE'];
/** The new customer, one per run so the runs never meet on the same site. */
const newCustomer = (lang, size) => {
  const n = { en: 1, ar: 2 }[lang] * 10 + (size.width > 1200 ? 1 : 2);
  return { name: `${lang === 'en' ? 'Sara' : 'Huda'} Nasser ${n}`, mobile: `050 999-88${n}` };
};
/** The customer the equal parts go on: enabled on the sample site with a limit of 1500.00. */
const KNOWN = { key: 'CUST-0001', search: 'Noura', name: 'Noura Al Harbi' };
const CREDIT_COMMANDS = ['credit_customers', 'credit_candidates', 'credit_account', 'bill_credit_customer', 'create_credit_customer', 'approve_credit', 'enable_credit_customer'];

// Money as integer minor units of the outlet's two-decimal currency: never floating point.

/** Rings up the dishes on a new table order and opens its bill; gives the order's local id. */
async function orderToBill(page) {
  const { orderId } = await seatFreeTable(page, WAIT);
  for (const code of DISHES) {
    await tapDish(page, code);
  }
  await sendToKitchen(page, WAIT);
  await page.getByTestId('bill').tap();
  await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
  await page.locator('[data-testid^="part-"][data-paid]').first().waitFor(WAIT);
  return orderId;
}

async function paidAndBack(page) {
  await leavePaidBill(page, WAIT);
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

/** The printed text lines of the fake printer's job `job`. */
const printedLines = (job) => decodeJob(tools.dump, job).filter((l) => / text "/.test(l));

/**
 * "Bills" of the new customer just after the House Account sale: the title names which bills it
 * lists, the columns have their headings, and the sale's bill shows its real total, the core's.
 */
async function checkBills(page, lang, person, due, check, shot) {
  const words = dictionary(lang);
  const list = page.getByTestId('house-account-bills');
  await list.waitFor(WAIT);
  check.equal(await list.locator('h2').textContent(), words['credit.bills.title'], 'the title of the bills');
  const head = await page.getByTestId('house-account-bill-head').locator('[role="columnheader"]').allTextContents();
  check.equal(
    head.join('|'),
    ['credit.bills.col.date', 'credit.bills.col.bill', 'credit.bills.col.total', 'credit.bills.col.onAccount', 'credit.bills.col.owed'].map((k) => words[k]).join('|'),
    'the headings of the bills',
  );
  const [customer] = await invokeCore(page, 'credit_customers', { query: person.name });
  const bills = await invokeCore(page, 'credit_bills', { customerKey: customer?.erpName ?? customer?.localId ?? '' });
  check.equal(bills.length, 1, `the new customer's bills: ${JSON.stringify(bills)}`);
  const [bill] = bills;
  check.that(!!bill && minor(bill.total) >= due && minor(bill.total) > 0n, `the bill's total ${bill?.total} is not the sale's (${plain(due)} on account)`);
  const cells = await page.getByTestId(`house-account-bill-${bill?.number}`).locator('[role="cell"]').allTextContents();
  check.equal(plain(shownAmount(cells[2] ?? '')), plain(minor(bill?.total ?? '0')), 'the total shown for the bill');
  check.equal(plain(shownAmount(cells[3] ?? '')), plain(due), 'the amount on account shown for the bill');
  await list.screenshot({ path: shot('bills') });
}

/** A bill's name on the open bills list: its offline number, else its name, local id or key. */
const billName = (b) => b.offlineNumber ?? b.name ?? b.localId ?? b.key;

/**
 * Empties the field `testId` with the on-screen keyboard's backspace, then types `text` on it.
 * The deletes are bounded by the field's length; the field must then hold exactly `text`.
 */
async function retypeOnScreen(page, testId, text, lang) {
  const field = page.getByTestId(testId);
  const keyboard = page.getByTestId('on-screen-keyboard');
  await field.tap();
  await keyboard.waitFor(WAIT);
  const backspace = keyboard.locator(`[data-key="${dictionary(lang)['keyboard.backspace']}"]`);
  for (let left = (await field.inputValue()).length; left > 0; left--) {
    await backspace.tap();
    await page.waitForFunction(([id, n]) => document.querySelector(`[data-testid="${id}"]`)?.value.length === n, [testId, left - 1], WAIT);
  }
  await typeOnScreen(page, testId, text, lang);
  const now = await field.inputValue();
  if (now !== text) throw new Error(`${testId} holds ${JSON.stringify(now)}, not ${JSON.stringify(text)}`);
}

/** A control request to the sample site (`--control`): "down", "up". */
function siteControl(demo, what) {
  const url = new URL(what, demo.site.control);
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'POST', ca: readFileSync(demo.site.ca), timeout: 10_000 }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`the site refused ${what}: ${res.statusCode}`))));
    });
    req.on('timeout', () => req.destroy(new Error('the site did not answer')));
    req.on('error', reject);
    req.end('{}');
  });
}

/** The known customer's listed bill of the order `orderId`, once `ready` holds for it. */
async function listedBill(page, orderId, ready, what) {
  const order = await invokeCore(page, 'get_order', { localId: orderId });
  return until(what, async () => {
    const account = await invokeCore(page, 'credit_account', { customerKey: KNOWN.key, limit: null });
    const bill = account.bills.bills.find((b) => b.localId === order.sales_invoice);
    return bill && ready(bill) ? bill : null;
  });
}

/** The whole bill of a new table order on the known customer's account; its order and due. */
async function onKnownAccount(page, lang, manager) {
  const orderId = await orderToBill(page);
  await page.getByTestId('bill-pay').tap();
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  const due = shownAmount(await pay.getByTestId('pay-due').textContent(WAIT));
  await pay.getByTestId('pay-house').tap();
  await typeInto(page, 'credit-search', KNOWN.search);
  await closeKeyboard(page, lang);
  await searchSettled(page, 'credit-customer-', KNOWN.search);
  await tapUntil(page.getByTestId(`credit-customer-${KNOWN.key}`), page.getByTestId('credit-customer-name').filter({ hasText: KNOWN.name }));
  if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  // Offline the till cannot know the balance: a manager may be asked to approve the sale.
  const asked = page.getByTestId('credit-approval');
  await page.locator('[data-testid="credit-approval"], [data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
  if (await asked.isVisible().catch(() => false)) await managerApproves(page, 'credit-approval', manager);
  await paidAndBack(page);
  return { orderId, due };
}

/** The rows under "Bills cleared" of a payment slip, up to the sum applied. */
function clearedOn(lines) {
  const from = lines.indexOf('Bills cleared');
  const to = lines.findIndex((l, i) => i > from && /^(Applied to bills|Kept as advance|-+$)/.test(l));
  return from < 0 ? [] : lines.slice(from + 1, to < 0 ? undefined : to).map((l) => l.split(/\s{2,}/)[0]);
}

/**
 * "/house-account": the known customer's two bills `keys` (one the site has, one it has not yet)
 * ticked fill the amount with the sum of what they still owe; a typed amount 5.00 above it asks
 * "Keep the rest as advance?" naming the 5.00; kept, the payment slip prints and names both bills
 * by the numbers the list shows for them. Gives the payment's amount, advance, the ticked bills'
 * keys (in list order) and numbers, and the receipt's local id.
 */
async function payTickedBills(page, lang, printer, check, shot, keys) {
  const words = dictionary(lang);
  if (await page.getByTestId('house-account-change').count()) await page.getByTestId('house-account-change').tap();
  await page.getByTestId('house-account-pick').waitFor(WAIT);
  await page.getByTestId('house-account-search').tap();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(KNOWN.search);
  await closeKeyboard(page, lang);
  await page.getByTestId(`house-account-customer-${KNOWN.key}`).tap();
  await page.getByTestId('house-account-tab-settle').tap();
  await page.getByTestId('house-account-settle').waitFor(WAIT);
  const boxes = page.locator('[data-testid^="house-account-tick-"]');
  await boxes.first().waitFor(WAIT);
  // The core's own figures for the two bills, in the list's order. The runs share the site and
  // each fresh till numbers its bills alike, so two bills may show the same number: the rows are
  // taken by place, not by name.
  const account = await invokeCore(page, 'credit_account', { customerKey: KNOWN.key, limit: null });
  const listed = account.bills.bills;
  const shown = (await boxes.evaluateAll((all) => all.map((b) => b.dataset.testid))).map((id) => id.slice('house-account-tick-'.length));
  check.equal(shown.join(','), listed.slice(0, shown.length).map(billName).join(','), 'the listed bills against the core\'s account');
  // The open bills under their headings, each dated in the outlet's date format.
  const heads = (await page.getByTestId('house-account-open-head').locator('[role="columnheader"]').allTextContents()).map((h) => h.trim());
  const columns = ['credit.screen.tickAll', 'credit.screen.col.date', 'credit.screen.col.bill', 'credit.screen.col.outlet', 'credit.screen.col.total', 'credit.screen.col.owed'];
  check.equal(heads.join(' | '), columns.map((k) => words[k]).join(' | '), 'the open bills\' headings');
  const format = (await invokeCore(page, 'outlet_snapshot')).dateFormat ?? 'dd/mm/yyyy';
  const inFormat = (date) => {
    const [y, m, d] = date.split('-');
    return format.replace('yyyy', y).replace('mm', m).replace('dd', d);
  };
  const dates = (await page.getByTestId('house-account-open-date').allTextContents()).map((d) => d.replace(/[\u2066-\u2069]/g, ''));
  check.equal(dates.join(','), listed.slice(0, dates.length).map((b) => inFormat(b.postingDate)).join(','), `the open bills' dates in the outlet's format ${format}`);
  const places = listed.slice(0, shown.length).map((b, i) => (keys.includes(b.key) ? i : -1)).filter((i) => i >= 0);
  const bills = places.map((i) => listed[i]);
  check.equal(bills.length, 2, `the two bills listed: ${JSON.stringify(listed.map((b) => b.key))}`);
  for (const b of bills) check.that(typeof b.offlineNumber === 'string' && b.offlineNumber !== '', `bill ${b.key} has no offline number`);
  const owed = bills.reduce((sum, b) => sum + minor(b.outstanding), 0n);
  for (const i of places) await boxes.nth(i).tap();
  await page.waitForFunction(([v]) => document.querySelector('[data-testid="house-account-amount"]')?.value === v, [plain(owed)], WAIT).catch(() => {});
  check.equal(await page.getByTestId('house-account-amount').inputValue(), plain(owed), 'the amount filled by the two ticked bills');
  await page.screenshot({ path: shot('ticked') });

  const paid = owed + 500n;
  await retypeOnScreen(page, 'house-account-amount', plain(paid), lang);
  await page.getByTestId('house-account-pay').tap();
  const ask = page.getByTestId('house-account-advance');
  await ask.waitFor(WAIT);
  const askText = await ask.textContent();
  check.that(askText.includes(words['credit.settle.advanceTitle']), `the advance question is not "${words['credit.settle.advanceTitle']}": ${askText}`);
  check.equal(plain(shownAmount(askText.replace(words['credit.settle.advanceTitle'], ''))), plain(500n), 'the excess the advance question names');
  await page.screenshot({ path: shot('advance') });
  const before = printer.jobs().length;
  await page.getByTestId('house-account-keep-advance').tap();
  await ask.waitFor({ state: 'detached', ...WAIT });
  const slip = (await printer.waitForJobs(before + 1))[before];
  writeFileSync(shot('payment-slip').replace(/\.png$/, '.txt'), `${decodeJob(tools.dump, slip).join('\n')}\n`);
  previewJob(tools.preview, slip, shot('payment-slip'));
  const lines = printedLines(slip).map((l) => /text "(.*)" \(/.exec(l)?.[1].trim() ?? '');
  const slipText = lines.join('\n');
  // The rows under "Bills cleared", up to the sum applied: each bill by its number on the list.
  const numbers = bills.map((b) => b.offlineNumber);
  check.equal([...clearedOn(lines)].sort().join(','), [...numbers].sort().join(','), 'the bills the payment slip names');
  check.that(slipText.includes(plain(paid)), `the payment slip does not show ${plain(paid)}`);
  check.that(slipText.includes(plain(500n)), 'the payment slip does not show the advance of 5.00');
  const [receipt] = await invokeCore(page, 'credit_receipts', { shiftLocalId: null }).then((all) => all.filter((r) => r.customerKey === KNOWN.key).slice(-1));
  return { paid, advance: 500n, keys: bills.map((b) => b.key), numbers, receipt: receipt?.localId ?? null };
}

/** Once the site has booked the payment, its slip printed again names the bills as before. */
async function slipOnceBooked(page, printer, check, shot, payment) {
  if (!payment.receipt) {
    check.that(false, 'the payment on account is not among the receipts');
    return;
  }
  const booked = await until('the payment booked on the site', async () => {
    const all = await invokeCore(page, 'credit_receipts', { shiftLocalId: null });
    const r = all.find((x) => x.localId === payment.receipt);
    return r && r.syncState === 'synced' && r.allocation ? r : null;
  });
  check.that(Array.isArray(booked.allocation.invoices), `the site's booking names no bills: ${JSON.stringify(booked.allocation)}`);
  const before = printer.jobs().length;
  const again = page.getByTestId(`house-account-payment-reprint-${payment.receipt}`);
  if (await again.isVisible().catch(() => false)) await again.tap();
  else await invokeCore(page, 'print_credit_receipt', { localId: payment.receipt });
  const slip = (await printer.waitForJobs(before + 1))[before];
  writeFileSync(shot('payment-slip-booked').replace(/\.png$/, '.txt'), `${decodeJob(tools.dump, slip).join('\n')}\n`);
  const lines = printedLines(slip).map((l) => /text "(.*)" \(/.exec(l)?.[1].trim() ?? '');
  check.equal([...clearedOn(lines)].sort().join(','), [...payment.numbers].sort().join(','), 'the bills the booked payment\'s slip names');
}

/** By payment mode: the House Account sales are their own line, and the lines and shares add up. */
async function onAccountInReports(page, lang, check, shot, manager, onAccount) {
  await page.getByTestId('lock-button').tap();
  // Unlocked, the till goes back to the screen it was locked on.
  await unlockAs(page, manager, 'nav-reports');
  await page.getByTestId('nav-reports').tap();
  await throughManagerGate(page, manager, 'reports-page-daily', WAIT);
  await page.getByTestId('reports-tab-payments').tap();
  await page.getByTestId('reports-page-payments').waitFor(WAIT);
  await page.getByTestId('reports-table-total').waitFor(WAIT);
  const answer = (await invokeCore(page, 'sales_report', { input: { dateFrom: null, dateTo: null, print: null } })).report;
  const line = answer.payments.find((p) => p.onAccount);
  check.that(line !== undefined, "the core's payments have no House Account line");
  check.equal(line && plain(minor(line.amount)), plain(onAccount), "the core's House Account line");
  const rows = await Promise.all((await page.getByTestId('reports-table-row').all()).map((r) => r.locator('td').allTextContents()));
  const words = dictionary(lang);
  const shown = rows.find((r) => r[0] === words['common.onAccount']);
  check.that(shown !== undefined, `no "${words['common.onAccount']}" row: ${JSON.stringify(rows)}`);
  if (shown) check.equal(String(minorOf(shown.at(-1), answer.precision)), String(minor(line?.amount ?? '0')), 'the House Account row');
  await chartAgrees(page, check, 'payments', answer.precision, answer);
  await page.screenshot({ path: shot('reports-payments') });
}

/** The candidate enabled at billing; its limit and days. */
const CANDIDATE = { key: 'CUST-0003', search: 'Yusuf', name: 'Yusuf Mansour', limit: '800', days: '20' };

/**
 * At billing, "Enable a customer…" in the House Account panel: the candidate chosen, its limit
 * and days, "Switch on House Account" approved by the manager's PIN, and the customer picked at
 * once with that limit on its standing line; the bill is then paid on the known customer's account.
 */
async function enableCustomer(page, lang, manager, check, shot) {
  await page.getByTestId('nav-floor').tap();
  await page.getByTestId('screen-floor').waitFor(WAIT);
  await orderToBill(page);
  await page.getByTestId('bill-pay').tap();
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  const due = shownAmount(await pay.getByTestId('pay-due').textContent(WAIT));
  await pay.getByTestId('pay-house').tap();
  await page.getByTestId('credit-picker').waitFor(WAIT);
  await page.getByTestId('credit-enable-customer').tap();
  await page.getByTestId('enable-customer').waitFor(WAIT);
  await typeInto(page, 'enable-customer-search', CANDIDATE.search);
  await closeKeyboard(page, lang);
  await searchSettled(page, 'enable-candidate-', CANDIDATE.search);
  await tapUntil(
    page.getByTestId(`enable-candidate-${CANDIDATE.key}`),
    page.getByTestId('enable-customer-chosen').filter({ hasText: CANDIDATE.name }),
  );
  await typeOnScreen(page, 'enable-customer-limit', CANDIDATE.limit, lang);
  await typeOnScreen(page, 'enable-customer-days', CANDIDATE.days, lang);
  await page.screenshot({ path: shot('enable') });
  await page.getByTestId('enable-customer-confirm').tap();
  await managerApproves(page, 'enable-customer-approval', manager);
  await page.getByTestId('enable-customer').waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('credit-customer-name').filter({ hasText: CANDIDATE.name }).waitFor(WAIT);
  const standing = page.getByTestId('credit-standing');
  await standing.waitFor(WAIT);
  const line = await standing.textContent();
  check.that(line.includes(plain(minor(CANDIDATE.limit))), `the enabled customer's standing line does not name the limit: ${line}`);
  await page.screenshot({ path: shot('enabled') });
  // The bill itself goes on the known customer's account, so that each run leaves that account
  // the two bills it pays off on "/house-account" (the runs share the site).
  await page.getByTestId('credit-change').tap();
  await typeInto(page, 'credit-search', KNOWN.search);
  await closeKeyboard(page, lang);
  await searchSettled(page, 'credit-customer-', KNOWN.search);
  await tapUntil(
    page.getByTestId(`credit-customer-${KNOWN.key}`),
    page.getByTestId('credit-customer-name').filter({ hasText: KNOWN.name }),
  );
  if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  await paidAndBack(page);
  return { key: CANDIDATE.key, limit: minor(CANDIDATE.limit), days: Number(CANDIDATE.days), due };
}

function flow(browser, demo, lang, size, still) {
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const person = newCustomer(lang, size);
  let facts = null;
  const setup = {
    label: 'real house account',
    shotPrefix: 'real-house-account',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(databaseOf(home), facts, check),
  };
  async function work({ page, core, check, shot, printer, step }) {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    step('one bill on a new customer');
    const first = await orderToBill(page);
    await page.getByTestId('bill-pay').tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    const due = shownAmount(await pay.getByTestId('pay-due').textContent());
    await pay.getByTestId('pay-house').tap();
    await typeInto(page, 'credit-search', person.mobile);
    await page.getByTestId('credit-no-match').waitFor(WAIT);
    await closeKeyboard(page, lang);
    await page.getByTestId('credit-new-customer').tap();
    await page.getByTestId('new-customer').waitFor(WAIT);
    check.equal(await page.getByTestId('new-customer-mobile').inputValue(), person.mobile, 'the mobile prefilled from the search');
    await typeInto(page, 'new-customer-name', person.name);
    await closeKeyboard(page, lang);
    await page.getByTestId('new-customer-facility').tap();
    // A limit of half the bill in whole riyals: the sale goes over it.
    const limit = due / 200n;
    await typeOnScreen(page, 'new-customer-limit', String(limit), lang);
    await typeOnScreen(page, 'new-customer-days', '30', lang);
    await page.screenshot({ path: shot('new-customer') });
    await page.getByTestId('new-customer-create').tap();
    step('approve the new House Account');
    await managerApproves(page, 'new-customer-approval', manager);
    await page.getByTestId('credit-customer-name').filter({ hasText: person.name }).waitFor(WAIT);
    const standing = page.getByTestId('credit-standing');
    await standing.waitFor(WAIT);
    check.that((await standing.textContent()).includes(plain(limit * 100n)), `the standing line names the limit: ${await standing.textContent()}`);
    await page.getByTestId('credit-over-limit').waitFor(WAIT);
    check.equal(plain(shownAmount(await page.getByTestId('credit-current').textContent())), plain(due), 'the current bill on account');
    if (await pay.getByTestId('pay-receipt-yes').count()) await pay.getByTestId('pay-receipt-yes').tap();
    await page.screenshot({ path: shot('standing') });
    step('confirm the sale over the limit');
    // The over-limit line has just come in under the button: the page takes the tap on the button pressed.
    await tapUntil(pay.getByTestId('pay-complete'), page.getByTestId('credit-approval'));
    await managerApproves(page, 'credit-approval', manager);
    await paidAndBack(page);

    step('check the receipt');
    const [receipt] = await printer.waitForJobs(1);
    const commands = decodeJob(tools.dump, receipt);
    writeFileSync(shot('receipt').replace(/\.png$/, '.txt'), `${commands.join('\n')}\n`);
    previewJob(tools.preview, receipt, shot('receipt'));
    check.that(commands.some((l) => /GS V|cut/i.test(l)), 'the receipt is not cut');
    const printedText = commands.filter((l) => / text "/.test(l)).join('\n');
    check.that(printedText.includes('Charged to House Account'), 'the receipt does not say it is charged to the House Account');
    check.that(printedText.includes(person.name), `the receipt does not name ${person.name}`);
    check.that(printedText.includes(plain(due)), `the receipt does not show ${plain(due)}`);

    step('two equal parts');
    const second = await orderToBill(page);
    await page.getByTestId('split-equal').tap();
    await page.getByTestId('part-pay-part-1').waitFor(WAIT);
    while (await page.getByTestId('part-part-3').count()) {
      await page.getByTestId('equal-minus').tap();
      await page.waitForTimeout(100);
    }
    await page.getByTestId('part-pay-part-1').tap();
    await pay.waitFor(WAIT);
    const part1 = shownAmount(await pay.getByTestId('pay-due').textContent());
    await pay.getByTestId('pay-house').tap();
    await typeInto(page, 'credit-search', KNOWN.search);
    await closeKeyboard(page, lang);
    await searchSettled(page, 'credit-customer-', KNOWN.search);
    await tapUntil(page.getByTestId(`credit-customer-${KNOWN.key}`), page.getByTestId('credit-standing'));
    if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'detached', ...WAIT });
    await page.locator('[data-testid="part-part-1"][data-paid="true"]').waitFor(WAIT);
    await page.getByTestId('part-pay-part-2').tap();
    await pay.waitFor(WAIT);
    const part2 = shownAmount(await pay.getByTestId('pay-due').textContent());
    await pay.getByTestId('pay-house').tap();
    check.that(await page.getByTestId('credit-change').count() === 0, 'the earlier part\'s customer can be changed');
    await page.screenshot({ path: shot('second-part') });
    await pay.getByTestId('pay-method-Cash').tap();
    await pay.getByTestId('pay-quick-exact').tap();
    if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await paidAndBack(page);

    step('cancel the new customer\'s bill');
    // "/house-account": the bill goes back to the account by one return a manager approves; its
    // slip prints, and reprints with "REPRINT".
    await page.getByTestId('nav-house-account').tap();
    await page.getByTestId('screen-house-account').waitFor(WAIT);
    await typeInto(page, 'house-account-search', person.name);
    await closeKeyboard(page, lang);
    await page.locator('[data-testid^="house-account-customer-"]').first().tap();
    await page.getByTestId('house-account-tab-bills').tap();
    await checkBills(page, lang, person, due, check, shot);
    const cancel = page.locator('[data-testid^="house-account-cancel-"]').first();
    await cancel.waitFor(WAIT);
    await cancel.tap();
    await page.getByTestId('house-account-quote').waitFor(WAIT);
    await typeOnScreen(page, 'house-account-cancel-reason', lang === 'ar' ? 'عميل غير صحيح' : 'wrong customer', lang);
    await page.getByTestId('house-account-cancel-confirm').tap();
    await managerApproves(page, 'house-account-approval', manager);
    await page.getByTestId('house-account-cancel-result').waitFor(WAIT);
    check.equal(plain(shownAmount(await page.getByTestId('house-account-cancel-credited').textContent())), plain(due), 'credited back to the account');
    await page.screenshot({ path: shot('cancelled') });
    const [, , slip] = await printer.waitForJobs(3);
    const slipText = decodeJob(tools.dump, slip).filter((l) => / text "/.test(l)).join('\n');
    check.that(slipText.includes(plain(due)), `the cancel slip does not show ${plain(due)}`);
    await page.getByTestId('house-account-cancel-reprint').tap();
    const [, , , reprint] = await printer.waitForJobs(4);
    const reprintCommands = decodeJob(tools.dump, reprint);
    writeFileSync(shot('cancel-reprint').replace(/\.png$/, '.txt'), `${reprintCommands.join('\n')}\n`);
    previewJob(tools.preview, reprint, shot('cancel-reprint'));
    check.that(reprintCommands.some((l) => / text ".*REPRINT/.test(l)), 'the reprinted cancel slip does not say REPRINT');
    await page.getByTestId('house-account-cancel-close').tap();

    step('enable a customer at billing');
    const enabled = await enableCustomer(page, lang, manager, check, shot);
    step('a bill the site has, and one it has not');
    // Waited for, never raced: the equal parts' bill once the site lists it by its name, then
    // one more bill on the account while the site is down.
    const synced = await listedBill(page, second, (b) => b.name !== null && !b.pending, 'the equal parts synced');
    await siteControl(demo, 'down');
    let unsynced;
    let payment;
    try {
      await page.getByTestId('nav-floor').tap();
      await page.getByTestId('screen-floor').waitFor(WAIT);
      unsynced = await onKnownAccount(page, lang, manager);
      const pending = await listedBill(page, unsynced.orderId, (b) => b.key.startsWith('local:'), 'the bill made offline listed');
      step('pay the two ticked bills on "/house-account"');
      await page.getByTestId('nav-house-account').tap();
      await page.getByTestId('screen-house-account').waitFor(WAIT);
      payment = await payTickedBills(page, lang, printer, check, shot, [synced.key, pending.key]);
    } finally {
      await siteControl(demo, 'up');
    }
    step('the payment slip once the site booked it');
    await slipOnceBooked(page, printer, check, shot, payment);

    const made = await invokeCore(page, 'credit_customers', { query: person.name });
    check.equal(made.length, 1, 'the new customer among the House Account customers');
    if (still.length === 0) still.push(...(await unavailableCommands(page, CREDIT_COMMANDS)));
    step('the House Account line by payment mode');
    // The first bill went back to its account; the others stay on account.
    await onAccountInReports(page, lang, check, shot, manager, part1 + enabled.due + unsynced.due);
    facts = { first, second, due, part1, part2, person, payment, enabled, unsynced };
  }
  return printerCoreFlow(browser, demo, lang, size, setup, tools.fakePrinter, work);
}

/** The stopped core's database: each sale's amount on account, and the new customer. */
function checkDatabase(db, facts, check) {
  if (!facts) return;
  const q = (sql) => queryDatabase(db, sql);
  const invoices = q('SELECT local_id, grand_total_minor AS total, on_account_minor AS onAccount FROM sales_invoice WHERE is_return = 0 ORDER BY created_at');
  const returns = q('SELECT on_account_minor AS onAccount FROM sales_invoice WHERE is_return = 1');
  check.equal(returns.map((r) => plain(BigInt(r.onAccount ?? 0))).join(','), plain(facts.due), 'the return of the cancel, on account');
  check.equal(invoices.length, 4, 'stored invoices');
  const [one, equal, third, fourth] = invoices;
  check.equal(fourth && plain(BigInt(fourth.onAccount ?? 0)), plain(facts.unsynced.due), 'on account of the bill made while the site was down');
  check.equal(third && plain(BigInt(third.onAccount ?? 0)), plain(facts.enabled.due), 'on account of the bill paid after the enable');
  check.equal(one && plain(BigInt(one.onAccount ?? 0)), plain(facts.due), 'on account of the bill of the new customer');
  check.equal(one && plain(BigInt(one.total)), plain(facts.due), 'total of the bill of the new customer');
  check.equal(equal && plain(BigInt(equal.onAccount ?? 0)), plain(facts.part1), 'on account of the equal parts');
  check.equal(equal && plain(BigInt(equal.total)), plain(facts.part1 + facts.part2), 'total of the equal parts');
  const cash = q(`SELECT amount_minor AS amount FROM sales_invoice_payment WHERE invoice_local_id = '${equal?.local_id ?? ''}'`);
  check.equal(cash.map((p) => plain(BigInt(p.amount))).join(','), plain(facts.part2), 'the cash part of the equal parts');
  check.equal(q('SELECT COUNT(*) AS n FROM rest_credit_cancel')[0]?.n, 1, 'kept credit cancels');
  const customer = q(`SELECT customer_name AS name, mobile_no AS mobile FROM customer WHERE customer_name = '${facts.person.name.replaceAll("'", "''")}'`);
  check.equal(customer.length, 1, 'the new customer stored');
  // The payment on account: its plan clears the ticked bills, the rest kept as advance.
  const receipts = q(`SELECT amount_minor AS amount, invoices, planned FROM account_receipt WHERE customer_key = '${KNOWN.key}'`);
  check.equal(receipts.length, 1, 'payments on account of the known customer');
  for (const r of receipts) {
    check.equal(plain(BigInt(r.amount)), plain(facts.payment.paid), 'the payment on account');
    check.equal(JSON.stringify(JSON.parse(r.invoices ?? 'null')), JSON.stringify(facts.payment.keys), 'the ticked bills the payment names');
    const plan = JSON.parse(r.planned ?? 'null');
    check.that(plan !== null, 'the payment has no plan');
    if (!plan) continue;
    const planned = plan.rows.reduce((sum, row) => sum + BigInt(row.allocatedMinor), 0n);
    check.equal(plain(BigInt(plan.advanceMinor)), plain(facts.payment.advance), 'the planned advance');
    check.equal(plain(planned), plain(BigInt(r.amount) - BigInt(plan.advanceMinor)), 'the planned rows against the amount less its advance');
    check.equal(plan.rows.map((row) => row.key).join(','), facts.payment.keys.join(','), 'the planned bills');
    check.equal(plan.rows.map((row) => row.number).sort().join(','), [...facts.payment.numbers].sort().join(','), 'the numbers the plan keeps for the slip');
  }
  const enabled = q(`SELECT credit_enabled AS enabled, credit_limit_minor AS limitMinor FROM customer WHERE erp_name = '${facts.enabled.key}'`);
  check.equal(enabled.length, 1, 'the enabled customer stored');
  check.equal(enabled[0]?.enabled, 1, 'the enabled customer has a House Account');
  check.equal(plain(BigInt(enabled[0]?.limitMinor ?? 0)), plain(facts.enabled.limit), 'the enabled customer\'s limit');
}

const still = [];
await runOnSampleSite(
  'House Account at billing on a real till',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size, still),
  () =>
    `a new customer from a typed mobile with a manager's House Account approval, a sale over its limit approved after the core asked, the receipt printed, an equal part on a known account and the other in cash, the first bill cancelled with the manager's approval and its slip reprinted, two ticked bills paid with the rest kept as advance and named on the payment slip, a customer enabled at billing, all in the core's database, in English and Arabic at both sizes; still unavailable: ${still.join(', ') || 'none'}`,
  { siteArgs: ['--house-accounts', '--control'] },
);
