#!/usr/bin/env node
// The words and notices of a real till in its screen's language, by finger in Debian's Chromium:
// the in-memory ERP site with the sample outlet, whose kitchen stations each name a printer this
// till has no list of (`demo_erp --station-printers`), on loopback HTTPS and, for each language
// (English, Arabic) and size (1366 x 820, 1000 x 640), a headless core with a fresh data folder,
// set up and unlocked by the manager.
//
// A table's order of Grilled Hammour, Greek Salad and Water goes to the Hot Kitchen, the Cold
// Kitchen and the Drinks Bar: none of their printers is set up here, which one notice says,
// naming the three: the kitchen banner above the order screen, with no toast over the dishes.
// Back on the floor the notice covers none of the tables, and a long press on the table opens
// its menu. The order's payment dialog is opened; a second screen of the till adds
// a dish to the order meanwhile (its Pay is refused first, titled in its words as the bill being
// paid on the other screen, never as an order change, and its bill says who pays it there, its
// Pay disabled), and the dialog says so in the screen's
// language with both amounts
// (what is due now and what it showed) in the outlet's money format. Paid
// again for what is due, the day's sales on Day Close show the outlet's currency as the screen
// writes it (ر.س in Arabic), never its code. Last, a fresh core's set-up pairs with the outlet
// hub: its search of the network fails (the core has no system bus, so no mDNS daemon), which the
// screen says in its own words. Fails on any console or page error or on a command whose
// arguments or answer the command schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-words.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  kitchenNotice,
  Check, dictionary, frames, longPress, minor, phrase, plain, realCoreEnv, realCoreFlow, realCoreOptions, runOnSampleSite, seatFreeTable, shownAmount,
  signInOnSampleSite, startHeadlessCore, stopCore, tapDish, tapUntil, touchContext, unlockAs,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
/** One dish for each of the sample outlet's kitchen stations. */
const DISHES = ['GRILLED-HAMMOUR', 'GREEK-SALAD', 'WATER'];
/** The printers the sample outlet's stations name (`--station-printers`), none of them set up on a fresh till. */
const PRINTERS = ['Hot Kitchen printer', 'Cold Kitchen printer', 'Drinks Bar printer'];
/** The outlet's currency as each language writes it, and its code, which no screen shows. */
const CURRENCY = { en: 'SR', ar: 'ر.س', code: 'SAR' };

/** Latin letters in `text`, which an Arabic screen shows only in names the outlet gave. */
const latin = (text) => (text.match(/[A-Za-z]+/g) ?? []).join(' ');
/** `text` without the marks that isolate embedded text in Arabic, and with plain spaces. */
const bare = (text) => text.replace(/[\u2066-\u2069\u200e\u200f]/g, '').replace(/\u00a0/g, ' ').replace(/\s+/g, ' ').trim();

function overlap(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** The tiles of the floor's tables that a toast covers, with the toasts' boxes. */
async function tilesUnderToasts(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const toasts = [...document.querySelectorAll(".toast")].filter((t) => t.getClientRects().length > 0).map(box);
    const tiles = [...document.querySelectorAll('.floor-tables button[data-testid^="tile-"]')]
      .filter((t) => t.offsetParent !== null)
      .map((t) => ({ id: t.dataset.testid, ...box(t) }));
    return { toasts, tiles };
  }).then(({ toasts, tiles }) => ({ toasts, covered: tiles.filter((t) => toasts.some((b) => overlap(b, t))).map((t) => t.id) }));
}

