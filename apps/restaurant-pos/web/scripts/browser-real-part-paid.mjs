#!/usr/bin/env node
// After part of a bill is paid, by finger in Debian's Chromium on a real till: the in-memory ERP
// site with the sample outlet (`demo_erp`) on loopback HTTPS and, for each language (English,
// Arabic) and size (1366 x 820, 1000 x 640), a headless core with a fresh data folder, set up and
// unlocked by a cashier.
//
// First the sample outlet's dine-in order of Grilled Hammour 68.00, Greek Salad 21.00, Umm Ali
// 20.00 and Water 3.00 (112.00; 128.80 with VAT 15 %), split by item on the bill screen into Bill 1
// (Hammour and Water) and Bill 2 (the rest), Bill 1 paid by card (81.65). Back on the order
// screen, the ticket shows the whole order (items 112.00, VAT 16.80, total 128.80), what is paid
// (81.65) and what is still due (47.15), as the core's bill answers them; the dishes on Bill 1
// say so, offer no void and say where their money goes back, the hint whole in the ticket; Pay
// opens the payment of Bill 2 for 47.15, which pays the order.
//
// Then a second order whose Bill 1 is paid by another till while the void dialog of its Hammour
// is open here (the screen has not heard of the payment): the manager's approval of the void is
// refused in the page's language, naming the dish and its bill and no internal id, beside the
// reasons (which wrap no more than before) with only Close left, the dialog whole on the window;
// the dish stays as it was. Fails on any console or page error or on a command
// whose arguments or answer the command schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-part-paid.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  dictionary, invokeCore, minor, payBill1ByItem, phrase, plain, realCoreFlow, realCoreOptions, runOnSampleSite, shownAmount,
  signInOnSampleSite, takeSampleOrder, unlockAs, typeManagerPin,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const NAMES = {
  en: { hammour: 'Grilled Hammour' },
  ar: { hammour: 'هامور مشوي' },
};
const SLIP = '55012347';

/** The ticket's totals as shown: each row's label and amount (minor units), in order. */
async function ticketTotals(page) {
  await page.getByTestId('ticket-totals').waitFor(WAIT);
  const rows = await page.getByTestId('ticket-totals').evaluate((dl) =>
    [...dl.children].map((row) => ({ label: row.querySelector('dt')?.textContent ?? '', amount: row.querySelector('dd')?.textContent ?? '' })),
  );
  return rows.map((r) => ({ label: r.label, amount: shownAmount(r.amount) }));
}

