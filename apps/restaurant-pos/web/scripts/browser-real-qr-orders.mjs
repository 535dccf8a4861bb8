#!/usr/bin/env node
// Guest QR orders on a real till, by finger, in Debian's Chromium: the in-memory ERP site with the
// sample outlet and guest QR ordering on (`demo_erp --guest-qr --control`) on loopback HTTPS, and
// for each language (English, Arabic) and size (1366 x 820, 1000 x 640) a headless core with a
// fresh data folder, set up and registered by a manager, who makes a fake printer on a loopback
// port its receipt printer, and unlocked by a cashier, who seats a table and rings up a dish. The site then takes, from the guests, an order for that table, a waiter call, a bill
// request and an order for another table; the core's guest-QR feed brings them to the orders
// board. A guest at the other table then orders on the site's own page of that table, as its QR
// code opens it, on a phone by finger (the page refuses an order without a dish in its words, and
// one without a required choice keeping all the guest entered), and the order reaches the board
// with the guest's name, phone and dish. "Done" on the call; the
// other table's two orders rejected with a quick reason. A guest's Karak Chai without its
// required sugar is never approved as it is: the core refuses it naming the dish and the group,
// the dialog names them too and keeps "Approve" off until the choice is picked in the order
// screen's own item dialog, and the approved order carries the choice; the guest page itself asks
// for the sugar. The approve dialog with the first dish at 0 and the second raised, the table's
// open order preselected and what the guest pays shown, VAT included (checked in minor units,
// never floating point); "Approve & send" opens the order with the
// approved dish on it. The order is paid in cash without a receipt and "Reprint receipt" on the
// orders board's "Paid recently" prints it on the fake network printer (decoded with escpos-dump,
// naming the receipt and its total). Then, the kitchen tickets printing on the bill printer, a
// guest's Chicken Mandi with extra rice (+6.00) and no spice level, placed through the site's
// control: the card shows the guest's choice, "Choose" starts from it and staff add Medium, the
// button says the request's own total, and the kitchen ticket, the bill's total and the printed
// bill carry both choices. With the core stopped, its database must hold the decisions, queued
// for the site, and the orders with the approved lines only. Fails on any console or page error;
// keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-qr-orders.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> [--out <folder>]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  completePayment, databaseOf, decodeJob, dictionary, invokeCore, minor, plain, queryDatabase,
  realCoreFlow, realCoreOptions, requiredOption, runOnSampleSite, seatFreeTable, shownAmount,
  signInOnSampleSite, startFakePrinter, stoppedBecause, tapUntil, trustSiteArgs, typeOnScreen, unlockAs,
  useNetworkPrinter, usePrintOptions, watchedContext,
} from './browser-support.mjs';

const options = realCoreOptions();
const tools = { fakePrinter: requiredOption('--fake-printer'), dump: requiredOption('--escpos-dump') };
const WAIT = { timeout: 15_000 };
/** The guest-QR feed polls every 2 s; the board shows a change once the core tells the page. */
const FEED_WAIT = { timeout: 30_000 };
/** The dish rung up on the seated table before the guests order. */
const SEATED_DISH = 'FATTOUSH';
/** The guests' dishes: the first is lowered to 0 and the second raised from 1 to 2. */
const GUEST_LINES = [
  { line_no: 1, item_code: 'HUMMUS', item_name: 'Hummus', qty: '2', rate: '15.00', amount: '30.00' },
  { line_no: 2, item_code: 'LAMB-KEBAB', item_name: 'Lamb Kebab', qty: '1', rate: '48.00', amount: '48.00' },
];

// Money as integer minor units of the outlet's two-decimal currency: never floating point.

/** A guest's request placed on the sample site through its control address. */
function placeOnSite(demo, record) {
  const url = new URL('qr', demo.site.control);
  const body = JSON.stringify(record);
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      { method: 'POST', ca: readFileSync(demo.site.ca), headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) }, timeout: 10_000 },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`the site refused the request: ${res.statusCode} ${text}`))));
      },
    );
    req.on('timeout', () => req.destroy(new Error('the site did not answer')));
    req.on('error', reject);
    req.end(body);
  });
}

