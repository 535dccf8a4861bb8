#!/usr/bin/env node
// What the outlet hub's void dialog says when a paired till took the money first, by finger in
// Debian's Chromium on real cores: the in-memory ERP site with the sample outlet (`demo_erp`) on
// loopback HTTPS, the outlet's till made the hub (a headless core set up by its manager, worked by a
// cashier) and a
// second core paired with it as "Terrace till" (its own folder and keyring), driven by finger in
// English at 1366 x 820; the hub's screen in English and Arabic at 1366 x 820 and 1000 x 640.
//
// For each of those, two orders of the sample outlet (Grilled Hammour 68.00, Greek Salad 21.00,
// Umm Ali 20.00 and Water 3.00, 128.80 with VAT) rung up and sent on the paired till:
// - the hub opens "Void order" with a reason while nothing is paid; the till splits the bill by
//   item and pays Bill 1 (81.65) by card. The hub's dialog says at once, before any PIN, that the
//   void cannot go as the order's state, not the PIN's: a bill was paid on another till, naming
//   Terrace till, with the PIN pad gone and only Close; nothing is voided.
// - the till splits the bill into 2 equal parts and takes the first (64.40) by card, holding the
//   bill until the rest is paid there; the hub opens "Void order": the dialog says at once, before
//   any PIN, what Terrace till took (64.40 by Card) and that the order cannot be voided while it
//   holds the bill, the road (the rest taken on Terrace till, or the void there), with no PIN pad
//   and only Close; the till then takes the rest.
// - the hub opens "Void order" again; the till pays the whole bill in cash. The hub's dialog says
//   the order was paid meanwhile and nothing was voided, the pad gone, only Close (to the floor).
// Fails on any console or page error or on a command whose arguments or answer the command
// schema refuses; keeps screenshots.
//
// Each core keeps its secrets in a Secret Service of its own: run it under scripts/with-keyring.
//
//   node scripts/browser-real-hub-void.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { join } from 'node:path';
import {
  FINGER_SIZES, dictionary, fixedParts, leavePaidBill, payBill1ByItem, plain, realCoreOptions, runOnceOnSampleSite,
  shownAmount, takeSampleOrder, tapUntil, unlockAs, coreValue as command, textOf, pollUntil as until, boxOutside,
} from './browser-support.mjs';
import { onPairedOutlet } from './browser-hub-support.mjs';
import { openOrderVoid } from './other-screen-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const TILL = 'Terrace till';

