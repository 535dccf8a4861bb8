#!/usr/bin/env node
// A service on the real core against the sample site, by finger, in Debian's Chromium, in
// English and Arabic, where a restaurant found the screens wanting.
//
// With the sample outlet as it comes (its kitchen stations name no printer), at 1366 x 820,
// 1024 x 768 (where dish names were cut) and 1000 x 640, each on a fresh headless core: the
// bare address without its token says to open the address the till printed, before set-up and
// on the registered till; the staff the till calls managers are exactly its approvers, on the
// lock screen too; every dish name of the menu shows whole; the item dialog's seat buttons are
// finger-sized and its title stays in view with the keyboard open; Send says "No printer is set
// up for Hot Kitchen", never that a printer is offline, in a toast that stays clear of the
// ticket's totals; the kitchen banner counts down from the core's own answer, whose jobs carry
// their key, next try, class and lines; the sheet keeps the ticket with its reason and its
// reprint is answered "Still not printed", never with a raw refusal; "#" and the order's number
// read left to right in the order and bill headers; toasts stay clear of the payment dialog's
// title after typing on the keyboard; the outlet, its VAT, currency and payment modes show in
// the screen's language; the update check finds nothing newer, without an error.
//
// With the sample outlet naming a printer per station (`demo_erp --station-printers`) and fake
// network printers on loopback set up as the till's printers (the counter's bill printer and
// one per station, as scripts/run --demo has them), at 1366 x 820 and 1000 x 640: the Printers
// tab names each kitchen printer with its station and the counter printer with bills and
// receipts; a takeaway
// ticket prints the guest's name, the order number the screens show and "Takeaway" (its
// Arabic drawn under it), its receipt the number and the guest; a delivery's ticket "Delivery",
// its receipt the number, the guest, the phone and the address; the Day Close screen names an
// open takeaway by its number and guest, never its local id; a station's
// printer that stops answering shows in the top bar's printer chip and the status bar, its
// ticket waits and reprints once the printer is back.
//
// Fails on any console or page error; keeps screenshots and the printed tickets' dumps.
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
// While a flow is worked on, TAVELO_LANGS and TAVELO_WIDTH narrow the runs down.
//
//   node scripts/browser-real-service.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --fake-printer <fake_printer> --escpos-dump <escpos-dump> [--out <folder>]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  kitchenNotice,
  completePayment, decodeJob, dictionary, frames, invokeCore, phrase, plain, realCoreFlow,
  realCoreOptions, requiredOption, seatFreeTable, shownAmount, signInOnSampleSite, startDemoSite,
  startFakePrinter, stopCore, stoppedBecause, submitPin, typeInto, typeOnScreen,
} from './browser-support.mjs';

const options = realCoreOptions();
const tool = (name) => requiredOption(name);
const tools = { fakePrinter: tool('--fake-printer'), dump: tool('--escpos-dump') };
const WAIT = { timeout: 15_000 };
const LAYOUT_SIZES = [
  { width: 1366, height: 820 },
  { width: 1024, height: 768 },
  { width: 1000, height: 640 },
];
const PRINTER_SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];
const HOT_KITCHEN = { en: 'Hot Kitchen', ar: 'المطبخ الحار' };
const GUEST = { en: 'Noura Saleh', ar: 'نورة صالح' };
/** The guest of each language's takeaway left open at the day close. */
const WAITING_GUEST = { en: 'Lina Odeh', ar: 'لينا عودة' };
/** The guest of each language's delivery. */
const DELIVERY_GUEST = {
  en: { name: 'Reem Al Dosari', phone: '501230001', address: 'Villa 7, Tahlia Street, Riyadh' },
  ar: { name: 'ريم الدوسري', phone: '501230002', address: 'فيلا ٧، شارع التحلية، الرياض' },
};
/** The sample outlet's own names, as each language shows them. */
const NAMES = {
  en: { outlet: 'Olaya Bistro', tax: 'VAT 15%', currency: 'SR', cash: 'Cash', card: 'Card' },
  ar: { outlet: 'مطعم العليا', tax: 'ضريبة القيمة المضافة 15%', currency: 'ر.س', cash: 'نقدًا', card: 'بطاقة' },
};