function flow(browser, demo, lang, size) {
  const setup = { label: 'real words', shotPrefix: 'real-words', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const text = dictionary(lang);
    const say = (key, params) => phrase(text, lang, key, params);
    const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
    await signInOnSampleSite(page, core, demo, lang, manager);

    // An order for the three stations: one notice for the three printers not set up here, the
    // kitchen banner above the order screen, out of the dish grid; no toast says it again.
    const { table, orderId } = await seatFreeTable(page, WAIT);
    for (const code of DISHES) await tapDish(page, code);
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    const kitchen = page.getByTestId('kitchen-toast');
    const notice = await kitchenNotice(page, WAIT);
    await frames(page, 10);
    const spoken = bare((await notice.textContent()) ?? '');
    for (const name of PRINTERS) check.that(spoken.includes(name), `the kitchen notice names ${name}: ${spoken}`);
    const reason = bare(say('kitchenAlert.banner.leadNotSetUp'));
    check.that(spoken.includes(reason), `the kitchen notice says "${reason}": ${spoken}`);
    for (const name of PRINTERS) {
      const one = bare(say('kitchenAlert.banner.printer', { name, n: 1 }));
      check.that(spoken.includes(one), `the kitchen notice's tickets: ${spoken}, not ${one}`);
    }
    check.equal(await kitchen.count(), 0, 'kitchen toasts beside the banner');
    const grid = await page.evaluate(() => {
      const banner = document.querySelector('[data-testid="banner-kitchen"]')?.getBoundingClientRect();
      const menu = document.querySelector('[data-testid="menu"]')?.getBoundingClientRect();
      return { bannerBottom: banner?.bottom ?? 0, menuTop: menu?.top ?? 0 };
    });
    check.that(grid.bannerBottom <= grid.menuTop + 0.5, `the kitchen banner over the dish grid: ${JSON.stringify(grid)}`);
    await page.screenshot({ path: shot('sent') });

    // Back on the floor the kitchen banner above the tables says it, with its actions: no toast
    // lies over a table, and a long press on the table opens its menu.
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await page.getByTestId(`tile-${table}`).waitFor(WAIT);
    await page.getByTestId('sent-toast').waitFor({ state: 'detached', ...WAIT });
    const banner = bare((await page.getByTestId('banner-kitchen').textContent(WAIT)) ?? '');
    for (const name of PRINTERS) check.that(banner.includes(name), `the kitchen banner names ${name}: ${banner}`);
    check.that(banner.includes(bare(say('kitchenAlert.banner.leadNotSetUp'))), `the kitchen banner's lead: ${banner}`);
    check.equal(await kitchen.filter({ visible: true }).count(), 0, 'kitchen toasts shown on the floor');
    const under = await tilesUnderToasts(page);
    check.equal(under.covered.join(', '), '', `tables under the toasts ${JSON.stringify(under.toasts)}`);
    // The banner keeps to one line, its three printers and all, so the floor keeps its room;
    // a tap on its words shows them whole and another folds them again.
    const words = page.getByTestId('banner-kitchen-words');
    const line = await page.getByTestId('banner-kitchen').evaluate((b) => {
      const title = b.querySelector('.banner-title');
      return { height: b.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(title).lineHeight) || 24, titleHeight: title.getBoundingClientRect().height };
    });
    check.that(line.height <= 64 && line.titleHeight <= line.lineHeight * 1.5, `the kitchen banner on one line: ${JSON.stringify(line)}`);
    const floorRoom = await page.getByTestId('screen-floor').evaluate((f) => f.getBoundingClientRect().height);
    check.that(floorRoom >= size.height - 260, `the floor's room under the banners: ${floorRoom} of ${size.height}`);
    await words.tap();
    await page.locator('[data-testid="banner-kitchen-words"][aria-expanded="true"]').waitFor(WAIT);
    await page.screenshot({ path: shot('floor-banner-open') });
    await words.tap();
    await page.locator('[data-testid="banner-kitchen-words"][aria-expanded="false"]').waitFor(WAIT);
    await page.screenshot({ path: shot('floor') });
    await longPress(page, `tile-${table}`);
    await page.getByTestId('table-menu').waitFor(WAIT);
    await page.keyboard.press('Escape');
    await page.getByTestId('table-menu').waitFor({ state: 'detached', ...WAIT });
    // The order screen shows the notice again, until its tickets print.
    await tapUntil(page.getByTestId(`tile-${table}`), page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`));
    await kitchenNotice(page, WAIT);
    check.equal(await kitchen.count(), 0, 'kitchen toasts back on the order screen');

    // The payment dialog shows what is due; meanwhile a second screen of this till adds a dish.
    await page.getByTestId('pay').tap();
    const pay = page.getByTestId('pay-dialog');
    await pay.waitFor(WAIT);
    await pay.getByTestId('pay-method-Card').tap();
    const shownDue = bare(await pay.getByTestId('pay-due').textContent());
    check.that(shownDue.includes(CURRENCY[lang]), `the dialog's amount in the outlet's money format: ${shownDue}`);
    const second = await page.context().newPage();
    await second.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
    await second.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(WAIT);
    if (!(await second.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(second, manager);
    await tapUntil(second.getByTestId(`tile-${table}`), second.locator(`[data-testid="screen-order"][data-order="${orderId}"]`));
    // Pay on the second screen while the first holds the bill: refused, titled as such in the
    // screen's words (nothing changed on the order), then back to the order.
    await second.getByTestId('pay').tap();
    await second.getByTestId('screen-bill').waitFor(WAIT);
    const refusal = second.locator('.toast-error').filter({ hasText: bare(say('error.otherScreen')) });
    await refusal.first().waitFor(WAIT);
    const refusalText = bare((await refusal.first().textContent()) ?? '');
    check.equal(refusalText.includes(bare(say('error.conflict'))), false, `the other screen's refusal titled as an order change: ${refusalText}`);
    check.equal(refusalText.includes('on another screen of this till'), false, `the core's English in the refusal: ${refusalText}`);
    // The bill on the second screen says who pays it on the other screen, and its Pay waits.
    const heldHere = second.getByTestId('holds-banner');
    await heldHere.waitFor(WAIT);
    const heldWords = bare((await heldHere.textContent()) ?? '');
    check.that(heldWords.includes(bare(say('bill.otherScreen'))), `the bill names the other screen: ${heldWords}`);
    check.equal(await heldHere.locator('[data-testid^="hold-release-"]').count(), 0, "a release offered for the other screen's payment");
    check.equal(await second.getByTestId('bill-pay').isDisabled(), true, "Pay enabled while the other screen holds the bill");
    await second.screenshot({ path: shot('other-screen-refused') });
    await tapUntil(second.getByTestId('bill-back'), second.locator(`[data-testid="screen-order"][data-order="${orderId}"]`));
    await tapDish(second, 'UMM-ALI');
    await second.close();
    // The open dialog follows its part: it says in the screen's words that the part changed on
    // the other screen, what is due now and what it showed, both amounts in its format.
    const changed = pay.getByTestId('pay-changed');
    await changed.waitFor(WAIT);
    const said = bare(await changed.textContent());
    const amount = `(\\d[\\d,]*\\.\\d{2}) ${CURRENCY[lang].replace('.', '\\.')}`;
    const template = bare(say('pay.changed', { part: '@part@', amount: '@now@', was: '@was@' })).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const shape = new RegExp(`^${template.replace('@part@', '.+').replace('@now@', amount).replace('@was@', amount)}$`);
    const m = shape.exec(said);
    check.that(m !== null, `the notice reads ${JSON.stringify(said)}, not as ${shape}`);
    if (m) {
      check.equal(m[2], plain(shownAmount(shownDue)), 'the amount the dialog showed, as the notice names it');
      check.that(minor(m[1].replaceAll(',', '')) > minor(m[2].replaceAll(',', '')), `the amount due now, more than the dialog showed: ${m[1]}`);
    }
    if (lang === 'ar') check.equal(latin(said), '', 'Latin words in the Arabic notice');
    check.equal(said.includes('do not match'), false, "the core's English in the notice");
    await page.screenshot({ path: shot('changed') });
    await pay.getByTestId('pay-cancel').tap();
    await pay.waitFor({ state: 'detached', ...WAIT });
    // Paid again, on the bill, for what is due now.
    await tapUntil(page.getByTestId('bill-pay'), pay);
    await pay.getByTestId('pay-method-Card').tap();
    await pay.getByTestId('pay-receipt-no').tap();
    await pay.getByTestId('pay-complete').tap();
    await pay.waitFor({ state: 'hidden', ...WAIT });
    await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
    if (await page.getByTestId('payment-complete').isVisible().catch(() => false)) await page.getByTestId('payment-complete-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);

    // Day Close: the day's sales in the outlet's currency as the screen writes it, never its code.
    await tapUntil(page.getByTestId('nav-settings-day'), page.getByTestId('day-summary'));
    const hero = bare(await page.getByTestId('day-total-sales').textContent());
    check.that(new RegExp(`^\\d[\\d,]*\\.\\d{2} ${CURRENCY[lang].replace('.', '\\.')}$`).test(hero), `the day's sales read ${JSON.stringify(hero)}`);
    const screenText = await page.getByTestId('settings-screen').textContent();
    check.that(!new RegExp(`\\b${CURRENCY.code}\\b`).test(screenText), `Day Close writes the currency's code: ${screenText.match(/.{0,40}SAR.{0,20}/)?.[0]}`);
    // The toasts closed, as a cashier does, to see the day.
    for (let i = await page.locator('.toast').count(); i > 0; i--) await page.locator('.toast .toast-close').first().tap();
    await page.screenshot({ path: shot('day-close') });
  });
}

