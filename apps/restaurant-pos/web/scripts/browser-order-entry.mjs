#!/usr/bin/env node
// The order entry screen on the demo backend in Debian's Chromium, by finger, in English and
// Arabic at 1366 x 820 and 1000 x 640, with course firing on and a cashier signed in: a table
// seated from the floor, a dish
// with modifiers (a group of at most two refusing a third choice), two picks of a plain dish
// joining one line, a main held by course firing while "Send KOT" sends the starters and the
// drink, "Fire Mains", − on an unsent line of one removing it, a sent line voided with a
// manager's PIN; then a counter order started on "/order/new" for the outlet's own delivery (the customer
// asked first) with its first dish, and tickets printed by hand ("kot-manual"). Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-order-entry.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, fill, runBrowserScript, runOptions, textOnceShown, touchContext, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];
const MANAGER_PIN = '1111';

function plural(text, lang, key, params) {
  const variant = text[`${key}#${new Intl.PluralRules(lang).select(params.n)}`];
  return fill(variant ?? text[key], params);
}

/** The status of each line on the ticket, by its dish. */
async function ticket(page) {
  return page.locator('[data-testid^="line-L"]').evaluateAll((rows) =>
    rows.map((r) => ({ id: r.dataset.testid.slice(5), status: r.dataset.status, text: r.textContent })),
  );
}

async function tapDish(page, code) {
  await page.getByTestId(`dish-${code}`).tap();
}

async function waitLines(page, n) {
  await page.waitForFunction((count) => document.querySelectorAll('[data-testid^="line-L"]').length === count, n, WAIT);
}