/** The part two rectangles share, or null. */
function overlap(a, b) {
  if (!a || !b) return null;
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0.5 && h > 0.5 ? { w, h } : null;
}

/** The titles of the toasts on screen that cover any part of `locator`. */
async function toastsOver(page, locator) {
  const target = await locator.boundingBox();
  const boxes = await page.locator('.toast').evaluateAll((ts) => ts.map((t) => {
    const r = t.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, text: t.querySelector('.toast-title')?.textContent ?? '' };
  }));
  return boxes.filter((b) => overlap(b, target)).map((b) => b.text);
}

/**
 * Whether, in the text of `locator`, every "#" is drawn just left of the number it opens (the
 * number reads "#7D89", not "7D89#"), measured on the glyphs themselves.
 */
function hashLeadsNumber(locator) {
  return locator.evaluate((el) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const found = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      for (let i = text.indexOf('#'); i >= 0 && i + 1 < text.length; i = text.indexOf('#', i + 1)) {
        if (!/[0-9A-Za-z]/.test(text[i + 1])) continue;
        const rectOf = (at) => {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect();
        };
        found.push(rectOf(i).right <= rectOf(i + 1).left + 1);
      }
    }
    if (found.length === 0) return 'no number';
    return found.every(Boolean) ? 'ok' : 'reversed';
  });
}

/** The dish names of every menu group that do not show whole (their box cuts their text). */
async function cutDishNames(page) {
  const cut = new Set();
  const groups = await page.locator('[data-testid^="menu-group-"]').evaluateAll((gs) => gs.map((g) => g.dataset.testid));
  for (const group of groups) {
    await page.getByTestId(group).tap();
    await page.evaluate(() => document.fonts.ready);
    const names = await page.locator('.dish-name').evaluateAll((ns) =>
      ns
        .filter((n) => n.scrollHeight > n.clientHeight + 1 || n.getBoundingClientRect().bottom > n.closest('.dish-tile').getBoundingClientRect().bottom + 0.5)
        .map((n) => `${n.textContent} (${n.clientHeight}/${n.scrollHeight} px)`),
    );
    for (const n of names) cut.add(n);
  }
  return [...cut];
}

/** The bare address (no token) in a tab of its own: the page says which address to open, nothing else. */
async function bareAddress(page, core, check, when) {
  const tab = await page.context().newPage();
  try {
    await tab.goto(core.base, { waitUntil: 'load', timeout: 20_000 });
    await tab.getByTestId('gate-address').waitFor(WAIT);
    check.equal(await tab.getByTestId('setup-screen').count(), 0, `${when}: set-up offered to a page without the token`);
  } catch (e) {
    check.that(false, `${when}: the bare address: ${stoppedBecause(e)}`);
  } finally {
    await tab.close();
  }
}

/** Every member the till calls a manager holds an approver role, and every approver is called one. */
async function managersApprove(page, check) {
  const staff = await invokeCore(page, 'list_staff');
  const { approverRoles } = await invokeCore(page, 'manager_access');
  for (const m of staff) {
    const approves = (m.roles ?? []).some((r) => approverRoles.includes(r));
    check.equal(m.role === 'manager', approves, `${m.fullName} (${(m.roles ?? []).join(', ')}) called ${m.role}, approver roles ${approverRoles.join(', ')}`);
  }
  return staff;
}

/** Seats the first free table; resolves with its order's local id once the order screen shows. */
async function seatTable(page) {
  return (await seatFreeTable(page, WAIT)).orderId;
}

/** Taps a dish (adding it as it comes when it asks for choices) and waits for its line. */
async function addDish(page, code) {
  const count = await page.locator('[data-testid^="line-L"]').count();
  await page.getByTestId(`dish-${code}`).tap();
  if (await page.getByTestId('item-dialog').isVisible().catch(() => false)) await page.getByTestId('item-add').tap();
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="line-L"]').length === n, count + 1, WAIT);
}

