#!/usr/bin/env node
// What a screen says when the other screen of the same till went first, by finger in Debian's
// Chromium on a real till: the in-memory ERP site with the sample outlet (`demo_erp`) on loopback
// HTTPS and, for each language (English, Arabic) and size (1366 x 820, 1000 x 640), a headless
// core with a fresh data folder, set up and unlocked by a cashier, on two screens (two pages of
// one browser). Each order is the sample outlet's dine-in order of Grilled Hammour 68.00, Greek
// Salad 21.00, Umm Ali 20.00 and Water 3.00 (128.80 with VAT), rung up and sent on the first.
//
// - The payment dialog follows its part: the first screen splits the order by item and opens
//   Bill 2's payment (Greek Salad and Umm Ali, 47.15) in cash; the second voids Umm Ali with the
//   manager's PIN. The open dialog says at once, in the page's language, that Bill 2 changed and
//   asks 24.15, its quick cash and Exact following; paid so, the receipt is 24.15.
// - At that instant: the first screen opens Bill 1 (Hammour and Water, 81.65) by card and hears
//   nothing more for a while (its event stream held back by the run); the second voids the Water.
//   Complete is refused by the core; the dialog says the part changed as the payment was sent,
//   that nothing was paid, and asks 78.20, with no toast of the core's English words; paid again,
//   the order is paid.
// - A whole-order void against the whole bill: the second screen opens "Void order" with a
//   reason, the first pays the whole bill in cash; the void dialog says the order was paid
//   meanwhile and nothing was voided, the PIN pad gone, only Close (to the floor). Again with the
//   second screen hearing nothing: the manager's PIN is refused by the core as the order is paid,
//   and the dialog says the same, the pad closed. Nothing was refunded.
// - The bill split anew: the first screen opens Part 1 of 2 of an equal split; the second splits
//   the bill (shown in the first screen's 2 equal parts, said being paid on the other screen by
//   the cashier, in the page's language, with no release) into 3, whose Pay of Part 1 of 3 waits
//   while the first screen pays (no payment dialog opens there); a sale
//   of Part 1 of 3 sent without a reservation (as the core takes one) then pays it. The first
//   screen's dialog closes and the bill says it was split into 3 and Part 1 of 3 paid there,
//   naming what this screen was paying (Part 1 of 2), showing the 3 parts with part 1 paid. Then
//   the first screen opens the one bill's payment; the second adds a Water, and the dialog says
//   the bill asks 132.25 now; hearing nothing more, the first screen completes after Bill 1 of a
//   split by item was paid on the second: Complete is refused ("Bill part all not found") and the
//   bill says it was split anew and Bill 1 paid there, as it stands now.
// - Complete pressed as the other screen adds a dish: the finger goes down on Complete of the one
//   bill (128.80, cash handed over above it), the second screen adds a Water and the dialog hears
//   it before the finger is lifted; the payment is not sent, the dialog says the bill changed as
//   the payment was sent, that nothing was paid, and asks 132.25; pressed again, the sale is
//   132.25.
//
// Fails on any console or page error or on a command whose arguments or answer the command
// schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-other-screen.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  dictionary, fixedParts, invokeCore, leavePaidBill, managerApproves, minor, phrase, plain, realCoreFlow,
  realCoreOptions, runOnSampleSite, shownAmount, signInOnSampleSite, takeSampleOrder, tapDish, tapUntil, unlockAs, textOf, outsideWindow, pollUntil as until, typeManagerPin,
} from './browser-support.mjs';
import { gateEvents, holdBack, onOrder, openOrderVoid, openSecondScreen, releaseEvents, withHeldEvents } from './other-screen-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };

/** The order's receipts as the core has them: their totals, in order. */
async function receipts(page, orderId) {
  return (await invokeCore(page, 'order_receipts', { orderLocalId: orderId })).map((r) => plain(minor(r.total))).sort().join(',');
}