async function flow(browser, base, lang, size) {
  const name = `${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `order-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await context.newPage();
    // Seat a free table from the floor: its new order opens.
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,coursing', lang })}#/floor`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('tile-T1').tap();
    await page.getByTestId('seat-start').tap();
    await page.getByTestId('screen-order').waitFor(WAIT);
    await page.getByTestId('ticket-empty').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.activeElement?.dataset?.testid), 'menu-search', 'focus on opening');
    await page.screenshot({ path: shot('empty') });

    // A dish with modifiers: the extras take two at most.
    await tapDish(page, 'HUMMUS');
    await page.getByTestId('item-dialog').waitFor(WAIT);
    for (const o of ['extra-rice', 'extra-garlic', 'extra-salad']) await page.getByTestId(`mod-option-${o}`).tap();
    const group = lang === 'ar' ? 'إضافات' : 'Extras';
    await page.getByText(fill(text['mod.maxReached'], { n: 2, group: `\u2068${group}\u2069` }).replace(/[\u2068\u2069]/g, ''), { exact: false }).first().waitFor(WAIT).catch(() => {});
    check.equal(await page.getByTestId('mod-count-Extras').textContent(), '2/2', 'extras chosen');
    check.equal(await page.getByTestId('mod-option-extra-salad').getAttribute('aria-checked'), 'false', 'third extra taken');
    await page.screenshot({ path: shot('item-dialog') });
    await page.getByTestId('item-add').tap();
    await waitLines(page, 1);

    // Two picks of a plain dish make one line of two.
    await tapDish(page, 'LENTIL-SOUP');
    await waitLines(page, 2);
    await tapDish(page, 'LENTIL-SOUP');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid^="line-L"] .ticket-qty')].some((q) => q.textContent === '2'), null, WAIT);
    check.equal((await ticket(page)).length, 2, 'lines after two picks of the soup');

    // A main with a required single choice that starts on its default.
    await tapDish(page, 'CHICKEN-MANDI');
    await page.getByTestId('item-dialog').waitFor(WAIT);
    check.equal(await page.getByTestId('mod-option-spice-mild').getAttribute('aria-checked'), 'true', 'default spice');
    await page.getByTestId('mod-option-spice-mild').tap();
    check.equal(await page.getByTestId('mod-option-spice-mild').getAttribute('aria-checked'), 'true', 'a single required choice emptied');
    await page.getByTestId('mod-option-spice-hot').tap();
    await page.getByTestId('item-add').tap();
    await waitLines(page, 3);
    // A drink, and a water that goes again: − on a line of one removes it.
    await tapDish(page, 'LIME-MINT');
    await waitLines(page, 4);
    await tapDish(page, 'WATER');
    await waitLines(page, 5);
    const water = (await ticket(page)).find((l) => l.text.includes(lang === 'ar' ? 'ماء' : 'Water'));
    await page.getByTestId(`line-${water.id}`).tap();
    await page.getByTestId('line-minus').tap();
    await waitLines(page, 4);

    const before = await ticket(page);
    check.equal(before.map((l) => l.status).join(','), 'new,new,held,new', 'statuses before sending');
    check.equal(await page.getByTestId('send-note').textContent(), `${plural(text, lang, 'order.unsent', { n: 3 })} · ${plural(text, lang, 'order.held', { n: 1 })}`, 'send note');
    await page.screenshot({ path: shot('held') });

    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="line-L"][data-status="sent"]').length === 3, null, WAIT);
    // The mains are the earliest course waiting now: no longer held.
    check.equal((await ticket(page)).map((l) => l.status).join(','), 'sent,sent,new,sent', 'after Send KOT');
    await page.screenshot({ path: shot('sent') });
    // A dessert waits behind them until its course is fired.
    await tapDish(page, 'KUNAFA');
    await waitLines(page, 5);
    check.equal((await ticket(page)).map((l) => l.status).join(','), 'sent,sent,new,held,sent', 'dessert behind the mains');
    await page.getByTestId('fire-dessert').tap();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="line-L"][data-status="sent"]').length === 4, null, WAIT);
    check.equal((await ticket(page)).map((l) => l.status).join(','), 'sent,sent,new,sent,sent', 'after Fire Desserts');
    await page.getByTestId('send-kot').tap();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="line-L"][data-status="sent"]').length === 5, null, WAIT);
    check.equal(await page.getByTestId('send-note').textContent(), text['order.allSent'], 'send note once all went');

    // Void the soup with a manager's PIN.
    const soup = (await ticket(page))[1];
    await page.getByTestId(`line-${soup.id}`).tap();
    await page.getByTestId('line-void').tap();
    await page.getByTestId('void-dialog').waitFor(WAIT);
    await page.getByTestId('void-reason-1').tap();
    await page.getByTestId('picker-chip-amal@demo.tavelo').tap();
    for (const d of MANAGER_PIN) await page.getByTestId(`pin-key-${d}`).tap();
    await page.getByTestId('void-done').first().waitFor(WAIT);
    await page.waitForFunction((id) => document.querySelector(`[data-testid="line-${id}"]`)?.dataset.status === 'cancelled', soup.id, WAIT);
    check.that(await page.locator(`[data-testid="line-${soup.id}"] .ticket-struck`).count() === 1, 'the voided line is not struck through');
    await page.screenshot({ path: shot('voided') });

    // A counter order starts with its first dish.
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,kot-manual', lang })}#/order/new`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-order').waitFor(WAIT);
    check.equal((await page.getByTestId('order-label').textContent()).trim(), text['order.newOrder'], 'label of the unsaved order');
    // The outlet's own delivery asks for the customer first.
    await page.getByTestId('pricing-type-delivery').tap();
    await page.getByTestId('contact-dialog').waitFor(WAIT);
    await page.getByTestId('contact-continue').tap();
    await page.getByText(text['counter.needPhone']).waitFor(WAIT);
    await page.getByTestId('contact-name').tap();
    await page.keyboard.type('Salma');
    await page.getByTestId('contact-phone').tap();
    await page.keyboard.type('91234567');
    await page.screenshot({ path: shot('contact') });
    await page.getByTestId('contact-continue').tap();
    await page.getByTestId('contact-dialog').waitFor({ state: 'detached', ...WAIT });
    check.equal(await page.getByTestId('pricing-type-delivery').getAttribute('aria-checked'), 'true', 'delivery chosen after the contact');
    await page.getByTestId('menu-search').fill('lim');
    await page.getByTestId('menu-search').press('Enter');
    await page.waitForFunction(() => /#\/order\/ORD-/.test(location.hash), null, WAIT);
    await waitLines(page, 1);
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    check.that((await page.getByTestId('sent-toast').first().textContent()).includes(text['order.printKotLater']), 'manual printing not mentioned');
    // The toast can come a few frames before the button's count: wait for the count, then check it.
    const waiting = plural(text, lang, 'order.printKotWaiting', { n: 1 });
    check.that((await textOnceShown(page.getByTestId('print-kot'), waiting)).includes(waiting), 'tickets to print');
    await page.getByTestId('print-kot').tap();
    await page.getByTestId('kot-printed').first().waitFor(WAIT);
    check.that((await textOnceShown(page.getByTestId('print-kot'), text['order.printKotDone'])).includes(text['order.printKotDone']), 'tickets still to print');
    check.that((await page.locator('.order-customer').textContent()).includes('Salma'), 'the customer of the delivery order');
    await page.screenshot({ path: shot('counter') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await context.pages()[0]?.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

runBrowserScript(
  'order entry on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of SIZES) problems.push(...(await flow(browser, base, lang, size)));
    return problems;
  },
  'modifiers, joined picks, course firing, a void with a manager PIN and a counter order in English and Arabic at both sizes',
);
