#!/usr/bin/env node
// What staff read on a real till, by finger, in Debian's Chromium: the in-memory ERP site with
// the sample outlet (`demo_erp --day-open-required`) on loopback HTTPS, a fake network printer on
// a loopback port as the bill printer, and a headless core with a fresh data folder, in Arabic
// at 1000 x 640 and in English at 1366 x 820.
//
// Set-up typed on the on-screen keyboard: with it open on the password, the password and
// "Connect" stay above it; so do the device name and "Register", the opening cash, and "Open the
// day" with it once the cash typed brings up the first day's approval, and the reason with "Open
// the day" (above the keyboard and the status strip over it, neither covering the other).
// The floor's search hint fits its field. On the order screen the subtotal and the VAT
// each have a row of their own, the VAT by the outlet's label in the page's language, and the
// Send button's two lines stay apart. A split tender says what is still due, never "Paid in
// full", until the part is covered, and after the keypad closes the payment dialog shows its
// modes again. A takeaway named by its number shows that number once on its bill and its
// preview. A cashier's void of a bill with a card share paid, the kitchen banner showing behind
// its dialog: the reason chips and the refund line name the outlet's reasons and mode in the
// page's language, the PIN pad and its OK key are whole on the window, and the manager's PIN
// typed in two quick two-finger rolls approves it. The Day Close screen names the modes and the
// VAT row in the page's language (the payment lines, the bills' chips, the count table, whose
// figures stand under their headings); a short count with a reason typed in the page's language
// closes the day, and
// the Z report on the printer names the voided bill's refund and prints the reason apart from
// the close's English sentence; the closed day opens at its top, its title and difference in
// view. The daily sales table fits its pane, every column in view; reports name the modes in
// the page's language too.
//
// Fails on any console or page error; keeps screenshots, the Z report's dump and its picture.
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
// TAVELO_LANGS ("en", "ar") narrows the runs down while a flow is worked on.
//
//   node scripts/browser-real-reading.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> --escpos-preview <escpos-preview>
//     [--out <folder>]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  kitchenNotice,
  completePayment, decodeJob, dictionary, frames, invokeCore, minor, phrase, plain, previewJob,
  aboveKeyboard, keyboardDone, openKeyboardOn, realCoreFlow, realCoreOptions, requiredOption, seatFreeTable, shownAmount, startDemoSite,
  sendTypedPin, startFakePrinter, stopCore, stoppedBecause, submitPin, tapDish, tapPin, tapUntil, twoFingerRoll, typeInto, typeOnScreen,
  unlockAs, useNetworkPrinter,
} from './browser-support.mjs';

const options = realCoreOptions();
const tools = { fakePrinter: requiredOption('--fake-printer'), dump: requiredOption('--escpos-dump'), preview: requiredOption('--escpos-preview') };
const WAIT = { timeout: 15_000 };
const RUNS = [
  { lang: 'ar', size: { width: 1000, height: 640 } },
  { lang: 'en', size: { width: 1366, height: 820 } },
];
/** The sample outlet's own names as each language shows them. */
const NAMES = {
  en: { cash: 'Cash', card: 'Card', vat: 'VAT 15%', reasons: ['Guest changed mind', 'Wrong item', 'Kitchen error'] },
  ar: { cash: 'نقدًا', card: 'بطاقة', vat: 'ضريبة القيمة المضافة 15%', reasons: ['الضيف غيّر رأيه', 'صنف خاطئ', 'خطأ من المطبخ'] },
};
const ENGLISH_MODES = /\b(Cash|Card)\b/;
const TYPED = {
  en: { openReason: 'first day', short: 'one short.', guest: 'Noura Saleh' },
  ar: { openReason: 'يوم جديد', short: 'نقص.', guest: 'نورة صالح' },
};

/** Closes every toast on the screen, but those of the test id `keep`. */
async function closeToasts(page, keep = null) {
  const closing = page.locator(keep ? `.toast:not([data-testid="${keep}"]) .toast-close` : '.toast-close');
  for (let i = await closing.count(); i > 0; i--) await closing.first().tap().catch(() => {});
}

