#!/usr/bin/env node
// Order entry on the real core, by finger, in Debian's Chromium: the in-memory ERP site with the
// sample outlet (`demo_erp`) on loopback HTTPS and, for each language (English, Arabic) and size
// (1366 x 820, 1000 x 640), a headless core with a fresh data folder set up against it. A
// cashier seats a table from the floor, adds four dishes with their modifiers, sends them to the
// kitchen (the fire answer shown), voids one sent line with a manager's PIN, moves the order to
// another table from the floor's table menu, finds each dish's modifiers on its bill card as the
// order screen named them, and starts a takeaway order on "/order/new". Then,
// with the core stopped, its database must hold both orders as the screens left them, and the
// outbox their events. Fails on any console or page error; keeps screenshots; prints the
// commands the screens call that this core still answers "unavailable".
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-order.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  kitchenNotice,
  databaseOf, dictionary, frames, invokeCore, plain, queryDatabase as query, realCoreFlow, realCoreOptions, runOnSampleSite, shownAmount, signInOnSampleSite, tapPin,
  unavailableCommands,
} from './browser-support.mjs';

const options = realCoreOptions();

const WAIT = { timeout: 15_000 };
/** The dishes of the sample outlet rung up, with the options chosen in their groups. */
const DISHES = [
  ['CHICKEN-MANDI', ['Hot', 'Extra rice']],
  ['SHISH-TAWOOK', ['Medium', 'Garlic sauce']],
  ['FALAFEL', ['Mild']],
  ['KARAK-CHAI', ['Little sugar']],
];
/** Commands the order screens call. */
const SCREEN_COMMANDS = ['order_update', 'order_fire', 'order_void', 'order_create', 'order_close', 'order_transfer', 'order_set_pricing', 'menu_prices', 'quote_bill', 'print_order_kots', 'verify_manager_pin', 'item_images', 'kitchen_queue', 'reprint_kot_slip', 'kitchen_printers', 'print_bill', 'qr_list', 'order_owners'];

function lineStatuses(page) {
  return page.locator('[data-testid^="line-L"]').evaluateAll((rows) => rows.map((r) => r.dataset.status));
}

/** With the core stopped: both orders in its database as the screens left them, and their outbox events. */
function checkDatabase(home, check, ids) {
  const db = databaseOf(home);
  const rows = query(db, `SELECT local_id, status, table_name, state_json FROM rest_order WHERE local_id IN ('${ids.orderId}', '${ids.takeawayId}')`);
  const dineIn = rows.find((r) => r.local_id === ids.orderId);
  const takeaway = rows.find((r) => r.local_id === ids.takeawayId);
  check.that(!!dineIn && !!takeaway, `orders stored: ${rows.map((r) => r.local_id).join(', ')}`);
  if (dineIn) {
    const state = JSON.parse(dineIn.state_json);
    check.equal(dineIn.table_name, ids.to, 'stored table of the moved order');
    check.equal(state.lines.length, 4, 'stored lines');
    check.equal(state.lines.find((l) => l.line_id === ids.voided)?.status, 'cancelled', 'stored status of the voided line');
    check.equal(state.lines.filter((l) => l.line_id !== ids.voided).map((l) => l.status).join(','), 'sent,sent,sent', 'stored status of the lines with the kitchen');
    check.that(state.lines.some((l) => (l.modifiers ?? []).some((m) => m.option === 'Extra rice')), 'stored modifiers');
  }
  if (takeaway) check.equal(JSON.parse(takeaway.state_json).order_type, 'takeaway', 'stored type of the takeaway order');
  const events = query(db, `SELECT aggregate_local_id AS id, operation FROM sync_outbox WHERE aggregate_local_id IN ('${ids.orderId}', '${ids.takeawayId}') ORDER BY sequence_no`);
  check.that(events.some((e) => e.id === ids.orderId), `no outbox event of the table order (${JSON.stringify(events)})`);
  check.that(events.some((e) => e.id === ids.takeawayId), `no outbox event of the takeaway order (${JSON.stringify(events)})`);
}

