#!/usr/bin/env node
// Delivery orders on a real till, by finger, in Debian's Chromium: the in-memory ERP site with the
// sample outlet (`demo_erp`, its three delivery drivers, one named in Arabic and one no longer
// active) on loopback HTTPS and, for each language (English, Arabic) and size (1366 x 820,
// 1000 x 640), a headless core with a fresh data folder set up against it and unlocked by a
// cashier. The outlet snapshot must name the site's drivers. From the floor's "Delivery" a
// delivery order is started with the customer's name, phone and address, a dish rung up and sent
// to the kitchen. On the delivery board the order waits in "To assign" with the amount to collect
// and the active drivers only; given a driver it moves to "Assigned" (and back, not dispatched,
// when the driver is taken off), "Out for delivery" takes it to its column with the driver locked,
// "Returned" back to "To assign" offering "Out for delivery" again, and "Delivered" to "Done
// today"; the link's badge counts it only while it has no driver. After each step the core's order is read back, and the core
// refuses a new driver once the order is out. A second delivery paid before it goes out stays on
// the orders board, its card showing what the guest paid, VAT included, as the core lists it, and
// "Paid" on the delivery board. With the core stopped, its database must hold the
// order delivered by that driver with the time of each step, and the outbox the order's changes.
// Fails on any console or page error; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-delivery.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  kitchenNotice,
  databaseOf, dictionary, invokeCore, phrase, plain, queryDatabase, realCoreFlow, realCoreOptions, runOnSampleSite, shownAmount, signInOnSampleSite,
  tapDish, tapUntil, textOnceShown, typeInto,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const DISH = 'LAMB-KEBAB';
/** The customer of each language's order. */
const CUSTOMER = {
  en: { name: 'Reem Al Dosari', phone: '501230001', address: 'Villa 7, Tahlia Street, Riyadh' },
  ar: { name: 'ريم الدوسري', phone: '501230002', address: 'فيلا ٧، شارع التحلية، الرياض' },
};

/** The order `id` as the core lists it now (null when it is not live). */
async function coreOrder(page, id) {
  const list = await invokeCore(page, 'list_orders', { scope: 'active' });
  return (Array.isArray(list) ? list : []).find((o) => o.local_id === id) ?? null;
}

/** The core's delivery status and driver of order `id` once they are `status` and `driver`, or as they are after `timeout`. */
async function coreDeliveryOnce(page, id, status, driver, timeout = 10_000) {
  let d = null;
  for (const until = Date.now() + timeout; ; ) {
    d = (await coreOrder(page, id))?.delivery ?? null;
    if ((d?.status ?? null) === status && (d?.driver ?? null) === driver) return d;
    if (Date.now() > until) return d;
    await page.waitForTimeout(200);
  }
}

/** The choices of the driver select `testId`: "value=label", a disabled one with "-". */
function choices(page, testId) {
  return page.getByTestId(testId).evaluate((el) => [...el.options].map((o) => `${o.value}=${o.textContent}${o.disabled ? '-' : ''}`));
}

/** Closes the toasts of the test ids `kinds` by their close buttons (one that goes by itself meanwhile is let go). */
async function closeToasts(page, kinds) {
  for (const kind of kinds) {
    const toasts = page.getByTestId(kind);
    for (let round = 0; round < 5 && (await toasts.count()) > 0; round++) {
      await toasts.first().locator('.toast-close').tap({ timeout: 2_000 }).catch(() => {});
    }
    await toasts.first().waitFor({ state: 'detached', ...WAIT });
  }
}