/** A dictionary text with its parameters as the page fills them (isolated in Arabic). */
function fillIn(template, lang, params) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? (lang === 'ar' ? `\u2068${params[name]}\u2069` : params[name]) : whole));
}

function serviceFlow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const setup = { label: 'real service', shotPrefix: 'real-service', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const steps = { at: 'start' };
    const step = (what) => (steps.at = what);
    try {
      step('the bare address before set-up');
      await bareAddress(page, core, check, 'before set-up');
      await signInOnSampleSite(page, core, demo, lang, manager);
      step('the bare address on the registered till');
      await bareAddress(page, core, check, 'registered');
      const staff = await managersApprove(page, check);

      step('the update check');
      // The sample site publishes nothing newer: the check ends without an error.
      await invokeCore(page, 'check_for_update');
      await page.waitForFunction(() => window.__TAVELO_SHELL__.invoke('update_status', {}).then((u) => u.state !== 'checking'), null, WAIT);
      const update = await invokeCore(page, 'update_status');
      check.that(update.state !== 'error', `the update check failed: ${JSON.stringify(update)}`);

      step('the menu');
      await seatTable(page);
      const cut = await cutDishNames(page);
      check.that(cut.length === 0, `dish names cut: ${cut.join('; ')}`);
      await page.screenshot({ path: shot('menu') });

      step('the item dialog');
      await page.locator('[data-testid^="menu-group-"]').first().tap();
      await page.getByTestId('menu-search').tap();
      await page.keyboard.type('Mandi');
      await page.getByTestId('dish-CHICKEN-MANDI').tap();
      const dialog = page.getByTestId('item-dialog');
      await dialog.waitFor(WAIT);
      for (const seat of await dialog.locator('[data-testid^="item-seat-"]').all()) {
        const box = await seat.boundingBox();
        check.that(box && box.width >= 44 && box.height >= 44, `seat button ${await seat.getAttribute('data-testid')} is ${box?.width} x ${box?.height}`);
      }
      // Its spice is a required choice without a default: the first one.
      await dialog.locator('[data-testid="mod-group-Spice level"] [data-testid^="mod-option-"]').first().tap();
      await page.getByTestId('item-note').tap();
      await page.getByTestId('on-screen-keyboard').waitFor(WAIT);
      await frames(page, 3);
      const shown = await dialog.locator('.dialog-title').evaluate((t) => {
        const r = t.getBoundingClientRect();
        const box = t.closest('.dialog').getBoundingClientRect();
        const keys = document.querySelector('[data-testid="on-screen-keyboard"]')?.getBoundingClientRect();
        const at = document.elementFromPoint(r.x + Math.min(8, r.width / 2), r.y + r.height / 2);
        return { top: r.top, bottom: r.bottom, boxTop: box.top, keysTop: keys?.top ?? innerHeight, onTop: t.contains(at) };
      });
      check.that(shown.top >= shown.boxTop - 0.5 && shown.top >= 0 && shown.bottom <= shown.keysTop && shown.onTop,
        `the item dialog's title is not in view with the keyboard open: ${JSON.stringify(shown)}`);
      await page.screenshot({ path: shot('item-keyboard') });
      await page.getByTestId('on-screen-keyboard').locator(`[data-key="${text['keyboard.done']}"]`).tap();
      await page.getByTestId('on-screen-keyboard').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId('item-add').tap();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid^="line-L"]').length === 1, null, WAIT);
      await page.getByTestId('menu-search-clear').tap().catch(() => {});
      await addDish(page, 'LAMB-KEBAB');

      step('send');
      await page.getByTestId('send-kot').tap();
      await page.getByTestId('sent-toast').first().waitFor(WAIT);
      // The station's ticket waits: the kitchen banner above the screen says it, once.
      const notice = await kitchenNotice(page, WAIT);
      const noticeWords = await notice.locator('.banner-title').textContent();
      check.that(noticeWords.includes(HOT_KITCHEN[lang]) && noticeWords.includes(text['kitchenAlert.banner.leadNotSetUp']),
        `the kitchen banner ${JSON.stringify(noticeWords)}, expected ${JSON.stringify(HOT_KITCHEN[lang])} not set up`);
      check.that(!noticeWords.includes(text['kitchenAlert.banner.lead']), `a station without a printer called offline: ${JSON.stringify(noticeWords)}`);
      const overTotals = await toastsOver(page, page.locator('.ticket-totals'));
      check.that(overTotals.length === 0, `toasts over the ticket's totals: ${overTotals.join('; ')}`);
      const totals = await page.locator('.ticket-foot').textContent();
      for (const name of [NAMES[lang].tax, NAMES[lang].currency]) check.that(totals.includes(name), `the ticket's totals lack ${name}: ${totals}`);
      await page.screenshot({ path: shot('sent') });

      step('the queue as the core answers it');
      const queue = await invokeCore(page, 'kitchen_queue');
      const job = queue.jobs.find((j) => j.station === 'Hot Kitchen');
      check.that(job && job.printerKey === '' && typeof job.nextTrySeconds === 'number' && job.reason === 'not_set_up' && job.lines?.length === 2,
        `the Hot Kitchen job as the core answers it: ${JSON.stringify(job)}`);
      const banner = page.getByTestId('banner-kitchen');
      await banner.waitFor(WAIT);
      const said = await banner.textContent();
      const countdown = new RegExp(text['kitchenAlert.banner.nextTry'].replace('{s}', '\\d+'));
      check.that(countdown.test(said) || said.includes(text['kitchenAlert.banner.trying']), `the kitchen banner counts no time: ${said}`);

      step('the kitchen sheet');
      await banner.getByTestId('kitchen-view').tap();
      const sheet = page.getByTestId('kitchen-sheet');
      await sheet.waitFor(WAIT);
      const row = sheet.locator(`[data-testid="kitchen-job-${job?.kotLocalId}-ticket"]`);
      await row.waitFor(WAIT);
      check.equal(await sheet.getByTestId('kitchen-sheet-empty').count(), 0, 'the sheet says every ticket printed');
      check.equal(await row.getByTestId('kitchen-job-reason').textContent(), text['kitchenAlert.reason.not_set_up'], 'the reason in the sheet');
      await row.getByTestId('kitchen-job-reprint').tap();
      const still = phrase(text, lang, 'kitchenAlert.stillWaiting', { printer: HOT_KITCHEN[lang] });
      await page.locator('.toast-title', { hasText: still }).first().waitFor(WAIT);
      check.equal(await page.locator('.toast').filter({ hasText: 'invalid args' }).count(), 0, 'a raw refusal shown for the reprint');
      await page.screenshot({ path: shot('sheet') });
      await sheet.locator('[data-dialog-close]').tap();

      step('the order number in the headers');
      check.equal(await hashLeadsNumber(page.locator('.order-type')), 'ok', "the order header's number");
      await page.getByTestId('bill').tap();
      await page.getByTestId('screen-bill').waitFor(WAIT);
      check.equal(await hashLeadsNumber(page.getByTestId('bill-number')), 'ok', "the bill header's number");
      // The bill's preview shows beside the bill on wide screens.
      if (await page.getByTestId('bill-paper').isVisible()) check.equal(await hashLeadsNumber(page.getByTestId('bill-paper')), 'ok', "the bill preview's number");

      step('the payment dialog');
      await page.getByTestId('bill-pay').tap();
      const pay = page.getByTestId('pay-dialog');
      await pay.waitFor(WAIT);
      await typeOnScreen(page, 'pay-amount', '10', lang);
      const overTitle = await toastsOver(page, pay.locator('.dialog-header'));
      check.that(overTitle.length === 0, `toasts over the payment dialog's title: ${overTitle.join('; ')}`);
      const methods = await pay.textContent();
      for (const name of [NAMES[lang].cash, NAMES[lang].card]) check.that(methods.includes(name), `the payment dialog lacks the mode ${name}`);
      await page.screenshot({ path: shot('pay') });
      await page.getByTestId('pay-cancel').tap();
      await pay.waitFor({ state: 'detached', ...WAIT });

      step('the lock screen');
      await page.getByTestId('bill-back').tap();
      await page.getByTestId('lock-button').tap();
      for (const m of staff.filter((s) => s.hasPin)) {
        const label = await page.getByTestId(`lock-member-${m.user}`).locator('.lock-member-role').textContent(WAIT);
        check.equal(label, text[`role.${m.role}`], `the lock screen's label of ${m.fullName}`);
      }
      check.that((await page.getByTestId('lock-screen').textContent()).includes(NAMES[lang].outlet), `the lock screen does not name the outlet ${NAMES[lang].outlet}`);
      await page.screenshot({ path: shot('lock') });
    } catch (e) {
      throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
    }
  });
}