function flow(browser, demo, lang, size, still) {
  const text = dictionary(lang);
  let ids = null;
  const setup = {
    label: 'real order', shotPrefix: 'real-order', outDir: options.outDir, corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(home, check, ids),
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
    const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
    await signInOnSampleSite(page, core, demo, lang, cashier);
    const [from, to] = await page
      .locator('button[data-testid^="tile-"][data-state="free"]')
      .evaluateAll((tiles) => tiles.map((t) => t.dataset.testid.slice(5)).filter((n) => !n.startsWith('print-') && !n.startsWith('view-')));
    await page.screenshot({ path: shot('floor') });

    // Seat a table and ring up four dishes with their modifiers.
    await page.getByTestId(`tile-${from}`).tap();
    await page.getByTestId('seat-start').tap();
    await page.waitForFunction(() => /#\/order\/ORD-/.test(location.hash), null, WAIT);
    const orderId = decodeURIComponent(new URL(page.url()).hash.slice('#/order/'.length));
    await page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`).waitFor(WAIT);
    for (const [code, choices] of DISHES) {
      await page.getByTestId(`dish-${code}`).tap();
      await page.getByTestId('item-dialog').waitFor(WAIT);
      check.that(await page.getByTestId('item-add').isDisabled(), `${code}: adds before its required choice`);
      for (const c of choices) await page.getByTestId(`mod-option-${c}`).tap();
      if (code === 'CHICKEN-MANDI') await page.screenshot({ path: shot('item-dialog') });
      const count = await page.locator('[data-testid^="line-L"]').count();
      await page.getByTestId('item-add').tap();
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="line-L"]').length === n, count + 1, WAIT);
    }
    check.equal((await lineStatuses(page)).join(','), 'new,new,new,new', 'lines before sending');
    // What each line shows of its modifiers on the order screen, for the bill card below.
    const mods = await page.locator('[data-testid^="line-L"]').evaluateAll((rows) =>
      rows.map((r) => [r.dataset.testid.slice(5), r.querySelector('.ticket-mods')?.textContent ?? '']));
    await page.getByTestId('ticket-total').waitFor(WAIT);
    await page.screenshot({ path: shot('rung-up') });

    // Send them: the fire answer shows as the sent toast.
    await page.getByTestId('send-kot').tap();
    const sent = page.getByTestId('sent-toast').first();
    await sent.waitFor(WAIT);
    const sentText = await sent.textContent();
    check.that(sentText.includes(text['order.sent'].replace('{n}', '4').split('·')[0].trim()), `sent toast reads ${JSON.stringify(sentText)}`);
    check.that(/\d/.test(sentText.split('·').pop() ?? ''), `sent toast names no ticket: ${JSON.stringify(sentText)}`);
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid^="line-L"]')].every((r) => r.dataset.status !== 'new'), null, WAIT);
    // No kitchen printer is set up for the sample outlet: each station's ticket waits, told once
    // for both stations together, as one cause, by the kitchen banner with its Reprint all.
    const offline = await kitchenNotice(page, WAIT);
    await frames(page, 10);
    await page.screenshot({ path: shot('sent') });
    check.equal(await offline.getByTestId('kitchen-reprint-all').count(), 1, "the kitchen banner's Reprint all");
    check.equal(await page.getByTestId('kitchen-toast').count(), 0, 'kitchen toasts beside the banner');

    // Void the first line with a manager's PIN.
    const first = page.locator('[data-testid^="line-L"]').first();
    const voided = (await first.getAttribute('data-testid')).slice(5);
    await first.tap();
    await page.getByTestId('line-void').tap();
    await page.getByTestId('void-dialog').waitFor(WAIT);
    await page.getByTestId('void-reason-1').tap();
    await page.getByTestId(`picker-chip-${manager.user}`).tap();
    await tapPin(page, manager.pin);
    await page.getByTestId('void-done').first().waitFor(WAIT);
    await page.waitForFunction((id) => document.querySelector(`[data-testid="line-${id}"]`)?.dataset.status === 'cancelled', voided, WAIT);
    await page.screenshot({ path: shot('voided') });

    // Move the order to another table from the floor's table menu.
    await page.getByTestId('order-back').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await page.getByTestId(`tile-${from}`).click({ button: 'right' });
    await page.getByTestId('menu-move').tap();
    await page.getByTestId('floor-pickbar').waitFor(WAIT);
    await page.getByTestId(`tile-${to}`).tap();
    await page.waitForFunction((t) => document.querySelector(`[data-testid="tile-${t}"]`)?.dataset.state !== 'free', to, WAIT);
    check.equal(await page.getByTestId(`tile-${from}`).getAttribute('data-state'), 'free', 'the old table after the move');
    await page.screenshot({ path: shot('moved') });

    // The bill screen's card names each dish's options as the order screen does (Chicken Mandi:
    // "Hot · Extra rice", in the page's language); the voided line is on no card.
    await page.evaluate((id) => (location.hash = `#/bill/${encodeURIComponent(id)}`), orderId);
    await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(WAIT);
    for (const [line, shown] of mods) {
      if (line === voided) continue;
      check.that(shown !== '', `the order screen names no modifiers of ${line}`);
      const onCard = page.getByTestId(`bill-line-mods-${line}`);
      await onCard.waitFor(WAIT);
      check.equal((await onCard.textContent()).trim(), shown.trim(), `the bill card's modifiers of ${line}`);
    }
    await page.screenshot({ path: shot('bill-card') });
    await page.evaluate(() => (location.hash = '#/floor'));
    await page.getByTestId('screen-floor').waitFor(WAIT);

    // The tile and the orders board show what the guest pays, the sample outlet's VAT on top of the dishes.
    const bill = await invokeCore(page, 'quote_bill', { request: { orderLocalId: orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
    const [listed] = (await invokeCore(page, 'list_orders', { scope: 'active' })).filter((o) => o.local_id === orderId);
    const pays = plain(shownAmount(bill.total));
    check.that(shownAmount(bill.total) > shownAmount(listed.subtotal), `the bill ${bill.total} is more than the dishes ${listed.subtotal}`);
    check.equal(listed.grand_total, pays, 'the order\'s grand total on the core');
    const tileAmount = page.getByTestId(`tile-${to}`).locator('.tile-amount');
    await tileAmount.waitFor(WAIT);
    check.equal(plain(shownAmount(await tileAmount.textContent())), pays, 'the tile\'s amount');
    await page.evaluate(() => (location.hash = '#/orders'));
    const card = page.getByTestId(`ob-card-${orderId}`);
    await card.waitFor(WAIT);
    check.equal(plain(shownAmount(await card.locator('.ob-amount').textContent())), pays, 'the orders board card\'s amount');
    await page.screenshot({ path: shot('board') });

    // A takeaway order, started with its first dish.
    await page.evaluate(() => (location.hash = '#/order/new'));
    await page.getByTestId('screen-order').waitFor(WAIT);
    await page.getByTestId('pricing-type-takeaway').tap();
    await page.getByTestId('menu-search').fill('lab');
    await page.getByTestId('menu-search').press('Enter');
    await page.waitForFunction(() => /#\/order\/ORD-/.test(location.hash), null, WAIT);
    const takeawayId = decodeURIComponent(new URL(page.url()).hash.slice('#/order/'.length));
    await page.locator(`[data-testid="screen-order"][data-order="${takeawayId}"]`).waitFor(WAIT);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="line-L"]').length === 1, null, WAIT);
    await page.getByTestId('send-kot').tap();
    await page.getByTestId('sent-toast').first().waitFor(WAIT);
    await page.screenshot({ path: shot('takeaway') });
    if (still.length === 0) still.push(...(await unavailableCommands(page, SCREEN_COMMANDS)));
    ids = { orderId, voided, to, takeawayId };
  });
}

const still = [];
await runOnSampleSite('order entry on the real core', options, (browser, demo, lang, size) => flow(browser, demo, lang, size, still), () =>
  `seat, four dishes with modifiers, send, a void with a manager's PIN, a move and a takeaway order in English and Arabic at both sizes, all in the core's database and outbox; still unavailable: ${still.join(', ') || 'none'}`,
);
