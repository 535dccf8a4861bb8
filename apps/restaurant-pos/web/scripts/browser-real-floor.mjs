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
import { realCoreFlow, realCoreOptions, runOnSampleSite, signInOnSampleSite, typeInto, unavailableCommands } from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
/** The floor's commands, asked whether this core answers them yet. */
const FLOOR_COMMANDS = ['order_create', 'order_transfer', 'order_close', 'order_update', 'order_fire', 'print_bill', 'order_owners', 'qr_list'];

const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.__TAVELO_SHELL__.invoke(n, a), [name, args]);

async function liveOrders(page) {
  const list = await invoke(page, 'list_orders', { scope: 'active' });
  return Array.isArray(list) ? list : [];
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

function flow(browser, demo, lang, size) {
  const setup = { label: 'real floor', shotPrefix: 'real-floor', outDir: options.outDir, corePath: options.corePath };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const name = `real floor ${lang} ${size.width}x${size.height}`;
    await signInOnSampleSite(page, core, demo, lang, demo.site.staff.find((m) => m.role === 'manager' && m.pin));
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

    const still = await unavailableCommands(page, FLOOR_COMMANDS);
    console.log(`${name}: commands this core answers "unavailable": ${still.join(', ') || 'none'}`);
  });
}

await runOnSampleSite('floor on the real core', options, flow, 'a table seated, its order moved and a takeaway started in English and Arabic at both sizes');
