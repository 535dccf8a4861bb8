#!/usr/bin/env node
// A dish rung up on one screen while the other pays the bill, by finger in Debian's Chromium on a
// real till: the in-memory ERP site with the sample outlet (`demo_erp`) on loopback HTTPS and, for
// each language (English, Arabic) and size (1366 x 820, 1000 x 640), a headless core with a fresh
// data folder, set up and unlocked by a cashier, on two screens (two pages of one browser). Each
// order is the sample outlet's dine-in order of Grilled Hammour, Greek Salad, Umm Ali and Water,
// rung up and sent to the kitchen on the first screen.
//
// - Sent from the dialog: the first screen opens the one bill's payment; the second adds a Laban
//   and leaves it unsent. The open dialog says the bill changed and that the Laban (by its name
//   in the page's language, with its quantity) was added on another screen and has not gone to
//   the kitchen; "Send to the kitchen" there sends it (a kitchen ticket, the line no longer
//   unsent) and the notice goes; paid, the order is closed with nothing unsent.
// - Left unsent: the same, and the cashier completes without sending it: the order closes with
//   the Laban the dialog named left unsent (the close names it), nothing else.
//
// Fails on any console or page error or on a command whose arguments or answer the command
// schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-unsent-dish.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  dictionary, fixedParts, invokeCore, leavePaidBill, phrase, plain, realCoreFlow, realCoreOptions, runOnSampleSite,
  shownAmount, signInOnSampleSite, takeSampleOrder, tapDish, unlockAs, textOf, outsideWindow, pollUntil as until,
} from './browser-support.mjs';
import { gateEvents, onOrder, openSecondScreen } from './other-screen-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };

/** The order as the core has it. */
function orderOf(page, orderId) {
  return invokeCore(page, 'get_order', { localId: orderId });
}

/** The ids of the order's dishes not sent to the kitchen, in order. */
function unsentOf(order) {
  return (order.lines ?? []).filter((l) => l.status === 'new').map((l) => l.line_id);
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const say = (key, params = {}) => phrase(text, lang, key, params).replace(/[\u2066-\u2069]/g, '');
  const has = (said, key, names) => fixedParts(text, lang, key, names).every((part) => said.includes(part));
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  // The sample outlet's Laban, as its menu names it.
  const labanName = lang === 'ar' ? 'لبن' : 'Laban';
  const setup = { label: 'real unsent dish', shotPrefix: 'real-unsent-dish', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await gateEvents(page);
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);
    const second = await openSecondScreen(page, core, lang, cashier, WAIT);

    /** A sample order sent to the kitchen, its one bill's payment open in cash on the first screen
     *  and a Laban added on the second: the dialog as it then says so. */
    const laterLaban = async (what) => {
      await page.getByTestId('nav-floor').tap();
      await page.getByTestId('screen-floor').waitFor(WAIT);
      const order = await takeSampleOrder(page, check, WAIT);
      check.equal(unsentOf(await orderOf(page, order.orderId)).length, 0, `${what}: every dish sent before the bill`);
      await page.getByTestId('pay').tap();
      const pay = page.getByTestId('pay-dialog');
      await pay.waitFor(WAIT);
      await pay.getByTestId('pay-method-Cash').tap();
      const before = plain(shownAmount(await pay.getByTestId('pay-due').textContent()));
      check.equal(await pay.getByTestId('pay-unsent').count(), 0, `${what}: no dish unsent as the dialog opens`);
      await onOrder(second, order, WAIT);
      await tapDish(second, 'LABAN');
      const notice = pay.getByTestId('pay-unsent');
      await notice.waitFor(WAIT);
      const said = await textOf(notice);
      check.that(has(said, 'unsent.added', ['dishes']) && said.includes(labanName) && said.includes('×1') && said.includes(say('unsent.addedNote')),
        `${what}: the dialog names the Laban added on the other screen and not sent, in the page's language: ${said}`);
      const changed = await textOf(pay.getByTestId('pay-changed'));
      check.that(has(changed, 'pay.changed', ['part', 'amount', 'was']) && changed.includes(before), `${what}: the dialog says the bill changed: ${changed}`);
      for (const problem of await outsideWindow(page, 'pay-dialog')) check.that(false, `${what}: the payment dialog naming the Laban: ${problem}`);
      for (const problem of await outsideWindow(page, 'pay-unsent-send')) check.that(false, `${what}: Send to the kitchen: ${problem}`);
      const now = await orderOf(page, order.orderId);
      check.equal(unsentOf(now).length, 1, `${what}: the Laban unsent`);
      return { order, pay, laban: unsentOf(now)[0] };
    };

    /** Completes the open payment for what is due, without a receipt, and waits for the order to close. */
    const complete = async (pay, order, what) => {
      await pay.getByTestId('pay-quick-exact').tap();
      await pay.getByTestId('pay-receipt-no').tap();
      await pay.getByTestId('pay-complete').tap();
      await pay.waitFor({ state: 'hidden', ...WAIT });
      await leavePaidBill(page, WAIT);
      return until(async () => {
        const o = await orderOf(page, order.orderId);
        return o.status === 'closed' ? o : null;
      }, 15_000, `${what}: the order closed`);
    };

    // ---- Sent from the dialog.
    {
      const { order, pay, laban: line } = await laterLaban('sent from the dialog');
      await page.screenshot({ path: shot('named') });
      const ticketsBefore = ((await orderOf(page, order.orderId)).kots ?? []).length;
      await pay.getByTestId('pay-unsent-send').tap();
      await pay.getByTestId('pay-unsent').waitFor({ state: 'hidden', ...WAIT });
      const sent = await orderOf(page, order.orderId);
      check.that(!unsentOf(sent).includes(line), `the Laban sent from the dialog: ${JSON.stringify(sent.lines?.find((l) => l.line_id === line))}`);
      check.that((sent.kots ?? []).length > ticketsBefore, `a kitchen ticket for the Laban: ${(sent.kots ?? []).length} after ${ticketsBefore}`);
      const closed = await complete(pay, order, 'sent from the dialog');
      check.equal(unsentOf(closed).join(), '', 'the order closed with nothing unsent');
    }

    // ---- Left unsent: completed without sending; the close names it.
    {
      const { order, pay, laban: line } = await laterLaban('left unsent');
      const closed = await complete(pay, order, 'left unsent');
      check.equal(unsentOf(closed).join(), line, 'the order closed with the Laban the dialog named left unsent, nothing else');
      await page.screenshot({ path: shot('left-unsent') });
    }
    await second.close();
  });
}

await runOnSampleSite(
  'a dish added on another screen while the bill is paid',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'the payment dialog naming a dish another screen added and did not send, sending it from there or closing with it named as left unsent, in English and Arabic at both sizes',
);
