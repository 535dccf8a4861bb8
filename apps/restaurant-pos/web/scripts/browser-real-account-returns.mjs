#!/usr/bin/env node
// Money back on a House Account, as the till's screens show it once the site has the returns, by
// finger in Debian's Chromium on a real till: the in-memory ERP site with the sample outlet and
// its House Accounts (`demo_erp --house-accounts`) on loopback HTTPS, a fake network printer on a
// loopback port, and for each language (English, Arabic) and size (1366 x 820, 1000 x 640) a
// headless core with a fresh data folder, set up by a manager and unlocked by a cashier.
//
// On "/house-account" Khalid Trading's open bills and the header's outstanding are read first. A
// table's bill goes on his account: while the account's standing is read (the read held back by
// the run) the House Account panel says so, without a word of being offline, and holds Confirm;
// once read it shows the existing outstanding and Confirm goes. Once the site has the sale, the
// bill is cancelled on the Bills tab with a manager's approval; once the site has the return, the
// Open bills tab and the header are as they were before the sale. Then the sample outlet's order
// (Grilled Hammour, Greek Salad, Umm Ali, Water) is split by item and Bill 1 (81.65) put on his
// account, its void opened on a second screen of the till before (an order with a paid bill
// offers none); once the site has Bill 1, the manager's PIN there is refused as the order was paid
// since, the dialog shows Bill 1 going back on Khalid's account (its last line counting it back on
// the account, none of it refunded), and the PIN again voids it: the
// toast's headline says the money went back on the House Account, never that it was refunded. Once the site has
// that return too, the open bills and the header are again as before, and a payment of 20.00 in
// cash prints a slip whose previous balance is the existing outstanding the panel showed before
// the first bill, and whose remaining balance is 20.00 less. The credit note printed with the
// cancel gives the new outstanding with the time the account's balance was read. Last, on Day Close (a manager) both
// credit notes stand under "All refunds by mode" as the House Account's, on a row of their own
// below that line inside the refunds card, adding up to the refunds, and the X printed from there
// has them under the same line and names the till by the outlet and its number.
// Fails on any console or page error or on a command whose arguments or answer the command
// schema refuses; keeps screenshots and the payment slip's commands.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-account-returns.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> [--out <folder>]
import { writeFileSync } from 'node:fs';
import {
  decodeJob, dictionary, fixedParts, invokeCore, leavePaidBill, managerApproves, minor, openBill1ByItem, phrase, plain,
  printerCoreFlow, realCoreOptions, requiredOption, runOnSampleSite, seatFreeTable, sendToKitchen, shownAmount,
  signInOnSampleSite, takeSampleOrder, tapDish, tapUntil, throughManagerGate, typeInto, typeOnScreen, unlockAs,
  useNetworkPrinter, voidOnSecondScreen, typeManagerPin,
} from './browser-support.mjs';
import { allSent, closeKeyboard, searchSettled } from './house-account-support.mjs';

const options = realCoreOptions();
const tools = { fakePrinter: requiredOption('--fake-printer'), dump: requiredOption('--escpos-dump') };
// A busy machine (browsers, cores and builds side by side) can take this long for one answer on screen.
const WAIT = { timeout: 30_000 };
/** The sample site's customer with a House Account the runs put their bills on. */
const KHALID = { key: 'CUST-0002', search: 'Khalid', name: 'Khalid Trading' };
const PAYMENT = 2000n;

