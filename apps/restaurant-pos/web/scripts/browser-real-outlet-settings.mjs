#!/usr/bin/env node
// The outlet settings pages on the real core, by finger, in Debian's Chromium with a fake camera:
// the in-memory ERP site with the sample outlet (`demo_erp --control`: schema 7, a price list per
// order type, "Swift Eats" and the company-wide "Yalla Dash", item sizes on) and for each language
// and size a headless core with a fresh data folder, set up and unlocked by a cashier. The cashier
// opens Tables with a manager's PIN. With the site taken down: a table "g1N majlis corner booth" added on
// the roof with 4 seats (on the floor at once, its number whole on its tile), G3's seats changed, the same
// label again refused; an item's
// Arabic name, default and delivery prices changed and three sizes added (their differences
// shown), the picture block saying it needs the internet, the company-wide provider's price
// locked, the save toasted "It reaches ERPNext when the till is online."; the order screen
// selling the new price and a size at once; a provider "quick bite N" added at 12.5 % and Swift
// Eats changed to a fixed 5; the Staff page. With the site back: each edit reaches it once, in
// the order made. Pictures through the file chooser: a GIF named ".png" refused, a PNG and a
// camera picture saved on one item, a PNG saved and removed on another. The site refuses one
// more item edit: Sync problems shows the site's text, the menu keeps the edit, and once a
// manager dismisses it the item is the site's again. With the core stopped, its database and
// its "item-images" folder: one file for the pictured item, no ".part", every outlet edit sent.
// Fails on any console or page error; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-outlet-settings.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { request } from 'node:https';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import {
  databaseOf, dictionary, invokeCore, phrase, queryDatabase, realCoreFlow, realCoreOptions, runOnSampleSite, seatFreeTable,
  signInOnSampleSite, stoppedBecause, tapPin, tapUntil, typeOnScreen, drawnPng, managerApproves,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
/** How long the core may take to notice the site gone or back, and to send what waits. */
const SYNC_WAIT = 90_000;
/** Each flow edits its own item (the site keeps every flow's edits). */
const ITEMS = [
  ['KUNAFA', 'HUMMUS'],
  ['UMM-ALI', 'MUTABBAL'],
  ['BASBOUSA', 'FALAFEL'],
  ['DATE-CAKE', 'TABBOULEH'],
];
const EDIT_TYPES = ['Tavelo Table', 'Tavelo Menu Item', 'Tavelo Service Provider'];
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');
const REFUSAL = 'Prices of this item are being audited';

/** A POST to the sample site's control address (its certificate trusted by its own file). */
function control(demo, path, body = {}) {
  const url = new URL(path, demo.site.control);
  const data = JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      { method: 'POST', ca: readFileSync(demo.site.ca), headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) }, timeout: 10_000 },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${path}: ${res.statusCode} ${text}`))));
      },
    );
    req.on('timeout', () => req.destroy(new Error(`${path}: no answer`)));
    req.on('error', reject);
    req.end(data);
  });
}

/** Polls `probe` every 200 ms until it gives a truthy value (then gives it) or `timeout` ms pass (then throws `what`). */
async function until(probe, what, timeout = SYNC_WAIT) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} after ${timeout} ms`);
    await new Promise((done) => setTimeout(done, 200));
  }
}

/** Asks the core to sync now (refused while the site is down) and waits until it knows whether it is online. */
async function syncUntilOnline(page, online) {
  await until(async () => {
    await invokeCore(page, 'sync_now').catch(() => {});
    return (await invokeCore(page, 'admin_access')).online === online;
  }, `the core never said online ${online}`);
}

async function go(page, hash) {
  await page.evaluate((h) => {
    window.location.hash = h;
  }, hash);
}

/** Clears the field, then types `value` on the till's own keyboard, key by key. */
async function retype(page, testId, value, lang) {
  await page.getByTestId(testId).fill('');
  await typeOnScreen(page, testId, value, lang);
}

