#!/usr/bin/env node
// The floor on the real core, by finger, in Debian's Chromium: the in-memory ERP site with the
// sample outlet (`demo_erp`) on loopback HTTPS, and for each language (English, Arabic) and size
// (1366 x 820, 1000 x 640) a headless core with a fresh data folder that is set up, registered
// and unlocked with a manager's PIN. On the floor: a free table is seated (the seat dialog, the
// order opened), the order is moved to another free table with the table menu, and a takeaway
// order is started; after each step the core's own order list must agree. Last, which of the
// floor's commands this core still answers "unavailable". Fails on any console or page error;
// keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-floor.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { Check, runOptions, startDemoSite, startHeadlessCore, stopCore, tapPin, touchContext, typeInto } from './browser-support.mjs';

const options = runOptions();
const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : null;
};
const corePath = arg('--core');
const demoErpPath = arg('--demo-erp');
if (!corePath || !demoErpPath) {
  console.error('--core <tavelo-restaurant-core> and --demo-erp <demo_erp> are required');
  process.exit(2);
}
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.error('no session bus: run this under scripts/with-keyring');
  process.exit(2);
}

const WAIT = { timeout: 15_000 };
const SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];
/** The floor's commands, asked whether this core answers them yet. */
const FLOOR_COMMANDS = ['order_create', 'order_transfer', 'order_close', 'order_update', 'order_fire', 'print_bill', 'order_owners', 'qr_list'];

const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.__TAVELO_SHELL__.invoke(n, a), [name, args]);

async function unavailable(page, names) {
  return page.evaluate(
    (list) =>
      Promise.all(
        list.map((name) =>
          window.__TAVELO_SHELL__.invoke(name, {}).then(
            () => null,
            (e) => {
              let err = e;
              try {
                if (typeof e === 'string') err = JSON.parse(e);
              } catch {
                return null;
              }
              return err?.code === 'unavailable' ? name : null;
            },
          ),
        ),
      ).then((r) => r.filter(Boolean)),
    names,
  );
}

async function liveOrders(page) {
  const list = await invoke(page, 'list_orders', { scope: 'active' });
  return Array.isArray(list) ? list : [];
}

