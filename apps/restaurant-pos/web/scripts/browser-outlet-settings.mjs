#!/usr/bin/env node
// The outlet settings pages on the demo backend in Debian's Chromium with a fake camera, by
// finger, in English and Arabic at 1366 x 820 and 1000 x 640, on an outlet with item sizes and
// a company-wide provider ("sizes", "shared-provider"), every text typed on the till's own
// keyboard: a cashier opens Tables with a manager's PIN; a table added ("patio"), another's
// seats changed and a second "patio" refused; a
// provider added at 12.5 % and another changed to a fixed 5; an item's Arabic name and default
// price changed, three sizes added (their channel differences shown), the company-wide price
// locked, a GIF refused, a PNG and a camera picture stored and one removed; the save's toast
// naming the item in the page's language; the menu showing the new price; the Staff page. Then, offline ("internet-down"), the offline line, the picture
// block's note and a table saved with the "reaches ERPNext" toast. Fails on any console or page
// error; keeps screenshots.
//
//   node scripts/browser-outlet-settings.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import {
  Check, dictionary, drawnPng, FINGER_SIZES, phrase, runBrowserScript, runOptions, tapPin, touchContext, typeOnScreen,
  stoppedBecause,
} from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER = 'amal@demo.tavelo';

/** Clears the field, then types `value` on the till's own keyboard, key by key. */
async function retype(page, testId, value, lang) {
  await page.getByTestId(testId).fill('');
  await typeOnScreen(page, testId, value, lang);
}

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

/** The shown picture's address (its start and length), or null. */
async function shownPicture(page) {
  const img = page.getByTestId('item-picture-image');
  if ((await img.count()) === 0) return null;
  return img.evaluate((el) => `${el.src.slice(0, 24)}…${el.src.length}`);
}

async function toastSaying(page, title) {
  await page.getByTestId('toast').filter({ hasText: title }).first().waitFor(WAIT);
}