/** Opens the outlet settings with the manager's PIN when the gate asks for it. */
async function passGate(page, manager, screen) {
  const gate = page.getByTestId('outlet-gate');
  await gate.or(page.getByTestId(screen)).first().waitFor(WAIT);
  if (await gate.isVisible().catch(() => false)) {
    await page.getByTestId(`picker-chip-${manager.user}`).tap();
    await tapPin(page, manager.pin);
    await page.getByTestId('pin-ok').tap({ timeout: 2_000 }).catch(() => {});
  }
  await page.getByTestId(screen).waitFor(WAIT);
}

async function toastSaying(page, text) {
  await page.getByTestId('toast').filter({ hasText: text }).first().waitFor(WAIT);
}

/** The shown picture's address in short, or null. */
async function shownPicture(page) {
  const img = page.getByTestId('item-picture-image');
  if ((await img.count()) === 0) return null;
  return img.evaluate((el) => `${el.src.slice(0, 40)}…${el.src.length}`);
}

async function pictureChanged(page, before) {
  await page.waitForFunction((b) => {
    const img = document.querySelector('[data-testid="item-picture-image"]');
    return img && `${img.src.slice(0, 40)}…${img.src.length}` !== b;
  }, before, WAIT);
}

/** Chooses `file` for the item's picture through the browser's file chooser. */
async function choosePicture(page, file) {
  const chooser = page.waitForEvent('filechooser', WAIT);
  await page.getByTestId('item-picture-file').locator('xpath=..').tap();
  await (await chooser).setFiles(file);
}

async function openItem(page, code, lang) {
  await page.getByTestId('menu-search').fill('');
  await typeOnScreen(page, 'menu-search', code.toLowerCase().replace(/-/g, ' ').split(' ')[0], lang);
  await tapUntil(page.getByTestId(`menu-row-${code}`), page.getByTestId('item-form'));
}

async function closeForm(page, name, text) {
  await page.getByTestId(`${name}-form`).getByRole('button', { name: text['common.cancel'] }).tap();
  await page.getByTestId(`${name}-form`).waitFor({ state: 'detached', ...WAIT });
}

let flowCount = 0;