/** The order's bill as the order screen asks it: one bill (the core keeps the split once a part is paid). */
function wholeBill(page, orderId) {
  return invokeCore(page, 'quote_bill', { request: { orderLocalId: orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
}

/** How many lines each reason chip's text runs to. */
function reasonLines(page) {
  return page.locator('[data-testid^="void-reason-"][role="radio"]').evaluateAll((chips) =>
    chips.map((chip) => {
      const range = document.createRange();
      range.selectNodeContents(chip);
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    }),
  );
}

/** What of the void dialog lies outside the window: empty when it all shows. */
function dialogOutside(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector('[data-testid="void-dialog"]');
    if (!dialog) return ['no void dialog'];
    const out = [];
    for (const el of [dialog, ...dialog.querySelectorAll('[data-testid="void-refused"], [data-testid="void-close"]')]) {
      const r = el.getBoundingClientRect();
      const name = el === dialog ? 'the dialog' : el.dataset.testid;
      if (r.bottom > window.innerHeight + 0.5 || r.top < -0.5 || r.left < -0.5 || r.right > window.innerWidth + 0.5)
        out.push(`${name} is outside the window (${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)})`);
    }
    const body = dialog.querySelector('.dialog-body');
    if (body && body.scrollHeight > body.clientHeight + 1) out.push(`the dialog's body scrolls (${body.scrollHeight} of ${body.clientHeight} px)`);
    return out;
  });
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const say = (key, params = {}) => phrase(text, lang, key, params);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'real part paid', shotPrefix: 'real-part-paid', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    // ---- The issue's order: split by item, Bill 1 paid by card by finger.
    const first = await takeSampleOrder(page, check, WAIT);
    const [hammour, salad, , water] = first.lines;
    const { paid: bill1Due } = await payBill1ByItem(page, first, check, WAIT);
    check.equal(plain(bill1Due), '81.65', 'Bill 1 (Hammour and Water with VAT)');
    const pay = page.getByTestId('pay-dialog');

    // Back on the order screen: the whole order, what is paid and what is still due.
    await page.getByTestId('bill-back').tap();
    await page.locator(`[data-testid="screen-order"][data-order="${first.orderId}"]`).waitFor(WAIT);
    // Once the ticket has the bill read after the payment (a screen that never shows what is due
    // is checked all the same, row by row).
    await page.getByTestId('ticket-due').waitFor(WAIT).catch(() => {});
    const view = await wholeBill(page, first.orderId);
    check.that(view.locked, 'the bill is not kept split once Bill 1 is paid');
    const vat = view.whole?.totals.taxes.find((t) => !t.serviceCharge);
    const shown = await ticketTotals(page);
    const want = [
      [say('common.subtotal'), view.whole?.itemsTotal ?? '0', '112.00'],
      [null, vat?.amount ?? '', '16.80'],
      [say('common.total'), view.total, '128.80'],
      [say('common.paid'), view.paid, '81.65'],
      [say('pay.stillDue'), view.due, '47.15'],
    ];
    check.equal(shown.length, want.length, `rows of the totals: ${shown.map((r) => `${r.label} ${plain(r.amount)}`).join(' | ')}`);
    want.forEach(([label, core, issue], i) => {
      check.equal(plain(minor(core || '0')), issue, `the core's figure of row ${i + 1}`);
      check.equal(plain(shown[i]?.amount ?? 0n), issue, `row ${i + 1} of the totals (${shown[i]?.label})`);
      if (label !== null) check.equal(shown[i]?.label, label, `the label of row ${i + 1}`);
    });
    check.that(/15/.test(shown[1]?.label ?? '') && !/ORD-/.test(shown[1]?.label ?? ''), `the VAT row: ${shown[1]?.label}`);
    await page.screenshot({ path: shot('order-part-paid') });

    // The dishes Bill 1 holds say so and offer no void; the others still do.
    const billTitle = say('bill.part', { n: 1 });
    for (const line of [hammour, water]) {
      const chip = page.getByTestId(`line-paid-${line}`);
      await chip.waitFor(WAIT);
      check.equal((await chip.textContent()).trim(), say('order.paidOn', { bill: billTitle }), `the paid chip of ${line}`);
    }
    await page.getByTestId(`line-${hammour}`).tap();
    await page.getByTestId('line-paid-hint').waitFor(WAIT);
    check.equal(await page.getByTestId('line-void').count(), 0, 'Void offered on a dish a paid bill holds');
    check.equal((await page.getByTestId('line-paid-hint').textContent()).trim(), say('order.paidLineHint', { bill: billTitle }), 'the paid dish\'s hint');
    // What can be done with it, and where, reads whole inside the ticket.
    const hidden = await page.getByTestId('line-paid-hint').evaluate((hint) => {
      const r = hint.getBoundingClientRect();
      const box = hint.closest('[data-testid="ticket-lines"]')?.getBoundingClientRect();
      return !box || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5 ? `${Math.round(r.top)}–${Math.round(r.bottom)} of ${Math.round(box?.top ?? 0)}–${Math.round(box?.bottom ?? 0)}` : null;
    });
    check.that(hidden === null, `the paid dish's hint is cut off in the ticket: ${hidden}`);
    await page.screenshot({ path: shot('paid-line') });
    await page.getByTestId(`line-${salad}`).tap();
    await page.getByTestId('line-void').waitFor(WAIT);
    await page.getByTestId(`line-${salad}`).tap();

    // Pay opens the payment of what is due: Bill 2, 47.15, which pays the order.
    await page.getByTestId('pay').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${first.orderId}"]`).waitFor(WAIT);
    await pay.waitFor(WAIT);
    check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '47.15', 'what Pay opens the payment of');
    check.that((await pay.textContent()).includes(say('bill.part', { n: 2 })), 'the payment is not the one of Bill 2');
    await page.screenshot({ path: shot('pay-due') });
    await pay.getByTestId('pay-method-Cash').tap();
    await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
    if (await page.getByTestId('payment-complete').isVisible().catch(() => false)) await page.getByTestId('payment-complete-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const paidOrder = await invokeCore(page, 'get_order', { localId: first.orderId });
    check.that(paidOrder.status === 'paid' || paidOrder.status === 'closed', `the order after Pay: ${paidOrder.status}`);
    const receipts = await invokeCore(page, 'order_receipts', { orderLocalId: first.orderId });
    check.equal(receipts.map((r) => plain(minor(r.total))).sort().join(','), '47.15,81.65', 'the receipts of the two bills');

    // ---- A second order: Bill 1 paid on another till while the void dialog is open here.
    const second = await takeSampleOrder(page, check, WAIT);
    const [hammour2] = second.lines;
    await page.getByTestId(`line-${hammour2}`).tap();
    await page.getByTestId('line-void').tap();
    const dialog = page.getByTestId('void-dialog');
    await dialog.waitFor(WAIT);
    await dialog.getByTestId('void-reason-0').tap();
    await dialog.getByTestId(`picker-chip-${manager.user}`).waitFor(WAIT);
    const linesBefore = await reasonLines(page);
    const request = {
      orderLocalId: second.orderId,
      split: { mode: 'item', bills: 2, assign: { [second.lines[0]]: 0, [second.lines[1]]: 1, [second.lines[2]]: 1, [second.lines[3]]: 0 }, shares: {} },
      serviceCharge: true,
      tips: {},
    };
    const quoted = await invokeCore(page, 'quote_bill', { request });
    const part = quoted.parts[0];
    await invokeCore(page, 'settle_bill', {
      input: { request, partId: part.id, payments: [{ modeOfPayment: 'Card', amount: part.quote.payable, reference: SLIP }], tendered: '0', printReceipt: false, completeForProvider: false },
    });
    // The manager approves the void with a PIN: the core refuses it.
    await typeManagerPin(page, dialog, manager);
    // The dialog says so beside the dish and why: nothing voids it here, only Close is left.
    const refused = dialog.getByTestId('void-refused');
    await refused.waitFor(WAIT);
    const said = (await refused.textContent()).trim();
    check.equal(said, say('void.paidLine', { item: NAMES[lang].hammour, bill: billTitle }), 'the refusal of a dish on a paid bill');
    check.that(!/ORD-|-L\d|Conflict/.test(said), `the refusal names an internal id: ${said}`);
    check.equal(await dialog.getByTestId('manager-picker').count(), 0, 'the manager\'s PIN still asked after the refusal');
    await page.screenshot({ path: shot('void-refused') });
    const linesAfter = await reasonLines(page);
    check.that(linesAfter.length === linesBefore.length && linesAfter.every((n, i) => n <= linesBefore[i]),
      `the reason chips run to more lines with the refusal shown: ${JSON.stringify(linesBefore)} then ${JSON.stringify(linesAfter)}`);
    for (const problem of await dialogOutside(page)) check.that(false, `the void dialog with the refusal: ${problem}`);
    const kept = (await invokeCore(page, 'get_order', { localId: second.orderId })).lines.find((l) => l.line_id === hammour2);
    check.equal(kept?.status, 'sent', 'the dish after the refused void');
    await dialog.getByTestId('void-close').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    // The ticket has heard of the payment now: the dish says so and offers no void.
    await page.getByTestId(`line-paid-${hammour2}`).waitFor(WAIT);
    await page.getByTestId(`line-${hammour2}`).tap();
    await page.getByTestId('line-paid-hint').waitFor(WAIT);
    check.equal(await page.getByTestId('line-void').count(), 0, 'Void offered once the payment is known');
  });
}

await runOnSampleSite(
  'after part of a bill is paid',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'the sample outlet\'s order split by item with Bill 1 paid by card: the whole order, paid and still due on the order screen, its dishes on Bill 1 without a void, Pay paying Bill 2; a void of a dish another till\'s payment holds refused by dish and bill with the dialog whole, in English and Arabic at both sizes',
);