/** The X's refunds so far. */
async function refundsOfX(page) {
  return (await invokeCore(page, 'day_status')).report.refundsCount ?? 0;
}

/** The quick cash notes the payment dialog offers, in order. */
function quickNotes(dialog) {
  return dialog.locator('[data-testid^="pay-quick-"]:not([data-testid="pay-quick-exact"])').evaluateAll((buttons) => buttons.map((b) => b.dataset.testid.slice('pay-quick-'.length)));
}

/** On the order screen of `order` on `page`, voids the dish `line` with the manager's PIN. */
async function voidDish(page, order, line, manager) {
  await onOrder(page, order, WAIT);
  await page.getByTestId(`line-${line}`).tap();
  await page.getByTestId('line-void').tap();
  const dialog = page.getByTestId('void-dialog');
  await dialog.waitFor(WAIT);
  await dialog.getByTestId('void-reason-0').tap();
  await managerApproves(page, 'void-dialog', manager);
  await page.getByTestId('void-done').first().waitFor(WAIT);
}

/** From the floor, the bill of `order` split by item with its second and third dish on Bill 2, and
 *  Bill 2's payment dialog open; the parts' ids. */
async function openBill2ByItem(page, order) {
  const [, second, third] = order.lines;
  await page.getByTestId(`tile-${order.table}`).click({ button: 'right' });
  await page.getByTestId('menu-split').tap();
  await page.locator(`[data-testid="screen-bill"][data-order="${order.orderId}"]`).waitFor(WAIT);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid^="part-"][data-paid]').length >= 2, null, WAIT);
  const [bill1, bill2] = await page.locator('[data-testid^="part-"][data-paid]').evaluateAll((cards) => cards.map((c) => c.dataset.testid.slice(5)));
  for (const line of [second, third]) {
    await page.getByTestId(`bill-line-${line}`).tap();
    await page.getByTestId(`part-${bill2}`).tap();
    await page.getByTestId(`part-${bill2}`).getByTestId(`bill-line-${line}`).waitFor(WAIT);
  }
  await page.getByTestId(`part-pay-${bill2}`).tap();
  await page.getByTestId('pay-dialog').waitFor(WAIT);
  return { bill1, bill2 };
}

/** On the order screen, Pay: the whole bill's payment dialog. */
async function payWholeFromOrder(page) {
  await page.getByTestId('pay').tap();
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  return pay;
}

/** In the open payment dialog, the part paid in cash for exactly what is due, without a receipt. */
async function payExactCash(page, pay) {
  await pay.getByTestId('pay-method-Cash').tap();
  await pay.getByTestId('pay-quick-exact').tap();
  await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  await pay.waitFor({ state: 'hidden', ...WAIT });
}

/** The bill of `order` opened on its order screen's Bill button. */
async function openBill(page, order) {
  await onOrder(page, order, WAIT);
  await page.getByTestId('bill').tap();
  await page.locator(`[data-testid="screen-bill"][data-order="${order.orderId}"]`).waitFor(WAIT);
}


/** On the bill screen in equal parts, the parts stepped to `n`. */
async function equalParts(page, n) {
  await page.getByTestId('part-part-1').waitFor(WAIT);
  for (let i = 0; i < 20; i++) {
    const shown = await page.locator('[data-testid^="part-part-"][data-paid]').count();
    if (shown === n) return;
    await page.getByTestId(shown < n ? 'equal-plus' : 'equal-minus').tap();
    await page.waitForFunction((was) => document.querySelectorAll('[data-testid^="part-part-"][data-paid]').length !== was, shown, WAIT);
  }
  throw new Error(`the bill did not come to ${n} equal parts`);
}

/** A part of the order's bill paid by card from `page` with a sale that no reservation went
 *  before (the core takes one), for what the bill asks it; the reply, or null when refused. */
