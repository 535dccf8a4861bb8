#!/usr/bin/env node
// The floor screen on the demo backend in Debian's Chromium, by finger, in English and Arabic at
// 1366 x 820 and 1000 x 640: the tiles of every table state, seating a table (the seat dialog,
// the order opened), moving an order to another table in pick mode (tables that cannot take it
// dimmed), merging an order with a paid bill refused, starting a takeaway order (its required
// fields), the plan view, shared tables (a table of 6 with 4 used takes 2 guests, not 3), and an
// inactive table with an order. Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-floor.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { attributeOnceSet, Check, dictionary, FINGER_SIZES, longPress, phrase, runBrowserScript, runOptions, textOnceShown, touchContext, typeInto } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };

async function openFloor(context, base, words, lang) {
  const page = await context.newPage();
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: words, lang })}#/floor`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('screen-floor').waitFor(WAIT);
  await page.getByTestId('tile-T1').waitFor(WAIT);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

/** Back to the floor without reloading (the demo's state lives in the page). */
async function backToFloor(page) {
  await page.evaluate(() => {
    window.location.hash = '#/floor';
  });
  await page.getByTestId('tile-T1').waitFor(WAIT);
}

const state = (page, name) => page.getByTestId(`tile-${name}`).getAttribute('data-state');
const dimmed = async (page, name) => (await page.getByTestId(`tile-${name}`).getAttribute('class')).includes('tile-dim');