/** The delivery badge on the top bar's link, or "" when it shows none. */
async function deliveryBadge(page) {
  const badge = page.getByTestId('nav-badge-delivery');
  return (await badge.count()) === 0 ? '' : ((await badge.textContent()) ?? '');
}

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const customer = CUSTOMER[lang];
  const active = demo.site.drivers.filter((d) => d.active);
  // English gives the first driver, Arabic the one named in Arabic.
  const driver = lang === 'ar' ? active.find((d) => /[\u0600-\u06ff]/.test(d.employeeName)) : active[0];
  let facts = null;
  const setup = {
    label: 'real delivery',
    shotPrefix: 'real-delivery',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => checkDatabase(databaseOf(home), facts, check),
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const steps = { at: 'start' };
    const step = (what) => (steps.at = what);
    try {
      const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
      await signInOnSampleSite(page, core, demo, lang, cashier);

      step('the drivers in the outlet snapshot');
      const snapshot = await invokeCore(page, 'outlet_snapshot');
      const got = (snapshot.drivers ?? []).map((d) => `${d.name}:${d.employee_name}:${d.active}`).join(' ');
      const want = demo.site.drivers.map((d) => `${d.name}:${d.employeeName}:${d.active ? 1 : 0}`).join(' ');
      check.equal(got, want, 'the drivers of the outlet snapshot');

      step('a delivery order started from the floor');
      await tapUntil(page.getByTestId('floor-delivery'), page.getByTestId('counter-dialog'));
      await page.getByTestId('counter-address').waitFor(WAIT);
      await typeInto(page, 'counter-name', customer.name);
      await typeInto(page, 'counter-phone', customer.phone);
      await typeInto(page, 'counter-address', customer.address);
      await page.screenshot({ path: shot('counter') });
      await page.getByTestId('counter-start').tap();
      await page.waitForURL(/#\/order\/ORD-/, WAIT);
      const id = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
      await page.locator(`[data-testid="screen-order"][data-order="${id}"]`).waitFor(WAIT);
      const made = await coreOrder(page, id);
      check.that(made?.order_type === 'delivery' && made?.customer_name === customer.name && String(made?.customer_phone ?? '').endsWith(` ${customer.phone}`),
        `the delivery order on the core: ${JSON.stringify(made)}`);
      check.equal(made?.delivery?.address_text ?? null, customer.address, 'the address on the core');
      check.equal(made?.delivery?.status ?? null, null, 'the delivery status of a new order on the core');

      step('a dish rung up and sent');
      await tapDish(page, DISH);
      await page.getByTestId('send-kot').tap();
      await page.getByTestId('sent-toast').first().waitFor(WAIT);
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid^="line-L"]')].every((r) => r.dataset.status !== 'new'), null, WAIT);
      const total = shownAmount(await page.getByTestId('ticket-total').textContent());
      // No kitchen printer is set up for the sample outlet: the station's ticket waits, told once,
      // by the kitchen banner above the screen; the cashier closes what the send told before going on.
      await kitchenNotice(page, WAIT);
      await page.screenshot({ path: shot('sent') });
      await closeToasts(page, ['sent-toast']);

      step('the delivery board: to assign');
      await tapUntil(page.getByTestId('nav-delivery'), page.getByTestId('screen-delivery'));
      await page.getByTestId('dl-col-assign').getByTestId(`dl-card-${id}`).waitFor(WAIT);
      // The till's own order has no number from the server: the card names it by its local id.
      const title = `${lang === 'ar' ? '\u2066' : ''}#${id.slice(-4).toUpperCase()}${lang === 'ar' ? '\u2069' : ''} · ${customer.name}`;
      check.equal(await textOnceShown(page.getByTestId(`dl-title-${id}`), customer.name), title, 'the card\'s title');
      check.that((await page.getByTestId(`dl-card-${id}`).textContent()).includes(customer.address), 'the card shows the address');
      check.equal(await page.getByTestId(`dl-phone-${id}`).textContent(), `+966 ${customer.phone}`, 'the phone on the card');
      check.equal(await page.getByTestId(`dl-phone-${id}`).getAttribute('dir'), 'ltr', 'the phone\'s direction');
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.none']), text['delivery.none'], 'the status chip to assign');
      const collect = page.getByTestId(`dl-collect-${id}`);
      await collect.waitFor(WAIT);
      check.equal(plain(shownAmount(await collect.textContent())), plain(total), 'the amount to collect against the ticket total');
      const offered = await choices(page, `dl-driver-${id}`);
      check.equal(offered.join(' | '), [`=${text['dl.noDriver']}`, ...active.map((d) => `${d.name}=${d.employeeName}`)].join(' | '), 'the drivers offered');
      check.that(await page.getByTestId(`dl-step-${id}-out_for_delivery`).isDisabled(), '"Out for delivery" enabled without a driver');
      check.equal(await deliveryBadge(page), '1', 'the delivery badge with the order unassigned');
      await page.screenshot({ path: shot('to-assign') });

      step('a driver given');
      await page.getByTestId(`dl-driver-${id}`).selectOption(driver.name);
      await page.getByTestId('dl-col-assigned').getByTestId(`dl-card-${id}`).waitFor(WAIT);
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.assigned']), text['delivery.assigned'], 'the status chip once assigned');
      check.equal(await page.getByTestId(`dl-driver-${id}`).inputValue(), driver.name, 'the driver chosen');
      const assigned = await coreDeliveryOnce(page, id, 'assigned', driver.name);
      check.that(assigned?.status === 'assigned' && assigned?.driver === driver.name && !!assigned?.assigned_at, `the core after the driver: ${JSON.stringify(assigned)}`);
      await page.waitForFunction(() => !document.querySelector('[data-testid="nav-badge-delivery"]'), null, WAIT).catch(() => {});
      check.equal(await deliveryBadge(page), '', 'the delivery badge once the order has a driver');
      await page.screenshot({ path: shot('assigned') });

      step('the driver taken off and given again');
      await page.getByTestId(`dl-driver-${id}`).selectOption('');
      await page.getByTestId('dl-col-assign').getByTestId(`dl-card-${id}`).waitFor(WAIT);
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.none']), text['delivery.none'], 'the status chip with the driver taken off');
      const off = await coreDeliveryOnce(page, id, null, null);
      check.that(off?.status === null && off?.driver === null && off?.assigned_at === null, `the core with the driver taken off: ${JSON.stringify(off)}`);
      await page.getByTestId('nav-badge-delivery').waitFor(WAIT).catch(() => {});
      check.equal(await deliveryBadge(page), '1', 'the delivery badge with the driver taken off');
      await page.getByTestId(`dl-driver-${id}`).selectOption(driver.name);
      await page.getByTestId('dl-col-assigned').getByTestId(`dl-card-${id}`).waitFor(WAIT);
      check.equal((await coreDeliveryOnce(page, id, 'assigned', driver.name))?.status, 'assigned', 'the core with the driver given again');

      step('out for delivery');
      await tapUntil(page.getByTestId(`dl-step-${id}-out_for_delivery`), page.getByTestId('dl-col-out').getByTestId(`dl-card-${id}`));
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.out_for_delivery']), text['delivery.out_for_delivery'], 'the status chip once out');
      await page.waitForFunction((t) => document.querySelector(`[data-testid="${t}"]`)?.disabled === true, `dl-driver-${id}`, WAIT).catch(() => {});
      check.that(await page.getByTestId(`dl-driver-${id}`).isDisabled(), 'the driver choice once out for delivery');
      const out = await coreDeliveryOnce(page, id, 'out_for_delivery', driver.name);
      check.that(out?.status === 'out_for_delivery' && !!out?.out_for_delivery_at, `the core once out: ${JSON.stringify(out)}`);
      // Another driver while the order is on the road: the core refuses it.
      const other = active.find((d) => d.name !== driver.name);
      const refused = await invokeCore(page, 'order_update', { payload: { local_id: id, ops: [{ op: 'delivery_driver', driver: other.name }] } })
        .then(() => null, (e) => e.message);
      check.that(refused?.includes(`order ${id} is out_for_delivery with driver ${driver.name}; mark it returned before changing the driver`),
        `another driver once out: ${refused ?? 'taken'}`);
      await page.screenshot({ path: shot('out') });

      step('returned, and out again');
      await tapUntil(page.getByTestId(`dl-step-${id}-returned`), page.getByTestId('dl-col-assign').getByTestId(`dl-card-${id}`));
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.returned']), text['delivery.returned'], 'the status chip once returned');
      const back = await coreDeliveryOnce(page, id, 'returned', driver.name);
      check.that(back?.status === 'returned' && !!back?.returned_at, `the core once returned: ${JSON.stringify(back)}`);
      await page.waitForFunction((t) => document.querySelector(`[data-testid="${t}"]`)?.disabled === false, `dl-driver-${id}`, WAIT).catch(() => {});
      check.that(await page.getByTestId(`dl-driver-${id}`).isEnabled(), 'the driver choice once returned');
      check.equal((await page.locator(`[data-testid^="dl-step-${id}-"]`).evaluateAll((b) => b.map((x) => x.dataset.testid))).join(' '),
        `dl-step-${id}-out_for_delivery`, 'the steps offered once returned');
      await page.screenshot({ path: shot('returned') });
      await tapUntil(page.getByTestId(`dl-step-${id}-out_for_delivery`), page.getByTestId('dl-col-out').getByTestId(`dl-card-${id}`));
      check.equal((await coreDeliveryOnce(page, id, 'out_for_delivery', driver.name))?.status, 'out_for_delivery', 'the core once out again');

      step('delivered');
      await tapUntil(page.getByTestId(`dl-step-${id}-delivered`), page.getByTestId('dl-col-done').getByTestId(`dl-card-${id}`));
      check.equal(await textOnceShown(page.getByTestId(`dl-status-${id}`), text['delivery.delivered']), text['delivery.delivered'], 'the status chip once delivered');
      check.equal(await page.locator(`[data-testid^="dl-step-${id}-"]`).count(), 0, 'status steps after delivery');
      const done = await coreDeliveryOnce(page, id, 'delivered', driver.name);
      check.that(done?.status === 'delivered' && !!done?.delivered_at, `the core once delivered: ${JSON.stringify(done)}`);
      const heading = await page.getByTestId('dl-col-done').locator('h2').textContent();
      check.equal(heading, `${phrase(text, lang, 'dl.col.done')} · 1`, 'the "Done today" heading');
      const wide = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
      check.that(!wide, 'the delivery board pushes the page sideways');
      await page.screenshot({ path: shot('delivered') });
      // The card's minutes stand apart from the phone number.
      check.that(/\d/.test(await page.getByTestId(`dl-minutes-${id}`).textContent()), 'the minutes open on the delivery card');
      check.that(!(await page.getByTestId(`dl-phone-${id}`).textContent()).includes('′'), 'the phone number keeps to itself');

      step('paid and delivered');
      // Paid in cash on its bill, the delivered order leaves the orders board's open orders for Paid recently.
      await page.evaluate((o) => (location.hash = `#/bill/${encodeURIComponent(o)}`), id);
      await page.getByTestId('screen-bill').waitFor(WAIT);
      await page.getByTestId('bill-pay').tap();
      const pay = page.getByTestId('pay-dialog');
      await pay.waitFor(WAIT);
      await pay.getByTestId('pay-method-Cash').tap();
      await pay.getByTestId('pay-quick-exact').tap();
      await pay.getByTestId('pay-complete').tap();
      await pay.waitFor({ state: 'hidden', ...WAIT });
      await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
      await page.evaluate(() => (location.hash = '#/orders'));
      await page.getByTestId('screen-orders').waitFor(WAIT);
      const recent = page.getByTestId(`ob-recent-${id}`);
      await recent.waitFor(WAIT);
      check.equal(await page.getByTestId(`ob-card-${id}`).count(), 0, 'cards of the paid, delivered order on the orders board');
      const row = await recent.locator('strong, span').allTextContents();
      const number = `#${id.slice(-4).toUpperCase()}`;
      check.equal(row.map((r) => r.replace(/[\u2066-\u2069]/g, '')).slice(0, 2).join(' '), `${number} ${customer.name}`, 'the Paid recently row');
      await page.screenshot({ path: shot('paid-recently') });
      facts = { id, driver: driver.name };

      step('a delivery paid before it goes out');
      await page.evaluate(() => (location.hash = '#/floor'));
      await page.getByTestId('screen-floor').waitFor(WAIT);
      await tapUntil(page.getByTestId('floor-delivery'), page.getByTestId('counter-dialog'));
      await page.getByTestId('counter-address').waitFor(WAIT);
      await typeInto(page, 'counter-name', customer.name);
      await typeInto(page, 'counter-phone', customer.phone);
      await typeInto(page, 'counter-address', customer.address);
      await page.getByTestId('counter-start').tap();
      await page.waitForURL((url) => url.hash.startsWith('#/order/ORD-') && !url.hash.endsWith(encodeURIComponent(id)), WAIT);
      const paidId = decodeURIComponent(new URL(page.url()).hash.replace('#/order/', ''));
      await page.locator(`[data-testid="screen-order"][data-order="${paidId}"]`).waitFor(WAIT);
      await tapDish(page, DISH);
      await page.getByTestId('send-kot').tap();
      await page.getByTestId('sent-toast').first().waitFor(WAIT);
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid^="line-L"]')].every((r) => r.dataset.status !== 'new'), null, WAIT);
      await kitchenNotice(page, WAIT);
      await closeToasts(page, ['sent-toast']);
      await page.evaluate((o) => (location.hash = `#/bill/${encodeURIComponent(o)}`), paidId);
      await page.getByTestId('screen-bill').waitFor(WAIT);
      await page.getByTestId('bill-pay').tap();
      const payNow = page.getByTestId('pay-dialog');
      await payNow.waitFor(WAIT);
      const paidAmount = shownAmount(await payNow.getByTestId('pay-due').textContent());
      await payNow.getByTestId('pay-method-Cash').tap();
      await payNow.getByTestId('pay-quick-exact').tap();
      await payNow.getByTestId('pay-complete').tap();
      await payNow.waitFor({ state: 'hidden', ...WAIT });
      await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
      const listed = await coreOrder(page, paidId);
      check.equal(listed?.status, 'paid', 'the paid delivery on the core');
      check.equal(listed?.grand_total, plain(paidAmount), 'what the core lists the paid delivery at');
      check.that(listed && listed.grand_total !== listed.subtotal, `the paid delivery is listed at its subtotal ${listed?.subtotal}`);
      await page.evaluate(() => (location.hash = '#/orders'));
      await page.getByTestId('screen-orders').waitFor(WAIT);
      const card = page.getByTestId(`ob-card-${paidId}`);
      await card.waitFor(WAIT);
      check.equal(plain(shownAmount(await card.locator('.ob-amount').textContent())), plain(paidAmount), 'the orders board card of the paid delivery');
      await page.screenshot({ path: shot('paid-delivery-board') });
      await tapUntil(page.getByTestId('nav-delivery'), page.getByTestId('screen-delivery'));
      await page.getByTestId(`dl-paid-${paidId}`).waitFor(WAIT);
    } catch (e) {
      throw new Error(`${steps.at}: ${e.message.split('\n')[0]}`);
    }
  });
}

