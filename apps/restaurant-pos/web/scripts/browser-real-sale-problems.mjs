#!/usr/bin/env node
// The sales between the outlet hub and a paired till that went wrong, on real cores by finger in
// Debian's Chromium: the sample site, its till made the outlet hub (Counter 1) and Till A paired
// with it through a byte relay on loopback whose link the script cuts (Till A runs the headless
// core's test build, so that its sale is held at the point where the hub accepted it; each core
// with its own folder and keyring).
//
// The hub rings up the sample order at G3 (128.80, by item: Bill 1 the Water 3.45, Bill 2 the rest
// 125.35); Till A takes Bill 2 by card, its link cut once the hub accepted that sale, so that its
// invoice does not arrive. Cut off, Till A also bills Bill 2 of its own order at G4 from its copy,
// and the hub's manager overrides Till A's hold of it and the hub takes Bill 2 there by card.
// - While the hub still counts Till A connected, the manager's release of Bill 2 of G3 on the
//   hub's bill (its banner naming Bill 2 of Till A though the screen shows one bill) is refused
//   in the cashier's words (Till A is taking 125.35 by Card and is still connected) as its dialog
//   opens, before any PIN, no manager offered, in English at 1366 x 820 and Arabic at 1000 x 640.
// - Once it counts Till A gone: the release refused, before any PIN, saying what Till A may have
//   taken and that a manager ends it under Sync problems; the hub's Sync problems name the "Sale not received"
//   (the till, Bill 2, 125.35, Card) and its end dialog says what Till A may have taken and that
//   Bill 2 is freed, nothing spilling out of it, in English and Arabic at 1366 x 820 and
//   1000 x 640; on the last the PIN without a reason is refused in the dialog's words and it is
//   ended with one, Bill 2 free again, and the hub takes it by card.
// - The link mended: the hub's relay refuses Till A's two sales (each part paid on the hub), and
//   both devices list them in their own words at each size in each language. The hub's manager
//   ends G4's in words (the PIN without a reason refused first) and Till A forgets it; Till A's
//   "Give back" of G3's opens the void of that order, which gives back only its own sale with the
//   card refund of 125.35, approved by the manager's PIN: Till A's X counts it given back by card,
//   and the entry goes from both devices. Fails on any console or page error or an answer that
//   is not as the command schema says; keeps screenshots.
//
//   scripts/with-keyring node scripts/browser-real-sale-problems.mjs --core <tavelo-restaurant-core>
//     --paused-core <tavelo-restaurant-core-paused> --demo-erp <demo_erp> [--out <folder>]
import {
  coreCommand, dictionary, managerApproves, phrase, realCoreOptions, requiredOption, tapUntil, typeManagerPin,
  typeOnScreen, unlockAs, pollUntil as until, coreValue as command, asRead as flat, toastSaying, said, openSyncTab, shapeOf,
  runOnceOnSampleSite,
} from './browser-support.mjs';
import { asManager, onPairedOutlet, spills } from './browser-hub-support.mjs';