/** The printed texts of a job, one a text command. */
function printedTexts(job) {
  return decodeJob(tools.dump, job).map((l) => / text "(.*)" \(/.exec(l)?.[1]?.trim()).filter((t) => t !== undefined);
}

/** The lines a job prints: its text commands up to each line feed, joined (a code page chosen
 *  inside a line does not end it), each trimmed. */
function printedLines(job) {
  const lines = [];
  let line = '';
  for (const l of decodeJob(tools.dump, job)) {
    const t = / text "(.*)" \(/.exec(l)?.[1];
    if (t !== undefined) line += t;
    else if (/\s LF$/.test(l)) {
      lines.push(line.trim());
      line = '';
    }
  }
  return lines;
}

/** The last amount on the printed line starting with `label`, in minor units; null when there is none. */
function slipAmount(texts, label) {
  const line = texts.find((t) => t.startsWith(label));
  const amounts = line?.slice(label.length).match(/-?\d[\d,]*\.\d+/g);
  return amounts ? minor(amounts.at(-1).replaceAll(',', '')) : null;
}

/** "/house-account" on Khalid's account, at the tab `tab` ("settle" or "bills"). */
async function openAccount(page, lang, tab) {
  await page.getByTestId('nav-house-account').tap();
  await page.getByTestId('screen-house-account').waitFor(WAIT);
  if (await page.getByTestId('house-account-change').count()) await page.getByTestId('house-account-change').tap();
  await page.getByTestId('house-account-pick').waitFor(WAIT);
  // The search keeps what was typed last: typed over.
  await typeInto(page, 'house-account-search', '');
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(KHALID.search);
  await closeKeyboard(page, lang);
  await page.getByTestId(`house-account-customer-${KHALID.key}`).tap();
  await page.getByTestId(`house-account-tab-${tab}`).tap();
}

/** Khalid's Open bills tab, opened: the header's outstanding and the listed bills' rows as shown. */
async function openBillsShown(page, lang) {
  await openAccount(page, lang, 'settle');
  return billsShown(page);
}

/** The open Open bills tab: the header's outstanding and the listed bills' rows as shown. */
async function billsShown(page) {
  const header = page.getByTestId('house-account-outstanding');
  await header.waitFor(WAIT);
  return {
    outstanding: shownAmount(await header.textContent()),
    rows: (await page.locator('li[data-testid^="house-account-open-"]').allTextContents()).map((r) => r.replace(/[\u2066-\u2069]/g, '').trim()),
  };
}

/**
 * Once the site has everything the till made: the Open bills tab and the header as `before`. The
 * screen shows the account it read last while it reads it again: what it shows is taken once it
 * is `before`, or after the time a busy machine takes to read it.
 */
async function asBefore(page, lang, check, shot, before, what) {
  await allSent(page, `${what}: everything at the site`);
  let now = await openBillsShown(page, lang);
  const same = (a) => a.outstanding === before.outstanding && a.rows.join(' | ') === before.rows.join(' | ');
  for (const end = Date.now() + WAIT.timeout; !same(now) && Date.now() < end; ) {
    await page.waitForTimeout(500);
    now = await billsShown(page);
  }
  check.equal(plain(now.outstanding), plain(before.outstanding), `${what}: the header's outstanding`);
  check.equal(now.rows.join(' | '), before.rows.join(' | '), `${what}: the open bills listed`);
  await page.screenshot({ path: shot(what.replaceAll(' ', '-')) });
}

/**
 * In the open payment dialog, the rest on Khalid's House Account: while the standing is read (the
 * read held back) the panel says so and holds Confirm; once read, its existing outstanding.
 * Confirms, and gives that outstanding when `standing` asks for it.
 */
async function onKhalidsAccount(page, lang, check, shot, manager, held) {
  const say = (key) => phrase(dictionary(lang), lang, key);
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  const due = shownAmount(await pay.getByTestId('pay-due').textContent());
  await pay.getByTestId('pay-house').tap();
  await typeInto(page, 'credit-search', KHALID.search);
  await closeKeyboard(page, lang);
  await searchSettled(page, 'credit-customer-', KHALID.search);
  held?.hold();
  await tapUntil(page.getByTestId(`credit-customer-${KHALID.key}`), page.getByTestId('credit-customer-name').filter({ hasText: KHALID.name }));
  let existing = null;
  if (held) {
    const shown = page.getByTestId('credit-existing');
    await shown.waitFor(WAIT);
    check.equal((await shown.textContent()).trim(), say('credit.pay.reading'), 'the existing outstanding while the account is read');
    const panel = (await page.getByTestId('credit-panel').textContent()).replace(/[\u2066-\u2069]/g, '');
    const offline = say('credit.pay.notKnown').replace(/^.*?(\(.*\)).*$/, '$1');
    check.that(!panel.includes(offline), `the panel says "${offline}" while the till is online: ${panel}`);
    check.that(await pay.getByTestId('pay-complete').isDisabled(), 'Confirm enabled before the account is read');
    await page.screenshot({ path: shot('reading') });
    await held.release();
    await page.waitForFunction((reading) => {
      const dd = document.querySelector('[data-testid="credit-existing"]');
      return dd && dd.textContent.trim() !== reading;
    }, say('credit.pay.reading'), WAIT);
    existing = shownAmount(await shown.textContent());
    await pay.locator('[data-testid="pay-complete"]:enabled').waitFor(WAIT);
    await page.screenshot({ path: shot('read') });
  }
  if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  const asked = page.getByTestId('credit-approval');
  await page.locator('[data-testid="credit-approval"], [data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
  if (await asked.isVisible().catch(() => false)) await managerApproves(page, 'credit-approval', manager);
  return { due, existing };
}

/** Holds the page's credit_account calls back from `hold()` until `release()`. */
async function holdAccountReads(page) {
  let holding = false;
  const waiting = [];
  await page.route('**/__tavelo__/invoke', (route) => {
    let name = null;
    try {
      name = JSON.parse(route.request().postData() ?? '{}').name;
    } catch {
      // not a command: passed on
    }
    if (holding && name === 'credit_account') waiting.push(route);
    else return route.fallback();
  });
  return {
    hold: () => (holding = true),
    async release() {
      holding = false;
      for (const r of waiting.splice(0)) await r.fallback();
    },
  };
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'money back on a House Account', shotPrefix: 'real-account-returns', outDir: options.outDir, corePath: options.corePath };
  async function work({ page, core, check, shot, printer, step }) {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    step('the account before');
    const before = await openBillsShown(page, lang);

    step('a bill on the account, its standing read');
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const { orderId } = await seatFreeTable(page, WAIT);
    for (const code of ['HUMMUS', 'FRESH-ORANGE']) await tapDish(page, code);
    await sendToKitchen(page, WAIT);
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
    await page.getByTestId('bill-pay').tap();
    const first = await onKhalidsAccount(page, lang, check, shot, manager, await holdAccountReads(page));
    await leavePaidBill(page, WAIT);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const { sales_invoice: salesInvoice } = await invokeCore(page, 'get_order', { localId: orderId });

    step('cancel the bill once the site has it');
    await allSent(page, 'the sale at the site');
    await openAccount(page, lang, 'bills');
    const bills = await invokeCore(page, 'credit_bills', { customerKey: KHALID.key });
    const bill = bills.find((b) => b.localId === salesInvoice);
    check.that(bill !== undefined, `the bill ${salesInvoice} among Khalid's bills: ${JSON.stringify(bills.map((b) => b.localId))}`);
    if (!bill) return;
    await page.getByTestId(`house-account-cancel-${bill.number}`).tap();
    await page.getByTestId('house-account-quote').waitFor(WAIT);
    await typeOnScreen(page, 'house-account-cancel-reason', lang === 'ar' ? 'عميل غير صحيح' : 'wrong customer', lang);
    const slipsBefore = printer.jobs().length;
    await page.getByTestId('house-account-cancel-confirm').tap();
    await managerApproves(page, 'house-account-approval', manager);
    await page.getByTestId('house-account-cancel-result').waitFor(WAIT);
    check.equal(plain(shownAmount(await page.getByTestId('house-account-cancel-credited').textContent())), plain(first.due), 'credited back to the account');
    // The credit note's new outstanding names the time the account's balance was read, in
    // hours and minutes.
    const note = printedLines((await printer.waitForJobs(slipsBefore + 1))[slipsBefore]);
    writeFileSync(shot('credit-note').replace(/\.png$/, '.txt'), `${note.join('\n')}\n`);
    const asOf = /^New outstanding \(as of ([^)]*)\)/.exec(note.find((t) => t.startsWith('New outstanding')) ?? '')?.[1];
    check.that(/^\d\d:\d\d$/.test(asOf ?? ''), `the credit note's new outstanding and the time of its balance: ${note.join(' | ')}`);
    await page.getByTestId('house-account-cancel-close').tap();
    await asBefore(page, lang, check, shot, before, 'after the cancel');

    step('Bill 1 of the sample order on the account, its void open on a second screen');
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const order = await takeSampleOrder(page, check, WAIT);
    // The void is opened before anything is paid: an order with a paid bill offers no void of
    // its own. Approved after Bill 1 went on the account, the core says so and the dialog shows
    // what goes back; approved again, the void gives it back.
    const { second, dialog } = await voidOnSecondScreen(page, core, lang, order, cashier, manager, WAIT);
    const { bill1 } = await openBill1ByItem(page, order, check, WAIT);
    const part = await onKhalidsAccount(page, lang, check, shot, manager, null);
    check.equal(plain(part.due), '81.65', 'Bill 1 (Hammour and Water with VAT)');
    await page.locator(`[data-testid="part-${bill1}"][data-paid="true"]`).waitFor(WAIT);

    step('void the order once the site has Bill 1');
    await allSent(page, 'Bill 1 at the site');
    await typeManagerPin(second, dialog, manager);
    await dialog.getByTestId('void-paid-since').waitFor(WAIT);
    const back = (await dialog.getByTestId('void-refund-row').allTextContents()).join(' | ');
    check.that(back.includes(KHALID.name) && back.includes('81.65'), `what goes back: Bill 1 on ${KHALID.name}'s House Account: ${back}`);
    // The last line counts nothing refunded: the money goes back on the account, as the toast says.
    const sum = (await dialog.getByTestId('void-refund-total').textContent()).replace(/[\u2066-\u2069]/g, '');
    for (const fixed of fixedParts(text, lang, 'void.refundTotalAccount', ['amount'])) check.that(sum.includes(fixed), `the dialog's last line says the money goes back on the account ("${fixed}"): ${sum}`);
    check.that(!sum.includes(fixedParts(text, lang, 'void.refundTotal', ['amount']).at(0)), `the dialog's last line counts the account's money as refunded: ${sum}`);
    check.equal(plain(shownAmount(sum)), '81.65', 'the dialog\'s last line names what goes back on the account');
    await second.screenshot({ path: shot('void-account-sum') });
    await managerApproves(second, 'void-dialog', manager);
    const done = second.getByTestId('void-done').first();
    await done.waitFor(WAIT);
    const headline = (await done.locator('.toast-title').textContent()).replace(/[\u2066-\u2069]/g, '');
    for (const fixed of fixedParts(text, lang, 'void.refundDoneAccount', ['order', 'amount'])) check.that(headline.includes(fixed), `the void's headline says the money went back on the account ("${fixed}"): ${headline}`);
    const refunded = fixedParts(text, lang, 'void.refundDone', ['order', 'amount']).at(-1);
    check.that(!headline.includes(refunded), `the void's headline says "${refunded}" where the money went back on the account: ${headline}`);
    check.that(headline.includes('81.65'), `the void's headline names what went back: ${headline}`);
    await second.screenshot({ path: shot('voided') });
    await second.close();
    await asBefore(page, lang, check, shot, before, 'after the void');

    step('a payment on the account');
    const jobs = printer.jobs().length;
    await typeOnScreen(page, 'house-account-amount', plain(PAYMENT), lang);
    await closeKeyboard(page, lang);
    await page.getByTestId('house-account-mode-Cash').tap();
    await page.getByTestId('house-account-pay').tap();
    const slip = (await printer.waitForJobs(jobs + 1))[jobs];
    const texts = printedTexts(slip);
    writeFileSync(shot('payment-slip').replace(/\.png$/, '.txt'), `${texts.join('\n')}\n`);
    const previous = slipAmount(texts, 'Previous balance');
    const remaining = slipAmount(texts, 'Remaining balance');
    check.equal(previous === null ? 'none' : plain(previous), plain(first.existing), 'the slip\'s previous balance against the outstanding before the bills');
    check.equal(remaining === null ? 'none' : plain(remaining), plain(first.existing - PAYMENT), 'the slip\'s remaining balance');

    step("the Day Close's refunds and the X on paper");
    const say = (key, params) => phrase(text, lang, key, params);
    await page.getByTestId('lock-button').tap();
    // Unlocked, the till goes back to the House Account screen it was on.
    await unlockAs(page, manager, 'nav-settings-day');
    await page.getByTestId('nav-settings-day').tap();
    await throughManagerGate(page, manager, 'screen-day-close', WAIT);
    const x = (await invokeCore(page, 'day_status')).report;
    // Both credit notes went back on Khalid's account: refunded to it, and the block headed
    // "all" holds them, adding up to the refunds it stands under.
    const toAccount = first.due + 8165n;
    check.equal(JSON.stringify(x.refundsByMode.map((r) => `${r.label} ${r.amount}`)), JSON.stringify([`House Account ${plain(toAccount)}`]), "the X's refunds by mode");
    check.equal(plain(x.refundsByMode.reduce((s, r) => s + minor(r.amount), 0n)), plain(-minor(x.refundsTotal) + minor(x.billRefundsTotal)), "the X's refunds by mode add up to its refunds");
    const card = page.getByTestId('day-refunds');
    await card.waitFor(WAIT);
    await card.scrollIntoViewIfNeeded();
    const head = card.getByTestId('day-refunds-by-mode');
    check.equal((await head.textContent()).trim(), say('day.sales.allRefunds'), "the Day Close's line over the refunds by mode");
    const refundsLine = (await card.getByTestId('day-refunds-refunds').textContent()).replace(/[\u2066-\u2069]/g, '');
    check.that(refundsLine.includes(say('day.sales.refunds', { n: 2 })), `the Day Close's refunds line: ${refundsLine}`);
    const rows = await card.getByTestId('day-refunds-refunded').evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent.replace(/[\u2066-\u2069]/g, '').trim())));
    check.equal(JSON.stringify(rows), JSON.stringify([[say('credit.houseAccount'), plain(toAccount)]]), "the Day Close's refunds by mode");
    const summary = await page.getByTestId('day-summary').textContent();
    check.that(!summary.includes(say('credit.houseAccount')), `the Day Close's summary line runs the refunds by mode: ${summary}`);
    // Each mode's row stands below the line over them, inside the card.
    const boxes = await card.evaluate((c) => {
      const r = (el) => el.getBoundingClientRect();
      const head = c.querySelector('[data-testid="day-refunds-by-mode"]');
      return { card: r(c).toJSON(), head: r(head).toJSON(), rows: [...c.querySelectorAll('[data-testid="day-refunds-refunded"]')].map((e) => r(e).toJSON()) };
    });
    for (const row of boxes.rows) {
      check.that(row.top >= boxes.head.bottom - 1, `a refund's row above its line: ${JSON.stringify(boxes)}`);
      check.that(row.left >= boxes.card.left - 1 && row.right <= boxes.card.right + 1 && row.bottom <= boxes.card.bottom + 1, `a refund's row out of its card: ${JSON.stringify(boxes)}`);
    }
    await page.screenshot({ path: shot('day-refunds') });
    const printedBefore = printer.jobs().length;
    await page.getByTestId('day-print-so-far').tap();
    const xTexts = printedLines((await printer.waitForJobs(printedBefore + 1))[printedBefore]);
    writeFileSync(shot('x-report').replace(/\.png$/, '.txt'), `${xTexts.join('\n')}\n`);
    const at = xTexts.findIndex((t) => /^All refunds by mode/.test(t));
    check.that(at >= 0 && new RegExp(`^House Account\\s+${plain(toAccount).replace('.', '\\.')}$`).test(xTexts[at + 1] ?? ''), `the X's refunds by mode on paper: ${xTexts.join(' | ')}`);
    // The till's line names the outlet and the till's number.
    const till = xTexts.find((t) => t.startsWith('Till')) ?? '';
    for (const part of [x.profileName, x.deviceShort].filter((p) => p)) check.that(till.includes(part), `the X's till line lacks ${part}: ${till}`);
  }
  return printerCoreFlow(browser, demo, lang, size, setup, tools.fakePrinter, work);
}

await runOnSampleSite(
  'money back on a House Account',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'a House Account bill cancelled and a bill part on account voided, each once the site had it: the open bills, the header and the payment slip\'s balances as before the bills, the panel saying it reads the account and holding Confirm meanwhile, the void\'s headline naming the House Account, in English and Arabic at both sizes',
  { siteArgs: ['--house-accounts'] },
);