/** The guest of each language who orders on the site's own page of a table, and what they order. */
const WEB_GUEST = {
  en: { name: 'Sami Haddad', phone: '0500000002', empty: 'Choose at least one dish', dish: 'Laban', sugar: 'Choose Sugar for Karak Chai' },
  ar: { name: 'سامي حداد', phone: '0500000003', empty: 'اختر طبقًا واحدًا على الأقل', dish: 'لبن', sugar: 'اختر السكر لـ شاي كرك' },
};
/** A guest's Chicken Mandi with extra rice and no spice level, which the till asks for: the guest
 *  pays (38.00 + 6.00) with VAT. */
const MANDI_LINE = {
  line_no: 1, item_code: 'CHICKEN-MANDI', item_name: 'Chicken Mandi', item_name_ar: 'مندي دجاج', qty: '1', rate: '38.00', amount: '44.00',
  modifiers: [{ group: 'Extras', option: 'Extra rice', name: 'Extra rice', price_delta: '6.00', qty: '1' }],
};
/** The mandi's choices as each language shows them. */
const MANDI_WORDS = {
  en: { dish: 'Chicken Mandi', rice: 'Extra rice', medium: 'Medium', spice: 'Spice level' },
  ar: { dish: 'مندي دجاج', rice: 'أرز إضافي', medium: 'وسط', spice: 'درجة الحرارة' },
};
/** A guest's Karak Chai without the sugar the till asks for. */
const CHAI_LINE = { line_no: 1, item_code: 'KARAK-CHAI', item_name: 'Karak Chai', item_name_ar: 'شاي كرك', qty: '1', rate: '6.00', amount: '6.00' };
/** The sample outlet's VAT, added on top of its prices: a request's total is what the guest pays. */
const VAT_PERCENT = 15n;
const WEB_DISH = { code: 'LABAN', qty: 2 };

/**
 * A guest at `table` orders on the sample site's guest page, as the table's QR code opens it,
 * on a phone by finger in `lang`: sending nothing is refused with the page's own words, then two
 * Laban with the guest's name and phone. Gives the request's name and number as the page says.
 */
async function orderAsGuest(browser, demo, table, lang, check, shot) {
  const guest = WEB_GUEST[lang];
  const context = await watchedContext(browser, { viewport: { width: 390, height: 780 }, hasTouch: true, isMobile: true, locale: lang === 'ar' ? 'ar' : 'en-GB' }, check.problems);
  try {
    const phone = await context.newPage();
    await phone.goto(`${demo.site.guest}?table=${encodeURIComponent(table)}&lang=${lang}`, WAIT);
    check.that((await phone.getByTestId('guest-table').textContent()).includes(table), 'the guest page names its table');
    check.equal(await phone.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'the guest page reads in its language');
    const wide = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check.that(wide <= 0, `the guest page is ${wide} px wider than the phone`);
    await phone.getByTestId('guest-send').tap();
    check.equal((await phone.getByTestId('guest-problem').textContent()).trim(), guest.empty, 'an order without a dish');
    // A Karak Chai without its sugar beside the Laban, the guest's name and phone: the page asks
    // for the sugar, as the till does, and keeps all the guest entered.
    await phone.getByTestId('guest-qty-KARAK-CHAI').tap();
    await phone.getByTestId('guest-qty-KARAK-CHAI').fill('1');
    await phone.getByTestId(`guest-qty-${WEB_DISH.code}`).tap();
    await phone.getByTestId(`guest-qty-${WEB_DISH.code}`).fill(String(WEB_DISH.qty));
    await phone.getByTestId('guest-name').tap();
    await phone.keyboard.type(guest.name);
    await phone.getByTestId('guest-phone').tap();
    await phone.keyboard.type(guest.phone);
    await phone.getByTestId('guest-send').tap();
    // The page of the second send, not the first's still shown while it loads.
    await phone.waitForFunction((t) => document.querySelector('[data-testid="guest-problem"]')?.textContent?.trim() === t, guest.sugar, WAIT).catch(() => {});
    check.equal((await phone.getByTestId('guest-problem').textContent()).trim(), guest.sugar, 'an order without a required choice');
    const kept = {
      chai: await phone.getByTestId('guest-qty-KARAK-CHAI').inputValue(),
      dish: await phone.getByTestId(`guest-qty-${WEB_DISH.code}`).inputValue(),
      name: await phone.getByTestId('guest-name').inputValue(),
      phone: await phone.getByTestId('guest-phone').inputValue(),
    };
    check.equal(JSON.stringify(kept), JSON.stringify({ chai: '1', dish: String(WEB_DISH.qty), name: guest.name, phone: guest.phone }),
      'what the guest entered, kept on the refusing page');
    await phone.screenshot({ path: shot('guest-page-refused') });
    await phone.getByTestId('guest-qty-KARAK-CHAI').fill('0');
    await phone.screenshot({ path: shot('guest-page') });
    await phone.getByTestId('guest-send').tap();
    const sent = phone.getByTestId('guest-sent');
    await sent.waitFor(WAIT);
    const name = await sent.getAttribute('data-request');
    const number = await sent.getAttribute('data-number');
    check.that((await sent.textContent()).includes(number), `the page names the order's number ${number}`);
    return { name, number };
  } finally {
    await context.close();
  }
}

