#!/usr/bin/env node
// A void confirmed after a payment its dialog did not show, by finger in Debian's Chromium on a
// real till: the in-memory ERP site with the sample outlet (`demo_erp`) on loopback HTTPS and, for
// each language (English, Arabic) and size (1366 x 820, 1000 x 640), a headless core with a fresh
// data folder, set up and unlocked by a cashier, on two screens of the same till.
//
// The first screen rings up the sample outlet's dine-in order of Grilled Hammour 68.00, Greek
// Salad 21.00, Umm Ali 20.00 and Water 3.00 (128.80 with VAT) and sends it. The second screen
// opens that order's "Void order" with a reason: nothing is paid, so the dialog shows nothing going
// back. The first screen then splits the bill by item and pays Bill 1 (Hammour and Water, 81.65) by
// card. Back on the second screen the manager approves the void with a PIN: the core refuses it,
// the dialog says so in the page's language and now shows what goes back (the card payment of the
// receipt, 81.65 in all) before anyone approves again; nothing was voided, returned or counted.
// The manager approves again: the order is void, the toast says what went back by mode, the card
// refunded on its terminal, and the X counts the card's refund. The dialog stays whole on the
// window. Fails on any console or page error or on a command whose arguments or answer the command
// schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-void-since.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  dictionary, fixedParts, invokeCore, managerApproves, minor, payBill1ByItem, phrase, plain, realCoreFlow, realCoreOptions, runOnSampleSite,
  shownAmount, signInOnSampleSite, takeSampleOrder, unlockAs, voidOnSecondScreen, typeManagerPin,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const CARD = { en: 'Card', ar: 'بطاقة' };

/** What of the void dialog lies outside the window: empty when it all shows. */
function dialogOutside(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector('[data-testid="void-dialog"]');
    if (!dialog) return ['no void dialog'];
    const out = [];
    for (const el of [dialog, ...dialog.querySelectorAll('[data-testid="void-paid-since"], [data-testid="void-refunds"]')]) {
      const r = el.getBoundingClientRect();
      const name = el === dialog ? 'the dialog' : el.dataset.testid;
      if (r.bottom > window.innerHeight + 0.5 || r.top < -0.5 || r.left < -0.5 || r.right > window.innerWidth + 0.5)
        out.push(`${name} is outside the window (${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)})`);
    }
    return out;
  });
}

/** The X's refunds and the card's refund by mode, as the core counts them. */
async function refundsOfX(page) {
  const x = (await invokeCore(page, 'day_status')).report;
  const card = (x.refundsByMode ?? []).find((r) => r.label === 'Card');
  return `${x.refundsCount ?? 0} refunds, card back ${card ? plain(minor(card.amount)) : '0.00'}`;
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const say = (key, params = {}) => phrase(text, lang, key, params);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'real void since', shotPrefix: 'real-void-since', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    // ---- The first screen takes the order and sends it.
    const order = await takeSampleOrder(page, check, WAIT);

    // ---- The second screen of the same till opens the order's void before anything is paid.
    const { second, dialog } = await voidOnSecondScreen(page, core, lang, order, cashier, manager, WAIT);
    check.equal(await dialog.getByTestId('void-refunds').count(), 0, 'money going back shown before anything was paid');
    await second.screenshot({ path: shot('opened') });

    // ---- The first screen pays Bill 1 by card meanwhile.
    const { paid } = await payBill1ByItem(page, order, check, WAIT);
    check.equal(plain(paid), '81.65', 'Bill 1 (Hammour and Water with VAT)');
    const before = await refundsOfX(page);

    // ---- The manager approves the void the dialog showed: refused, and what goes back is shown.
    await typeManagerPin(second, dialog, manager);
    const since = dialog.getByTestId('void-paid-since');
    await since.waitFor(WAIT);
    check.equal((await since.textContent()).trim(), say('error.core.paidSince'), 'the refusal of a void its dialog did not show the payment of');
    const refunds = dialog.getByTestId('void-refunds');
    await refunds.waitFor(WAIT);
    const rows = await dialog.getByTestId('void-refund-row').allTextContents();
    check.equal(rows.length, 1, `rows going back: ${rows.join(' | ')}`);
    check.that(rows[0]?.includes(CARD[lang]) && rows[0]?.includes('81.65'), `the card's row going back: ${rows[0]}`);
    check.equal(plain(shownAmount(await dialog.getByTestId('void-refund-total').textContent())), '81.65', 'what goes back in all');
    check.equal(await dialog.getByTestId(`picker-chip-${manager.user}`).count(), 1, 'the manager asked again');
    for (const problem of await dialogOutside(second)) check.that(false, `the void dialog with what goes back: ${problem}`);
    await second.screenshot({ path: shot('refused') });
    // Nothing of it was stored.
    check.equal((await invokeCore(second, 'get_order', { localId: order.orderId })).status, 'open', 'the order after the refused void');
    check.equal(await refundsOfX(second), before, 'the X after the refused void');

    // ---- Approved again, with what goes back shown: the card payment goes back.
    await managerApproves(second, 'void-dialog', manager);
    const done = second.getByTestId('void-done').first();
    await done.waitFor(WAIT);
    const toast = (await done.textContent()).replace(/[\u2066-\u2069]/g, '');
    check.that(toast.includes('81.65'), `the toast names what went back: ${toast}`);
    for (const part of fixedParts(text, lang, 'void.backTerminal', ['amount', 'mode'])) check.that(toast.includes(part), `the toast says the card goes back on its terminal ("${part}"): ${toast}`);
    check.that(toast.includes(CARD[lang]), `the toast names the card in the page's language: ${toast}`);
    await second.screenshot({ path: shot('voided') });
    check.equal((await invokeCore(second, 'get_order', { localId: order.orderId })).status, 'void', 'the order after the void');
    check.equal(await refundsOfX(second), '1 refunds, card back 81.65', 'the X after the void');
    await second.close();
  });
}

await runOnSampleSite(
  'a void confirmed after a payment its dialog did not show',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'the sample order\'s void opened on a second screen before Bill 1 was paid by card on the first: refused in the page\'s language with what goes back shown, then approved again, the toast saying the card goes back on its terminal and the X counting it, in English and Arabic at both sizes',
);