/** The till page back on the floor, from wherever it is. */
async function toFloor(page) {
  if (await page.getByTestId('screen-floor').isVisible().catch(() => false)) return;
  await page.getByTestId('nav-floor').tap();
  await page.getByTestId('screen-floor').waitFor(WAIT);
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

/** On the bill screen, the equal share `partId` paid by card without a receipt; what it asked. */
async function payShareByCard(page, partId) {
  await tapUntil(page.getByTestId(`part-pay-${partId}`), page.getByTestId('pay-dialog'));
  const pay = page.getByTestId('pay-dialog');
  await pay.getByTestId('pay-method-Card').tap();
  const asked = plain(shownAmount(await pay.getByTestId('pay-due').textContent()));
  await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  await pay.waitFor({ state: 'hidden', ...WAIT });
  await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
  return asked;
}

/** The hub's page on the order screen of `order`, from wherever it is. */
async function onOrderOf(page, order) {
  const screen = page.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`);
  await toFloor(page);
  await tapUntil(page.getByTestId(`tile-${order.table}`), screen, SLOW);
}

async function hubRun(browser, demo, check) {
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  // The hub: set up against the site by its manager, made the hub on a loopback port; the paired
  // till, confirmed as a till, unlocked by a cashier on its own screen.
  const outlet = {
    corePath: options.corePath, relayed: false, manager, name: TILL, view: { lang: 'en', size: FINGER_SIZES[0] },
    shotPrefix: 'real-hub-void', outDir: options.outDir,
  };
  await onPairedOutlet(browser, demo, check, outlet, async ({ hub, hubPage: setupPage, till: { core: till }, context: openContext }) => {
    // A cashier works the hub's screen: the manager approves a void with a PIN.
    await setupPage.getByTestId('lock-button').tap();
    await unlockAs(setupPage, cashier);
    const tillPage = await (await openContext({ lang: 'en', size: FINGER_SIZES[0] })).newPage();
    await tillPage.goto(`${till.base}?lang=en#token=${till.token}`, { waitUntil: 'load', timeout: 20_000 });
    await tillPage.getByTestId(`lock-member-${cashier.user}`).waitFor(SLOW);
    await unlockAs(tillPage, cashier);

    for (const lang of (process.env.TAVELO_LANGS ?? 'en,ar').split(',')) {
      for (const size of FINGER_SIZES.filter((s) => !process.env.TAVELO_WIDTH || String(s.width) === process.env.TAVELO_WIDTH)) {
        const run = `${lang} ${size.width}x${size.height}`;
        const shot = (what) => join(options.outDir, `real-hub-void-${what}-${lang}-${size.width}x${size.height}.png`);
        const text = dictionary(lang);
        const has = (said, key, names) => fixedParts(text, lang, key, names).every((part) => said.includes(part));
        const context = await openContext({ lang, size });
        const page = await context.newPage();
        await page.goto(`${hub.base}?lang=${lang}#token=${hub.token}`, { waitUntil: 'load', timeout: 20_000 });
        await page.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(WAIT);
        if (!(await page.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(page, cashier);

        // ---- Bill 1 paid on the paired till while the hub's void dialog is open.
        await toFloor(tillPage);
        const first = await takeSampleOrder(tillPage, check, WAIT);
        let dialog = await openOrderVoid(page, first, manager, SLOW);
        await payBill1ByItem(tillPage, first, check, WAIT);
        await until(async () => (await command(hub, 'quote_bill', { request: { orderLocalId: first.orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } })).paidParts.length > 0,
          60_000, 'the hub hears of Bill 1');
        // Said at once, before any PIN: the order's state, not the PIN's.
        const refused = dialog.getByTestId('void-refused');
        const said = await until(async () => {
          const now = (await refused.count()) > 0 ? await textOf(refused) : '';
          return has(now, 'error.core.paidElsewhereOn', ['till']) ? now : null;
        }, 60_000, 'the hub\'s void dialog says a bill was paid on another till');
        check.that(has(said, 'error.core.paidElsewhereOn', ['till']) && said.includes(TILL), `${run}: the refusal names the till that took the money: ${said}`);
        check.that(!/ORD-|Conflict/.test(said), `${run}: the refusal names an internal id: ${said}`);
        check.equal(await dialog.getByTestId('manager-picker').count(), 0, `${run}: the manager's PIN still asked after the refusal`);
        check.equal(await dialog.getByTestId('void-close').count(), 1, `${run}: Close offered`);
        for (const problem of await boxOutside(page, 'void-dialog')) check.that(false, `${run}: the void dialog with the refusal: ${problem}`);
        await page.screenshot({ path: shot('paid-elsewhere') });
        await dialog.getByTestId('void-close').tap();
        await dialog.waitFor({ state: 'detached', ...WAIT });
        check.equal((await command(hub, 'get_order', { localId: first.orderId })).status, 'open', `${run}: the order after the refused void`);

        // ---- An equal share taken on the paired till, which holds the bill: the hub's void says so at once.
        await toFloor(tillPage);
        const shared = await takeSampleOrder(tillPage, check, WAIT);
        await tillPage.getByTestId('bill').tap();
        await tillPage.locator(`[data-testid="screen-bill"][data-order="${shared.orderId}"]`).waitFor(WAIT);
        await tillPage.getByTestId('split-equal').tap();
        await equalParts(tillPage, 2);
        const share = await payShareByCard(tillPage, 'part-1');
        check.equal(share, '64.40', `${run}: the share Terrace till took`);
        await until(async () => (await command(hub, 'quote_bill', { request: { orderLocalId: shared.orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } })).heldElsewhere.length > 0,
          60_000, 'the hub hears of the share Terrace till took');
        await onOrderOf(page, shared);
        await page.getByTestId('void-order').tap();
        dialog = page.getByTestId('void-dialog');
        await dialog.waitFor(WAIT);
        const held = dialog.getByTestId('void-refused');
        await held.waitFor(SLOW);
        const heldSaid = await textOf(held);
        check.that(has(heldSaid, 'void.heldTook', ['device', 'amount', 'modes']) && heldSaid.includes(TILL) && heldSaid.includes('64.40'),
          `${run}: the void dialog says what Terrace till took, why the void cannot go, and the road: ${heldSaid}`);
        check.that(!/Conflict|is being paid on/.test(heldSaid), `${run}: the core's sentence shown: ${heldSaid}`);
        check.equal(await dialog.getByTestId('manager-picker').count(), 0, `${run}: a PIN asked while Terrace till holds the bill`);
        check.equal(await dialog.getByTestId('void-confirm').count(), 0, `${run}: Void offered while Terrace till holds the bill`);
        check.equal(await dialog.getByTestId('void-close').count(), 1, `${run}: Close offered`);
        for (const problem of await boxOutside(page, 'void-dialog')) check.that(false, `${run}: the void dialog with the held bill: ${problem}`);
        await page.screenshot({ path: shot('held-share') });
        await dialog.getByTestId('void-close').tap();
        await dialog.waitFor({ state: 'detached', ...WAIT });
        check.equal((await command(hub, 'get_order', { localId: shared.orderId })).status, 'open', `${run}: the order after the void that could not go`);
        // The rest taken on Terrace till, as the dialog says.
        await payShareByCard(tillPage, 'part-2');
        await leavePaidBill(tillPage, WAIT);

        // ---- The whole bill paid on the paired till while the hub's void dialog is open.
        await toFloor(tillPage);
        const second = await takeSampleOrder(tillPage, check, WAIT);
        dialog = await openOrderVoid(page, second, manager, SLOW);
        await tillPage.getByTestId('pay').tap();
        const pay = tillPage.getByTestId('pay-dialog');
        await pay.waitFor(WAIT);
        await pay.getByTestId('pay-method-Cash').tap();
        await pay.getByTestId('pay-quick-exact').tap();
        await pay.getByTestId('pay-receipt-no').tap();
        await pay.getByTestId('pay-complete').tap();
        await pay.waitFor({ state: 'hidden', ...WAIT });
        await leavePaidBill(tillPage, WAIT);
        const meanwhile = dialog.getByTestId('void-meanwhile');
        await meanwhile.waitFor(SLOW);
        const words = await textOf(meanwhile);
        check.that(has(words, 'void.paidMeanwhile', ['order']), `${run}: the hub's void dialog says the order was paid meanwhile and nothing was voided: ${words}`);
        check.equal(await dialog.getByTestId('manager-picker').count(), 0, `${run}: the manager's PIN still asked once the order was paid`);
        for (const problem of await boxOutside(page, 'void-dialog')) check.that(false, `${run}: the void dialog saying the order was paid: ${problem}`);
        await page.screenshot({ path: shot('paid-meanwhile') });
        await dialog.getByTestId('void-close').tap();
        await page.getByTestId('screen-floor').waitFor(WAIT);
        const stored = (await command(hub, 'get_order', { localId: second.orderId })).status;
        check.that(stored === 'paid' || stored === 'closed', `${run}: the order on the hub after the void that lost: ${stored}`);
        await context.close();
        console.log(`hub void: ${run} done`);
      }
    }
    check.equal((await command(hub, 'day_status')).report?.refundsCount ?? 0, 0, 'refunds on the hub');
  });
}

await runOnceOnSampleSite('hub void', `the hub's void dialog when a paired till went first`, options, hubRun,
  "the void refused before any PIN as the order's state naming the till that took Bill 1, and what the till holding the bill took with the road, with the PIN pad closed, and the void that lost to the whole bill paid saying so, in English and Arabic at both sizes");