async function saleWithoutReservation(page, orderId, split, partId) {
  const request = { orderLocalId: orderId, split, serviceCharge: true, tips: {} };
  const view = await invokeCore(page, 'quote_bill', { request });
  const amount = view.equalAmounts ? view.equalAmounts[Number(partId.slice(5)) - 1] : view.parts.find((p) => p.id === partId)?.quote.payable;
  try {
    return await invokeCore(page, 'settle_bill', {
      input: { request, partId, payments: [{ modeOfPayment: 'Card', amount, reference: null }], tendered: '0', printReceipt: false, completeForProvider: false, approvals: [] },
    });
  } catch (e) {
    console.error(String(e));
    return null;
  }
}

/** A finger held down on the middle of `locator` of `page` (the touch screen's press); resolves
 *  with what lifts it. */
async function fingerDown(page, locator) {
  const box = await locator.boundingBox();
  if (!box) throw new Error(`nothing to press: ${locator}`);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: box.x + box.width / 2, y: box.y + box.height / 2 }] });
  return async () => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
  };
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const say = (key, params = {}) => phrase(text, lang, key, params).replace(/[\u2066-\u2069]/g, '');
  const has = (said, key, names) => fixedParts(text, lang, key, names).every((part) => said.includes(part));
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'real other screen', shotPrefix: 'real-other-screen', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await gateEvents(page);
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);
    const second = await openSecondScreen(page, core, lang, cashier, WAIT);
    const bill = (n) => say('bill.part', { n });

    // ---- The payment dialog follows Bill 2 as the other screen voids Umm Ali.
    const first = await takeSampleOrder(page, check, WAIT);
    const [, , ummAli, water] = first.lines;
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const { bill1 } = await openBill2ByItem(page, first);
    let pay = page.getByTestId('pay-dialog');
    await pay.getByTestId('pay-method-Cash').tap();
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '47.15', 'Bill 2 as the dialog opens');
    const notesBefore = await quickNotes(pay);
    await voidDish(second, first, ummAli, manager);
    const changed = pay.getByTestId('pay-changed');
    await changed.waitFor(WAIT);
    const said = await textOf(changed);
    check.that(has(said, 'pay.changed', ['part', 'amount', 'was']) && said.includes(bill(2)) && said.includes('24.15') && said.includes('47.15'),
      `the dialog says Bill 2 changed, in the page's language: ${said}`);
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '24.15', 'Bill 2 once Umm Ali is voided');
    const notesAfter = await quickNotes(pay);
    check.that(notesAfter.length > 0 && notesAfter.every((n) => Number(n) > 24.15) && notesAfter.join() !== notesBefore.join(),
      `quick cash follows the part: ${notesBefore.join(' ')} then ${notesAfter.join(' ')}`);
    for (const problem of await outsideWindow(page, 'pay-dialog')) check.that(false, `the payment dialog with its notice: ${problem}`);
    await page.screenshot({ path: shot('followed') });
    await pay.getByTestId('pay-quick-exact').tap();
    check.equal(plain(minor(await pay.getByTestId('pay-amount').inputValue())), '24.15', 'Exact gives what is due now');
    await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.getByTestId('paid-toast').first().waitFor(WAIT);
    check.equal(await receipts(page, first.orderId), '24.15', 'the receipt of Bill 2');

    // ---- At that instant: Bill 1 by card while this screen hears nothing; the Water voided meanwhile.
    await tapUntil(page.getByTestId(`part-pay-${bill1}`), page.getByTestId('pay-dialog'));
    pay = page.getByTestId('pay-dialog');
    await pay.getByTestId('pay-method-Card').tap();
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '81.65', 'Bill 1 as the dialog opens');
    await withHeldEvents(page, async () => {
      await voidDish(second, first, water, manager);
      await pay.getByTestId('pay-receipt-no').tap();
      await pay.getByTestId('pay-complete').tap();
      await pay.getByTestId('pay-changed').waitFor(WAIT);
      const atSend = await textOf(pay.getByTestId('pay-changed'));
      check.that(has(atSend, 'pay.changedAtSend', ['part', 'amount', 'was']) && atSend.includes(bill(1)) && atSend.includes('78.20') && atSend.includes('81.65'),
        `the dialog says Bill 1 changed as the payment was sent: ${atSend}`);
      check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '78.20', 'Bill 1 once the Water is voided');
      const toasts = await page.locator('.toast').allTextContents();
      check.that(!toasts.some((t) => /Payments|do not match/.test(t)), `the core's English refusal shown: ${toasts.join(' | ')}`);
      check.equal(await receipts(page, first.orderId), '24.15', 'nothing paid by the refused sale');
      await page.screenshot({ path: shot('changed-at-send') });
    });
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await leavePaidBill(page, WAIT);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.equal(await receipts(page, first.orderId), '24.15,78.20', 'the receipts of the two bills');

    // ---- A whole-order void opened on the other screen while this one pays the whole bill.
    const refundsBefore = await refundsOfX(page);
    for (const heard of [true, false]) {
      const order = await takeSampleOrder(page, check, WAIT);
      const dialog = await openOrderVoid(second, order, manager);
      const payAll = async () => {
        pay = await payWholeFromOrder(page);
        check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '128.80', 'the whole bill');
        await payExactCash(page, pay);
        await leavePaidBill(page, WAIT);
        await page.getByTestId('screen-floor').waitFor(WAIT);
      };
      if (heard) {
        await payAll();
      } else {
        // The other screen hears nothing: the manager's PIN goes, and the core refuses the void as paid.
        await holdBack(second);
        await payAll();
        await typeManagerPin(second, dialog, manager);
      }
      const meanwhile = dialog.getByTestId('void-meanwhile');
      await meanwhile.waitFor(WAIT);
      const words = await textOf(meanwhile);
      check.that(has(words, 'void.paidMeanwhile', ['order']), `the void dialog says the order was paid meanwhile and nothing was voided (${heard ? 'heard' : 'refused'}): ${words}`);
      check.equal(await dialog.getByTestId('manager-picker').count(), 0, `the manager's PIN still asked (${heard ? 'heard' : 'refused'})`);
      for (const problem of await outsideWindow(second, 'void-dialog')) check.that(false, `the void dialog saying the order was paid: ${problem}`);
      await second.screenshot({ path: shot(heard ? 'void-paid-heard' : 'void-paid-refused') });
      if (!heard) await releaseEvents(second);
      await dialog.getByTestId('void-close').tap();
      await second.getByTestId('screen-floor').waitFor(WAIT);
      const stored = await invokeCore(second, 'get_order', { localId: order.orderId });
      check.that(stored.status === 'paid' || stored.status === 'closed', `the order after the void that lost: ${stored.status}`);
      check.equal(await receipts(page, order.orderId), '128.80', 'the whole bill paid once');
    }
    check.equal(await refundsOfX(page), refundsBefore, 'refunds after the voids that lost');

    // ---- The bill split anew on the other screen while Part 1 of 2 is open here.
    const fourth = await takeSampleOrder(page, check, WAIT);
    await openBill(page, fourth);
    await page.getByTestId('split-equal').tap();
    await equalParts(page, 2);
    await tapUntil(page.getByTestId('part-pay-part-1'), page.getByTestId('pay-dialog'));
    pay = page.getByTestId('pay-dialog');
    await openBill(second, fourth);
    // The other screen shows the bill in the split this screen is paying it in (2 equal parts,
    // never "One bill"), says who pays it on the other screen, and its Pay buttons wait.
    await second.locator('[data-testid="part-part-2"][data-paid="false"]').waitFor(WAIT);
    check.equal(await second.locator('[data-testid^="part-part-"][data-paid]').count(), 2, 'the parts the second screen shows while the first pays Part 1 of 2');
    const heldThere = second.getByTestId('holds-banner');
    await heldThere.waitFor(WAIT);
    const heldWords = await textOf(heldThere);
    check.that(heldWords.includes(say('bill.heldWhole')) && heldWords.includes(say('bill.otherScreen')), `the second screen says the bill is being paid on the other screen: ${heldWords}`);
    check.equal(await heldThere.locator('[data-testid^="hold-release-"]').count(), 0, "a release offered for the other screen's payment");
    await second.getByTestId('split-equal').tap();
    await equalParts(second, 3);
    check.equal(await second.getByTestId('part-pay-part-1').isDisabled(), true, 'Pay of Part 1 of 3 enabled while the other screen pays the bill');
    check.equal(await second.getByTestId('pay-dialog').count(), 0, 'a payment dialog opened on the second screen');
    await second.screenshot({ path: shot('told-other-screen') });
    // Part 1 of 3 taken on the other screen with a sale sent without a reservation.
    const thirds = { mode: 'equal', parts: 3 };
    const third = await saleWithoutReservation(second, fourth.orderId, thirds, 'part-1');
    check.that(third !== null, 'Part 1 of 3 paid on the second screen');
    await pay.waitFor({ state: 'hidden', ...WAIT });
    const note = page.getByTestId('bill-changed');
    await note.waitFor(WAIT);
    const anew = await textOf(note);
    check.that(has(anew, 'bill.changedSplitEqualPaid', ['n', 'paid', 'part']) && anew.includes(say('bill.partOf', { n: 1, total: 3 })) && anew.includes(say('bill.partOf', { n: 1, total: 2 })),
      `the bill says it was split into 3 and Part 1 of 3 paid on the other screen, naming Part 1 of 2: ${anew}`);
    check.that(!anew.includes(say('bill.changedPaid', { part: say('bill.partOf', { n: 1, total: 2 }) })), `the bill says Part 1 of 2 was paid: ${anew}`);
    await page.locator('[data-testid="part-part-1"][data-paid="true"]').waitFor(WAIT);
    check.equal(await page.locator('[data-testid="part-part-3"][data-paid="false"]').count(), 1, 'part 3 of 3 still to pay as the bill now stands');
    for (const problem of await outsideWindow(page, 'bill-changed')) check.that(false, `the note of the bill split anew: ${problem}`);
    await page.screenshot({ path: shot('split-anew') });
    await second.getByTestId('nav-floor').tap();

    // ---- The one bill paid here while hearing nothing, after the other screen paid Bill 1 of a split by item.
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const fifth = await takeSampleOrder(page, check, WAIT);
    pay = await payWholeFromOrder(page);
    await pay.getByTestId('pay-method-Card').tap();
    // A Water added on the other screen first: the one bill asks more, and says so.
    await onOrder(second, fifth, WAIT);
    await tapDish(second, 'WATER');
    await pay.getByTestId('pay-changed').waitFor(WAIT);
    const more = await textOf(pay.getByTestId('pay-changed'));
    check.that(has(more, 'pay.changed', ['part', 'amount', 'was']) && more.includes(say('bill.splitNone')) && more.includes('132.25') && more.includes('128.80'),
      `the dialog says the one bill asks more once a Water is added: ${more}`);
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '132.25', 'the one bill with a Water more');
    await withHeldEvents(page, async () => {
      // This screen holds the one bill: Bill 1 of a split by item (the Greek Salad on Bill 2) is
      // taken on the other screen with a sale sent without a reservation.
      const b1 = await saleWithoutReservation(second, fifth.orderId, { mode: 'item', bills: 2, assign: { [fifth.lines[1]]: 1 }, shares: {} }, 'bill-1');
      check.that(b1 !== null, 'Bill 1 paid on the second screen');
      await pay.getByTestId('pay-receipt-no').tap();
      await pay.getByTestId('pay-complete').tap();
      await pay.waitFor({ state: 'hidden', ...WAIT });
      const refused = page.getByTestId('bill-changed');
      await refused.waitFor(WAIT);
      const words = await textOf(refused);
      check.that(has(words, 'bill.changedSplitPaid', ['paid', 'part']) && words.includes(say('bill.splitNone')) && words.includes(bill(1)),
        `the bill says it was split anew and Bill 1 paid there as the payment was sent: ${words}`);
      const toasts = await page.locator('.toast').allTextContents();
      check.that(!toasts.some((t) => /not found/.test(t)), `the core's "not found" shown: ${toasts.join(' | ')}`);
      await page.locator('[data-testid="part-bill-1"][data-paid="true"]').waitFor(WAIT);
      await page.screenshot({ path: shot('paid-anew-at-send') });
    });
    check.equal(await receipts(page, fifth.orderId), '108.10', 'only Bill 1 of the other screen paid (Hammour, Umm Ali and two Water)');

    // ---- Complete pressed as the other screen adds a dish: the finger down on 128.80, lifted on 132.25.
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const sixth = await takeSampleOrder(page, check, WAIT);
    pay = await payWholeFromOrder(page);
    await pay.getByTestId('pay-method-Cash').tap();
    // The largest note offered: it covers the bill with the Water too, so Complete stays on.
    const handed = (await quickNotes(pay)).at(-1);
    check.that(Number(handed) >= 132.25, `a note that covers the bill with a Water: ${handed}`);
    await pay.getByTestId(`pay-quick-${handed}`).tap();
    await pay.getByTestId('pay-receipt-no').tap();
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '128.80', 'the one bill as Complete is pressed');
    await onOrder(second, sixth, WAIT);
    // The Water is added while this screen hears nothing; it hears of it once the finger is down,
    // and the finger is lifted once the dialog shows it (within a tap, before a long press).
    await holdBack(page);
    await tapDish(second, 'WATER');
    const lift = await fingerDown(page, pay.getByTestId('pay-complete'));
    const pressed = Date.now();
    try {
      await releaseEvents(page);
      await page.waitForFunction(() => (document.querySelector('[data-testid="pay-due"]')?.textContent ?? '').includes('132.25'), null, { ...WAIT, polling: 'raf' });
    } finally {
      await lift();
    }
    console.log(`other screen ${lang} ${size.width}x${size.height}: the finger was down ${Date.now() - pressed} ms while the Water was heard`);
    const unsent = page.getByTestId('pay-changed');
    await until(async () => has(await textOf(unsent), 'pay.changedAtSend', ['part', 'amount', 'was']), 15_000, 'the dialog says nothing was paid');
    const unsentWords = await textOf(unsent);
    check.that(has(unsentWords, 'pay.changedAtSend', ['part', 'amount', 'was']) && unsentWords.includes('132.25') && unsentWords.includes('128.80'),
      `the dialog says the bill changed as the payment was sent and nothing was paid: ${unsentWords}`);
    check.equal(await receipts(page, sixth.orderId), '', 'nothing paid by the Complete pressed on 128.80');
    check.equal(await pay.count(), 1, 'the payment dialog still open');
    for (const problem of await outsideWindow(page, 'pay-dialog')) check.that(false, `the payment dialog saying nothing was paid: ${problem}`);
    await page.screenshot({ path: shot('complete-as-changed') });
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await leavePaidBill(page, WAIT);
    check.equal(await receipts(page, sixth.orderId), '132.25', 'the sale once pressed on what the dialog shows');
    await second.close();
  });
}

await runOnSampleSite(
  'what a screen says when the other screen of the till went first',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'the payment dialog following its part as the other screen voids or adds a dish, and saying so when the core refused the sale at that instant; a whole-order void that lost to the whole bill paid saying so with the PIN pad closed, heard and refused; the second screen told the bill is being paid on the other screen; the bill split anew on the other screen said above the bill as it stands, naming the part paid there and the split, heard and refused; Complete pressed as the other screen added a dish sending nothing and saying so, in English and Arabic at both sizes',
);