async function outletFlow(browser, base, lang, size) {
  const name = `outlet settings ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `outlet-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  await context.grantPermissions(['camera']);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,sizes,shared-provider', lang })}#/settings/tables`, { waitUntil: 'load', timeout: 20_000 });
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');

    // The gate: a cashier opens the outlet settings with a manager's PIN.
    await page.getByTestId('outlet-gate').waitFor(WAIT);
    check.that((await page.getByTestId('outlet-gate').textContent()).includes(say('admin.gate.hint')), 'the gate has no hint');
    await page.getByTestId(`picker-chip-${MANAGER}`).tap();
    await tapPin(page, '1111');
    await page.getByTestId('tables-page').waitFor(WAIT);

    // Tables: "patio" added, T1's seats changed, a second "patio" refused.
    await page.getByTestId('tables-add').tap();
    await page.getByTestId('table-form').waitFor(WAIT);
    await page.getByTestId('table-save').tap();
    check.that((await page.getByTestId('table-form').textContent()).includes(say('admin.required')), 'no "Required" under the name');
    await typeOnScreen(page, 'table-label', 'patio', lang);
    await typeOnScreen(page, 'table-number', '07', lang);
    check.that((await page.getByTestId('table-form').textContent()).includes(say('admin.table.badNumber')), 'a number with a leading zero passed');
    await retype(page, 'table-number', '40', lang);
    await page.getByTestId('table-floor').selectOption('Terrace');
    await retype(page, 'table-seats', '4', lang);
    await page.getByTestId('table-save').tap();
    await page.getByTestId('table-form').waitFor({ state: 'detached', ...WAIT });
    await toastSaying(page, say('admin.saved', { name: 'patio' }));
    await page.getByTestId('table-row-T-D1-1').waitFor(WAIT);

    await page.getByTestId('table-row-T1').tap();
    await page.getByTestId('table-form').waitFor(WAIT);
    await retype(page, 'table-seats', '6', lang);
    await page.getByTestId('table-save').tap();
    await page.getByTestId('table-form').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('table-row-T1').locator('td').last().filter({ hasText: /^6$/ }).waitFor(WAIT);

    await page.getByTestId('tables-add').tap();
    await typeOnScreen(page, 'table-label', 'patio', lang);
    await page.getByTestId('table-save').tap();
    await page.getByTestId('table-form-error').waitFor(WAIT);
    // The core's sentence has no translation yet: it shows as the core wrote it.
    check.equal(await page.getByTestId('table-form-error').textContent(), 'Another table of this outlet is called patio', 'the duplicate name');
    await page.screenshot({ path: shot('table-form') });
    await page.getByTestId('table-form').getByRole('button', { name: say('common.cancel') }).tap();
    check.that(!(await sideways(page)), 'the tables page scrolls sideways');
    await page.screenshot({ path: shot('tables') });

    // Providers: "swift" at 12.5 %, Talabat changed to a fixed 5 per order.
    await page.getByTestId('settings-tab-providers').tap();
    await page.getByTestId('providers-page').waitFor(WAIT);
    await page.getByTestId('providers-add').tap();
    await typeOnScreen(page, 'provider-name', 'swift', lang);
    await typeOnScreen(page, 'provider-percent', '100.5', lang);
    await page.getByTestId('provider-save').tap();
    check.that((await page.getByTestId('provider-form').textContent()).includes(say('admin.provider.badCommission')), 'a commission of 100.5 passed');
    await retype(page, 'provider-percent', '12.5', lang);
    await page.getByTestId('provider-save').tap();
    await page.getByTestId('provider-row-swift').waitFor(WAIT);
    await page.getByTestId('provider-commission-swift').filter({ hasText: '12.5 %' }).waitFor(WAIT);
    await page.getByTestId('provider-row-Talabat').tap();
    await page.getByTestId('provider-type-fixed').tap();
    await typeOnScreen(page, 'provider-amount', '5', lang);
    await page.getByTestId('provider-save').tap();
    await page.getByTestId('provider-form').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('provider-commission-Talabat').filter({ hasText: say('admin.provider.perOrder', { amount: '5' }) }).waitFor(WAIT);
    check.that(!(await sideways(page)), 'the providers page scrolls sideways');
    await page.screenshot({ path: shot('providers') });

    // Menu: an item opened and changed, with three sizes and pictures.
    await page.getByTestId('settings-tab-menu').tap();
    await page.getByTestId('menu-page').waitFor(WAIT);
    await typeOnScreen(page, 'menu-search', 'kunafa', lang);
    await page.getByTestId('menu-row-KUNAFA').tap();
    const form = page.getByTestId('item-form');
    await form.waitFor(WAIT);
    await retype(page, 'item-name-ar', 'كنافة نابلسية', lang);
    await retype(page, 'item-price-default', '2.5', lang);
    await retype(page, 'item-price-delivery', '2.9', lang);

    // The company-wide provider's price is locked.
    check.that(await page.getByTestId('item-price-p:swift').isEditable(), "Swift's price is not editable");
    check.that(!(await page.getByTestId('item-price-p:Talabat').isEditable()), "the company-wide provider's price is editable");
    await page.getByTestId('item-shared-note').waitFor(WAIT);

    // Three sizes, the default tied to the default price.
    await page.getByTestId('sizes-start').tap();
    check.equal(await page.getByTestId('size-price-1').inputValue(), '2.5', "the first size's price");
    await page.getByTestId('sizes-add').tap();
    await page.getByTestId('item-save').tap();
    check.equal(await page.getByTestId('sizes-problem').textContent(), say('admin.sizes.problem.name_required'), 'blank size names passed');
    await typeOnScreen(page, 'size-name-1', 'regular', lang);
    await typeOnScreen(page, 'size-name-2', 'large', lang);
    await typeOnScreen(page, 'size-price-2', '3.25', lang);
    await typeOnScreen(page, 'size-name-3', 'small', lang);
    await typeOnScreen(page, 'size-price-3', '2', lang);
    await page.getByTestId('size-note-2').filter({ hasText: '+0.750' }).waitFor(WAIT);
    check.equal(await page.getByTestId('size-note-3').textContent(), say('admin.sizes.everyChannel', { delta: '-0.500' }), 'the small size difference');
    check.equal(await page.getByTestId('size-note-1').textContent(), say('admin.sizes.defaultSize'), 'the default size note');
    await retype(page, 'size-price-1', '2.75', lang);
    check.equal(await page.getByTestId('item-price-default').inputValue(), '2.75', 'the default price follows the default size');
    await page.getByTestId('size-note-2').filter({ hasText: '+0.500' }).waitFor(WAIT);

    // Pictures: the seeded one shown; a GIF refused; a PNG, then a camera frame, stored; removed.
    await page.getByTestId('item-picture-image').waitFor(WAIT);
    const seeded = await shownPicture(page);
    await page.getByTestId('item-picture-file').setInputFiles({ name: 'dish.png', mimeType: 'image/gif', buffer: GIF });
    check.equal(await page.getByTestId('item-picture-problem').textContent(), say('admin.image.badType'), 'the GIF');
    await page.getByTestId('item-picture-file').setInputFiles({ name: 'dish.png', mimeType: 'image/png', buffer: await drawnPng(page) });
    await toastSaying(page, say('admin.image.saved'));
    await page.waitForFunction((before) => {
      const img = document.querySelector('[data-testid="item-picture-image"]');
      return img && `${img.src.slice(0, 24)}…${img.src.length}` !== before;
    }, seeded, WAIT);
    const stored = await shownPicture(page);
    check.that(stored.startsWith('data:image/jpeg;base64,'), `the stored picture is ${stored}`);
    const bytes = await page.getByTestId('item-picture-image').evaluate((el) => Math.floor((el.src.split(',')[1].length * 3) / 4));
    check.that(bytes <= 307200, `the stored picture is ${bytes} bytes`);
    await page.getByTestId('item-picture-camera').tap();
    await page.getByTestId('item-camera-dialog').waitFor(WAIT);
    await page.waitForFunction(() => !document.querySelector('[data-testid="item-camera-dialog-shoot"]')?.disabled, null, WAIT);
    await page.getByTestId('item-camera-dialog-shoot').tap();
    await page.getByTestId('item-camera-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.waitForFunction((before) => {
      const img = document.querySelector('[data-testid="item-picture-image"]');
      return img && `${img.src.slice(0, 24)}…${img.src.length}` !== before;
    }, stored, WAIT);
    await page.screenshot({ path: shot('item-form') });
    await page.getByTestId('item-picture-remove').tap();
    await toastSaying(page, say('admin.image.removed'));
    await page.getByTestId('item-picture-image').waitFor({ state: 'detached', ...WAIT });

    await page.getByTestId('item-save').tap();
    await form.waitFor({ state: 'detached', ...WAIT });
    // The toast names the item as the page's language shows it: by its Arabic name in Arabic.
    await toastSaying(page, say('admin.saved', { name: lang === 'ar' ? 'كنافة نابلسية' : 'Kunafa' }));
    await page.getByTestId('menu-rate-KUNAFA').filter({ hasText: '2.750' }).waitFor(WAIT);
    if (lang === 'ar') check.that((await page.getByTestId('menu-row-KUNAFA').textContent()).includes('كنافة نابلسية'), 'the Arabic name is not shown');

    // The saved sizes come back when the item opens again.
    await page.getByTestId('menu-row-KUNAFA').tap();
    await form.waitFor(WAIT);
    check.equal(await page.getByTestId('size-name-3').inputValue(), 'small', 'the third size after saving');
    await page.getByTestId('item-form').getByRole('button', { name: say('common.cancel') }).tap();
    check.that(!(await sideways(page)), 'the menu page scrolls sideways');
    await page.screenshot({ path: shot('menu') });

    // The order screen sells the sizes in a group named after the item, in the page's language.
    await page.evaluate(() => {
      window.location.hash = '#/order/demo-1';
    });
    await page.getByTestId('screen-order').waitFor(WAIT);
    await page.getByTestId('menu-group-Desserts').tap();
    await page.getByTestId('dish-KUNAFA').tap();
    await page.getByTestId('item-dialog').waitFor(WAIT);
    const sizeGroup = await page.getByTestId('item-dialog').locator('[data-testid^="mod-group-"]').filter({ hasText: 'regular' }).locator('.mod-name').textContent();
    check.equal(sizeGroup, lang === 'ar' ? 'كنافة نابلسية · الحجم' : 'Kunafa · Size', "the item's size group on the order screen");
    await page.screenshot({ path: shot('sizes-on-order') });
    await page.getByTestId('item-dialog').locator('[data-dialog-close]').tap();
    await page.getByTestId('item-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.evaluate(() => {
      window.location.hash = '#/settings/menu';
    });
    await page.getByTestId('menu-page').or(page.getByTestId('outlet-gate')).first().waitFor(WAIT);

    // Staff: the server's staff page.
    await page.getByTestId('settings-tab-staff').tap();
    await page.getByTestId('staff-web').waitFor(WAIT);

    // Offline: the line on the pages, the picture note, a table saved on this till.
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'manager,internet-down', lang })}#/settings/tables`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('tables-offline').waitFor(WAIT);
    check.equal(await page.getByTestId('tables-offline').textContent(), say('admin.offlineHint'), 'the offline line');
    await page.getByTestId('table-row-T2').tap();
    await retype(page, 'table-seats', '3', lang);
    await page.getByTestId('table-save').tap();
    await page.getByTestId('toast').filter({ hasText: say('admin.savedOffline') }).first().waitFor(WAIT);
    await page.getByTestId('settings-tab-menu').tap();
    await page.getByTestId('menu-row-KUNAFA').tap();
    await form.waitFor(WAIT);
    check.equal(await page.getByTestId('item-picture-note').textContent(), say('admin.image.offline'), 'the offline picture note');
    await page.screenshot({ path: shot('offline') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'outlet settings on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await outletFlow(browser, base, lang, size)));
    return problems;
  },
  `tables, providers and an item with sizes and pictures edited in English and Arabic at both sizes (screenshots in ${options.outDir})`,
  { args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] },
);
