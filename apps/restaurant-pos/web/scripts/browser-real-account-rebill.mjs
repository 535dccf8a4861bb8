#!/usr/bin/env node
// A House Account bill cancelled to be billed again, by finger in Debian's Chromium on a real
// till: the in-memory ERP site with the sample outlet and its House Accounts (`demo_erp
// --house-accounts`) on loopback HTTPS, and for each language (English, Arabic) and size
// (1366 x 820, 1000 x 640) a headless core with a fresh data folder, set up by a manager and
// unlocked by a cashier.
//
// A table's whole bill goes on Khalid Trading's House Account and the bill screen closes the
// order (the table free again). Once the site has the sale, the bill is cancelled on the House
// Account screen for "wrong customer" with a manager's approval: the dialog says before and after
// that the bill will be due again on the order at its table; Khalid's outstanding is as before the
// bill. On the floor the table holds the order again with the whole bill due; it is taken in
// cash and the order closed. The X report counts the first sale, its return and the cash sale
// once each, and the House Account line shows nothing left on account.
// Fails on any console or page error or on a command whose arguments or answer the command schema
// refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-account-rebill.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     [--out <folder>]
import {
  completePayment, dictionary, fill, invokeCore, leavePaidBill, managerApproves, minor, plain, realCoreFlow, realCoreOptions,
  runOnSampleSite, seatFreeTable, sendToKitchen, shownAmount, signInOnSampleSite, tapDish, tapUntil, typeInto, typeOnScreen,
  unlockAs,
} from './browser-support.mjs';
import { allSent, closeKeyboard, searchSettled, until } from './house-account-support.mjs';

const options = realCoreOptions();
// A busy machine (browsers, cores and builds side by side) can take this long for one answer on screen.
const WAIT = { timeout: 30_000 };
/** The sample site's customer with a House Account the bill goes on. */
const KHALID = { key: 'CUST-0002', search: 'Khalid', name: 'Khalid Trading' };
const DISHES = ['HUMMUS', 'FRESH-ORANGE'];

/** Text as shown, without the bidi isolates the page puts around numbers and names. */
const bare = (text) => (text ?? '').replace(/[\u2066-\u2069]/g, '').trim();

/** What Khalid owes as the till counts it, in minor units. */
async function owed(page) {
  const account = await invokeCore(page, 'credit_account', { customerKey: KHALID.key });
  return minor(account.credit?.outstanding ?? '0');
}

/** The order's status as the core has it, once it is `want` (or whatever it is after the wait). */
async function statusOnce(page, orderId, want) {
  let status = null;
  await until(`order ${orderId} ${want}`, async () => {
    status = (await invokeCore(page, 'get_order', { localId: orderId })).status;
    return status === want;
  }, WAIT.timeout).catch(() => {});
  return status;
}

