#!/usr/bin/env node
// A day of a real till, by finger, in Debian's Chromium: the in-memory ERP site with the sample
// outlet (`demo_erp`, asked to require a day open) on loopback HTTPS, a fake network printer on
// a loopback port, and for each language (English, Arabic) and size (1366 x 820, 1000 x 640) a
// headless core with a fresh data folder, set up, registered and unlocked by a cashier. The
// cashier opens the day with an opening cash that a manager approves with a PIN, seats a table
// and rings up four dishes, splits the bill by item with one dish shared between the two bills,
// pays one bill by card and the other in cash with change, its receipt printed on the fake
// printer (the job decoded with escpos-dump and drawn with escpos-preview); a manager then
// closes the day with a cash count short of what was expected and a reason, approving the
// shortage with a PIN typed for the close, and the Z report shows. Before the close the cashier
// pays a 42.50 expense from the drawer with a bill photo: Day Close shows it (its category,
// amount and photo mark) and counts it out of the expected cash, and the printed Z report has
// it in the drawer. With the core stopped, its database must hold the two invoices with their
// payments, the bill's progress on the order's shared dish, the expense with its photo and
// paid-out, and the closed shift with its count. Last,
// which of the money screens' commands this core still answers "unavailable". Fails on any
// console or page error; keeps screenshots, the receipt's picture and its decoded commands.
//
// The till's receipt printer is set to the fake one on the Printers screen, by finger.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-bill.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> --escpos-preview <escpos-preview>
//     [--out <folder>]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  bigJpeg, databaseOf, decodeJob, dictionary, invokeCore, minor, phrase, plain, previewJob,
  printerCoreFlow, queryDatabase, realCoreOptions, requiredOption, runOnSampleSite, seatFreeTable, sendToKitchen,
  shownAmount, signInOnSampleSite, submitPin, tapDish, typeInto, typeOnScreen, unavailableCommands,
  unlockAs, useNetworkPrinter,
} from './browser-support.mjs';

const options = realCoreOptions();
const tool = (name) => requiredOption(name);
const tools = { fakePrinter: tool('--fake-printer'), dump: tool('--escpos-dump'), preview: tool('--escpos-preview') };

const WAIT = { timeout: 15_000 };
/** The dishes rung up (none asks for a choice): the first goes to the first bill, the second
 * to the second, the third is shared between both and the fourth stays on the first. */
const DISHES = ['LAMB-KEBAB', 'SAMBOUSA', 'HUMMUS', 'FRESH-ORANGE'];
const OPENING_CASH = '150';
const CASH_SHORT = '2.00';
/** The expense paid from the drawer before the close, with a bill photo. */
const EXPENSE = { category: 'FOOD', amount: '42.50' };
/** The reasons typed, in the keyboard's letters of each language. */
const REASONS = {
  en: { open: 'float from the safe', close: 'two riyals short' },
  ar: { open: 'من الخزنة', close: 'نقص ريالين' },
};
/** The commands the bill, day open and day close screens call, and the manager gate's. */
const SCREEN_COMMANDS = [
  'quote_bill', 'reserve_bill_part', 'release_bill_part', 'override_bill_hold', 'settle_bill', 'print_receipt', 'print_bill', 'order_close',
  'list_orders', 'day_open_status', 'open_day', 'continue_open_day', 'day_status', 'close_day', 'day_report', 'manager_access',
  'settings_unlock', 'verify_manager_pin', 'print_options',
];

// Money as integer minor units of the outlet's two-decimal currency: never floating point.

/** Taps the manager `member` in the picker showing in `scope`, and their PIN. */
async function managerPin(page, scope, member) {
  const chip = scope.getByTestId(`picker-chip-${member.user}`);
  await chip.waitFor(WAIT);
  await chip.tap();
  await submitPin(page, member.pin);
}

/** Rings up the dishes on a new table order; gives its local id and the lines' ids in order. */
async function takeOrder(page, check) {
  const { table, orderId } = await seatFreeTable(page, WAIT);
  for (const code of DISHES) {
    await tapDish(page, code);
  }
  await sendToKitchen(page, WAIT);
  const lines = await page.locator('[data-testid^="line-L"]').evaluateAll((rows) => rows.map((r) => r.dataset.testid.slice(5)));
  check.equal(lines.length, DISHES.length, 'lines rung up');
  return { orderId, table, lines };
}