const options = realCoreOptions();
const pausedCore = requiredOption('--paused-core');
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const VIEWS = [
  { lang: 'en', size: { width: 1366, height: 820 } },
  { lang: 'ar', size: { width: 1000, height: 640 } },
  { lang: 'en', size: { width: 1000, height: 640 } },
  { lang: 'ar', size: { width: 1366, height: 820 } },
];
const TILL = 'Till A';
const HUB_ORDER = 'ORD-PROBLEMS-G3';
const OWN_ORDER = 'ORD-PROBLEMS-G4';
const BY_ITEM = { mode: 'item', bills: 2, assign: { L1: 1, L2: 1, L3: 1, L4: 0 } };
const bill = (order) => ({ orderLocalId: order, split: BY_ITEM, serviceCharge: true, tips: {} });
const DISHES = [
  { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', qty: '1', rate: '68' }, { line_id: 'L2', item_code: 'GREEK-SALAD', qty: '1', rate: '21' },
  { line_id: 'L3', item_code: 'UMM-ALI', qty: '1', rate: '20' }, { line_id: 'L4', item_code: 'WATER', qty: '1', rate: '3' },
];
// The sample outlet's names of the card mode.
const CARD = { en: 'Card', ar: 'بطاقة' };

/** The page's flat words for `key` in `lang`. */
const words = (lang, key, params = {}) => flat(phrase(dictionary(lang), lang, key, params));

/** The sync problems of `core` of `kind` whose event id starts with `prefix`. */
async function problemsOf(core, kind, prefix) {
  return (await command(core, 'sync_problems')).filter((p) => p.kind === kind && p.eventId.startsWith(prefix));
}

/** The order's bill parts held on the hub: "part device" each. */
async function holdsOf(core, order) {
  return (await command(core, 'quote_bill', { request: bill(order) })).holds.map((h) => `${h.partId} ${h.deviceName}`);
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

/**
 * The release dialog of Till A's hold of Bill 2 on the hub's bill of G3 in `view`, refused as it
 * opens, before any PIN (the release's dry run), with the core's refusal `key` in the screen's
 * words, no manager offered and no PIN pad, nothing spilling; closed again, the hold still there.
 * Gives the amount as the screen writes it.
 */
async function releaseRefused(page, view, check, shot, manager, key) {
  const { lang } = view;
  const where = `the release of Bill 2 (${lang} ${view.size.width}x${view.size.height})`;
  await page.evaluate((id) => {
    location.hash = `#/bill/${id}`;
  }, HUB_ORDER);
  await page.locator(`[data-testid="screen-bill"][data-order="${HUB_ORDER}"]`).waitFor(WAIT);
  // The bill in one bill on the hub's screen names Till A's part as the split by item does.
  const banner = flat(await page.getByTestId('holds-banner').textContent(WAIT));
  check.that(banner.includes(words(lang, 'bill.part', { n: 2 })) && banner.includes(TILL) && !banner.includes('bill-2'), `${where}: the hold named on the bill: ${banner}`);
  await tapUntil(page.getByTestId('hold-release-bill-2'), page.getByTestId('release-dialog'));
  const dialog = page.getByTestId('release-dialog');
  const refusal = dialog.getByTestId('release-refused');
  const chip = dialog.getByTestId(`picker-chip-${manager.user}`);
  await refusal.or(chip).first().waitFor(SLOW);
  if (!(await refusal.isVisible())) {
    check.that(false, `${where}: the manager's PIN asked before the refusal`);
    await shot(`release-${key}`);
    await dialog.locator('.dialog-close').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    return null;
  }
  const line = await said(dialog, 'release-refused');
  const found = shapeOf(lang, `error.core.${key}`, ['device', 'amount', 'modes']).exec(line)?.groups ?? {};
  check.that(found.device === TILL && found.amount?.includes('125.35') && found.modes === CARD[lang], `${where}: the refusal in the screen's words (${key}, Till A, 125.35 by ${CARD[lang]}): ${line}`);
  check.equal(await dialog.locator('[data-testid^="pin-key-"], [data-testid="pin-error"], [data-testid^="picker-chip-"]').count(), 0, `${where}: a manager, the PIN pad or a PIN error beside the refusal`);
  for (const p of await spills(page, 'release-dialog')) check.that(false, `${where}: ${p}`);
  await shot(`release-${key}`);
  await page.getByTestId('release-close').tap();
  await dialog.waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('hold-release-bill-2').waitFor(WAIT);
  return found.amount ?? null;
}

/**
 * The hub's "Sale not received" of Till A's Bill 2 on its Sync problems in `view`, and its end
 * dialog: the words, nothing spilling; ended with a reason when `end` (after a PIN without one is
 * refused in the dialog's words), else closed.
 */
async function unreceivedOnHub(page, hub, view, check, shot, manager, { amount, end }) {
  const { lang } = view;
  const where = `the sale not received (${lang} ${view.size.width}x${view.size.height})`;
  const params = { device: TILL, amount, modes: CARD[lang], part: words(lang, 'bill.part', { n: 2 }) };
  await openSyncTab(page, manager);
  const entry = page.locator('[data-testid^="sync-problem-accepted:"]');
  await entry.first().waitFor(WAIT);
  check.equal(await entry.count(), 1, `${where}: entries`);
  check.equal(flat(await entry.locator('.badge').first().textContent()), words(lang, 'sync.kind.accepted'), `${where}: its kind`);
  check.equal(await said(entry, 'sync-problem-error'), words(lang, 'sync.accepted', params), `${where}: its words`);
  check.equal(flat(await entry.locator('.sync-problem-order').textContent()), 'G3', `${where}: its order`);
  check.equal(await said(entry, 'sync-dismiss'), words(lang, 'sync.accepted.end'), `${where}: the end's button`);
  await entry.first().scrollIntoViewIfNeeded();
  for (const p of await spills(page, await entry.first().getAttribute('data-testid'))) check.that(false, `${where}: ${p}`);
  await shot('accepted');
  await tapUntil(entry.getByTestId('sync-dismiss'), page.getByTestId('sync-dialog'));
  const dialog = page.getByTestId('sync-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'sync.accepted.endTitle', params), `${where}: the end's title`);
  check.equal(flat(await dialog.locator('.dialog-subtitle').textContent()), words(lang, 'sync.accepted.endSubtitle', params), `${where}: what Till A may have taken, and that Bill 2 is freed`);
  check.equal(flat(await dialog.locator('.gate-muted').first().textContent()), words(lang, 'sync.accepted.endHint', params), `${where}: the manager's hint`);
  check.equal(await dialog.getByTestId('sync-reason').getAttribute('placeholder'), phrase(dictionary(lang), lang, 'sync.accepted.reasonPh'), `${where}: the reason's hint`);
  for (const p of await spills(page, 'sync-dialog')) check.that(false, `${where}: the end dialog: ${p}`);
  await shot('accepted-end');
  if (!end) {
    await dialog.locator('.dialog-close').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    return;
  }
  await typeManagerPin(page, dialog, manager);
  await dialog.getByTestId('pin-error').filter({ hasText: words(lang, 'sync.dismiss.needReason') }).waitFor(WAIT);
  check.equal((await problemsOf(hub, 'accepted', 'accepted:')).length, 1, `${where}: entries after a PIN without a reason`);
  await shot('accepted-no-reason');
  await typeOnScreen(page, 'sync-reason', 'card declined on till a', lang);
  await managerApproves(page, 'sync-dialog', manager);
  await toastSaying(page, words(lang, 'sync.dismiss.done', { n: 1 }));
  await entry.first().waitFor({ state: 'detached', ...WAIT });
  await shot('accepted-ended');
}

/**
 * The words of a refused sale's entry from the core's record of it (both sales 125.35 by card,
 * `shown` that amount as the screen writes it), on the device that lists it.
 */
function refusedWords(lang, held, shown) {
  const r = held.refused;
  const both = { amount: shown, modes: CARD[lang], bill: r.receiptNo, paidBy: r.deviceName, paidAmount: shown, paidModes: CARD[lang] };
  return held.here ? words(lang, 'sync.held.refused.here', both) : words(lang, 'sync.held.refused.there', { ...both, device: held.deviceName });
}

/**
 * The refused sales a device lists on its Sync problems in `view`: one entry each, in the
 * device's own words, its order named, nothing spilling. On the hub, Give back is never offered;
 * on Till A it is, with the amount.
 */
async function refusedListed(page, core, view, check, shot, manager, { shown, whose, tables }) {
  const { lang } = view;
  const where = `${whose}'s refused sales (${lang} ${view.size.width}x${view.size.height})`;
  const records = await problemsOf(core, 'held', 'refused:');
  await openSyncTab(page, manager);
  const entries = page.locator('[data-testid^="sync-problem-refused:"]');
  await until(async () => (await entries.count()) === records.length, WAIT.timeout, `${where}: ${records.length} entries`);
  const orders = [];
  for (const p of records) {
    const entry = page.getByTestId(`sync-problem-${p.eventId}`);
    check.equal(await said(entry, 'sync-problem-error'), refusedWords(lang, p.held, shown), `${where}: the words of ${p.eventId}`);
    orders.push(flat(await entry.locator('.sync-problem-order').textContent()));
    const back = entry.getByTestId('sync-give-back');
    if (p.held.here) check.equal(flat(await back.textContent()), words(lang, 'sync.held.giveBack', { amount: shown }), `${where}: Give back`);
    else check.equal(await back.count(), 0, `${where}: Give back on the hub`);
    await entry.scrollIntoViewIfNeeded();
    for (const s of await spills(page, `sync-problem-${p.eventId}`)) check.that(false, `${where}: ${s}`);
  }
  check.equal(JSON.stringify(orders.sort()), JSON.stringify(tables), `${where}: their orders`);
  await shot('refused');
}

/**
 * The hub's manager ends the refused sale of G4 in words in `view`: the end dialog's words,
 * nothing spilling; the PIN without a reason refused, then ended with one.
 */
async function refusedEndedOnHub(page, hub, view, check, shot, manager, { eventId, amount }) {
  const { lang } = view;
  const where = `the end of a refused sale on the hub (${lang} ${view.size.width}x${view.size.height})`;
  const params = { device: TILL, amount, modes: CARD[lang] };
  await openSyncTab(page, manager);
  const entry = page.getByTestId(`sync-problem-${eventId}`);
  await entry.waitFor(WAIT);
  check.equal(await said(entry, 'sync-dismiss'), words(lang, 'sync.held.end'), `${where}: the end's button`);
  await tapUntil(entry.getByTestId('sync-dismiss'), page.getByTestId('sync-dialog'));
  const dialog = page.getByTestId('sync-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'sync.held.endTitle', params), `${where}: its title`);
  check.equal(flat(await dialog.locator('.dialog-subtitle').textContent()), words(lang, 'sync.held.refused.endSubtitle', params), `${where}: what Till A took and that the money stays there`);
  check.equal(flat(await dialog.locator('.gate-muted').first().textContent()), words(lang, 'sync.held.endHint', params), `${where}: the manager's hint`);
  for (const p of await spills(page, 'sync-dialog')) check.that(false, `${where}: ${p}`);
  await shot('refused-end');
  await typeManagerPin(page, dialog, manager);
  await dialog.getByTestId('pin-error').filter({ hasText: words(lang, 'sync.dismiss.needReason') }).waitFor(WAIT);
  check.equal((await problemsOf(hub, 'held', eventId)).length, 1, `${where}: the entry after a PIN without a reason`);
  await typeOnScreen(page, 'sync-reason', 'refunded at the card terminal', lang);
  await managerApproves(page, 'sync-dialog', manager);
  await toastSaying(page, words(lang, 'sync.dismiss.done', { n: 1 }));
  await entry.waitFor({ state: 'detached', ...WAIT });
  await shot('refused-ended');
}

async function problemsRun(browser, demo, check) {
  const t0 = Date.now();
  const timed = (what) => console.log(`sale problems: ${what} at ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const staff = demo.site.staff;
  const manager = staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = staff.find((m) => m.role === 'cashier' && m.pin);
  if (!manager || !cashier) throw new Error('the sample site has no manager or cashier with a PIN');
  // The hub: set up against the site by its manager by finger, made the hub, Till A paired
  // through the relay.
  const outlet = {
    corePath: options.corePath, tillCorePath: pausedCore, paused: true, manager, name: TILL, view: VIEWS[0],
    shotPrefix: 'real-sale-problems', outDir: options.outDir,
  };
  await onPairedOutlet(browser, demo, check, outlet, async ({ hub, hubPage, till: a, relay, context, shots, settleCutOnceAccepted }) => {
    timed('the hub and Till A paired');

    // The hub's order at G3; Till A's own at G4.
    await asManager(hub, manager, 'order_create', { payload: { local_id: HUB_ORDER, order_type: 'dine_in', table: 'G3', covers: 2, items: DISHES } });
    await asManager(hub, manager, 'order_fire', { payload: { local_id: HUB_ORDER } });
    await command(hub, 'lock');
    await until(async () => (await coreCommand(a.core, 'unlock', { user: cashier.user, pin: cashier.pin })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'Till A to know its staff');
    await until(async () => (await coreCommand(a.core, 'get_order', { localId: HUB_ORDER })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'the order at G3 on Till A');
    await command(a.core, 'order_create', { payload: { local_id: OWN_ORDER, order_type: 'dine_in', table: 'G4', covers: 2, items: DISHES } });
    await command(a.core, 'order_fire', { payload: { local_id: OWN_ORDER } });
    await until(async () => (await coreCommand(hub, 'get_order', { localId: OWN_ORDER })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'the order at G4 on the hub');
    const quoted = await command(a.core, 'quote_bill', { request: bill(HUB_ORDER) });
    check.that(JSON.stringify(quoted.parts.map((p) => p.id)) === '["bill-1","bill-2"]' && JSON.stringify(quoted.parts[1]).includes('"125.35"'), `the bills by item, Bill 2 125.35: ${JSON.stringify(quoted.parts).slice(0, 300)}`);

    // Till A takes Bill 2 of G3 by card; its test build holds the sale once the hub accepted it,
    // the link is cut there, and the sale is stored on Till A without reaching the hub.
    await command(a.core, 'reserve_bill_part', { request: bill(HUB_ORDER), partId: 'bill-2' });
    const sold = await settleCutOnceAccepted(
      { request: bill(HUB_ORDER), partId: 'bill-2', payments: [{ modeOfPayment: 'Card', amount: '125.35', reference: 'slip 1' }], printReceipt: false },
      "Till A's sale accepted by the hub",
    );
    check.equal(sold.settled, false, 'Bill 2 settled the order at G3');
    timed("Till A took Bill 2 of G3, cut off once the hub accepted it");

    // Cut off, Till A bills Bill 2 of its own order from its copy; the hub's manager overrides
    // Till A's hold of that order and the hub takes Bill 2 there too.
    await coreCommand(a.core, 'reserve_bill_part', { request: bill(OWN_ORDER), partId: 'bill-2' });
    const own = await command(a.core, 'settle_bill', {
      input: { request: bill(OWN_ORDER), partId: 'bill-2', payments: [{ modeOfPayment: 'Card', amount: '125.35', reference: 'slip 2' }], printReceipt: false },
    });
    check.equal(own.settled, false, 'Bill 2 settled the order at G4');
    await asManager(hub, manager, 'override_order_hold', { orderLocalId: OWN_ORDER, approver: manager.user, pin: manager.pin, reason: 'Till A is not answering' });
    await asManager(hub, manager, 'reserve_bill_part', { request: bill(OWN_ORDER), partId: 'bill-2' });
    await command(hub, 'settle_bill', {
      input: { request: bill(OWN_ORDER), partId: 'bill-2', payments: [{ modeOfPayment: 'Card', amount: '125.35', reference: 'slip 3' }], printReceipt: false },
    });
    check.equal(JSON.stringify(await holdsOf(hub, HUB_ORDER)), `["bill-2 ${TILL}"]`, "the hub's holds of G3 while Till A is cut off");
    timed('Bill 2 of G4 taken on both');

    // While the hub still counts Till A connected, the release of Bill 2 of G3 is refused: Till A
    // is taking that sale.
    const hubShot = shots('hub', hubPage);
    const amounts = {};
    for (const view of VIEWS.slice(0, 2)) {
      await openUnlocked(hubPage, hub, view, cashier);
      amounts[view.lang] = await releaseRefused(hubPage, view, check, hubShot, manager, 'acceptedStays');
    }
    check.equal(JSON.stringify(await holdsOf(hub, HUB_ORDER)), `["bill-2 ${TILL}"]`, "the hub's holds of G3 after the refused releases");
    check.equal((await problemsOf(hub, 'accepted', 'accepted:')).length, 0, "the hub's sales not received while Till A counts connected");
    timed('releases refused while Till A counts connected');

    // Once the hub counts Till A gone: the release refused naming what Till A may have taken, the
    // sale not received among its sync problems, ended by the manager in words on the last view.
    await until(async () => (await command(hub, 'hub_status')).devicesOnline === 0, 240_000, 'the hub to count Till A gone');
    timed('the hub counts Till A gone');
    for (const [i, view] of VIEWS.entries()) {
      await openUnlocked(hubPage, hub, view, cashier);
      amounts[view.lang] = (await releaseRefused(hubPage, view, check, hubShot, manager, 'acceptedUnreceived')) ?? amounts[view.lang] ?? '125.35';
      await unreceivedOnHub(hubPage, hub, view, check, hubShot, manager, { amount: amounts[view.lang], end: i === VIEWS.length - 1 });
    }
    check.equal((await problemsOf(hub, 'accepted', 'accepted:')).length, 0, "the hub's sales not received once ended");
    check.equal(JSON.stringify(await holdsOf(hub, HUB_ORDER)), '[]', "the hub's holds of G3 once ended: Bill 2 free again");
    await hubPage.evaluate((id) => {
      location.hash = `#/bill/${id}`;
    }, HUB_ORDER);
    await hubPage.locator(`[data-testid="screen-bill"][data-order="${HUB_ORDER}"]`).waitFor(WAIT);
    await hubPage.getByTestId('holds-banner').waitFor({ state: 'detached', ...WAIT });
    await hubShot('freed');
    await asManager(hub, manager, 'reserve_bill_part', { request: bill(HUB_ORDER), partId: 'bill-2' });
    await command(hub, 'settle_bill', {
      input: { request: bill(HUB_ORDER), partId: 'bill-2', payments: [{ modeOfPayment: 'Card', amount: '125.35', reference: 'slip 4' }], printReceipt: false },
    });
    timed("the sale not received ended and Bill 2 of G3 taken on the hub");

    // The link mended: the hub's relay refuses both of Till A's sales, and both devices list them.
    relay.mend();
    await until(async () => {
      await coreCommand(a.core, 'sync_now');
      return (await problemsOf(hub, 'held', 'refused:')).length === 2 && (await problemsOf(a.core, 'held', 'refused:')).length === 2;
    }, 120_000, 'both refused sales listed on both devices');
    const onHub = await problemsOf(hub, 'held', 'refused:');
    for (const p of onHub) {
      const h = p.held;
      check.that(h.deviceName === TILL && h.amount === '125.35' && JSON.stringify(h.modes) === '["Card"]' && h.refused?.amount === '125.35' && JSON.stringify(h.refused?.modes) === '["Card"]' && h.here === false,
        `the hub's record of ${p.eventId}: ${JSON.stringify(h)}`);
    }
    // Each names Till A's sale (its invoice and receipt) and the sample outlet's hub, Counter 1,
    // which paid that part there.
    check.equal(JSON.stringify(onHub.map((p) => `${p.eventId} ${p.held.refused.receiptNo} ${p.held.refused.deviceName}`).sort()),
      JSON.stringify([sold, own].map((x) => `refused:${x.invoiceLocalId} ${x.receiptNo} Counter 1`).sort()), "the hub's refused sales");
    const aLang = VIEWS[1];
    const aPage = await (await context(aLang, TILL)).newPage();
    const aShot = shots('till-a', aPage);
    for (const view of VIEWS) {
      await openUnlocked(hubPage, hub, view, cashier);
      await refusedListed(hubPage, hub, view, check, hubShot, manager, { shown: amounts[view.lang], whose: 'the hub', tables: ['G3', 'G4'] });
      await openUnlocked(aPage, a.core, view, cashier);
      await refusedListed(aPage, a.core, view, check, aShot, manager, { shown: amounts[view.lang], whose: TILL, tables: ['G3', 'G4'] });
    }
    timed('the refused sales listed on both');

    // The hub's manager ends G4's in words; Till A forgets it.
    const ownRefused = onHub.find((p) => p.localId === OWN_ORDER);
    const last = VIEWS[VIEWS.length - 1];
    await openUnlocked(hubPage, hub, last, cashier);
    await refusedEndedOnHub(hubPage, hub, last, check, hubShot, manager, { eventId: ownRefused.eventId, amount: amounts[last.lang] });
    await until(async () => {
      await coreCommand(a.core, 'sync_now');
      return (await problemsOf(a.core, 'held', 'refused:')).map((p) => p.localId).join() === HUB_ORDER;
    }, 60_000, 'Till A to forget the refused sale of G4');
    timed("G4's refused sale ended on the hub");

    // Till A's cashier voids G3 on its own screen: only its own sale goes back, by card, approved
    // by the manager's PIN; its X counts it, and the hub's record of it goes.
    const before = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    const cardBefore = before.expected.find((e) => e.modeOfPayment === 'Card')?.amount;
    check.equal(cardBefore, '250.70', "Till A's X: the card it took for both Bill 2s");
    const aView = VIEWS[1];
    await openUnlocked(aPage, a.core, aView, cashier);
    await openSyncTab(aPage, manager);
    const hubRefused = aPage.locator('[data-testid^="sync-problem-refused:"]');
    await until(async () => (await hubRefused.count()) === 1, WAIT.timeout, "Till A's one refused sale left");
    await tapUntil(hubRefused.getByTestId('sync-give-back'), aPage.getByTestId('void-dialog'));
    const voiding = aPage.getByTestId('void-dialog');
    const reason = voiding.getByTestId('void-reason-0');
    if (await reason.isVisible()) await reason.tap();
    await voiding.getByTestId('void-refund-row').first().waitFor(WAIT);
    check.equal(await voiding.getByTestId('void-refund-row').count(), 1, 'rows going back on Till A');
    const back = flat(await voiding.getByTestId('void-refunds').textContent());
    check.that(back.includes('125.35') && back.includes(CARD[aView.lang]) && back.includes(sold.receiptNo), `Till A's own sale ${sold.receiptNo} going back by card: ${back}`);
    for (const p of await spills(aPage, 'void-dialog')) check.that(false, `Till A's void dialog: ${p}`);
    await aShot('give-back');
    await managerApproves(aPage, 'void-dialog', manager);
    await aPage.getByTestId('void-done').waitFor(WAIT);
    await hubRefused.first().waitFor({ state: 'detached', ...WAIT });
    await aShot('given-back');
    const after = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    check.equal(after.expected.find((e) => e.modeOfPayment === 'Card')?.amount, '125.35', "Till A's X: card expected once G3's sale was given back");
    check.equal(JSON.stringify(after.refundsByMode.map((r) => `${r.label} ${r.amount}`)), '["Card 125.35"]', "Till A's X: given back by card");
    await until(async () => {
      await coreCommand(a.core, 'sync_now');
      return (await problemsOf(hub, 'held', 'refused:')).length === 0 && (await problemsOf(a.core, 'held', 'refused:')).length === 0;
    }, 60_000, 'the refused sale of G3 gone from both devices once given back');
    timed('G3 voided on Till A');
  });
}

await runOnceOnSampleSite('sale problems', `sales that went wrong between the hub and a till`, options, problemsRun,
  "a sale the hub accepted and never received, its release refused and its end in words, and two sales the hub's relay refused, listed on both devices, one ended on the hub and one given back on the till, in English and Arabic at both sizes");