function flow(browser, demo, lang, size) {
  const k = ++flowCount;
  const [item, other] = ITEMS[k - 1];
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin && m.user.startsWith('amal'));
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  // A long label, so that a narrow tile has to cut it: its number stays whole.
  const patio = `g1${k} majlis corner booth`;
  const newProvider = `quick bite ${k}`;
  const seats = String(7 + k);
  const files = mkdtempSync(join(tmpdir(), 'tavelo-outlet-pictures-'));
  const setup = {
    label: 'real outlet settings',
    shotPrefix: 'real-outlet',
    outDir: options.outDir,
    corePath: options.corePath,
    contextOptions: { permissions: ['camera'] },
    afterStop: ({ home, check }) => {
      const db = databaseOf(home);
      const left = queryDatabase(db, `SELECT aggregate_type, aggregate_local_id, state FROM sync_outbox WHERE aggregate_type IN (${EDIT_TYPES.map((t) => `'${t}'`).join(',')}) AND state <> 'done'`);
      check.equal(JSON.stringify(left), '[]', 'outlet edits not sent');
      const folder = join(dirname(db), 'item-images');
      let names = [];
      try {
        names = readdirSync(folder);
      } catch (e) {
        check.that(false, `the picture folder: ${e.message}`);
      }
      check.that(!names.some((n) => n.endsWith('.part')), `a part left in the picture folder: ${names.join(', ')}`);
      const slug = (code) => `${code.replace(/[^A-Za-z0-9-]/g, '_')}-`;
      check.equal(names.filter((n) => n.startsWith(slug(item))).length, 1, `${item}'s picture files (${names.join(', ')})`);
      check.equal(names.filter((n) => n.startsWith(slug(other))).length, 0, `${other}'s picture files (${names.join(', ')})`);
    },
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    let at = 'signing in';
    // The site is shared by every flow: one stopped while it is down brings it back for the next.
    let siteDown = false;
    try {
      await signInOnSampleSite(page, core, demo, lang, cashier);
      const firstEvent = (await control(demo, 'received')).accepted.length;
      const duplicates = (await control(demo, 'received')).duplicates;

      // The site goes down; the core notices.
      at = 'the site down';
      siteDown = true;
      await control(demo, 'down');
      await syncUntilOnline(page, false);

      // Tables: the cashier opens them with a manager's PIN.
      at = 'tables';
      await go(page, '#/settings/tables');
      await page.getByTestId('outlet-gate').filter({ hasText: say('settings.manager.title') }).waitFor(WAIT);
      await passGate(page, manager, 'tables-page');
      check.equal(await page.getByTestId('tables-offline').textContent().catch(() => null), say('admin.offlineHint'), 'the offline line');
      await page.getByTestId('tables-add').tap();
      await page.getByTestId('table-form').waitFor(WAIT);
      await typeOnScreen(page, 'table-label', patio, lang);
      await page.getByTestId('table-floor').selectOption('Roof');
      await retype(page, 'table-seats', '4', lang);
      await page.getByTestId('table-save').tap();
      await page.getByTestId('table-form').waitFor({ state: 'detached', ...WAIT });
      await toastSaying(page, say('admin.savedOffline'));
      const snapshot = await invokeCore(page, 'outlet_snapshot');
      const added = snapshot.tables.find((t) => t.table_label === patio);
      check.that(added?.floor === 'Roof' && Number(added?.seats) === 4, `the new table in the snapshot: ${JSON.stringify(added)}`);
      const patioId = added?.name ?? '?';
      await page.getByTestId(`table-row-${patioId}`).waitFor(WAIT);

      await page.getByTestId('table-row-G3').tap();
      await page.getByTestId('table-form').waitFor(WAIT);
      await retype(page, 'table-seats', seats, lang);
      await page.getByTestId('table-save').tap();
      await page.getByTestId('table-form').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId('table-row-G3').locator('td').last().filter({ hasText: new RegExp(`^${seats}$`) }).waitFor(WAIT);

      await page.getByTestId('tables-add').tap();
      await typeOnScreen(page, 'table-label', patio, lang);
      await page.getByTestId('table-save').tap();
      await page.getByTestId('table-form-error').waitFor(WAIT);
      check.equal(await page.getByTestId('table-form-error').textContent(), `Another table of this outlet is called ${patio}`, 'the second table of the same name');
      await page.screenshot({ path: shot('tables') });
      await closeForm(page, 'table', text);

      // On the floor at once.
      at = 'the floor';
      await go(page, '#/floor');
      await page.getByTestId('screen-floor').waitFor(WAIT);
      await page.getByTestId('floor-tab-Roof').tap();
      await page.getByTestId(`tile-${patioId}`).waitFor(WAIT);
      const label = await page.getByTestId(`tile-${patioId}`).locator('.tile-label').evaluate((e) => {
        const no = e.querySelector('.tile-label-no');
        const rest = e.querySelector('.tile-label-rest');
        return { dir: e.getAttribute('dir'), no: no?.textContent ?? null, whole: !!no && no.scrollWidth <= no.clientWidth, rest: rest?.textContent ?? null };
      });
      check.equal(JSON.stringify(label), JSON.stringify({ dir: 'ltr', no: `g1${k}`, whole: true, rest: 'majlis corner booth' }), 'the long label on its tile');
      await page.screenshot({ path: shot('long-label') });

      // Menu: the item's Arabic name, prices and three sizes.
      at = 'the prices and sizes of the item';
      await go(page, '#/settings/menu');
      await passGate(page, manager, 'menu-page');
      await openItem(page, item, lang);
      check.equal(await page.getByTestId('item-picture-note').textContent(), say('admin.image.offline'), 'the picture block offline');
      check.that(await page.getByTestId('item-price-p:Swift Eats').isEditable(), "Swift Eats's price is not editable");
      check.that(!(await page.getByTestId('item-price-p:Yalla Dash').isEditable()), "the company-wide provider's price is editable");
      await page.getByTestId('item-shared-note').waitFor(WAIT);
      const taxes = await page.getByTestId('item-tax').locator('option').evaluateAll((list) => list.map((o) => o.value));
      check.that(taxes.includes('Zero Rated - OB'), `the item's tax templates: ${taxes.join(', ')}`);
      await retype(page, 'item-name-ar', 'حلوى البيت', lang);
      await retype(page, 'item-price-default', '24.5', lang);
      await retype(page, 'item-price-delivery', '27', lang);
      await page.getByTestId('sizes-start').tap();
      await page.getByTestId('sizes-add').tap();
      await page.getByTestId('item-save').tap();
      check.equal(await page.getByTestId('sizes-problem').textContent(), say('admin.sizes.problem.name_required'), 'blank size names');
      await typeOnScreen(page, 'size-name-1', 'regular', lang);
      await typeOnScreen(page, 'size-name-2', 'large', lang);
      await retype(page, 'size-price-2', '28', lang);
      await typeOnScreen(page, 'size-name-3', 'small', lang);
      await retype(page, 'size-price-3', '20', lang);
      await page.getByTestId('size-note-2').filter({ hasText: '+3.50' }).waitFor(WAIT);
      await page.getByTestId('size-note-3').filter({ hasText: '-4.50' }).waitFor(WAIT);
      await page.screenshot({ path: shot('item-offline') });
      await page.getByTestId('item-save').tap();
      await page.getByTestId('item-form').waitFor({ state: 'detached', ...WAIT });
      await toastSaying(page, say('admin.savedOffline'));
      await page.getByTestId(`menu-rate-${item}`).filter({ hasText: '24.50' }).waitFor(WAIT);

      // The order screen sells the new price and the sizes at once.
      at = 'selling the sizes';
      await go(page, '#/floor');
      await page.getByTestId('screen-floor').waitFor(WAIT);
      await seatFreeTable(page);
      await page.getByTestId(`dish-${item}`).filter({ hasText: '24.50' }).waitFor(WAIT);
      await page.getByTestId(`dish-${item}`).tap();
      await page.getByTestId('item-dialog').waitFor(WAIT);
      const sizeOption = (name) => page.getByTestId('item-dialog').locator('[data-testid^="mod-option-"]').filter({ hasText: name });
      check.equal((await sizeOption('small').locator('.mod-delta').textContent())?.trim(), '-4.50', 'the smaller size on the order screen');
      await sizeOption('large').tap();
      await page.getByTestId('item-add').filter({ hasText: '28.00' }).waitFor(WAIT);
      await page.screenshot({ path: shot('sizes-on-order') });
      await page.getByTestId('item-add').tap();
      await page.locator('[data-testid^="line-L"]').first().waitFor(WAIT);
      await page.getByTestId('order-back').tap();
      await page.getByTestId('screen-floor').waitFor(WAIT);

      // Providers: one added at 12.5 %, Swift Eats made a fixed 5 per order.
      at = 'providers';
      await go(page, '#/settings/providers');
      await passGate(page, manager, 'providers-page');
      await page.getByTestId('providers-add').tap();
      await typeOnScreen(page, 'provider-name', newProvider, lang);
      await typeOnScreen(page, 'provider-percent', '12.5', lang);
      await page.getByTestId('provider-save').tap();
      await page.getByTestId('provider-form').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId(`provider-commission-${newProvider}`).filter({ hasText: '12.5 %' }).waitFor(WAIT);
      await page.getByTestId('provider-row-Swift Eats').tap();
      await page.getByTestId('provider-type-fixed').tap();
      await retype(page, 'provider-amount', '5', lang);
      await page.getByTestId('provider-save').tap();
      await page.getByTestId('provider-form').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId('provider-commission-Swift Eats').filter({ hasText: say('admin.provider.perOrder', { amount: '5.00' }) }).waitFor(WAIT);
      await page.screenshot({ path: shot('providers') });

      // Staff: the site's staff page.
      at = 'staff';
      await page.getByTestId('settings-tab-staff').tap();
      await page.getByTestId('staff-web').waitFor(WAIT);

      // The site comes back: each edit reaches it once, in the order made.
      at = 'the edits sent';
      await control(demo, 'up');
      siteDown = false;
      await syncUntilOnline(page, true);
      const edits = await until(async () => {
        const got = (await control(demo, 'received')).accepted.slice(firstEvent).filter((e) => EDIT_TYPES.includes(e.aggregate_type));
        return got.length >= 5 ? got : null;
      }, 'the five edits never reached the site');
      const made = edits.map((e) => `${e.aggregate_type}:${e.local_id}`);
      check.equal(made.slice(0, 3).join(' | '), `Tavelo Table:${patioId} | Tavelo Table:G3 | Tavelo Menu Item:${item}`, 'the edits the site received first');
      check.equal(edits.slice(3).map((e) => e.aggregate_type).join(','), 'Tavelo Service Provider,Tavelo Service Provider', 'then the providers');
      check.equal(edits.length, 5, `edits received (${made.join(', ')})`);
      const after = await control(demo, 'received');
      check.equal(after.duplicates, duplicates, 'edits received twice');
      check.equal(after.out_of_order, 0, 'edits out of order');
      const siteTable = (await control(demo, 'record', { entity: 'restaurant_table', name: 'G3' })).record;
      check.equal(Number(siteTable?.seats), Number(seats), "G3's seats on the site");
      const siteItem = (await control(demo, 'record', { entity: 'item', name: item })).record;
      check.equal(siteItem?.item_name_ar, 'حلوى البيت', `${item}'s Arabic name on the site`);
      const delivery = (await control(demo, 'record', { entity: 'channel_price', name: `CP-${item}-Delivery` })).record;
      check.equal(Number(delivery?.price_list_rate), 27, `${item}'s delivery price on the site`);
      const sizeGroup = (await control(demo, 'record', { entity: 'modifier_group', name: `SIZE-${item}` })).record;
      check.equal((sizeGroup?.options ?? []).length, 3, `${item}'s sizes on the site`);

      // Pictures, online now: the item form offers them once the page has read the till online
      // again (it reads that again when a form opens after a while).
      at = 'pictures';
      await go(page, '#/settings/menu');
      await passGate(page, manager, 'menu-page');
      await until(async () => {
        await openItem(page, item, lang);
        const file = page.getByTestId('item-picture-file');
        await file.or(page.getByTestId('item-picture-note')).first().waitFor(WAIT);
        if ((await file.count()) > 0) return true;
        await closeForm(page, 'item', text);
        return false;
      }, 'the picture block never offered pictures online', 60_000);
      const before = await shownPicture(page);
      const gif = join(files, 'dish.png');
      writeFileSync(gif, GIF);
      await choosePicture(page, gif);
      await page.getByTestId('item-picture-problem').filter({ hasText: say('admin.image.badType') }).waitFor(WAIT);
      const png = join(files, 'plate.png');
      writeFileSync(png, await drawnPng(page));
      await choosePicture(page, png);
      await toastSaying(page, say('admin.image.saved'));
      await pictureChanged(page, before);
      const stored = await shownPicture(page);
      await page.getByTestId('item-picture-camera').tap();
      await page.getByTestId('item-camera-dialog').waitFor(WAIT);
      await page.waitForFunction(() => !document.querySelector('[data-testid="item-camera-dialog-shoot"]')?.disabled, null, WAIT);
      await page.getByTestId('item-camera-dialog-shoot').tap();
      await page.getByTestId('item-camera-dialog').waitFor({ state: 'detached', ...WAIT });
      await pictureChanged(page, stored);
      await page.screenshot({ path: shot('picture') });
      await closeForm(page, 'item', text);
      await openItem(page, other, lang);
      await choosePicture(page, png);
      await toastSaying(page, say('admin.image.saved'));
      await page.getByTestId('item-picture-image').waitFor(WAIT);
      await page.getByTestId('item-picture-remove').tap();
      await toastSaying(page, say('admin.image.removed'));
      await page.getByTestId('item-picture-image').waitFor({ state: 'detached', ...WAIT });
      await closeForm(page, 'item', text);

      // The site refuses one more edit of the item.
      at = 'a refused edit';
      await control(demo, 'refuse', { type: 'Tavelo Menu Item', local_id: item, message: REFUSAL });
      await openItem(page, item, lang);
      await retype(page, 'item-price-default', '30', lang);
      await page.getByTestId('item-save').tap();
      await page.getByTestId('item-form').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId(`menu-rate-${item}`).filter({ hasText: '30.00' }).waitFor(WAIT);
      await invokeCore(page, 'sync_now').catch(() => {});
      await go(page, '#/settings/sync');
      const problem = page.locator('li[data-testid^="sync-problem-"]').filter({ hasText: REFUSAL });
      await until(async () => {
        await invokeCore(page, 'sync_now').catch(() => {});
        return (await problem.count()) > 0;
      }, 'the refused edit never showed in Sync problems');
      await page.screenshot({ path: shot('refused') });
      await go(page, '#/settings/menu');
      await passGate(page, manager, 'menu-page');
      await page.getByTestId(`menu-rate-${item}`).filter({ hasText: '30.00' }).waitFor(WAIT);
      await go(page, '#/settings/sync');
      await problem.first().getByTestId('sync-dismiss').tap();
      await page.getByTestId('sync-dialog').waitFor(WAIT);
      await typeOnScreen(page, 'sync-reason', 'price kept by the site', lang);
      await managerApproves(page, 'sync-dialog', manager);
      await control(demo, 'accept', { type: 'Tavelo Menu Item', local_id: item });
      await go(page, '#/settings/menu');
      await passGate(page, manager, 'menu-page');
      await until(async () => {
        await invokeCore(page, 'sync_now').catch(() => {});
        return (await page.getByTestId(`menu-rate-${item}`).textContent()).includes('24.50');
      }, `${item} never came back to the site's price`);
      await page.screenshot({ path: shot('menu') });

      // The sizes as the site made them, pulled back: the group is named after the item in
      // both languages (the item's Arabic name and " · الحجم"), on the site and on the order
      // screen's item dialog.
      at = 'the size group from the site';
      const siteGroup = (await control(demo, 'record', { entity: 'modifier_group', name: `SIZE-${item}` })).record;
      const english = `${(await control(demo, 'record', { entity: 'item', name: item })).record?.item_name} · Size`;
      check.equal(`${siteGroup?.group_name} | ${siteGroup?.group_name_ar}`, `${english} | حلوى البيت · الحجم`, `${item}'s size group on the site`);
      await until(async () => {
        await invokeCore(page, 'sync_now').catch(() => {});
        const snap = await invokeCore(page, 'outlet_snapshot');
        return snap.modifierGroups.find((g) => g.name === `SIZE-${item}`)?.group_name_ar === siteGroup?.group_name_ar;
      }, `the site's size group of ${item} never reached the till`);
      await go(page, '#/floor');
      await page.getByTestId('screen-floor').waitFor(WAIT);
      await seatFreeTable(page);
      await tapUntil(page.getByTestId(`dish-${item}`), page.getByTestId('item-dialog'));
      const shownGroup = await page.getByTestId(`mod-group-SIZE-${item}`).locator('.mod-name').textContent();
      check.equal(shownGroup, lang === 'ar' ? 'حلوى البيت · الحجم' : english, `${item}'s size group in the item dialog`);
      await page.screenshot({ path: shot('site-sizes') });
      await page.getByTestId('item-dialog').locator('[data-dialog-close]').tap();
      await page.getByTestId('item-dialog').waitFor({ state: 'detached', ...WAIT });
    } catch (e) {
      throw new Error(`${at}: ${stoppedBecause(e)}`);
    } finally {
      if (siteDown) await control(demo, 'up').catch((e) => console.error(`bringing the site back: ${e.message}`));
      rmSync(files, { recursive: true, force: true });
    }
  });
}

await runOnSampleSite(
  'outlet settings on the real core',
  options,
  flow,
  'tables, an item with sizes and providers edited offline and sent once each in order, pictures saved and removed, a refused edit dismissed, in English and Arabic at both sizes',
  { siteArgs: ['--control'], browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] },
);