/** Half to even, of a product in minor units divided by 100. */
function percentOf(units, percent) {
  const whole = units * percent;
  const q = whole / 100n;
  const r = whole % 100n;
  return r > 50n || (r === 50n && q % 2n === 1n) ? q + 1n : q;
}

function guestRequest(name, no, kind, table, lines = []) {
  const subtotal = lines.reduce((sum, l) => sum + minor(l.amount), 0n);
  return {
    name, kind, status: 'pending', request_no: no, table, table_label: table,
    guest_name: kind === 'order' ? 'Lina' : null, guest_phone: kind === 'order' ? '0500000001' : null, language: 'en',
    lines, subtotal: plain(subtotal), total: plain(subtotal + percentOf(subtotal, VAT_PERCENT)),
  };
}

let flows = 0;

function flow(browser, demo, lang, size) {
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const jobsDir = mkdtempSync(join(tmpdir(), 'tavelo-real-qr-jobs-'));
  let printer = null;
  // Names of this flow's own: the site keeps every flow's requests and each new core is fed them all.
  const tag = `${lang.toUpperCase()}${size.width}`;
  const names = { order: `QR-${tag}-1`, call: `QR-${tag}-2`, bill: `QR-${tag}-3`, other: `QR-${tag}-4`, chai: `QR-${tag}-5`, mandi: `QR-${tag}-6` };
  const base = 100 * ++flows;
  let facts = null;
  const setup = {
    label: 'real QR orders',
    shotPrefix: 'real-qr-orders',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(databaseOf(home), names, facts, check),
  };
  const run = realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const steps = { at: 'start' };
    const step = (what) => (steps.at = what);
    try {
      printer = await startFakePrinter(tools.fakePrinter, jobsDir);
      await signInOnSampleSite(page, core, demo, lang, manager);
      await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });
      await page.getByTestId('lock-button').tap();
      await unlockAs(page, cashier);
      step('seat a table');
      const { table, orderId } = await seatFreeTable(page, WAIT);
      await page.getByTestId(`dish-${SEATED_DISH}`).tap();
      await page.locator('[data-testid^="line-L"]').first().waitFor(WAIT);
      const [other, third] = await page.getByTestId('order-back').tap().then(async () => {
        await page.getByTestId('screen-floor').waitFor(WAIT);
        return page
          .locator('button[data-testid^="tile-"][data-state="free"]')
          .evaluateAll((tiles) => tiles.map((t) => t.dataset.testid.slice(5)).filter((n) => !n.startsWith('print-') && !n.startsWith('view-')));
      });

      step('the guests order');
      await page.getByTestId('nav-orders').tap();
      await page.getByTestId('screen-orders').waitFor(WAIT);
      await placeOnSite(demo, guestRequest(names.order, base + 1, 'order', table, GUEST_LINES));
      await placeOnSite(demo, guestRequest(names.call, base + 2, 'call_waiter', table));
      await placeOnSite(demo, guestRequest(names.bill, base + 3, 'request_bill', table));
      await placeOnSite(demo, guestRequest(names.other, base + 4, 'order', other, GUEST_LINES.slice(0, 1)));
      await page.getByTestId(`qr-card-${names.order}`).waitFor(FEED_WAIT);
      await page.getByTestId(`qr-card-${names.other}`).waitFor(FEED_WAIT);
      await page.getByTestId(`qr-call-${names.call}`).waitFor(FEED_WAIT);
      await page.getByTestId(`qr-call-${names.bill}`).waitFor(FEED_WAIT);
      await page.screenshot({ path: shot('waiting') });

      step('a guest orders on the table\'s own page');
      const web = await orderAsGuest(browser, demo, other, lang, check, shot);
      const webCard = page.getByTestId(`qr-card-${web.name}`);
      await webCard.waitFor(FEED_WAIT);
      const cardText = await webCard.textContent();
      for (const want of [`#${web.number}`, WEB_GUEST[lang].name, WEB_GUEST[lang].phone, `${WEB_DISH.qty} × ${WEB_GUEST[lang].dish}`])
        check.that(cardText.includes(want), `the guest's order card shows ${want}: ${cardText}`);
      names.web = web.name;

      step('"Done" on the waiter call');
      await page.getByTestId(`qr-done-${names.call}`).tap();
      await page.getByTestId(`qr-call-${names.call}`).waitFor({ state: 'detached', ...WAIT });

      step('reject an order with a quick reason');
      for (const rejected of [names.other, names.web]) {
        await page.getByTestId(`qr-reject-${rejected}`).tap();
        await page.getByTestId('qr-reject-dialog').waitFor(WAIT);
        check.that(await page.getByTestId('qr-reject-send').isDisabled(), 'Reject enabled without a reason');
        await page.getByTestId('qr-quick-unavailable').tap();
        await page.getByTestId('qr-reject-send').tap();
        await page.getByTestId(`qr-card-${rejected}`).waitFor({ state: 'detached', ...WAIT });
      }

      step('a dish without its required choice');
      await placeOnSite(demo, guestRequest(names.chai, base + 5, 'order', other, [CHAI_LINE]));
      const chaiCard = page.getByTestId(`qr-card-${names.chai}`);
      await chaiCard.waitFor(FEED_WAIT);
      const refused = await invokeCore(page, 'qr_approve', { input: { request: names.chai, lines: null, targetOrder: null, covers: null } })
        .then(() => null, (e) => e.message);
      check.that(refused?.includes('line 1 (Karak Chai) needs a choice of Sugar'), `the core approved a chai without its sugar: ${refused ?? 'approved'}`);
      await page.getByTestId(`qr-approve-${names.chai}`).tap();
      await page.getByTestId('qr-approve-dialog').waitFor(WAIT);
      const needs = page.getByTestId('qr-needs-1');
      await needs.waitFor(WAIT);
      const needsText = await needs.textContent();
      const words = dictionary(lang);
      for (const named of [lang === 'ar' ? 'شاي كرك' : 'Karak Chai', lang === 'ar' ? 'السكر' : 'Sugar'])
        check.that(needsText.includes(named), `the dialog does not name ${named}: ${needsText}`);
      check.that(await page.getByTestId('qr-approve-send').isDisabled(), 'Approve enabled for a chai without its sugar');
      await page.screenshot({ path: shot('needs-choice') });
      await page.getByTestId('qr-choose-1').tap();
      await page.getByTestId('item-dialog').waitFor(WAIT);
      await tapUntil(page.getByTestId('mod-option-No sugar'), page.locator('[data-testid="mod-option-No sugar"][aria-checked="true"]'));
      await page.getByTestId('item-add').tap();
      await page.getByTestId('item-dialog').waitFor({ state: 'detached', ...WAIT });
      check.equal(await page.getByTestId('qr-choices-1').textContent(), lang === 'ar' ? 'بدون سكر' : 'No sugar', 'the choice picked with the guest');
      check.that(await page.getByTestId('qr-approve-send').isEnabled(), 'Approve still off once the sugar is chosen');
      check.equal(await page.getByTestId('qr-needs').count(), 0, `the dialog still asks: ${words['qr.choose']}`);
      await page.getByTestId('qr-approve-send').tap();
      const chaiOrder = `qr-${names.chai}`;
      await page.waitForFunction((id) => location.hash === `#/order/${encodeURIComponent(id)}` || location.hash === `#/order/${id}`, chaiOrder, WAIT);
      await page.getByTestId(`line-qr-${names.chai}-1`).waitFor(WAIT);
      const approved = await invokeCore(page, 'get_order', { localId: chaiOrder });
      const chai = approved.lines.find((l) => l.line_id === `qr-${names.chai}-1`);
      check.equal((chai?.modifiers ?? []).map((m) => `${m.group}:${m.option}`).join(','), 'Sugar:No sugar', 'the approved chai carries its sugar');
      await page.getByTestId('nav-orders').tap();
      await page.getByTestId('screen-orders').waitFor(WAIT);

      step('approve with a dish at 0 and one raised');
      // The card says what the guest pays, VAT included: the request's total.
      const request = guestRequest(names.order, base + 1, 'order', table, GUEST_LINES);
      check.equal(plain(shownAmount(await page.getByTestId(`qr-total-${names.order}`).textContent())), request.total, 'the QR card\'s total');
      await page.getByTestId(`qr-approve-${names.order}`).tap();
      await page.getByTestId('qr-approve-dialog').waitFor(WAIT);
      check.equal(await page.getByTestId(`qr-target-${orderId}`).getAttribute('aria-pressed'), 'true', 'the open order preselected');
      for (let i = 0; i < 2; i++) await page.getByTestId('qr-minus-1').tap();
      await page.getByTestId('qr-plus-2').tap();
      check.equal(await page.getByTestId('qr-qty-1').textContent(), '0', 'the first dish at 0');
      check.equal(await page.getByTestId('qr-qty-2').textContent(), '2', 'the second dish raised');
      // What the bill charges for the guest's dish raised to two, VAT on it as the bill rounds it:
      // the core's own answer for the same approval, and what the table's bill then grows by.
      const asked = { request: names.order, lines: [{ lineNo: 1, qty: '0' }, { lineNo: 2, qty: '2' }], targetOrder: orderId, covers: null };
      const quoted = await invokeCore(page, 'qr_quote', { input: asked });
      const billOf = async () => minor((await invokeCore(page, 'quote_bill', { request: { orderLocalId: orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } })).total);
      const before = await billOf();
      await page.waitForFunction(() => /·/.test(document.querySelector('[data-testid="qr-approve-send"]')?.textContent ?? ''), null, WAIT);
      const sendText = await page.getByTestId('qr-approve-send').textContent();
      const onButton = shownAmount(sendText.slice(sendText.lastIndexOf('·') + 1));
      check.equal(plain(onButton), plain(minor(quoted.total)), `the total on the button against the core's quote: ${sendText}`);
      await page.screenshot({ path: shot('approve') });
      await page.getByTestId('qr-approve-send').tap();
      await page.waitForFunction((id) => location.hash === `#/order/${encodeURIComponent(id)}` || location.hash === `#/order/${id}`, orderId, WAIT);
      await page.getByTestId(`line-qr-${names.order}-2`).waitFor(WAIT);
      check.that((await page.getByTestId(`line-qr-${names.order}-1`).count()) === 0, 'the dish lowered to 0 is on the order');
      check.equal(plain((await billOf()) - before), plain(onButton), 'what the table\'s bill grew by against the button');
      await page.screenshot({ path: shot('opened') });

      step('pay in cash without a receipt');
      await page.getByTestId('pay').tap();
      const pay = page.getByTestId('pay-dialog');
      await pay.waitFor(WAIT);
      await pay.getByTestId('pay-method-Cash').tap();
      const due = shownAmount(await page.getByTestId('pay-due').textContent());
      await typeOnScreen(page, 'pay-amount', plain(due), lang);
      await completePayment(page, pay, { wait: WAIT });
      // Cash opens the drawer: the only job of a payment without a receipt.
      const [drawer] = await printer.waitForJobs(1);
      const kick = decodeJob(tools.dump, drawer);
      check.that(kick.some((l) => /drawer pulse/.test(l)) && !kick.some((l) => / text "/.test(l)), `the payment printed: ${kick.join(' | ')}`);

      step('reprint the receipt');
      await page.getByTestId('nav-orders').tap();
      await page.getByTestId('screen-orders').waitFor(WAIT);
      const row = page.getByTestId(`ob-recent-${orderId}`);
      await row.waitFor(WAIT);
      const reprint = row.locator('[data-testid^="ob-reprint-"]').first();
      await reprint.waitFor(WAIT);
      await page.screenshot({ path: shot('paid-recently') });
      await reprint.tap();
      const [, job] = await printer.waitForJobs(2);
      const [receipt] = await invokeCore(page, 'order_receipts', { orderLocalId: orderId });
      const commands = decodeJob(tools.dump, job);
      writeFileSync(shot('receipt').replace(/\.png$/, '.txt'), `${commands.join('\n')}\n`);
      const printed = commands.filter((l) => / text "/.test(l)).join('\n');
      check.that(!!receipt && printed.includes(receipt.receiptNo), `the reprinted receipt does not name ${receipt?.receiptNo}`);
      check.that(printed.includes(plain(due)), `the reprinted receipt does not show ${plain(due)}`);
      check.equal(printer.jobs().length, 2, 'jobs on the printer after the reprint (the drawer and the receipt)');

      step('a guest\'s priced choice kept beside the one picked with the guest');
      // The stations have no printers of their own: from here their tickets print on the bill printer.
      await usePrintOptions(page, { manager, options: { kotOnBillPrinter: true } });
      await page.getByTestId('nav-orders').tap();
      await page.getByTestId('screen-orders').waitFor(WAIT);
      const mandiRequest = guestRequest(names.mandi, base + 6, 'order', third, [MANDI_LINE]);
      await placeOnSite(demo, mandiRequest);
      const said = MANDI_WORDS[lang];
      const mandiLine = page.getByTestId(`qr-card-line-${names.mandi}-1`);
      await mandiLine.waitFor(FEED_WAIT);
      check.equal((await mandiLine.textContent()).trim(), `1 × ${said.dish} · ${said.rice}`, 'the card\'s line with the guest\'s choice');
      await page.getByTestId(`qr-approve-${names.mandi}`).tap();
      await page.getByTestId('qr-approve-dialog').waitFor(WAIT);
      check.equal(await page.getByTestId('qr-choices-1').textContent(), said.rice, 'the dialog shows the guest\'s choice');
      check.that((await page.getByTestId('qr-needs-1').textContent()).includes(said.spice), 'the dialog names the missing spice level');
      check.that(await page.getByTestId('qr-approve-send').isDisabled(), 'Approve enabled without the spice level');
      await page.getByTestId('qr-choose-1').tap();
      await page.getByTestId('item-dialog').waitFor(WAIT);
      check.equal(await page.getByTestId('mod-option-Extra rice').getAttribute('aria-checked'), 'true', 'Choose starts from the guest\'s extra rice');
      check.equal(await page.getByTestId('mod-option-Medium').getAttribute('aria-checked'), 'false', 'Choose picks no spice level for the guest');
      check.that((await page.getByTestId('item-problem').textContent()).includes(said.spice), 'the item dialog names the missing group');
      await page.screenshot({ path: shot('mandi-choose') });
      // The option the finger pressed takes the tap.
      await tapUntil(page.getByTestId('mod-option-Medium'), page.locator('[data-testid="mod-option-Medium"][aria-checked="true"]'));
      await page.getByTestId('item-add').tap();
      await page.getByTestId('item-dialog').waitFor({ state: 'detached', ...WAIT });
      check.equal(await page.getByTestId('qr-choices-1').textContent(), `${said.rice} · ${said.medium}`, 'the choices that go with the dish');
      // The guest's rice kept: the request's own total, (38.00 + 6.00) with VAT.
      await page.waitForFunction(() => /·/.test(document.querySelector('[data-testid="qr-approve-send"]')?.textContent ?? ''), null, WAIT);
      const mandiSend = await page.getByTestId('qr-approve-send').textContent();
      const mandiPays = shownAmount(mandiSend.slice(mandiSend.lastIndexOf('·') + 1));
      check.equal(plain(mandiPays), mandiRequest.total, `the total on the button: ${mandiSend}`);
      await page.screenshot({ path: shot('mandi-approve') });
      await page.getByTestId('qr-approve-send').tap();
      const mandiOrder = `qr-${names.mandi}`;
      await page.waitForFunction((id) => location.hash === `#/order/${encodeURIComponent(id)}` || location.hash === `#/order/${id}`, mandiOrder, WAIT);
      await page.getByTestId(`line-qr-${names.mandi}-1`).waitFor(WAIT);
      const mandi = (await invokeCore(page, 'get_order', { localId: mandiOrder })).lines.find((l) => l.line_id === `qr-${names.mandi}-1`);
      // Prices as amounts: the menu's "6" and the guest's "6.00" are one price.
      check.equal((mandi?.modifiers ?? []).map((m) => `${m.group}:${m.option}:${minor(m.price_delta)}`).join(','), `Extras:Extra rice:${minor('6.00')},Spice level:Medium:${minor('0')}`,
        'the approved dish carries both choices');
      // The Hot Kitchen's ticket, on the bill printer: the dish with both choices. The tickets the
      // stations could not print before (they had no printer) may print there too, before or after
      // it: the ticket is the one of the dish, the bill the other job that names it.
      const printedTexts = (job) => decodeJob(tools.dump, job).filter((l) => / text "/.test(l)).map((l) => / text "(.*)" \(/.exec(l)?.[1] ?? '');
      const namesDish = (texts) => texts.some((t) => t.includes('Chicken Mandi'));
      const ticketJob = await printer.waitForJobWhere((job) => {
        const texts = printedTexts(job);
        return texts[0] === 'Hot Kitchen' && namesDish(texts);
      }, { from: 2, what: 'a Hot Kitchen ticket of the Chicken Mandi' });
      const ticket = decodeJob(tools.dump, ticketJob);
      writeFileSync(shot('mandi-ticket').replace(/\.png$/, '.txt'), `${ticket.join('\n')}\n`);
      const ticketText = ticket.filter((l) => / text "/.test(l)).join('\n');
      for (const want of ['Chicken Mandi', '+ Extra rice', '+ Medium'])
        check.that(ticketText.includes(want), `the kitchen ticket does not say ${want}`);
      // The bill charges what the button said, and names both choices.
      const billRequest = { orderLocalId: mandiOrder, split: { mode: 'none' }, serviceCharge: true, tips: {} };
      const mandiBill = await invokeCore(page, 'quote_bill', { request: billRequest });
      check.equal(plain(shownAmount(mandiBill.total)), plain(mandiPays), 'the bill\'s total is what the button said');
      await invokeCore(page, 'print_bill', { request: billRequest, print: true });
      const billJob = await printer.waitForJobWhere((job) => {
        const texts = printedTexts(job);
        return job !== ticketJob && texts[0] !== 'Hot Kitchen' && namesDish(texts);
      }, { from: 2, what: 'a bill of the Chicken Mandi' });
      const billed = decodeJob(tools.dump, billJob);
      writeFileSync(shot('mandi-bill').replace(/\.png$/, '.txt'), `${billed.join('\n')}\n`);
      const billText = billed.filter((l) => / text "/.test(l)).join('\n');
      for (const want of ['Extra rice', 'Medium', plain(mandiPays)]) check.that(billText.includes(want), `the printed bill does not say ${want}`);
      facts = { orderId, mandiOrder };
    } catch (e) {
      throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
    }
  });
  return run.finally(() => {
    printer?.child.kill('SIGTERM');
    rmSync(jobsDir, { recursive: true, force: true });
  });
}

/** The stopped core's database: three decisions queued, the order with the approved dish only. */
function checkDatabase(db, names, facts, check) {
  if (!facts) return;
  const q = (sql) => queryDatabase(db, sql);
  const rows = Object.fromEntries(q('SELECT name, coalesce(local_status, status) AS status FROM rest_qr').map((r) => [r.name, r.status]));
  check.equal(rows[names.order], 'approved', 'stored status of the approved order');
  check.equal(rows[names.call], 'done', 'stored status of the waiter call');
  check.equal(rows[names.bill], 'pending', 'stored status of the bill request');
  check.equal(rows[names.other], 'rejected', 'stored status of the rejected order');
  check.equal(rows[names.web], 'rejected', 'stored status of the order from the guest page');
  check.equal(rows[names.chai], 'approved', 'stored status of the chai approved with its sugar');
  check.equal(rows[names.mandi], 'approved', 'stored status of the mandi approved with both choices');
  const events = q(`SELECT aggregate_local_id AS name, operation FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request' ORDER BY created_at`);
  check.equal(events.map((e) => `${e.name}:${e.operation}`).sort().join(' '),
    [`${names.call}:done`, `${names.other}:reject`, `${names.web}:reject`, `${names.order}:approve`, `${names.chai}:approve`, `${names.mandi}:approve`]
      .sort().join(' '), 'the decisions queued for the site');
  const order = q(`SELECT state_json FROM rest_order WHERE local_id = '${facts.orderId}'`)[0];
  const lines = JSON.parse(order?.state_json ?? '{}').lines ?? [];
  const qr = lines.filter((l) => l.line_id.startsWith(`qr-${names.order}-`)).map((l) => `${l.line_id}:${l.qty}:${l.status !== 'new'}`);
  check.equal(qr.join(' '), `qr-${names.order}-2:2:true`, 'the approved dish on the open order, sent');
  check.equal(q(`SELECT COUNT(*) AS n FROM sales_invoice`)[0]?.n, 1, 'stored invoices');
  check.equal(q(`SELECT COUNT(*) AS n FROM rest_order WHERE local_id LIKE 'qr-%'`)[0]?.n, 2, 'new orders beside the open one (the chai\'s and the mandi\'s own)');
  const mandi = JSON.parse(q(`SELECT state_json FROM rest_order WHERE local_id = '${facts.mandiOrder}'`)[0]?.state_json ?? '{}').lines ?? [];
  check.equal(mandi.map((l) => (l.modifiers ?? []).map((m) => m.option).join('+')).join(' '), 'Extra rice+Medium', 'the mandi\'s choices as stored');
}

await runOnSampleSite(
  'guest QR orders on a real till',
  options,
  flow,
  'guest requests fed from the site and one a guest sent from the table\'s own page, a call done, two orders rejected with a quick reason and one approved into the open order with a dish at 0 and one raised, the order paid and its receipt reprinted on the fake printer, all in the core\'s database, in English and Arabic at both sizes',
  { siteArgs: ['--guest-qr', '--control'], browserArgs: trustSiteArgs },
);