/**
 * A fresh core's set-up pairing with the outlet hub: the search of the network fails (the core
 * has no system bus, so no mDNS daemon), which the screen says in its own words.
 */
async function searchFlow(browser, demo, lang, size) {
  const check = new Check(`real words pairing search ${lang} ${size.width}x${size.height}`);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const home = mkdtempSync(join(tmpdir(), 'tavelo-real-words-search-'));
  let core = null;
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    core = await startHeadlessCore(options.corePath, home, { env: realCoreEnv(demo) });
    const page = await context.newPage();
    await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('setup-screen').waitFor(WAIT);
    await tapUntil(page.getByTestId('setup-mode-hub'), page.getByTestId('pair-find'));
    const notice = page.getByTestId('pair-search-failed');
    await notice.waitFor(WAIT);
    const said = bare(await notice.textContent());
    check.equal(said, bare(say('pair.find.failed') + say('pair.find.noDaemon')), 'the failed search');
    if (lang === 'ar') check.equal(latin(said), '', 'Latin words in the Arabic notice');
    await page.screenshot({ path: join(options.outDir, `real-words-search-${lang}-${size.width}x${size.height}.png`) });
  } catch (e) {
    check.that(false, `flow stopped: ${e.message.split('\n')[0]}`);
  } finally {
    await context.close();
    if (core) check.equal(await stopCore(core.child), 0, 'the fresh core stopped cleanly');
    rmSync(home, { recursive: true, force: true });
  }
  return check.problems;
}

const both = async (browser, demo, lang, size) => [...(await flow(browser, demo, lang, size)), ...(await searchFlow(browser, demo, lang, size))];

await runOnSampleSite('words of a real till', options, both, "one kitchen notice clear of the floor's tables, the payment refusal, Day Close's currency and the pairing search's failure in the screen's language, in English and Arabic at both sizes", { siteArgs: ['--station-printers'] });