/** The payment dialog's amount due, as minor units. */
async function dueOf(page) {
  return shownAmount(await page.getByTestId('pay-due').textContent());
}

/** A cash expense with a bill photo, recorded on the Expenses screen by finger; its local id. */
async function payExpense(page, check) {
  await page.getByTestId('nav-expenses').tap();
  await page.getByTestId('screen-expenses').waitFor(WAIT);
  await page.waitForFunction(() => !document.querySelector('[data-testid="expense-add"]')?.disabled, null, WAIT);
  await page.getByTestId('expense-add').tap();
  await page.getByTestId('expense-dialog').waitFor(WAIT);
  await page.getByTestId('expense-category').selectOption(EXPENSE.category);
  await typeInto(page, 'expense-amount', EXPENSE.amount);
  await page.getByTestId('expense-more').tap();
  await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
  await page.getByTestId('expense-photo-preview').waitFor(WAIT);
  await page.getByTestId('expense-save').tap();
  await page.getByTestId('expense-dialog').waitFor({ state: 'detached', ...WAIT });
  const [listed] = await invokeCore(page, 'expense_list');
  check.equal(listed?.total, EXPENSE.amount, 'the expense recorded');
  check.that(listed?.cash === true && listed?.photo !== 'none', `the expense is not a cash one with its photo: ${JSON.stringify(listed)}`);
  return listed?.localId;
}