/** The till's printers: each station's own and the counter's receipt printer, at fake printers on loopback. */
async function stationPrinters(page, manager, hot, others, counter) {
  await invokeCore(page, 'settings_unlock', { user: manager.user, pin: manager.pin });
  const [profile] = await invokeCore(page, 'printer_presets');
  const printer = (name, at, receipt = false) => ({ name, connection: 'network', host: at.host, port: at.port, queue: null, profile, receipt });
  return invokeCore(page, 'save_printer_settings', {
    printers: [
      printer('Counter printer', counter, true), printer('Hot Kitchen printer', hot), printer('Cold Kitchen printer', others),
      printer('Drinks Bar printer', others),
    ],
  });
}

/**
 * The open order paid in cash, what it asks, with its receipt; back on the floor (a counter
 * order's payment goes on to the next counter order: its "Floor" leads there).
 */
async function payWithReceipt(page, lang) {
  await page.getByTestId('pay').tap();
  const pay = page.getByTestId('pay-dialog');
  await pay.waitFor(WAIT);
  await pay.getByTestId('pay-method-Cash').tap();
  const due = shownAmount(await pay.getByTestId('pay-due').textContent());
  await typeOnScreen(page, 'pay-amount', plain(due), lang);
  await completePayment(page, pay, { receipt: true, wait: WAIT });
  await page.locator('[data-testid="screen-floor"], [data-testid="screen-order"]').first().waitFor(WAIT);
  if (await page.getByTestId('screen-order').isVisible().catch(() => false)) await page.getByTestId('order-back').tap();
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

/**
 * A takeaway or delivery order started from the floor for `guest` (with the address of a
 * delivery), a Lamb Kebab rung up and sent; gives the order's local id.
 */
async function sendCounterOrder(page, kind, guest) {
  await page.getByTestId(`floor-${kind}`).tap();
  await page.getByTestId('counter-dialog').waitFor(WAIT);
  await typeInto(page, 'counter-name', guest.name);
  await typeInto(page, 'counter-phone', guest.phone);
  if (guest.address) await typeInto(page, 'counter-address', guest.address);
  await page.getByTestId('counter-start').tap();
  await page.waitForURL(/#\/order\/ORD-/, WAIT);
  const id = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
  await addDish(page, 'LAMB-KEBAB');
  await page.getByTestId('send-kot').tap();
  await page.getByTestId('sent-toast').first().waitFor(WAIT);
  return id;
}

/** Whether the first dump line holding `text` is followed by a drawing before the next text. */
function drawnAfter(lines, text) {
  const at = lines.findIndex((l) => l.includes(text));
  if (at < 0) return false;
  for (let i = at + 1; i < lines.length && !lines[i].includes(' text "'); i++) if (lines[i].includes('raster band')) return true;
  return false;
}

/** The Printers tab, opened by finger: each kitchen printer with its station, the counter's with bills and receipts. */
async function checkPrintersTab(page, lang, say, check, shot) {
  await page.getByTestId('nav-settings').tap();
  await page.getByTestId('printers-page').waitFor(WAIT);
  const status = await invokeCore(page, 'printers_status');
  const snapshot = await invokeCore(page, 'outlet_snapshot');
  const label = (name) => {
    const s = snapshot.stations.find((x) => x.name === name);
    return lang === 'ar' && s?.station_name_ar ? s.station_name_ar : (s?.station_name ?? name);
  };
  const duties = async (name) => {
    const card = page.locator(`[data-testid^="printer-card-"][data-name="${name}"]`);
    await card.waitFor(WAIT);
    return (await page.getByTestId(`${await card.getAttribute('data-testid')}-duties`).textContent()) ?? '';
  };
  const kitchen = status.filter((p) => p.station);
  check.equal(kitchen.length, 3, `kitchen printers the core answers: ${JSON.stringify(status)}`);
  for (const p of kitchen) {
    check.equal(await duties(p.name), `${say('printers.duty.title')} ${say('printers.duty.tickets', { stations: label(p.station) })}`, `the duties of ${p.name}`);
    // The page decides as the printing road does: the stations print on their own printers on
    // loopback, so their cards raise no address problem and can print a test page and check
    // the paper.
    const id = await page.locator(`[data-testid^="printer-card-"][data-name="${p.name}"]`).getAttribute('data-testid');
    check.equal(await page.getByTestId(`${id}-problems`).count(), 0, `problems on the card of ${p.name}, which prints every ticket`);
    check.that(await page.getByTestId(`${id}-test`).isEnabled(), `"Test print" greyed out on the card of ${p.name}`);
    check.that(await page.getByTestId(`${id}-paper-check`).isEnabled(), `"Check paper" greyed out on the card of ${p.name}`);
    check.equal(await page.getByTestId(`${id}-state`).textContent(), say('printers.setUp'), `the state of ${p.name}`);
  }
  check.that((await page.getByTestId('printers-hub-down').getAttribute('data-kind')) !== 'missing', 'the page says kitchen printers are not set up here');
  check.equal(await duties('Counter printer'), `${say('printers.duty.title')} ${say('printers.duty.bills')}`, 'the duties of the counter printer');
  await page.screenshot({ path: shot('printers-tab'), fullPage: true });
  await page.getByTestId('nav-floor').tap();
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

function printerFlow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const jobs = mkdtempSync(join(tmpdir(), 'tavelo-real-service-jobs-'));
  const setup = { label: 'real printers', shotPrefix: 'real-printers', outDir: options.outDir, corePath: options.corePath };
  const printers = [];
  const run = realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const steps = { at: 'start' };
    const step = (what) => (steps.at = what);
    try {
      let hot = await startFakePrinter(tools.fakePrinter, join(jobs, 'hot'));
      const others = await startFakePrinter(tools.fakePrinter, join(jobs, 'others'));
      const counter = await startFakePrinter(tools.fakePrinter, join(jobs, 'counter'));
      printers.push(hot, others, counter);
      await signInOnSampleSite(page, core, demo, lang, manager);
      await stationPrinters(page, manager, hot, others, counter);

      step('the Printers tab');
      await checkPrintersTab(page, lang, (key, params) => phrase(text, lang, key, params), check, shot);

      step('a takeaway ticket');
      const takeawayId = await sendCounterOrder(page, 'takeaway', { name: GUEST[lang], phone: '501234567' });
      const [ticket] = await hot.waitForJobs(1);
      const dump = decodeJob(tools.dump, ticket).join('\n');
      writeFileSync(join(options.outDir, `real-printers-takeaway-${lang}-${size.width}x${size.height}.dump.txt`), dump);
      const number = takeawayId.slice(-4).toUpperCase();
      check.that(dump.includes(`#${number}`), `the takeaway ticket lacks the order number #${number}`);
      // A name the code page holds prints as text; an Arabic one is drawn, never "?".
      if (lang === 'en') check.that(dump.includes(GUEST.en), `the takeaway ticket lacks the guest's name ${GUEST.en}`);
      else check.that(!dump.includes('???'), "the guest's Arabic name printed as question marks");
      // The order type in words, with its Arabic under it: the station's second language is Arabic.
      const ticketLines = dump.split('\n');
      check.that(ticketLines.some((l) => l.includes(' text "Takeaway ')), 'the takeaway ticket does not say "Takeaway"');
      check.that(!dump.includes(' text "takeaway'), 'the takeaway ticket prints the raw order type');
      check.that(drawnAfter(ticketLines, ' text "Takeaway '), 'the takeaway ticket does not draw the Arabic order type');

      step('the takeaway receipt names its number and guest');
      await payWithReceipt(page, lang);
      const [takeawayReceipt] = await counter.waitForJobs(1);
      const receipt = decodeJob(tools.dump, takeawayReceipt).join('\n');
      writeFileSync(join(options.outDir, `real-printers-takeaway-receipt-${lang}-${size.width}x${size.height}.dump.txt`), receipt);
      for (const want of [`#${number}`, 'Order', 'Guest']) check.that(receipt.includes(want), `the takeaway receipt lacks ${want}`);
      if (lang === 'en') check.that(receipt.includes(GUEST.en), `the takeaway receipt lacks the guest's name ${GUEST.en}`);
      check.that(!receipt.includes('ORD-') && !receipt.includes('???'), 'the takeaway receipt prints a raw id or question marks');

      step('a delivery: its ticket and its receipt with the guest, phone and address');
      const guest = DELIVERY_GUEST[lang];
      const deliveryId = await sendCounterOrder(page, 'delivery', guest);
      const [, deliveryTicket] = await hot.waitForJobs(2);
      const ticket2 = decodeJob(tools.dump, deliveryTicket).join('\n');
      const deliveryNumber = deliveryId.slice(-4).toUpperCase();
      check.that(ticket2.includes(' text "Delivery ') && ticket2.includes(`#${deliveryNumber}`), 'the delivery ticket does not say "Delivery" and its number');
      check.that(!ticket2.includes(' text "delivery'), 'the delivery ticket prints the raw order type');
      await payWithReceipt(page, lang);
      const [, deliveryReceipt] = await counter.waitForJobs(2);
      const paper = decodeJob(tools.dump, deliveryReceipt).join('\n');
      writeFileSync(join(options.outDir, `real-printers-delivery-receipt-${lang}-${size.width}x${size.height}.dump.txt`), paper);
      for (const want of [`#${deliveryNumber}`, 'Guest', 'Phone', `+966 ${guest.phone}`, 'Address'])
        check.that(paper.includes(want), `the delivery receipt lacks ${want}`);
      if (lang === 'en') for (const want of [guest.name, guest.address]) check.that(paper.includes(want), `the delivery receipt lacks ${want}`);
      check.that(!paper.includes('ORD-') && !paper.includes('???'), 'the delivery receipt prints a raw id or question marks');

      step('a printer that stops answering');
      await stopCore(hot.child);
      await seatTable(page);
      await addDish(page, 'LAMB-KEBAB');
      await page.getByTestId('send-kot').tap();
      await page.getByTestId('sent-toast').first().waitFor(WAIT);
      await page.getByTestId('banner-kitchen').waitFor(WAIT);
      check.equal(await page.getByTestId('kitchen-toast').count(), 0, 'kitchen toasts beside the banner of the printer down');
      const chip = page.getByTestId('printer-chip');
      // One printer of those the core watches is down.
      const watched = (await invokeCore(page, 'printers_status')).length;
      const shown = `${watched - 1}/${watched}`;
      await page.waitForFunction((want) => document.querySelector('[data-testid="printer-chip"]')?.textContent?.trim() === want, shown, WAIT).catch(() => {});
      check.equal((await chip.textContent()).trim(), shown, 'the printer chip');
      check.that(await chip.evaluate((c) => c.classList.contains('pill-warning')), 'the printer chip is not in the warning tone');
      // The printer is named once: the core's "Printer Hot Kitchen printer: no answer" is said
      // as the name and the cause, in the screen's words.
      const issue = fillIn(text['net.printerIssue'], lang, { name: 'Hot Kitchen printer', problem: text['kitchenAlert.reason.no_answer'] });
      check.equal(await chip.getAttribute('title'), issue, "the printer chip's tooltip");
      check.equal((await page.getByTestId('status-printer').textContent())?.trim(), issue, "the status bar's printer");
      await page.screenshot({ path: shot('printer-down') });

      step('the printer back');
      const waiting = (await invokeCore(page, 'kitchen_queue')).jobs.find((j) => j.printer === 'Hot Kitchen printer');
      check.that(waiting && waiting.printerKey === '' && waiting.reason === 'no_answer' && typeof waiting.nextTrySeconds === 'number',
        `the waiting ticket: ${JSON.stringify(waiting)}`);
      hot = await startFakePrinter(tools.fakePrinter, join(jobs, 'hot-again'), { port: hot.port });
      printers.push(hot);
      await page.getByTestId('kitchen-view').tap();
      const sheet = page.getByTestId('kitchen-sheet');
      await sheet.waitFor(WAIT);
      await sheet.locator(`[data-testid="kitchen-job-${waiting?.kotLocalId}-ticket"]`).getByTestId('kitchen-job-reprint').tap();
      await hot.waitForJobs(1);
      await sheet.getByTestId('kitchen-sheet-empty').waitFor(WAIT);
      await sheet.locator('[data-dialog-close]').tap();
      await page.waitForFunction(() => document.querySelector('[data-testid="printer-chip"]')?.classList.contains('pill-success'), null, WAIT);
      await page.screenshot({ path: shot('printer-back') });

      step('the day close names an open takeaway by its number and guest');
      const waitingGuest = WAITING_GUEST[lang];
      await page.getByTestId('order-back').tap();
      await page.getByTestId('screen-floor').waitFor(WAIT);
      const openId = await sendCounterOrder(page, 'takeaway', { name: waitingGuest, phone: '501234568' });
      await page.getByTestId('order-back').tap();
      await page.getByTestId('screen-floor').waitFor(WAIT);
      await page.getByTestId('nav-settings-day').tap();
      // The manager unlocked the settings for the printers: the gate asks again only once that lapsed.
      const gate = page.getByTestId('manager-gate');
      await page.locator('[data-testid="manager-gate"], [data-testid="screen-day-close"]').first().waitFor(WAIT);
      if (await gate.isVisible().catch(() => false)) {
        await gate.getByTestId(`picker-chip-${manager.user}`).tap();
        await submitPin(page, manager.pin);
      }
      const open = page.getByTestId('day-open-orders');
      await open.waitFor(WAIT);
      const openText = await open.textContent();
      const named = `#${openId.slice(-4).toUpperCase()} ${waitingGuest}`;
      check.that(openText.includes(named), `the day close does not name the open takeaway "${named}": ${openText}`);
      check.that(!openText.includes('ORD-'), `the day close shows a local id: ${openText}`);
      await open.scrollIntoViewIfNeeded();
      await page.screenshot({ path: shot('day-close-open-orders') });
    } catch (e) {
      throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
    }
  });
  return run.finally(async () => {
    for (const p of printers) await stopCore(p.child);
    rmSync(jobs, { recursive: true, force: true });
  });
}

