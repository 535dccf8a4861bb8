#!/usr/bin/env node
// A paired till removed from the outlet hub while the hub keeps what it holds, on real cores by
// finger in Debian's Chromium: the sample site, its till made the outlet hub (Counter 1) and
// Counter 2 paired with it through a byte relay on loopback whose link the script cuts (Counter 2
// runs the headless core's test build, so that its sale is held at the point where the hub
// accepted it; each core with its own folder and keyring).
//
// The hub rings up the sample order at G3 (128.80) and at G4 (by item: Bill 1 the Water 3.45,
// Bill 2 the rest 125.35). Counter 2 takes Part 1 of 2 of G3 in cash (64.40), which the hub
// receives, and Bill 2 of G4 by card, its link cut once the hub accepted that sale, so that its
// invoice never arrives.
// - The removal of Counter 2 on the hub's Outlet hub tab names both: the 64.40 in cash of G3
//   (still open) and the 125.35 by card of G4 (a sale the hub accepted and never received), the
//   road that money takes, and asks to be confirmed in those words, in English and Arabic at
//   1366 x 820 and 1000 x 640, nothing in the dialog spilling out of it or the window; the last
//   one confirms it and the hub lists the till removed.
// - The hub's bill of G3 still shows Part 2 as "Paying on Counter 2" and the Release banner of
//   Counter 2's hold; its Sync problems name Counter 2's share as the record of a removed till on
//   a bill still open (the part due again here once ended), with "End it here" and not "Give
//   back", beside the "Sale not received" of G4 naming Counter 2, Bill 2, 125.35 and the card;
//   its end dialog saying that Counter 2's hold ends with it and the part is due again
//   here while the money stays with Counter 2, in both languages at both sizes; the manager
//   ends it on the last with a reason, and the bill of G3 then shows neither "Paying on Counter 2"
//   nor the Release banner in any of them, the whole bill due again there, the hub holding no
//   hold and no share of Counter 2 on it. Fails on any console or page error or an answer that
//   is not as the command schema says; keeps screenshots.
//
//   scripts/with-keyring node scripts/browser-real-removed-holds.mjs --core <tavelo-restaurant-core>
//     --paused-core <tavelo-restaurant-core-paused> --demo-erp <demo_erp> [--out <folder>]
import {
  coreCommand, dictionary, managerApproves, phrase, realCoreOptions, requiredOption, tapUntil, throughManagerGate,
  typeOnScreen, unlockAs, pollUntil as until, coreValue as command, asRead as flat, toastSaying, said, openSyncTab,
  shapeOf, runOnceOnSampleSite,
} from './browser-support.mjs';
import { asManager, onPairedOutlet, spills } from './browser-hub-support.mjs';