function flow(browser, demo, lang, size, still) {
  const text = dictionary(lang);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  let facts = null;
  const setup = {
    label: 'real bill',
    shotPrefix: 'real-bill',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(databaseOf(home), facts, check),
  };
  async function work({ page, core, check, shot, printer, step }) {
    // A manager sets the till up with its receipt printer and locks it; the cashier unlocks it.
    // The day must be opened first: the floor sends the till to the day open screen.
    await signInOnSampleSite(page, core, demo, lang, manager, 'screen-day-open');
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier, 'screen-day-open');

    step('open the day');
    // Open the day with an opening cash: this till's first day, so a manager approves it.
    await typeOnScreen(page, 'day-open-cash', OPENING_CASH, lang);
    await page.getByTestId('day-open-approval').waitFor(WAIT);
    await typeOnScreen(page, 'day-open-reason', REASONS[lang].open, lang);
    await page.screenshot({ path: shot('day-open') });
    await page.getByTestId('day-open-submit').tap();
    step('approve the opening cash');
    const approval = page.getByTestId('day-open-approve-dialog');
    await managerPin(page, approval, manager);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const opened = await invokeCore(page, 'day_open_status');
    check.that(opened.shift !== null, 'no shift after the day was opened');
    check.equal(opened.shift?.openingFloat, `${OPENING_CASH}.00`, 'opening cash of the shift');

    step('take the order');
    // A table order of four dishes, sent to the kitchen.
    const order = await takeOrder(page, check);
    const [kebab, sambousa, hummus, orange] = order.lines;
    await page.screenshot({ path: shot('order') });

    step('split the bill');
    // From the table's menu on the floor to its bill split by item: the second dish to the
    // second bill, the third shared by both.
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await page.getByTestId(`tile-${order.table}`).click({ button: 'right' });
    await page.getByTestId('menu-split').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${order.orderId}"]`).waitFor(WAIT);
    const parts = () => page.locator('[data-testid^="part-"][data-paid]').evaluateAll((cards) => cards.map((c) => c.dataset.testid.slice(5)));
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="part-"][data-paid]').length >= 2, null, WAIT);
    const [first, second] = await parts();
    await page.getByTestId(`bill-line-${sambousa}`).tap();
    await page.getByTestId(`part-${second}`).tap();
    await page.getByTestId(`part-${second}`).getByTestId(`bill-line-${sambousa}`).waitFor(WAIT);
    await page.getByTestId(`share-${hummus}`).first().tap();
    const share = page.getByTestId('share-dialog');
    await share.waitFor(WAIT);
    for (const id of [first, second]) {
      const pick = share.getByTestId(`share-pick-${id}`);
      if ((await pick.getAttribute('aria-pressed')) === 'false' || (await pick.getAttribute('aria-checked')) === 'false') await pick.tap();
    }
    await share.getByTestId('share-apply').tap();
    await share.waitFor({ state: 'hidden', ...WAIT });
    for (const id of [first, second]) await page.getByTestId(`part-${id}`).getByTestId(`bill-line-${hummus}`).waitFor(WAIT);
    check.equal(await page.getByTestId(`part-${first}`).getByTestId(`bill-line-${kebab}`).count(), 1, 'the first dish on the first bill');
    check.equal(await page.getByTestId(`part-${first}`).getByTestId(`bill-line-${orange}`).count(), 1, 'the fourth dish on the first bill');
    check.equal(await page.getByTestId('share-errors').count(), 0, 'share errors shown');
    await page.screenshot({ path: shot('split') });

    step('pay by card');
    // The first bill by card, for what it owes, without a receipt.
    await page.getByTestId(`part-pay-${first}`).tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    await pay.getByTestId('pay-method-Card').tap();
    const cardDue = await dueOf(page);
    await pay.getByTestId('pay-receipt-no').tap();
    await page.screenshot({ path: shot('pay-card') });
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.getByTestId('paid-toast').first().waitFor(WAIT);
    await page.locator(`[data-testid="part-${first}"][data-paid="true"]`).waitFor(WAIT);
    await page.screenshot({ path: shot('part-paid') });

    step('pay in cash');
    // The second in cash: a 100 note for it, the change shown, and the receipt printed.
    await page.getByTestId(`part-pay-${second}`).tap();
    await pay.waitFor(WAIT);
    await pay.getByTestId('pay-method-Cash').tap();
    const cashDue = await dueOf(page);
    await typeOnScreen(page, 'pay-amount', '100', lang);
    const change = minor('100') - cashDue;
    await page.waitForFunction(() => /\d/.test(document.querySelector('[data-testid="pay-change"]')?.textContent ?? ''), null, WAIT);
    check.equal(plain(shownAmount(await pay.getByTestId('pay-change').textContent())), plain(change), 'change shown for 100 in cash');
    await pay.getByTestId('pay-receipt-yes').tap();
    await page.screenshot({ path: shot('pay-cash') });
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    const paidShown = page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first();
    await paidShown.waitFor(WAIT);
    await page.screenshot({ path: shot('paid') });
    if (await page.getByTestId('payment-complete').isVisible().catch(() => false)) await page.getByTestId('payment-complete-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);

    step('check the receipt');
    // The receipt on the fake printer: decoded, its picture kept.
    // Only the cash bill asked for one: the card bill printed nothing.
    const [receipt] = await printer.waitForJobs(1);
    check.equal(printer.jobs().length, 1, 'jobs on the printer after both bills');
    const commands = decodeJob(tools.dump, receipt);
    writeFileSync(shot('receipt').replace(/\.png$/, '.txt'), `${commands.join('\n')}\n`);
    previewJob(tools.preview, receipt, shot('receipt'));
    const invoices = await invokeCore(page, 'order_receipts', { orderLocalId: order.orderId });
    check.equal(invoices.length, 2, 'receipts of the order');
    const cashInvoice = invoices.find((i) => minor(i.total) === cashDue);
    check.that(!!cashInvoice, `no invoice of ${plain(cashDue)} among ${JSON.stringify(invoices)}`);
    const printedText = commands.filter((l) => / text "/.test(l)).join('\n');
    if (cashInvoice) check.that(printedText.includes(cashInvoice.receiptNo), `the receipt does not name ${cashInvoice.receiptNo}`);
    check.that(printedText.includes(plain(cashDue)), `the receipt does not show the amount ${plain(cashDue)}`);
    check.that(printedText.includes(plain(change)), `the receipt does not show the change ${plain(change)}`);
    check.that(commands.some((l) => /GS V|cut/i.test(l)), 'the receipt is not cut');

    step('pay an expense from the drawer');
    const expenseId = await payExpense(page, check);
    await page.screenshot({ path: shot('expense') });

    step('close the day');
    // A manager closes the day with the cash count short and a reason: the Z report shows.
    const status = await invokeCore(page, 'day_status');
    const expectedCash = minor(status.shift.expected.find((e) => e.modeOfPayment === 'Cash').amount);
    check.equal(plain(expectedCash), plain(minor(OPENING_CASH) + cashDue - minor(EXPENSE.amount)), 'expected cash, the expense paid out');
    await page.getByTestId('nav-settings-day').tap();
    await page.getByTestId('manager-gate').waitFor(WAIT);
    await managerPin(page, page.getByTestId('manager-gate'), manager);
    await page.getByTestId('screen-day-close').waitFor(WAIT);
    await page.getByTestId('day-summary').waitFor(WAIT);
    check.equal(plain(shownAmount(await page.getByTestId('day-total-sales').textContent())), plain(cardDue + cashDue), 'total sales');
    // The expense in the drawer: its category (as the core names it in this language), amount and photo mark.
    const line = status.report.expenses.find((e) => e.localId === expenseId);
    const row = page.getByTestId(`day-expense-${expenseId}`);
    await row.scrollIntoViewIfNeeded();
    const rowText = (await row.textContent()) ?? '';
    check.that(!!line && rowText.includes(lang === 'ar' && line.categoriesAr ? line.categoriesAr : line.categories), `the expense row does not name its category: ${rowText}`);
    check.equal(plain(shownAmount(await row.locator('.day-num').textContent())), plain(minor(EXPENSE.amount)), 'the expense amount on Day Close');
    check.equal(await page.getByTestId(`day-expense-photo-${expenseId}`).textContent(), phrase(text, lang, 'dc.expenses.photo'), 'the photo mark of the expense');
    await page.getByTestId('day-drawer').screenshot({ path: shot('day-drawer') });
    const counted = expectedCash - minor(CASH_SHORT);
    await typeOnScreen(page, 'count-input-Cash', plain(counted), lang);
    await page.getByTestId('count-use-expected-Card').tap();
    check.equal(plain(shownAmount(await page.getByTestId('count-diff-Cash').textContent())), plain(minor(CASH_SHORT)), 'cash difference shown');
    check.that(await page.getByTestId('day-complete').isDisabled(), 'completes without a reason for the difference');
    await typeOnScreen(page, 'day-note', REASONS[lang].close, lang);
    await page.screenshot({ path: shot('day-close') });
    await page.getByTestId('day-complete').tap();
    // The count is short: the manager who opened the settings approves the shortage with a PIN
    // typed for this close.
    step('approve the short count');
    const shortage = page.getByTestId('day-short-approval');
    await shortage.waitFor(WAIT);
    await page.screenshot({ path: shot('day-short') });
    await managerPin(page, shortage, manager);
    await page.getByTestId('day-closed').waitFor(WAIT);
    await page.getByTestId('day-report').waitFor(WAIT);
    await page.getByTestId('day-closed-title').scrollIntoViewIfNeeded();
    await page.screenshot({ path: shot('z-report') });
    const shiftNumber = status.shift.shiftNumber;
    check.that((await page.getByTestId('day-closed-title').textContent()).includes(shiftNumber), `the closed view does not name ${shiftNumber}`);
    check.that((await page.getByTestId('day-report').textContent()).includes(plain(cardDue + cashDue)), 'the Z report does not show the total sales');
    // The Z report on the printer too: decoded and drawn like the receipt.
    const [, zReport] = await printer.waitForJobs(2);
    check.equal(printer.jobs().length, 2, 'jobs on the printer after the close (the receipt and the Z report)');
    const zCommands = decodeJob(tools.dump, zReport);
    writeFileSync(shot('z-paper').replace(/\.png$/, '.txt'), `${zCommands.join('\n')}\n`);
    previewJob(tools.preview, zReport, shot('z-paper'));
    const zText = zCommands.filter((l) => / text "/.test(l)).join('\n');
    check.that(zText.includes(shiftNumber), `the printed Z report does not name ${shiftNumber}`);
    check.that(zText.includes(plain(cardDue + cashDue)), 'the printed Z report does not show the total sales');
    check.that(zText.includes('Cash expenses') && zText.includes(EXPENSE.amount), `the printed Z report does not have the expense in the drawer:\n${zText}`);
    if (still.length === 0) still.push(...(await unavailableCommands(page, SCREEN_COMMANDS)));
    facts = { orderId: order.orderId, lines: order.lines, cardDue, cashDue, counted, expectedCash, tendered: minor('100'), reason: REASONS[lang].close, expenseId };
  }
  return printerCoreFlow(browser, demo, lang, size, setup, tools.fakePrinter, work);
}

/** The stopped core's database: the invoices, the bill's progress and the closed shift. */
function checkDatabase(db, facts, check) {
  if (!facts) return;
  const q = (sql) => queryDatabase(db, sql);
  const order = q(`SELECT status, state_json FROM rest_order WHERE local_id = '${facts.orderId}'`)[0];
  check.equal(order?.status, 'closed', 'stored status of the paid order');
  const state = JSON.parse(order?.state_json ?? '{}');
  const invoices = q(
    `SELECT local_id, grand_total_minor AS total, paid_amount_minor AS paid, change_amount_minor AS change FROM sales_invoice ORDER BY created_at`,
  );
  check.equal(invoices.length, 2, 'stored invoices');
  const payments = q('SELECT invoice_local_id AS invoice, mode_of_payment AS mode, amount_minor AS amount, tendered_minor AS tendered FROM sales_invoice_payment');
  const card = payments.find((p) => p.mode === 'Card');
  const cash = payments.find((p) => p.mode === 'Cash');
  check.equal(card && plain(BigInt(card.amount)), plain(facts.cardDue), 'stored card payment');
  check.equal(cash && plain(BigInt(cash.amount)), plain(facts.cashDue), 'stored cash payment');
  check.equal(cash && plain(BigInt(cash.tendered)), plain(facts.tendered), 'stored cash tendered');
  const cashInvoice = invoices.find((i) => i.local_id === cash?.invoice);
  check.equal(cashInvoice && plain(BigInt(cashInvoice.change)), plain(facts.tendered - facts.cashDue), 'stored change');
  // The bill's progress: the shared dish is paid half on each invoice, and nothing is left to pay.
  const shared = state.lines?.find((l) => l.line_id === facts.lines[2]);
  check.equal(shared?.share_count, 2, 'stored share count of the shared dish');
  check.equal((shared?.share_qtys ?? []).join(','), '0.500,0.500', 'stored share quantities of the shared dish');
  check.equal(
    Object.values(shared?.paid_shares ?? {}).sort().join(','),
    invoices.map((i) => i.local_id).sort().join(','),
    'invoices of the shared dish',
  );
  check.equal(plain(minor(state.invoiced_total ?? '0')), plain(facts.cardDue + facts.cashDue), 'stored invoiced total of the order');
  check.equal(q(`SELECT COUNT(*) AS n FROM rest_bill WHERE order_local_id = '${facts.orderId}'`)[0]?.n, 0, 'bill progress left after the last part');
  const expense = q(`SELECT status, total_minor AS total, photo_sha256 AS photo FROM rest_expense WHERE local_id = '${facts.expenseId}'`)[0];
  check.equal(expense?.status, 'live', 'stored status of the expense');
  check.equal(expense && plain(BigInt(expense.total)), plain(minor(EXPENSE.amount)), 'stored expense total');
  check.that(!!expense?.photo, 'the expense kept no photo');
  const paidOut = q('SELECT amount_minor AS amount, cancelled FROM shift_paid_out');
  check.equal(JSON.stringify(paidOut), JSON.stringify([{ amount: Number(minor(EXPENSE.amount)), cancelled: 0 }]), 'the paid-out of the expense');
  const shift = q('SELECT status, opening_float_minor AS opening, notes FROM shift')[0];
  check.equal(shift?.status, 'closed', 'stored shift status');
  check.equal(shift && plain(BigInt(shift.opening)), plain(minor(OPENING_CASH)), 'stored opening cash');
  check.that((shift?.notes ?? '').includes(facts.reason), `stored reason of the close: ${JSON.stringify(shift?.notes)}`);
  const count = q('SELECT mode_of_payment AS mode, expected_minor AS expected, counted_minor AS counted FROM shift_payment');
  const cashCount = count.find((r) => r.mode === 'Cash');
  check.equal(cashCount && plain(BigInt(cashCount.expected)), plain(facts.expectedCash), 'stored expected cash');
  check.equal(cashCount && plain(BigInt(cashCount.counted)), plain(facts.counted), 'stored counted cash');
}

const still = [];
await runOnSampleSite(
  'a day of a real till',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size, still),
  () =>
    `day opened with a manager's PIN, an order split by item with a shared dish, paid by card and in cash with change, the receipt printed and decoded, the day closed short with a reason and its Z report, all in the core's database, in English and Arabic at both sizes; still unavailable: ${still.join(', ') || 'none'}`,
  { siteArgs: ['--day-open-required'] },
);