/** The stopped core's database: the order delivered by its driver, each step's time in order, its changes queued. */
function checkDatabase(db, facts, check) {
  if (!facts) return;
  const row = queryDatabase(db, `SELECT state_json FROM rest_order WHERE local_id = '${facts.id}'`)[0];
  const s = JSON.parse(row?.state_json ?? '{}');
  check.equal(s.order_type, 'delivery', 'stored order type');
  check.equal(s.delivery_status, 'delivered', 'stored delivery status');
  check.equal(s.delivery_driver, facts.driver, 'stored driver');
  // Each step keeps the time it was last taken: the second time out replaced the first.
  const times = [s.delivery_assigned_at, s.returned_at, s.out_for_delivery_at, s.delivered_at];
  check.that(times.every((t) => typeof t === 'string' && !Number.isNaN(Date.parse(t))), `stored step times: ${JSON.stringify(times)}`);
  check.that(times.every((t, i) => i === 0 || Date.parse(times[i - 1]) <= Date.parse(t)), `step times out of order: ${JSON.stringify(times)}`);
  // The delivery changes leave as the board sent them, in order; the refused driver change never.
  const events = queryDatabase(db, `SELECT operation, payload_json FROM sync_outbox WHERE aggregate_local_id = '${facts.id}' ORDER BY sequence_no`);
  const delivery = events
    .flatMap((e) => JSON.parse(e.payload_json).ops ?? [])
    .filter((o) => o.op === 'delivery_driver' || o.op === 'delivery_status')
    .map((o) => (o.op === 'delivery_driver' ? `driver ${o.driver}` : o.status));
  check.equal(delivery.join(', '), `driver ${facts.driver}, driver null, driver ${facts.driver}, out_for_delivery, returned, out_for_delivery, delivered`,
    'the delivery changes queued for the site');
}

await runOnSampleSite(
  'delivery orders on a real till',
  options,
  flow,
  'a delivery order started from the floor and sent, given a driver on the delivery board (taken off and given again), out for delivery, returned, out again and delivered, each step read back from the core and kept in its database and outbox, in English and Arabic at both sizes',
);