async function main() {
  const problems = [];
  const browser = await chromium.launch({ executablePath: options.chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  const langs = (process.env.TAVELO_LANGS ?? 'en,ar').split(',');
  const only = (sizes) => sizes.filter((s) => !process.env.TAVELO_WIDTH || String(s.width) === process.env.TAVELO_WIDTH);
  const runs = [
    [[], LAYOUT_SIZES, serviceFlow],
    [['--station-printers'], PRINTER_SIZES, printerFlow],
  ];
  try {
    for (const [args, sizes, flow] of runs) {
      if (process.env.TAVELO_FLOW && process.env.TAVELO_FLOW !== flow.name) continue;
      const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
      const demo = await startDemoSite(options.demoErpPath, siteDir, args);
      try {
        for (const lang of langs) for (const size of only(sizes)) problems.push(...(await flow(browser, demo, lang, size)));
      } finally {
        await stopCore(demo.child);
        rmSync(siteDir, { recursive: true, force: true });
      }
    }
  } finally {
    await browser.close();
  }
  if (problems.length) {
    console.error(`a service on the real core (${problems.length}):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log('a service on the real core: kitchen tickets without a printer and with one down and back, takeaway and delivery tickets and receipts, the day close\'s open orders, headers, dialogs and toasts, in English and Arabic');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