/**
 * In the page: the boxes of the test ids `ids` and whether each lies wholly in view: inside the
 * window and inside every box around it that clips what overflows it.
 */
function inView(ids) {
  return ids.map((id) => {
    const el = document.querySelector(`[data-testid="${id}"]`);
    if (!el) return { id, shown: false, why: 'not on the page' };
    const r = el.getBoundingClientRect();
    let shown = r.top >= -0.5 && r.bottom <= innerHeight + 0.5 && r.left >= -0.5 && r.right <= innerWidth + 0.5;
    let clippedBy = null;
    for (let a = el.parentElement; a && shown; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const b = a.getBoundingClientRect();
      if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5 || r.left < b.left - 0.5 || r.right > b.right + 0.5) {
        shown = false;
        clippedBy = a.className || a.tagName;
      }
    }
    return { id, shown, top: Math.round(r.top), bottom: Math.round(r.bottom), left: Math.round(r.left), right: Math.round(r.right), clippedBy };
  });
}

/** The texts of the printed job's text commands, in order. */
function printedTexts(job) {
  return decodeJob(tools.dump, job)
    .map((l) => / text "(.*)"/.exec(l)?.[1])
    .filter((t) => t !== undefined);
}

function flow(browser, demo, lang, size) {
  const say = (key, params) => phrase(dictionary(lang), lang, key, params);
  const names = NAMES[lang];
  const typed = TYPED[lang];
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const jobsDir = mkdtempSync(join(tmpdir(), 'tavelo-real-reading-jobs-'));
  let printer = null;
  const setup = { label: 'what staff read', shotPrefix: 'real-reading', outDir: options.outDir, corePath: options.corePath };
  const run = realCoreFlow(browser, demo, lang, size, setup, async (ctx) => {
    const steps = { at: 'start' };
    try {
      await work(ctx, (what) => (steps.at = what));
    } catch (e) {
      throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
    }
  });

  async function work({ page, core, check, shot }, step) {
    step('set-up with the keyboard open');
    await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('setup-screen').waitFor(WAIT);
    await page.getByTestId('setup-mode-erp').tap();
    await typeOnScreen(page, 'setup-user', demo.site.user, lang);
    await openKeyboardOn(page, 'setup-password');
    await aboveKeyboard(page, check, ['setup-password', 'setup-connect'], 'the password and Connect');
    await page.screenshot({ path: shot('setup-keyboard') });
    await typeOnScreen(page, 'setup-password', demo.site.password, lang);
    await page.getByTestId('setup-connect').tap();
    await page.getByTestId('setup-found').waitFor(WAIT);
    await openKeyboardOn(page, 'setup-device');
    await aboveKeyboard(page, check, ['setup-device', 'setup-register'], 'the device name and Register');
    await keyboardDone(page, lang);
    await page.getByTestId('setup-register').tap();
    await unlockAs(page, manager, 'screen-day-open');

    step('the bill printer');
    printer = await startFakePrinter(tools.fakePrinter, jobsDir);
    await useNetworkPrinter(page, { host: printer.host, port: printer.port, manager });

    step('open the day');
    await page.getByTestId('screen-day-open').waitFor(WAIT);
    await openKeyboardOn(page, 'day-open-cash');
    await aboveKeyboard(page, check, ['day-open-cash'], 'the opening cash');
    // The cash typed with the keyboard open: the first day's approval box comes up between the
    // field and "Open the day". The two stay above the keyboard at both sizes.
    for (const key of '100') await page.getByTestId('on-screen-keyboard').locator(`[data-key="${key}"]`).tap();
    await page.getByTestId('day-open-approval').waitFor(WAIT);
    await aboveKeyboard(page, check, ['day-open-cash', 'day-open-submit'], 'the opening cash typed and Open the day');
    await page.screenshot({ path: shot('day-open-typed') });
    await keyboardDone(page, lang);
    await openKeyboardOn(page, 'day-open-reason');
    await aboveKeyboard(page, check, ['day-open-reason', 'day-open-submit'], 'the reason and Open the day');
    await keyboardDone(page, lang);
    await typeOnScreen(page, 'day-open-reason', typed.openReason, lang);
    await page.getByTestId('day-open-submit').tap();
    // The manager signed in approves it as themselves, or with their PIN.
    const approval = page.getByTestId('day-open-approve-dialog');
    await page.locator('[data-testid="screen-floor"], [data-testid="day-open-approve-dialog"]').first().waitFor(WAIT);
    if (await approval.isVisible().catch(() => false)) {
      const chip = approval.getByTestId(`picker-chip-${manager.user}`);
      if (await chip.isVisible().catch(() => false)) {
        await chip.tap();
        await submitPin(page, manager.pin);
      }
    }
    await page.getByTestId('screen-floor').waitFor(WAIT);

    step('the floor');
    const hint = await page.getByTestId('floor-search').evaluate((el) => {
      const cs = getComputedStyle(el);
      const c = document.createElement('canvas').getContext('2d');
      c.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      return { text: el.placeholder, width: Math.ceil(c.measureText(el.placeholder).width), room: Math.floor(el.clientWidth - parseFloat(cs.paddingInlineStart) - parseFloat(cs.paddingInlineEnd)) };
    });
    check.that(hint.width <= hint.room, `the floor's search hint "${hint.text}" is ${hint.width} px in a field of ${hint.room} px`);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    step('the order screen');
    await seatFreeTable(page, WAIT);
    for (const code of ['LAMB-KEBAB', 'HUMMUS', 'SAMBOUSA']) await tapDish(page, code);
    await page.getByTestId('ticket-totals').waitFor(WAIT);
    await frames(page, 3);
    const totals = await page.getByTestId('ticket-totals').evaluate((dl) => [...dl.children].map((row) => {
      const r = row.getBoundingClientRect();
      return { label: row.querySelector('dt')?.textContent ?? '', top: r.top, bottom: r.bottom };
    }));
    check.equal(totals[0]?.label, say('common.subtotal'), 'the first row of the totals');
    check.equal(totals[1]?.label, names.vat, "the VAT row by the outlet's label");
    for (let i = 1; i < totals.length; i++) {
      check.that(totals[i].top >= totals[i - 1].bottom - 0.5, `"${totals[i].label}" shares a row with "${totals[i - 1].label}"`);
    }
    const send = await page.getByTestId('send-kot').evaluate((button) => {
      const box = (sel) => {
        const el = button.querySelector(sel);
        const range = document.createRange();
        range.selectNodeContents(el);
        const rects = [...range.getClientRects()].filter((r) => r.height > 0);
        return { top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)) };
      };
      return { first: box('.send-label > span'), second: box('.send-label > small'), button: button.getBoundingClientRect().bottom };
    });
    check.that(send.first.bottom <= send.second.top + 0.5, `the Send button's lines overlap: ${JSON.stringify(send)}`);
    check.that(send.second.bottom <= send.button + 0.5, `the Send button's second line leaves it: ${JSON.stringify(send)}`);
    await page.screenshot({ path: shot('order') });
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    await kitchenNotice(page, WAIT);
    await closeToasts(page);

    step('a split tender');
    await page.getByTestId('pay').tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    const scrolled = () => pay.locator('.dialog-body').evaluate((b) => b.scrollTop);
    const before = await scrolled();
    await pay.getByTestId('pay-method-Card').tap();
    check.equal(await pay.getByTestId('pay-change').count(), 0, '"Paid in full" before anything is tendered');
    await typeOnScreen(page, 'pay-amount', '10', lang);
    await pay.getByTestId('pay-add-row').tap();
    await pay.getByTestId('pay-row-0').waitFor(WAIT);
    await pay.getByTestId('pay-method-Cash').tap();
    check.equal(await pay.getByTestId('pay-change').count(), 0, '"Paid in full" while money is still due');
    const due = shownAmount(await pay.getByTestId('pay-still-due').textContent());
    check.equal(plain(due), plain(shownAmount(await pay.getByTestId('pay-due').textContent())), 'what the tender box says is still due');
    await typeOnScreen(page, 'pay-amount', '100', lang);
    // The keypad closed: the dialog is back where it was, its modes in view.
    await page.waitForFunction((at) => document.querySelector('[data-testid="pay-dialog"] .dialog-body')?.scrollTop <= at + 4, before, { timeout: 5_000 }).catch(() => {});
    check.that((await scrolled()) <= before + 4, `the payment dialog stays scrolled by ${await scrolled()} px after the keypad closed`);
    const modes = await pay.evaluate((dialog) => {
      const body = dialog.querySelector('.dialog-body').getBoundingClientRect();
      const m = dialog.querySelector('[data-testid="pay-method-Cash"]').getBoundingClientRect();
      return { shown: m.top >= body.top - 0.5 && m.bottom <= body.bottom + 0.5 };
    });
    check.that(modes.shown, 'Cash and Card hidden after the keypad closed');
    check.equal(await pay.getByTestId('pay-method-Cash').textContent().then((t) => t.includes(names.cash)), true, 'the cash mode by its name');
    await page.screenshot({ path: shot('pay') });
    await completePayment(page, pay, { wait: WAIT });
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await closeToasts(page);

    step("a takeaway's bill");
    await page.getByTestId('floor-takeaway').tap();
    await page.getByTestId('counter-dialog').waitFor(WAIT);
    await typeInto(page, 'counter-name', typed.guest);
    await typeInto(page, 'counter-phone', '501234567');
    await page.getByTestId('counter-start').tap();
    await page.waitForURL(/#\/order\/ORD-/, WAIT);
    const takeawayId = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
    await tapDish(page, 'HUMMUS');
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${takeawayId}"]`).waitFor(WAIT);
    const order = await invokeCore(page, 'get_order', { localId: takeawayId });
    const number = String(order.order_number ?? '').trim() || takeawayId.slice(-4).toUpperCase();
    const title = await page.locator('.bill-title').textContent();
    check.equal(title.split(number).length - 1, 1, `the bill heading names the number ${number} once: ${title}`);
    check.equal(await page.getByTestId('bill-number').count(), 0, 'the number beside a heading that is the number');
    if (await page.getByTestId('bill-paper').isVisible()) {
      const head = await page.getByTestId('bill-paper').locator('.paper-head > span').last().textContent();
      check.equal(head.split(number).length - 1, 1, `the preview names the number ${number} once: ${head}`);
    }
    await page.screenshot({ path: shot('takeaway-bill') });
    await page.getByTestId('bill-back').tap();
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    await closeToasts(page);

    step('a void that refunds a card share');
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    const second = await seatFreeTable(page, WAIT);
    for (const code of ['LAMB-KEBAB', 'SAMBOUSA']) await tapDish(page, code);
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    // The station has no printer: its ticket waits, told by the kitchen banner above the screen.
    // It stays on through the void, whose dialog keeps below it.
    await kitchenNotice(page, WAIT);
    await closeToasts(page);
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${second.orderId}"]`).waitFor(WAIT);
    await page.getByTestId('split-equal').tap();
    await page.getByTestId('part-part-2').waitFor(WAIT);
    while ((await page.getByTestId('equal-count').textContent()).trim() !== '2') await page.getByTestId('equal-minus').tap();
    await page.getByTestId('part-part-3').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('part-pay-part-1').tap();
    await pay.waitFor(WAIT);
    await pay.getByTestId('pay-method-Card').tap();
    const share = shownAmount(await pay.getByTestId('pay-due').textContent());
    await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.getByTestId('bill-back').tap();
    await page.locator(`[data-testid="screen-order"][data-order="${second.orderId}"]`).waitFor(WAIT);
    await closeToasts(page);
    await page.getByTestId('void-order').tap();
    const dialog = page.getByTestId('void-dialog');
    await dialog.waitFor(WAIT);
    await dialog.getByTestId('void-refunds').waitFor(WAIT);
    for (let i = 0; i < names.reasons.length; i++) {
      check.equal((await dialog.getByTestId(`void-reason-${i}`).textContent()).trim(), names.reasons[i], `void reason ${i + 1}`);
    }
    const refundLine = await dialog.getByTestId('void-refund-row').first().textContent();
    check.that(refundLine.includes(names.card) && refundLine.includes(plain(share)), `the refund line names the card share: ${refundLine}`);
    if (lang === 'ar') check.that(!ENGLISH_MODES.test(refundLine), `the refund line names the mode in English: ${refundLine}`);
    await dialog.getByTestId(`picker-chip-${manager.user}`).tap();
    await dialog.getByTestId('pin-ok').waitFor(WAIT);
    await frames(page, 3);
    const pad = await page.evaluate(() => {
      const keys = [...document.querySelectorAll('[data-testid="void-dialog"] .pin-key')].map((k) => k.getBoundingClientRect());
      const ok = document.querySelector('[data-testid="void-dialog"] [data-testid="pin-ok"]')?.getBoundingClientRect();
      const body = document.querySelector('[data-testid="void-dialog"] .dialog-body').getBoundingClientRect();
      const inside = (r) => r.top >= 0 && r.bottom <= innerHeight && r.top >= body.top - 0.5 && r.bottom <= body.bottom + 0.5;
      const toaster = document.querySelector('.toaster')?.getBoundingClientRect();
      return {
        keys: keys.length, allIn: keys.every(inside), ok: ok ? inside(ok) : false, lastRow: Math.round(Math.max(...keys.map((k) => k.bottom))),
        body: Math.round(body.bottom), toasts: document.querySelectorAll('.toaster .toast').length, toaster: toaster ? Math.round(toaster.height) : 0,
        banner: document.querySelector('[data-testid="banner-kitchen"]') !== null,
      };
    });
    check.that(pad.banner, `no kitchen banner behind the void dialog: ${JSON.stringify(pad)}`);
    check.that(pad.keys === 12 && pad.allIn && pad.ok, `the PIN pad leaves the window or its box with the kitchen banner showing: ${JSON.stringify(pad)}`);
    await page.screenshot({ path: shot('void') });
    // The manager's PIN in two quick two-finger rolls: each finger's key counts once.
    const key = (d) => dialog.getByTestId(`pin-key-${d}`);
    for (let i = 0; i + 1 < manager.pin.length; i += 2) await twoFingerRoll(page, key(manager.pin[i]), key(manager.pin[i + 1]), { secondLiftsFirst: i > 0 });
    if (manager.pin.length % 2 === 1) await tapPin(page, manager.pin.slice(-1));
    await sendTypedPin(page, manager.pin.length);
    await page.getByTestId('void-done').first().waitFor(WAIT);
    await closeToasts(page);
    await closeToasts(page);

    step('the day close');
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, manager);
    await page.getByTestId('nav-settings-day').tap();
    await page.getByTestId('screen-day-close').waitFor(WAIT);
    await page.getByTestId('day-count').waitFor(WAIT);
    await closeToasts(page);
    const payments = await page.getByTestId('day-payments').textContent();
    for (const name of [names.cash, names.card]) check.that(payments.includes(name), `the payment modes lack ${name}: ${payments}`);
    const summary = await page.getByTestId('day-summary').textContent();
    check.that(summary.includes(names.vat), `the day's sales lack the VAT row "${names.vat}": ${summary}`);
    const bills = await page.getByTestId('day-bills').locator('.day-tag').allTextContents();
    check.that(bills.includes(names.card) && bills.includes(names.cash), `the bills' modes: ${JSON.stringify(bills)}`);
    const cashRow = await page.getByTestId('count-row-Cash').textContent();
    check.that(cashRow.includes(names.cash) && cashRow.includes(say('day.count.inclFloat', { amount: '100.00' })), `the cash count row: ${cashRow}`);
    if (lang === 'ar') {
      for (const text of [payments, summary, cashRow, bills.join(' ')]) check.that(!ENGLISH_MODES.test(text), `a mode in English on the Arabic Day Close: ${text}`);
    }
    // Each figure starts where its heading does: at the right in Arabic, at the left in English.
    const columns = await page.getByTestId('day-count').evaluate((section, rtl) => {
      // Where the text of a cell stands (its glyphs' boxes, not the cell's).
      const box = (root, n) => {
        const el = root.querySelector(`:scope > span:nth-child(${n})`);
        if (!el) return null;
        const range = document.createRange();
        range.selectNodeContents(el);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        if (rects.length === 0) return null;
        return rtl ? Math.max(...rects.map((r) => r.right)) : Math.min(...rects.map((r) => r.left));
      };
      const head = section.querySelector('.day-count-head');
      const row = section.querySelector('.day-count-row .day-count-grid');
      return [2, 4].map((n) => ({ column: n, heading: box(head, n), figure: box(row, n) }));
    }, lang === 'ar');
    for (const c of columns) check.that(c.heading !== null && c.figure !== null && Math.abs(c.heading - c.figure) <= 2, `the count table's column ${c.column} does not line up with its heading: ${JSON.stringify(c)}`);
    const status = await invokeCore(page, 'day_status');
    for (const e of status.shift.expected) {
      if (e.modeOfPayment === status.cashMode) {
        // One unit short.
        await typeOnScreen(page, `count-input-${e.modeOfPayment}`, plain(minor(e.amount) - 1n), lang);
      } else if (Number(e.amount) !== 0) {
        await page.getByTestId(`count-use-expected-${e.modeOfPayment}`).tap();
      }
    }
    await typeOnScreen(page, 'day-note', typed.short, lang);
    if (await page.getByTestId('day-carry-box').count()) await page.getByTestId('day-carry-box').check();
    await page.screenshot({ path: shot('day-close') });
    const printedBefore = printer.jobs().length;
    await page.getByTestId('day-complete').tap();
    // The short count: the manager signed in approves it for this close.
    const shortage = page.getByTestId('day-short-approval');
    await shortage.waitFor(WAIT);
    await shortage.getByTestId('picker-self-ok').tap();
    await page.getByTestId('day-closed').waitFor(WAIT);
    // Complete was tapped at the foot of the page: the closed view opens at its top, its title
    // and the counted difference in view.
    await frames(page, 3);
    const closedView = await page.evaluate(inView, ['day-closed-title', 'day-closed-differences']);
    check.that(closedView.every((b) => b.shown), `the closed day's title and difference out of view: ${JSON.stringify(closedView)}`);
    await page.screenshot({ path: shot('day-closed') });
    const report = await page.getByTestId('day-report').textContent();
    const refunded = await page.getByTestId('day-report-refunded').first().textContent().catch(() => '');
    check.that(refunded.includes(names.card), `the closed report's refund row: ${refunded}`);
    if (lang === 'ar') check.that(!ENGLISH_MODES.test(report), `a mode in English in the closed report: ${report}`);

    step('the Z report on paper');
    let zJob = null;
    for (let waited = 0; waited <= 15_000 && !zJob; waited += 200) {
      zJob = printer.jobs().slice(printedBefore).find((j) => printedTexts(j).some((t) => t.includes('DAY CLOSE - SALES REPORT'))) ?? null;
      if (!zJob) await new Promise((ok) => setTimeout(ok, 200));
    }
    check.that(zJob !== null, 'no Z report printed');
    if (zJob) {
      const lines = decodeJob(tools.dump, zJob);
      writeFileSync(shot('z-report').replace(/\.png$/, '.txt'), `${lines.join('\n')}\n`);
      previewJob(tools.preview, zJob, shot('z-report-paper'));
      const texts = printedTexts(zJob);
      // The refunds by mode stand under a line of their own, each mode on its own line below it.
      const byMode = texts.findIndex((t) => /All refunds by mode/.test(t));
      check.that(byMode >= 0 && texts.slice(byMode + 1, byMode + 4).some((t) => /^\s*Card\b/.test(t)), `the Z report lacks the card refund of the voided bill: ${texts.join(' | ')}`);
      // The note: between the last two rules before "End of day".
      const rules = lines.map((l, i) => (/ text "-{20,}"/.test(l) ? i : -1)).filter((i) => i >= 0);
      const end = lines.findIndex((l) => l.includes('text "End of day"'));
      const before = rules.filter((i) => i < end);
      const note = lines.slice(before.at(-2) + 1, before.at(-1)).filter((l) => / text "/.test(l) || l.includes('raster band'));
      if (lang === 'ar') {
        // The Arabic reason on a line of its own, the close's English sentences (naming the
        // carried takeaway's Arabic guest) on another, each drawn in its own direction.
        check.that(note.length >= 2, `the note printed as one line: ${note.join(' | ')}`);
        check.that(note.every((l) => !/ text ".*\?/.test(l)), `the note holds what the printer cannot print: ${note.join(' | ')}`);
      } else {
        const said = printedTexts(zJob).join(' ');
        check.that(said.includes(typed.short) && said.includes('Closed with the approval of'), `the English note: ${note.join(' | ')}`);
      }
    }
    await page.getByTestId('day-done').tap().catch(() => {});

    step('the reports');
    await page.getByTestId('nav-reports').tap();
    await page.getByTestId('reports-page-daily').waitFor(WAIT);
    // The daily sales table fits its pane: every column, the voided items and the net sales
    // among them, in view without a sideways scroll.
    await page.getByTestId('reports-table-total').waitFor(WAIT);
    const daily = await page.getByTestId('reports-table').evaluate((table) => {
      const pane = table.closest('.settings-content');
      const p = pane.getBoundingClientRect();
      const heads = [...table.querySelectorAll('th')].map((th) => {
        const r = th.getBoundingClientRect();
        return { text: th.textContent, shown: r.left >= p.left - 0.5 && r.right <= p.right + 0.5 };
      });
      return { table: Math.round(table.getBoundingClientRect().width), pane: pane.clientWidth, sideways: pane.scrollWidth > pane.clientWidth + 1, hidden: heads.filter((h) => !h.shown).map((h) => h.text) };
    });
    check.that(!daily.sideways && daily.hidden.length === 0, `the daily sales table does not fit its pane: ${JSON.stringify(daily)}`);
    await page.screenshot({ path: shot('reports-daily') });
    await page.getByTestId('reports-tab-payments').tap();
    await page.getByTestId('reports-page-payments').waitFor(WAIT);
    await page.getByTestId('reports-table-total').waitFor(WAIT);
    const rows = await page.getByTestId('reports-table-row').evaluateAll((trs) => trs.map((tr) => tr.querySelector('td')?.textContent ?? ''));
    check.that(rows.includes(names.cash) && rows.includes(names.card), `the payments report's modes: ${JSON.stringify(rows)}`);
    if (lang === 'ar') check.that(!rows.some((r) => ENGLISH_MODES.test(r)), `a mode in English in the Arabic report: ${JSON.stringify(rows)}`);
    await page.screenshot({ path: shot('reports') });
  }

  return run.finally(() => {
    printer?.child.kill('SIGTERM');
    rmSync(jobsDir, { recursive: true, force: true });
  });
}

async function main() {
  const problems = [];
  const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
  const demo = await startDemoSite(options.demoErpPath, siteDir, ['--day-open-required']);
  const browser = await chromium.launch({ executablePath: options.chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  try {
    const langs = (process.env.TAVELO_LANGS ?? 'ar,en').split(',');
    for (const { lang, size } of RUNS) if (langs.includes(lang)) problems.push(...(await flow(browser, demo, lang, size)));
  } finally {
    await browser.close();
    await stopCore(demo.child);
    rmSync(siteDir, { recursive: true, force: true });
  }
  if (problems.length) {
    console.error(`what staff read on a real till (${problems.length}):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`what staff read on a real till: set-up with the keyboard open, the floor, the order, a split tender, a takeaway's bill, a void, the Day Close and its Z report, the reports, in Arabic at 1000 x 640 and English at 1366 x 820 (screenshots in ${options.outDir})`);
}

await main();