/** Set-up against the sample site, registering its first restaurant outlet, and unlocking. */
async function signIn(page, core, demo, lang) {
  await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('setup-screen').waitFor(WAIT);
  await page.getByTestId('setup-mode-erp').tap();
  await typeInto(page, 'setup-user', demo.site.user);
  await typeInto(page, 'setup-password', demo.site.password);
  await page.getByTestId('setup-connect').tap();
  await page.getByTestId('setup-found').waitFor(WAIT);
  await page.getByTestId('setup-register').tap();
  await page.getByTestId('lock-screen').waitFor(WAIT);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  await page.getByTestId(`lock-member-${manager.user}`).tap();
  await tapPin(page, manager.pin);
  await page.getByTestId('pin-ok').tap().catch(() => {});
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

async function backToFloor(page) {
  await page.evaluate(() => {
    window.location.hash = '#/floor';
  });
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

/** The tile of `table` on whichever floor holds it. */
async function showTable(page, snapshot, table) {
  const floor = snapshot.tables.find((t) => t.name === table)?.floor;
  if (floor) await page.getByTestId(`floor-tab-${floor}`).tap();
  const tile = page.getByTestId(`tile-${table}`);
  await tile.waitFor(WAIT);
  return tile;
}

async function flow(browser, demo, lang, size) {
  const name = `real floor ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `real-floor-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const home = mkdtempSync(join(tmpdir(), 'tavelo-real-floor-'));
  const env = {
    ...demo.env,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    ...(process.env.XDG_RUNTIME_DIR ? { XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR } : {}),
  };
  const core = await startHeadlessCore(corePath, home, { env });
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await context.newPage();
    await signIn(page, core, demo, lang);
    const snapshot = await invoke(page, 'outlet_snapshot');
    const busy = new Set((await liveOrders(page)).map((o) => o.table));
    const free = snapshot.tables.filter((t) => t.active !== false && !busy.has(t.name) && Number(t.seats) >= 2).map((t) => t.name);
    check.that(free.length >= 2, `the sample outlet has ${free.length} free tables`);
    const [from, to] = free;
    await page.screenshot({ path: shot('floor') });

    // Seat a table: the order is created on the core and opens.
    await (await showTable(page, snapshot, from)).tap();
    await page.getByTestId('seat-dialog').waitFor(WAIT);
    await page.getByTestId('seat-preset-2').tap();
    await page.screenshot({ path: shot('seat') });
    await page.getByTestId('seat-start').tap();
    await page.waitForURL(/#\/order\/ORD-/, WAIT);
    const localId = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
    let stored = (await liveOrders(page)).find((o) => o.local_id === localId);
    check.that(stored?.table === from && stored?.order_type === 'dine_in' && Number(stored?.covers) === 2 && stored?.status === 'open', `the seated order on the core: ${JSON.stringify(stored)}`);
    await backToFloor(page);
    check.equal(await (await showTable(page, snapshot, from)).getAttribute('data-state'), 'seated', `${from} after seating`);

    // Move it with the table menu to another free table.
    await (await showTable(page, snapshot, from)).click({ button: 'right' });
    await page.getByTestId('menu-move').tap();
    await page.getByTestId('floor-pickbar').waitFor(WAIT);
    await page.screenshot({ path: shot('pick') });
    await (await showTable(page, snapshot, to)).tap();
    await page.getByTestId('floor-pickbar').waitFor({ state: 'detached', ...WAIT });
    check.equal(await (await showTable(page, snapshot, to)).getAttribute('data-state'), 'seated', `${to} after the move`);
    check.equal(await (await showTable(page, snapshot, from)).getAttribute('data-state'), 'free', `${from} after the move`);
    stored = (await liveOrders(page)).find((o) => o.local_id === localId);
    check.equal(stored?.table, to, 'the moved order\'s table on the core');
    await page.screenshot({ path: shot('moved') });

    // A takeaway order with the customer's name and number.
    await page.getByTestId('floor-takeaway').tap();
    await page.getByTestId('counter-dialog').waitFor(WAIT);
    await typeInto(page, 'counter-name', 'Sara Al Harthy');
    await typeInto(page, 'counter-phone', '91234567');
    await page.screenshot({ path: shot('takeaway') });
    await page.getByTestId('counter-start').tap();
    await page.waitForURL(/#\/order\/ORD-/, WAIT);
    const takeawayId = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
    const takeaway = (await liveOrders(page)).find((o) => o.local_id === takeawayId);
    check.that(takeaway?.order_type === 'takeaway' && takeaway?.customer_name === 'Sara Al Harthy' && String(takeaway?.customer_phone ?? '').endsWith(' 91234567') && !takeaway?.table,
      `the takeaway order on the core: ${JSON.stringify(takeaway)}`);
    await backToFloor(page);

    const still = await unavailable(page, FLOOR_COMMANDS);
    console.log(`${name}: commands this core answers "unavailable": ${still.join(', ') || 'none'}`);
  } catch (e) {
    check.that(false, `flow stopped: ${e.message.split('\n')[0]}`);
    await context.pages()[0]?.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
    const code = await stopCore(core.child);
    if (code !== 0) check.that(false, `the core ended with status ${code}`);
    rmSync(home, { recursive: true, force: true });
  }
  return check.problems;
}

async function main() {
  const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
  const demo = await startDemoSite(demoErpPath, siteDir);
  const browser = await chromium.launch({ executablePath: options.chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  const problems = [];
  try {
    for (const lang of ['en', 'ar']) for (const size of SIZES) problems.push(...(await flow(browser, demo, lang, size)));
  } finally {
    await browser.close();
    await stopCore(demo.child);
    rmSync(siteDir, { recursive: true, force: true });
  }
  if (problems.length) {
    console.error(`floor on the real core (${problems.length}):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log('floor on the real core: a table seated, its order moved and a takeaway started in English and Arabic at both sizes');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