const options = realCoreOptions();
const pausedCore = requiredOption('--paused-core');
const WAIT = { timeout: 15_000 };
const VIEWS = [
  { lang: 'en', size: { width: 1366, height: 820 } },
  { lang: 'ar', size: { width: 1000, height: 640 } },
  { lang: 'en', size: { width: 1000, height: 640 } },
  { lang: 'ar', size: { width: 1366, height: 820 } },
];
const TILL = 'Counter 2';
const SHARED = 'ORD-REMOVED-G3';
const ACCEPTED_ORDER = 'ORD-REMOVED-G4';
const DISHES = [
  { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', qty: '1', rate: '68' }, { line_id: 'L2', item_code: 'GREEK-SALAD', qty: '1', rate: '21' },
  { line_id: 'L3', item_code: 'UMM-ALI', qty: '1', rate: '20' }, { line_id: 'L4', item_code: 'WATER', qty: '1', rate: '3' },
];
const HALVES = { orderLocalId: SHARED, split: { mode: 'equal', parts: 2 }, serviceCharge: true, tips: {} };
const BY_ITEM = { orderLocalId: ACCEPTED_ORDER, split: { mode: 'item', bills: 2, assign: { L1: 1, L2: 1, L3: 1, L4: 0 } }, serviceCharge: true, tips: {} };
// The sample outlet's names of its modes.
const CASH = { en: 'Cash', ar: 'نقدًا' };
const CARD = { en: 'Card', ar: 'بطاقة' };

/** The page's flat words for `key` in `lang`. */
const words = (lang, key, params = {}) => flat(phrase(dictionary(lang), lang, key, params));

/** The hub's "held" records of the shared order. */
async function heldOnShared(hub) {
  return (await command(hub, 'sync_problems')).filter((p) => p.kind === 'held' && p.localId === SHARED);
}

/**
 * Opens `core`'s page in `lang` at `size`, locked first (a command may have unlocked it as the
 * manager) and unlocked as `member` by finger.
 */
async function openUnlocked(page, core, { lang, size }, member) {
  await command(core, 'lock');
  await page.setViewportSize(size);
  await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId(`lock-member-${member.user}`).waitFor(WAIT);
  await unlockAs(page, member, 'screen-floor');
}

/** Settings -> Outlet hub by finger; gives Counter 2's entry in the device list. */
async function openHubTab(page, manager) {
  await tapUntil(page.getByTestId('nav-settings'), page.getByTestId('settings-screen'));
  // The cashier's screen asks for a manager's PIN before the tab opens.
  await tapUntil(page.getByTestId('settings-tab-hub'), page.getByTestId('settings-page-hub').or(page.getByTestId('manager-gate')).first());
  await throughManagerGate(page, manager, page.locator('[data-testid^="hub-panel-"]').first(), WAIT);
  const entry = page.locator('li[data-testid^="hub-device-"]').filter({ has: page.getByText(TILL, { exact: true }) }).first();
  await entry.waitFor(WAIT);
  return entry;
}

/**
 * The removal dialog of Counter 2 on the hub's page in `view`: the cash share of G3 still open
 * and the card sale of G4 the hub accepted and never received, each named with its amount, mode
 * and table, the road of that money and the confirmation in those words, nothing spilling;
 * confirmed when `confirm`, else closed. Gives the share's amount as the screen writes it.
 */
async function removalDialog(page, view, check, shot, manager, { confirm }) {
  const { lang } = view;
  const where = `the removal (${lang} ${view.size.width}x${view.size.height})`;
  const entry = await openHubTab(page, manager);
  const id = await entry.getAttribute('data-testid');
  await tapUntil(page.getByTestId(`${id}-remove`), page.getByTestId('hub-remove-dialog'));
  const dialog = page.getByTestId('hub-remove-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'devices.remove.title', { name: TILL }), `${where}: its title`);
  check.equal(await said(dialog, 'hub-remove-hint'), words(lang, 'devices.remove.holds', { name: TILL }), `${where}: it says the till holds money`);
  const held = dialog.getByTestId('hub-remove-holds').locator('li');
  const open = shapeOf(lang, 'devices.remove.heldOpen', ['amount', 'modes', 'order']);
  const accepted = shapeOf(lang, 'devices.remove.heldAccepted', ['amount', 'modes', 'order']);
  // Each order is named as the floor names it (its table) once the dialog has read it.
  let lines = [];
  await until(async () => {
    lines = (await held.allTextContents()).map(flat);
    return lines.length === 2 && open.exec(lines[0])?.groups.order === 'G3' && accepted.exec(lines[1])?.groups.order === 'G4';
  }, WAIT.timeout, `${where}: both orders named`).catch(() => {});
  check.equal(lines.length, 2, `${where}: what it holds, two lines: ${JSON.stringify(lines)}`);
  const share = open.exec(lines[0] ?? '')?.groups ?? {};
  check.that(share.amount?.includes('64.40') && share.modes === CASH[lang] && share.order === 'G3', `${where}: the cash share of G3, still open: ${lines[0]}`);
  const sale = accepted.exec(lines[1] ?? '')?.groups ?? {};
  check.that(sale.amount?.includes('125.35') && sale.modes === CARD[lang] && sale.order === 'G4', `${where}: the card sale of G4 the hub accepted and never received: ${lines[1]}`);
  check.equal(await said(dialog, 'hub-remove-road'), words(lang, 'devices.remove.holdsRoad', { name: TILL }), `${where}: the road of that money`);
  check.equal(await said(dialog, 'hub-remove-confirm'), words(lang, 'devices.remove.anyway'), `${where}: the removal asks to confirm`);
  for (const p of await spills(page, 'hub-remove-dialog')) check.that(false, `${where}: ${p}`);
  await shot('remove');
  if (confirm) {
    await dialog.getByTestId('hub-remove-confirm').tap();
    await toastSaying(page, words(lang, 'devices.removed', { name: TILL }));
    await dialog.waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId(`${id}-state`).filter({ hasText: words(lang, 'devices.revoked') }).waitFor(WAIT);
    await shot('removed');
  } else {
    await dialog.getByTestId('hub-remove-cancel').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
  }
  return share.amount ?? null;
}

/**
 * The hub's bill of G3 on its page in `view`, opened from the floor by finger: in two equal parts,
 * Part 1 paid and Part 2 "Paying on Counter 2" and the Release banner of its hold while `held`;
 * else neither, the whole bill due again.
 */
async function sharedBill(page, view, check, shot, { held }) {
  const { lang } = view;
  const where = `the hub's bill of G3 (${lang} ${view.size.width}x${view.size.height}, ${held ? 'held' : 'ended'})`;
  // From the floor by finger: the table, then its bill.
  await tapUntil(page.getByTestId('tile-G3'), page.locator(`[data-testid="screen-order"][data-order="${SHARED}"]`));
  await tapUntil(page.getByTestId('bill'), page.locator(`[data-testid="screen-bill"][data-order="${SHARED}"]`));
  const pay = page.getByTestId('part-pay-part-2');
  const chip = words(lang, 'bill.heldChip', { device: TILL });
  if (held) {
    await pay.filter({ hasText: chip }).waitFor(WAIT).catch(() => {});
    check.equal(flat(await pay.textContent(WAIT)), chip, `${where}: Part 2's button`);
    check.equal(await said(page, 'hold-release-equal'), words(lang, 'bill.release'), `${where}: the Release of Counter 2's hold`);
    check.equal(await page.getByTestId('part-part-1').getAttribute('data-paid'), 'true', `${where}: Part 1 paid`);
  } else {
    await page.getByTestId('holds-banner').waitFor({ state: 'detached', ...WAIT }).catch(() => {});
    check.equal(await page.getByTestId('holds-banner').count(), 0, `${where}: the holds banner`);
    check.equal(await page.getByTestId('hold-release-equal').count(), 0, `${where}: a Release`);
    await until(async () => flat(await page.locator('[data-testid^="part-pay-"]').first().textContent()) !== '', WAIT.timeout, `${where}: its buttons`);
    const buttons = (await page.locator('[data-testid^="part-pay-"], [data-testid="bill-pay"]').allTextContents()).map(flat);
    check.that(!buttons.includes(chip), `${where}: "${chip}" gone: ${JSON.stringify(buttons)}`);
    // The part Counter 2 took is due again here: the whole bill asks its 128.80.
    const whole = flat(await page.getByTestId('bill-pay').textContent(WAIT));
    check.that(whole.includes('128.80') && (await page.getByTestId('bill-pay').isEnabled()), `${where}: the whole bill due again: ${whole}`);
  }
  await shot(held ? 'bill-held' : 'bill-ended');
}

/**
 * The hub's record of Counter 2's share of G3 on its Sync problems in `view`, and its end
 * dialog: the words of a removed till's share on a bill still open, no Give back, nothing
 * spilling; ended with a reason when `end`, else closed.
 */
async function removedShareOnHub(page, view, check, shot, manager, { amount, end }) {
  const { lang } = view;
  const where = `the removed till's share (${lang} ${view.size.width}x${view.size.height})`;
  const params = { device: TILL, amount, modes: CASH[lang] };
  await openSyncTab(page, manager);
  const entry = page.locator('[data-testid^="sync-problem-held:"]');
  await entry.first().waitFor(WAIT);
  check.equal(await entry.count(), 1, `${where}: entries`);
  check.equal(await said(entry, 'sync-problem-error'), words(lang, 'sync.held.removed.there', params), `${where}: its words`);
  check.equal(flat(await entry.locator('.sync-problem-order').textContent()), 'G3', `${where}: its order`);
  check.equal(await entry.getByTestId('sync-give-back').count(), 0, `${where}: Give back on the hub`);
  check.equal(await said(entry, 'sync-dismiss'), words(lang, 'sync.held.end'), `${where}: the end's button`);
  // Beside it, the sale of G4 the hub accepted and never received, in its own words.
  const sale = page.locator('[data-testid^="sync-problem-accepted:"]');
  await sale.first().waitFor(WAIT);
  check.equal(await sale.count(), 1, `${where}: sales not received`);
  const saleParams = { device: TILL, amount: amount.replace('64.40', '125.35'), modes: CARD[lang], part: words(lang, 'bill.part', { n: 2 }) };
  check.equal(await said(sale, 'sync-problem-error'), words(lang, 'sync.accepted', saleParams), `${where}: the sale not received of G4`);
  check.equal(flat(await sale.locator('.sync-problem-order').textContent()), 'G4', `${where}: the sale not received's order`);
  await entry.first().scrollIntoViewIfNeeded();
  for (const p of await spills(page, await entry.first().getAttribute('data-testid'))) check.that(false, `${where}: ${p}`);
  await shot('held');
  await tapUntil(entry.getByTestId('sync-dismiss'), page.getByTestId('sync-dialog'));
  const dialog = page.getByTestId('sync-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'sync.held.endTitle', params), `${where}: the end's title`);
  check.equal(flat(await dialog.locator('.dialog-subtitle').textContent()), words(lang, 'sync.held.removed.endSubtitle', params), `${where}: what the till may still hold, that it stays there, and that its hold ends and the part is due here again`);
  check.equal(flat(await dialog.locator('.gate-muted').first().textContent()), words(lang, 'sync.held.endHint', params), `${where}: the manager's hint`);
  for (const p of await spills(page, 'sync-dialog')) check.that(false, `${where}: the end dialog: ${p}`);
  await shot('held-end');
  if (!end) {
    await dialog.locator('.dialog-close').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    return;
  }
  await typeOnScreen(page, 'sync-reason', 'counter 2 was removed', lang);
  await managerApproves(page, 'sync-dialog', manager);
  await toastSaying(page, words(lang, 'sync.dismiss.done', { n: 1 }));
  await entry.first().waitFor({ state: 'detached', ...WAIT });
  await shot('held-ended');
}

async function removedHoldsRun(browser, demo, check) {
  const t0 = Date.now();
  const timed = (what) => console.log(`removed holds: ${what} at ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const staff = demo.site.staff;
  const manager = staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = staff.find((m) => m.role === 'cashier' && m.pin);
  if (!manager || !cashier) throw new Error('the sample site has no manager or cashier with a PIN');
  // The hub: set up against the site by its manager by finger, made the hub, Counter 2 paired
  // through the relay.
  const outlet = {
    corePath: options.corePath, tillCorePath: pausedCore, paused: true, manager, name: TILL, view: VIEWS[0],
    shotPrefix: 'real-removed-holds', outDir: options.outDir,
  };
  await onPairedOutlet(browser, demo, check, outlet, async ({ hub, hubPage, till: a, shots, settleCutOnceAccepted }) => {
    timed('the hub and Counter 2 paired');

    // The hub's orders at G3 and G4, known on Counter 2.
    for (const [order, table] of [[SHARED, 'G3'], [ACCEPTED_ORDER, 'G4']]) {
      await asManager(hub, manager, 'order_create', { payload: { local_id: order, order_type: 'dine_in', table, covers: 2, items: DISHES } });
      await asManager(hub, manager, 'order_fire', { payload: { local_id: order } });
    }
    await command(hub, 'lock');
    await until(async () => (await coreCommand(a.core, 'unlock', { user: cashier.user, pin: cashier.pin })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'Counter 2 to know its staff');
    for (const order of [SHARED, ACCEPTED_ORDER])
      await until(async () => (await coreCommand(a.core, 'get_order', { localId: order })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, `${order} on Counter 2`);

    // Counter 2 takes Part 1 of 2 of G3 in cash; the hub receives it.
    const halves = await command(a.core, 'quote_bill', { request: HALVES });
    check.equal(JSON.stringify(halves.equalAmounts), '["64.40","64.40"]', 'the two halves of G3');
    await command(a.core, 'reserve_bill_part', { request: HALVES, partId: 'part-1' });
    const first = await command(a.core, 'settle_bill', {
      input: { request: HALVES, partId: 'part-1', payments: [{ modeOfPayment: 'Cash', amount: '64.40' }], tendered: '64.40', printReceipt: false },
    });
    check.equal(first.settled, false, 'Part 1 settled the bill of G3');
    await until(async () => (await command(hub, 'quote_bill', { request: HALVES })).heldElsewhere.length === 1, 30_000, "Counter 2's share of G3 known on the hub");
    timed('Counter 2 took Part 1 of G3 in cash');

    // Counter 2 takes Bill 2 of G4 by card; its test build holds the sale once the hub accepted
    // it, the link is cut there, and the sale is stored on Counter 2 without reaching the hub.
    const quoted = await command(a.core, 'quote_bill', { request: BY_ITEM });
    check.that(JSON.stringify(quoted.parts.map((p) => p.id)) === '["bill-1","bill-2"]' && JSON.stringify(quoted.parts[1]).includes('"125.35"'), `the bills of G4 by item, Bill 2 125.35: ${JSON.stringify(quoted.parts).slice(0, 300)}`);
    await command(a.core, 'reserve_bill_part', { request: BY_ITEM, partId: 'bill-2' });
    const sold = await settleCutOnceAccepted(
      { request: BY_ITEM, partId: 'bill-2', payments: [{ modeOfPayment: 'Card', amount: '125.35', reference: 'slip 1' }], printReceipt: false },
      "Counter 2's sale of G4 accepted by the hub",
    );
    check.equal(sold.settled, false, 'Bill 2 settled the bill of G4');
    const holds = (await asManager(hub, manager, 'paired_devices')).find((d) => d.name === TILL).holds ?? [];
    check.equal(JSON.stringify(holds.map((h) => `${h.orderLocalId} ${h.status} ${h.amount} ${h.modes.join('+')}`)),
      `["${SHARED} open 64.40 Cash","${ACCEPTED_ORDER} accepted 125.35 Card"]`, 'what the hub lists Counter 2 holding');
    timed('Counter 2 took Bill 2 of G4, cut off once the hub accepted it');

    // The removal dialog on the hub in each language at each size; the last confirms it. Before
    // it, the hub's bill of G3 shows Counter 2's hold.
    const hubShot = shots('hub', hubPage);
    const shown = {};
    for (const [i, view] of VIEWS.entries()) {
      await openUnlocked(hubPage, hub, view, cashier);
      await sharedBill(hubPage, view, check, hubShot, { held: true });
      shown[view.lang] = (await removalDialog(hubPage, view, check, hubShot, manager, { confirm: i === VIEWS.length - 1 })) ?? shown[view.lang];
    }
    check.equal((await asManager(hub, manager, 'paired_devices')).find((d) => d.name === TILL)?.revoked, true, 'Counter 2 removed on the hub');
    timed('Counter 2 removed on the hub');

    // Once removed, the bill of G3 still shows its hold, and the hub's record of its share names a
    // removed till on a bill still open; ended by the manager on the last view.
    await until(async () => (await heldOnShared(hub)).length === 1, 30_000, "the hub's record of Counter 2's share of G3");
    const record = (await heldOnShared(hub))[0];
    check.that(record.held?.removed === true && record.held?.here === false && record.held?.amount === '64.40' && JSON.stringify(record.held?.modes) === '["Cash"]' && record.dismissible === true,
      `the hub's record of Counter 2's share: ${JSON.stringify(record)}`);
    for (const [i, view] of VIEWS.entries()) {
      await openUnlocked(hubPage, hub, view, cashier);
      await sharedBill(hubPage, view, check, hubShot, { held: true });
      await removedShareOnHub(hubPage, view, check, hubShot, manager, { amount: shown[view.lang] ?? '64.40', end: i === VIEWS.length - 1 });
    }
    check.equal((await heldOnShared(hub)).length, 0, "the hub's record once ended");
    const after = await command(hub, 'quote_bill', { request: HALVES });
    check.equal(JSON.stringify(after.holds.map((h) => `${h.partId} ${h.deviceName}`)), '[]', "the hub's holds of G3 once ended");
    check.equal(JSON.stringify(after.heldElsewhere), '[]', "what the hub counts Counter 2 holding of G3 once ended");
    timed("the hub's record ended");

    // The manager's end took Counter 2's hold with it: no "Paying on Counter 2" and no Release
    // on the bill of G3, in each language at each size.
    for (const view of VIEWS) {
      await openUnlocked(hubPage, hub, view, cashier);
      await sharedBill(hubPage, view, check, hubShot, { held: false });
    }
    timed('the bill of G3 free of Counter 2');
  });
}

await runOnceOnSampleSite('removed holds', 'a till removed while the hub keeps what it holds', options, removedHoldsRun,
  "the removal naming the till's share and its sale the hub accepted and never received and asking to confirm, the hub's record of the removed till's share on an open bill in words, and its end taking \"Paying on\" and the Release banner away, in English and Arabic at both sizes");