function flow(browser, demo, lang, size) {
  const words = dictionary(lang);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'a House Account bill billed again', shotPrefix: 'real-account-rebill', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);
    const before = await owed(page);

    // The whole bill on Khalid's account; the bill screen closes the order.
    const { table, orderId } = await seatFreeTable(page, WAIT);
    for (const code of DISHES) await tapDish(page, code);
    await sendToKitchen(page, WAIT);
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
    await page.getByTestId('bill-pay').tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    const due = shownAmount(await pay.getByTestId('pay-due').textContent());
    await pay.getByTestId('pay-house').tap();
    await typeInto(page, 'credit-search', KHALID.search);
    await closeKeyboard(page, lang);
    await searchSettled(page, 'credit-customer-', KHALID.search);
    await tapUntil(page.getByTestId(`credit-customer-${KHALID.key}`), page.getByTestId('credit-customer-name').filter({ hasText: KHALID.name }));
    await pay.locator('[data-testid="pay-complete"]:enabled').waitFor(WAIT);
    if (await pay.getByTestId('pay-receipt-no').count()) await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await page.locator('[data-testid="credit-approval"], [data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
    if (await page.getByTestId('credit-approval').isVisible().catch(() => false)) await managerApproves(page, 'credit-approval', manager);
    await leavePaidBill(page, WAIT);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.equal(await statusOnce(page, orderId, 'closed'), 'closed', 'the order once its bill went on the account');
    await page.locator(`[data-testid="tile-${table}"][data-state="free"]`).waitFor(WAIT);
    check.equal(plain(await owed(page)), plain(before + due), "Khalid's outstanding with the bill");
    const { sales_invoice: sale } = await invokeCore(page, 'get_order', { localId: orderId });

    // Cancelled for the wrong customer once the site has it.
    await allSent(page, 'the sale at the site');
    await page.getByTestId('nav-house-account').tap();
    await page.getByTestId('screen-house-account').waitFor(WAIT);
    if (await page.getByTestId('house-account-change').count()) await page.getByTestId('house-account-change').tap();
    await page.getByTestId('house-account-pick').waitFor(WAIT);
    await typeInto(page, 'house-account-search', KHALID.search);
    await closeKeyboard(page, lang);
    await page.getByTestId(`house-account-customer-${KHALID.key}`).tap();
    await page.getByTestId('house-account-tab-bills').tap();
    const bills = await invokeCore(page, 'credit_bills', { customerKey: KHALID.key });
    const bill = bills.find((b) => b.localId === sale);
    check.that(bill !== undefined, `the bill ${sale} among Khalid's bills: ${JSON.stringify(bills.map((b) => b.localId))}`);
    if (!bill) return;
    await page.getByTestId(`house-account-cancel-${bill.number}`).tap();
    const quote = await invokeCore(page, 'quote_credit_cancel', { billKey: bill.key });
    check.equal(quote.dueAgain?.orderLocalId, orderId, 'the order the quote says the bill is due again on');
    const dueAgain = page.getByTestId('house-account-due-again');
    await dueAgain.waitFor(WAIT);
    const place = { order: quote.dueAgain?.order ?? '', table: quote.dueAgain?.table ?? '' };
    check.that(!!quote.dueAgain?.table, `the quote names the order's table: ${JSON.stringify(quote.dueAgain)}`);
    check.equal(bare(await dueAgain.textContent()), bare(fill(words['credit.cancel.dueAgainTable'], place)), 'the dialog says where the bill will be due');
    check.equal(await page.getByTestId('house-account-closed-order').count(), 0, 'a notice that nothing will be due again');
    await page.screenshot({ path: shot('due-again') });
    await typeOnScreen(page, 'house-account-cancel-reason', lang === 'ar' ? 'عميل غير صحيح' : 'wrong customer', lang);
    await closeKeyboard(page, lang);
    await page.getByTestId('house-account-cancel-confirm').tap();
    await managerApproves(page, 'house-account-approval', manager);
    await page.getByTestId('house-account-cancel-result').waitFor(WAIT);
    check.equal(plain(shownAmount(await page.getByTestId('house-account-cancel-credited').textContent())), plain(due), 'credited back to the account');
    check.equal(bare(await page.getByTestId('house-account-due-now').textContent()), bare(fill(words['credit.cancel.dueNowTable'], place)), 'the cancel says where the bill is due now');
    await page.screenshot({ path: shot('cancelled') });
    await page.getByTestId('house-account-cancel-close').tap();
    check.equal(plain(await owed(page)), plain(before), "Khalid's outstanding after the cancel");

    // The table holds the order again with the whole bill due; taken in cash.
    check.equal(await statusOnce(page, orderId, 'open'), 'open', 'the order after the cancel');
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const tile = page.getByTestId(`tile-${table}`);
    await page.locator(`[data-testid="tile-${table}"]:not([data-state="free"])`).waitFor(WAIT);
    await page.screenshot({ path: shot('floor') });
    await tapUntil(tile, page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`));
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
    await page.getByTestId('bill-pay').tap();
    await pay.waitFor(WAIT);
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), plain(due), 'due again on the bill');
    await pay.getByTestId('pay-method-Cash').tap();
    await pay.getByTestId('pay-quick-exact').tap();
    await page.screenshot({ path: shot('pay-cash') });
    await completePayment(page, pay, { wait: WAIT });
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.equal(await statusOnce(page, orderId, 'closed'), 'closed', 'the order once taken again in cash');
    await page.locator(`[data-testid="tile-${table}"][data-state="free"]`).waitFor(WAIT);
    check.equal(plain(await owed(page)), plain(before), "Khalid's outstanding after the cash sale");

    // The X report: two sales, the return, and nothing left on account.
    const { report } = await invokeCore(page, 'day_status');
    check.equal(report?.bills, 2, 'the X report\'s bills');
    check.equal(plain(minor(report?.salesTotal ?? '0')), plain(2n * due), 'the X report\'s sales');
    check.equal(report?.refundsCount, 1, 'the X report\'s returns');
    check.equal(plain(minor(report?.refundsTotal ?? '0')), plain(-due), 'the X report\'s refunds');
    check.equal(plain(minor(report?.netTotal ?? '0')), plain(due), 'the X report\'s net');
    check.equal(plain(minor(report?.onAccount ?? '0')), '0.00', 'the X report\'s House Account line');
    check.equal(plain(minor(report?.credit?.cancelledToAccount ?? '0')), plain(due), 'the X report\'s cancels to the account');
  });
}

await runOnSampleSite(
  'a House Account bill billed again',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'a whole bill put on a House Account and closed, cancelled for a wrong customer: the dialog naming the order and table it is due on, the order open again on its table with the bill due, taken in cash and closed, the account and the X report counting each sale and the return once, in English and Arabic at both sizes',
  { siteArgs: ['--house-accounts'] },
);