async function floorFlow(browser, base, lang, size) {
  const name = `floor ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `floor-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await openFloor(context, base, 'unlocked,all-tables', lang);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    for (const [table, want] of [['T1', 'free'], ['T2', 'ordered'], ['T3', 'seated'], ['T5', 'ready'], ['T7', 'bill']]) {
      check.equal(await state(page, table), want, `state of ${table}`);
    }
    check.that((await page.getByTestId('floor-summary').textContent()).length > 0, 'no summary under the tables');
    const cut = await page.evaluate(() =>
      [...document.querySelectorAll('.tile-label, .floor-tab, .floor-counter .btn')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
    );
    check.equal(cut.length, 0, `texts cut short ${JSON.stringify(cut)}`);
    await page.screenshot({ path: shot('grid') });

    // Seat T1: the dialog, four guests, the order opens.
    await page.getByTestId('tile-T1').tap();
    await page.getByTestId('seat-dialog').waitFor(WAIT);
    await page.getByTestId('seat-preset-4').tap();
    await page.screenshot({ path: shot('seat') });
    await page.getByTestId('seat-start').tap();
    await page.waitForURL(/#\/order\/ORD-/, WAIT);
    await backToFloor(page);
    // The tile can be drawn from the floor's last answer before the new one comes in.
    check.equal(await attributeOnceSet(page.getByTestId('tile-T1'), 'data-state', 'seated'), 'seated', 'T1 after seating');
    const guests = say('common.guests', { n: 4 });
    check.that((await textOnceShown(page.getByTestId('tile-T1'), guests)).includes(guests), 'T1 does not show its 4 guests');

    // Move T2's order to T4 with the table menu; occupied tables are dimmed.
    await longPress(page, 'tile-T2');
    await page.getByTestId('table-menu').waitFor(WAIT);
    await page.screenshot({ path: shot('menu') });
    await page.getByTestId('menu-move').tap();
    await page.getByTestId('floor-pickbar').waitFor(WAIT);
    check.that((await page.getByTestId('floor-pickbar').textContent()).includes(text['ctx.pickTable']), 'pick bar text');
    check.that(await dimmed(page, 'T5'), 'a table with an order is not dimmed as a move target');
    check.that(await dimmed(page, 'T2'), 'the own table is not dimmed');
    check.that(!(await dimmed(page, 'T4')), 'a free table is dimmed');
    await page.screenshot({ path: shot('pick') });
    await page.getByTestId('tile-T5').tap();
    check.that(await page.getByTestId('floor-pickbar').isVisible(), 'a dimmed table ended pick mode');
    await page.getByTestId('tile-T4').tap();
    await page.getByTestId('floor-pickbar').waitFor({ state: 'detached', ...WAIT });
    check.equal(await state(page, 'T2'), 'free', 'T2 after the move');
    check.equal(await state(page, 'T4'), 'ordered', 'T4 after the move');
    await page.getByText(say('ctx.moved', { from: 'T2', to: 'T4' })).waitFor(WAIT);

    // A paid table: the menu offers only clearing.
    await page.getByTestId('floor-tab-Terrace').tap();
    await page.getByTestId('tile-T10').click({ button: 'right' });
    await page.getByTestId('menu-clear').waitFor(WAIT);
    check.equal(await page.getByTestId('menu-merge').count(), 0, 'merge offered for a paid order');
    await page.keyboard.press('Escape');
    await page.getByTestId('table-menu').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('floor-tab-Ground').tap();

    // Takeaway: name and number are required, then the order opens.
    await page.getByTestId('floor-takeaway').tap();
    await page.getByTestId('counter-dialog').waitFor(WAIT);
    await page.getByTestId('counter-start').tap();
    await page.getByText(text['counter.needName']).waitFor(WAIT);
    await page.screenshot({ path: shot('takeaway') });
    await typeInto(page, 'counter-name', 'Sara');
    await typeInto(page, 'counter-phone', '9123 4567');
    await page.getByTestId('counter-start').tap();
    await page.waitForURL(/#\/order\/ORD-/, WAIT);
    await page.close();

    // The plan view.
    const plan = await openFloor(context, base, 'unlocked,plan,all-tables', lang);
    await plan.getByTestId('floor-plan').waitFor(WAIT);
    const boxes = await plan.evaluate(() => [...document.querySelectorAll('.floor-plan .tile')].map((e) => e.getBoundingClientRect().toJSON()));
    const area = await plan.getByTestId('floor-plan').boundingBox();
    check.that(boxes.every((b) => b.left >= area.x - 1 && b.right <= area.x + area.width + 1), 'a plan tile outside the area');
    await plan.screenshot({ path: shot('plan') });
    await plan.close();

    // Shared tables: T3 (6 seats) gets a second order of 2, so 4 seats are used; it takes a move
    // of 2 guests (T5's order) but not of 3 (T2's).
    const sharedPage = await openFloor(context, base, 'unlocked,shared-tables,all-tables', lang);
    await sharedPage.getByTestId('tile-T3').tap();
    await sharedPage.getByTestId('table-orders').waitFor(WAIT);
    await sharedPage.getByTestId('table-orders-new').tap();
    await sharedPage.getByTestId('seat-dialog').waitFor(WAIT);
    await sharedPage.getByTestId('seat-preset-2').tap();
    await sharedPage.getByTestId('seat-start').tap();
    await sharedPage.waitForURL(/#\/order\/ORD-/, WAIT);
    await backToFloor(sharedPage);
    const shared = say('tile.orders', { n: 2, used: 4, seats: 6 });
    check.that((await textOnceShown(sharedPage.getByTestId('tile-T3'), shared)).includes(shared), 'T3 does not show 2 orders on 4 of 6 seats');
    await sharedPage.getByTestId('tile-T5').click({ button: 'right' });
    await sharedPage.getByTestId('menu-move').tap();
    check.that((await sharedPage.getByTestId('floor-pickbar').textContent()).includes(text['ctx.pickSeats']), 'pick bar on shared tables');
    check.that(!(await dimmed(sharedPage, 'T3')), '6 seats with 4 used refuse 2 guests');
    await sharedPage.screenshot({ path: shot('shared-pick') });
    await sharedPage.getByTestId('floor-pick-cancel').tap();
    await sharedPage.getByTestId('tile-T2').click({ button: 'right' });
    await sharedPage.getByTestId('menu-move').tap();
    await sharedPage.getByTestId('tile-T3').tap();
    await sharedPage.getByText(say('ctx.noSeats', { t: 'T3', free: 2, seats: 6, n: 3 })).waitFor(WAIT);
    check.that(await sharedPage.getByTestId('floor-pickbar').isVisible(), 'a full table ended pick mode');
    await sharedPage.screenshot({ path: shot('shared') });
    await sharedPage.keyboard.press('Escape');
    await sharedPage.close();

    // An inactive table with an order shows dashed, opens its order, and takes no seating.
    const inactive = await openFloor(context, base, 'unlocked,inactive-seated,all-tables', lang);
    await inactive.getByTestId('floor-tab-Terrace').tap();
    const tile = inactive.getByTestId('tile-T12');
    check.that((await tile.textContent()).includes(text['tile.inactive']), 'inactive table not marked');
    await tile.click({ button: 'right' });
    await inactive.getByTestId('table-menu').waitFor(WAIT);
    check.equal(await inactive.getByTestId('menu-seat').count(), 0, 'seating offered on an inactive table');
    await inactive.keyboard.press('Escape');
    await inactive.screenshot({ path: shot('inactive') });
    await tile.tap();
    await inactive.waitForURL(/#\/order\/demo-7/, WAIT);
    await inactive.close();
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript('floor on the demo backend', options, async (browser, base) => {
  const problems = [];
  for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await floorFlow(browser, base, lang, size)));
  return problems;
}, `seated, moved, refused and started in English and Arabic at both sizes (screenshots in ${options.outDir})`);
