#!/usr/bin/env node
// A paired till removed from the outlet hub while it holds an equal share, on real cores by
// finger in Debian's Chromium: the sample site, its till made the outlet hub (Counter 1) and
// Terrace till paired with it (a core with its own folder and keyring). The hub rings up the
// sample order at G3 (128.80); Terrace till takes the first of two equal parts by card (64.40).
// On the hub's Outlet hub tab the removal of Terrace till names what it holds (the amount, the
// mode and the order by its table, still open), the road that money takes and asks to be confirmed in those
// words, in English and Arabic at 1366 x 820 and 1000 x 640, nothing in the dialog spilling out of
// it or the window; the last one confirms it and the hub lists the till removed. The hub's
// manager then releases the removed till's hold and voids the order: the hub's sync problems name
// the 64.40 by card Terrace till took, with "End it here" and not "Give back", in both languages
// at both sizes; its end dialog says what Terrace till may still hold and that the money stays
// there, refuses the PIN without a reason in the dialog's words, and ends the record with one.
// Terrace till, told it was removed, says so on its hub tab, and a new order there is refused
// with its one road; its cashier voids the order on its own screen by finger, the dialog showing
// the card refund of 64.40, approved by the manager's PIN; its X then expects no card money and
// counts 64.40 given back by card. Before the removal, Terrace till also sold a takeaway order of
// its own by card while its link to the hub was cut (a TCP relay between them), a sale the hub
// never received: once removed, Terrace till's sync problems name that sale (its bill, amount and
// mode) with the void as its road, in both languages at both sizes, and its Give back voids it by
// finger with the card refund, the entry then gone and the X counting both refunds; its Unpair is
// then not held back by the changes the hub that removed it takes no more, in the dialog's words
// that they stay on the till, in both languages at both sizes. Fails on any
// console or page error or an answer that is not as the command schema says; keeps screenshots.
//
//   scripts/with-keyring node scripts/browser-real-removal.mjs --core <tavelo-restaurant-core>
//     --demo-erp <demo_erp> [--out <folder>]
import {
  coreCommand, dictionary, managerApproves, phrase, realCoreOptions, tapUntil, throughManagerGate, typeManagerPin,
  typeOnScreen, unlockAs, pollUntil as until, coreValue as command, asRead as flat, toastSaying, said, openSyncTab,
  shapeOf, runOnceOnSampleSite,
} from './browser-support.mjs';
import { asManager, onPairedOutlet, spills } from './browser-hub-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const VIEWS = [
  { lang: 'en', size: { width: 1366, height: 820 } },
  { lang: 'ar', size: { width: 1000, height: 640 } },
  { lang: 'en', size: { width: 1000, height: 640 } },
  { lang: 'ar', size: { width: 1366, height: 820 } },
];
const ORDER = 'ORD-REMOVAL-G3';
// Terrace till's own takeaway order, sold while its link to the hub is cut.
const OWN = 'ORD-REMOVAL-TAKEAWAY';
const WHOLE = { orderLocalId: OWN, split: { mode: 'none' }, serviceCharge: true, tips: {} };
const HALVES = { orderLocalId: ORDER, split: { mode: 'equal', parts: 2 }, serviceCharge: true, tips: {} };
const TILL = 'Terrace till';
// The sample outlet's names of the card mode.
const CARD = { en: 'Card', ar: 'بطاقة' };
const ROAD = 'This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it again';

/** The page's flat words for `key` in `lang`. */
const words = (lang, key, params = {}) => flat(phrase(dictionary(lang), lang, key, params));

/** The "held" sync problems of a core: [localId, held] each. */
async function heldProblems(core) {
  return (await command(core, 'sync_problems')).filter((p) => p.kind === 'held').map((p) => [p.localId, p.held]);
}

/** Opens `core`'s page in `lang` at `size`, unlocked as `member` by finger when it shows its lock screen. */
async function openUnlocked(page, core, { lang, size }, member) {
  await page.setViewportSize(size);
  await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  const lock = page.getByTestId(`lock-member-${member.user}`);
  await lock.or(page.getByTestId('screen-floor')).first().waitFor(WAIT);
  if (await lock.isVisible()) await unlockAs(page, member, 'screen-floor');
}

/** Settings -> Outlet hub by finger. */
async function openHubTab(page, manager) {
  await tapUntil(page.getByTestId('nav-settings'), page.getByTestId('settings-screen'));
  await tapUntil(page.getByTestId('settings-tab-hub'), page.getByTestId('settings-page-hub'));
  await throughManagerGate(page, manager, page.locator('[data-testid^="hub-panel-"]').first(), WAIT);
}

/**
 * The removal dialog of Terrace till on the hub's page in `view`: what it holds, its road, the
 * confirmation in those words, nothing spilling; confirmed when `confirm`, else closed. Gives the
 * amount as the screen writes it.
 */
async function removalDialog(page, view, check, shot, { id, order, confirm }) {
  const { lang } = view;
  const where = `the removal (${lang} ${view.size.width}x${view.size.height})`;
  await tapUntil(page.getByTestId(`${id}-remove`), page.getByTestId('hub-remove-dialog'));
  const dialog = page.getByTestId('hub-remove-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'devices.remove.title', { name: TILL }), `${where}: its title`);
  check.equal(await said(dialog, 'hub-remove-hint'), words(lang, 'devices.remove.holds', { name: TILL }), `${where}: it says the till holds money`);
  const held = dialog.getByTestId('hub-remove-holds').locator('li');
  check.equal(await held.count(), 1, `${where}: what it holds, one line`);
  // The order is named once the dialog has read it.
  const shape = shapeOf(lang, 'devices.remove.heldOpen', ['amount', 'modes', 'order']);
  let line = '';
  await until(async () => {
    line = flat(await held.first().textContent());
    return shape.exec(line)?.[3] === order;
  }, WAIT.timeout, `${where}: the share's order named ${order}`).catch(() => {});
  const [, amount, modes, named] = shape.exec(line) ?? [];
  check.that(amount?.includes('64.40') && modes === CARD[lang] && named === order, `${where}: the share named (64.40 by ${CARD[lang]} of ${order}, still open): ${line}`);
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
  return amount;
}

/**
 * The hub's sync problem of Terrace till's money on the hub's page in `view`, and its end dialog:
 * the words, no Give back, nothing spilling; ended with a reason when `end` (after a PIN without
 * one is refused in the dialog's words), else closed.
 */
async function heldOnHub(page, hub, view, check, shot, manager, { amount, end }) {
  const { lang } = view;
  const where = `the hub's held money (${lang} ${view.size.width}x${view.size.height})`;
  const params = { device: TILL, amount, modes: CARD[lang] };
  await openSyncTab(page, manager);
  const entry = page.locator('[data-testid^="sync-problem-held:"]');
  await entry.first().waitFor(WAIT);
  check.equal(await entry.count(), 1, `${where}: entries`);
  check.equal(await said(entry, 'sync-problem-error'), words(lang, 'sync.held.there', params), `${where}: its words`);
  check.equal(flat(await entry.locator('.sync-problem-order').textContent()), 'G3', `${where}: its order`);
  check.equal(await entry.getByTestId('sync-give-back').count(), 0, `${where}: Give back on the hub`);
  check.equal(await said(entry, 'sync-dismiss'), words(lang, 'sync.held.end'), `${where}: the end's button`);
  await entry.first().scrollIntoViewIfNeeded();
  const entryId = await entry.first().getAttribute('data-testid');
  for (const p of await spills(page, entryId)) check.that(false, `${where}: ${p}`);
  await shot('held');
  await tapUntil(entry.getByTestId('sync-dismiss'), page.getByTestId('sync-dialog'));
  const dialog = page.getByTestId('sync-dialog');
  check.equal(flat(await dialog.locator('.dialog-title').textContent()), words(lang, 'sync.held.endTitle', params), `${where}: the end's title`);
  check.equal(flat(await dialog.locator('.dialog-subtitle').textContent()), words(lang, 'sync.held.endSubtitle', params), `${where}: what the till may still hold, and that it stays there`);
  check.equal(flat(await dialog.locator('.gate-muted').first().textContent()), words(lang, 'sync.held.endHint', params), `${where}: the manager's hint`);
  check.equal(await dialog.getByTestId('sync-reason').getAttribute('placeholder'), phrase(dictionary(lang), lang, 'sync.held.reasonPh'), `${where}: the reason's hint`);
  for (const p of await spills(page, 'sync-dialog')) check.that(false, `${where}: the end dialog: ${p}`);
  await shot('held-end');
  if (!end) {
    await dialog.locator('.dialog-close').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    return;
  }
  // The PIN without a reason: the dialog says so and ends nothing.
  await typeManagerPin(page, dialog, manager);
  await dialog.getByTestId('pin-error').filter({ hasText: words(lang, 'sync.dismiss.needReason') }).waitFor(WAIT);
  check.equal((await command(hub, 'sync_problems')).filter((p) => p.kind === 'held').length, 1, `${where}: held entries after a PIN without a reason`);
  await shot('held-no-reason');
  await typeOnScreen(page, 'sync-reason', 'terrace till removed', lang);
  await managerApproves(page, 'sync-dialog', manager);
  await toastSaying(page, words(lang, 'sync.dismiss.done', { n: 1 }));
  await entry.first().waitFor({ state: 'detached', ...WAIT });
  await shot('held-ended');
}

/**
 * Terrace till's sync problem of its sale the hub never received, on its page in `view`: its
 * words (the bill, the amount as the screen writes it, the mode), Give back and no end, nothing
 * spilling; given back by finger through the void dialog when `giveBack`.
 */
async function unsentOnTill(page, core, view, check, shot, manager, { bill, giveBack }) {
  const { lang } = view;
  const where = `Terrace till's sale never received (${lang} ${view.size.width}x${view.size.height})`;
  await openSyncTab(page, manager);
  const entry = page.locator('[data-testid^="sync-problem-unsent:"]');
  await entry.first().waitFor(WAIT);
  check.equal(await entry.count(), 1, `${where}: entries`);
  const text = await said(entry, 'sync-problem-error');
  const [, named, amount, modes] = shapeOf(lang, 'sync.held.unsent.here', ['bill', 'amount', 'modes']).exec(text) ?? [];
  check.that(named === bill && amount?.includes('3.45') && modes === CARD[lang], `${where}: its words name bill ${bill}, 3.45 by ${CARD[lang]}: ${text}`);
  check.equal(await entry.getByTestId('sync-dismiss').count(), 0, `${where}: an end on the till`);
  check.equal(await said(entry, 'sync-give-back'), words(lang, 'sync.held.giveBack', { amount: amount ?? '' }), `${where}: its Give back`);
  await entry.first().scrollIntoViewIfNeeded();
  for (const p of await spills(page, await entry.first().getAttribute('data-testid'))) check.that(false, `${where}: ${p}`);
  await shot('unsent');
  if (!giveBack) return;
  await tapUntil(entry.getByTestId('sync-give-back'), page.getByTestId('void-dialog'));
  const voiding = page.getByTestId('void-dialog');
  await voiding.getByTestId('void-reason-0').tap();
  await voiding.getByTestId('void-refund-row').first().waitFor(WAIT);
  check.equal(await voiding.getByTestId('void-refund-row').count(), 1, `${where}: rows going back`);
  const back = flat(await voiding.getByTestId('void-refunds').textContent());
  check.that(back.includes('3.45') && back.includes(CARD[lang]), `${where}: the card sale going back: ${back}`);
  for (const p of await spills(page, 'void-dialog')) check.that(false, `${where}: the void dialog: ${p}`);
  await shot('unsent-give-back');
  await managerApproves(page, 'void-dialog', manager);
  await page.getByTestId('void-done').waitFor(WAIT);
  await until(async () => (await command(core, 'sync_problems')).every((p) => !p.eventId.startsWith('unsent:')), 30_000, `${where}: the entry gone once given back`);
  await shot('unsent-given-back');
}

async function removalRun(browser, demo, check) {
  const t0 = Date.now();
  const timed = (what) => console.log(`removal: ${what} at ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const staff = demo.site.staff;
  const manager = staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = staff.find((m) => m.role === 'cashier' && m.pin);
  if (!manager || !cashier) throw new Error('the sample site has no manager or cashier with a PIN');
  // The hub: set up against the site by its manager by finger, made the hub, Terrace till paired.
  const outlet = { corePath: options.corePath, manager, name: TILL, view: VIEWS[0], shotPrefix: 'real-removal', outDir: options.outDir };
  await onPairedOutlet(browser, demo, check, outlet, async ({ hub, hubPage, till: a, relay, context, shots }) => {
    timed('the hub and Terrace till paired');

    // The hub rings up the sample order; Terrace till takes the first half by card.
    await asManager(hub, manager, 'order_create', {
      payload: {
        local_id: ORDER, order_type: 'dine_in', table: 'G3', covers: 2,
        items: [
          { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', qty: '1', rate: '68' }, { line_id: 'L2', item_code: 'GREEK-SALAD', qty: '1', rate: '21' },
          { line_id: 'L3', item_code: 'UMM-ALI', qty: '1', rate: '20' }, { line_id: 'L4', item_code: 'WATER', qty: '1', rate: '3' },
        ],
      },
    });
    await asManager(hub, manager, 'order_fire', { payload: { local_id: ORDER } });
    await command(hub, 'lock');
    await until(async () => (await coreCommand(a.core, 'unlock', { user: cashier.user, pin: cashier.pin })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'Terrace till to know its staff');
    await until(async () => (await coreCommand(a.core, 'get_order', { localId: ORDER })).ok || (await coreCommand(a.core, 'sync_now'), false), 60_000, 'the order on Terrace till');
    const halves = await command(a.core, 'quote_bill', { request: HALVES });
    check.equal(JSON.stringify(halves.equalAmounts), '["64.40","64.40"]', 'the two halves');
    await command(a.core, 'reserve_bill_part', { request: HALVES, partId: 'part-1' });
    const first = await command(a.core, 'settle_bill', {
      input: { request: HALVES, partId: 'part-1', payments: [{ modeOfPayment: 'Card', amount: '64.40', reference: 'slip 1' }], printReceipt: false },
    });
    check.equal(first.settled, false, 'the first half settled the bill');
    await until(async () => (await command(hub, 'quote_bill', { request: HALVES })).heldElsewhere.length === 1, 30_000, 'the share known on the hub');
    const holds = (await asManager(hub, manager, 'paired_devices')).find((d) => d.name === TILL).holds ?? [];
    check.equal(JSON.stringify(holds.map((h) => `${h.orderLocalId} ${h.status} ${h.amount} ${h.modes.join('+')}`)), `["${ORDER} open 64.40 Card"]`, 'what the hub lists Terrace till holding');
    // The dialog names the order as the floor does: its table.
    const order = 'G3';
    timed('Terrace till took the first half');

    // Terrace till's own takeaway order, known on the hub; then its link is cut and it sells the
    // order whole by card from its own copy.
    await command(a.core, 'order_create', { payload: { local_id: OWN, order_type: 'takeaway', items: [{ line_id: 'L1', item_code: 'WATER', qty: '1', rate: '3' }] } });
    await until(async () => (await coreCommand(hub, 'get_order', { localId: OWN })).ok || (await coreCommand(a.core, 'sync_now'), false), 30_000, 'the takeaway order on the hub');
    const due = (await command(a.core, 'quote_bill', { request: WHOLE })).parts.find((p) => p.id === 'all')?.quote.payable;
    check.equal(due, '3.45', "the takeaway order's bill");
    relay.cut();
    const sold = await command(a.core, 'settle_bill', {
      input: { request: WHOLE, partId: 'all', payments: [{ modeOfPayment: 'Card', amount: due, reference: 'slip 2' }], tendered: '0', printReceipt: false, completeForProvider: false, approvals: [] },
    });
    check.equal(sold.settled, true, 'the takeaway order sold with the link cut');
    timed('Terrace till sold its own order cut off');

    // The removal dialog on the hub in each language at each size; the last confirms it.
    const hubShot = shots('hub', hubPage);
    let amount = null;
    const shown = {};
    for (const [i, view] of VIEWS.entries()) {
      await openUnlocked(hubPage, hub, view, cashier);
      await openHubTab(hubPage, manager);
      const entry = hubPage.locator('li[data-testid^="hub-device-"]').filter({ has: hubPage.getByText(TILL, { exact: true }) }).first();
      await entry.waitFor(WAIT);
      const id = await entry.getAttribute('data-testid');
      amount = await removalDialog(hubPage, view, check, hubShot, { id, order, confirm: i === VIEWS.length - 1 });
      shown[view.lang] = amount;
    }
    check.equal((await asManager(hub, manager, 'paired_devices')).find((d) => d.name === TILL)?.revoked, true, 'Terrace till removed on the hub');
    timed('Terrace till removed on the hub');

    // The hub's manager releases the removed till's hold and voids the order; its record of the
    // money Terrace till took, in each language at each size, ended in words on the last.
    await asManager(hub, manager, 'override_bill_hold', { orderLocalId: ORDER, partId: 'equal', approver: manager.user, pin: manager.pin });
    await asManager(hub, manager, 'order_void', { payload: { local_id: ORDER, reason: 'Guest left', voided_by: cashier.user, approved_by: manager.user, approver_pin: manager.pin, refunds: [] } });
    await until(async () => (await heldProblems(hub)).length === 1, 30_000, "the hub's record of Terrace till's money");
    for (const [i, view] of VIEWS.entries()) {
      await openUnlocked(hubPage, hub, view, cashier);
      await heldOnHub(hubPage, hub, view, check, hubShot, manager, { amount: shown[view.lang], end: i === VIEWS.length - 1 });
    }
    check.equal((await heldProblems(hub)).length, 0, "the hub's held entries once ended");
    timed("the hub's record ended");

    // Terrace till, told it was removed: its one road on its hub tab and in a refusal; its manager
    // gives the share back by the void on its own screen. Its link is back first; the hub refuses
    // the sale it never received, which stays with Terrace till.
    relay.mend();
    const aView = VIEWS[1];
    const aPage = await (await context(aView, TILL)).newPage();
    const aShot = shots('terrace', aPage);
    await until(async () => {
      await coreCommand(a.core, 'sync_now');
      return (await asManager(a.core, manager, 'outlet_hub')).hub?.revoked === true;
    }, 60_000, 'Terrace till to learn it was removed');
    const refused = await coreCommand(a.core, 'order_create', { payload: { local_id: 'ORD-REMOVAL-NEW-2', order_type: 'takeaway', items: [{ line_id: 'L1', item_code: 'WATER', qty: '1', rate: '3' }] } });
    check.equal(refused.error?.message ?? 'made', ROAD, "a new order on Terrace till once removed");
    await openUnlocked(aPage, a.core, aView, cashier);
    await openHubTab(aPage, manager);
    await aPage.getByTestId('hub-revoked').waitFor(SLOW);
    check.equal(flat(await aPage.getByTestId('hub-revoked').locator('h3').textContent()), words(aView.lang, 'hub.revoked.title'), "Terrace till's word that it was removed");
    for (const p of await spills(aPage, 'hub-revoked')) check.that(false, `Terrace till's word that it was removed: ${p}`);
    await aShot('removed');
    const x = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    check.equal(JSON.stringify(x.expected.filter((e) => e.modeOfPayment === 'Card').map((e) => e.amount)), '["67.85"]', "Terrace till's X: the card share and the card sale it took");
    timed('Terrace till told');

    // Its manager gives the share back there: the order's void from its floor, taken by its
    // cashier, the card refund of 64.40 in the void dialog, approved by the manager's PIN.
    await command(a.core, 'lock');
    await aPage.goto(`${a.core.base}?lang=${aView.lang}#token=${a.core.token}`, { waitUntil: 'load', timeout: 20_000 });
    await aPage.getByTestId(`lock-member-${cashier.user}`).waitFor(WAIT);
    await unlockAs(aPage, cashier, 'screen-floor');
    await tapUntil(aPage.getByTestId('tile-G3'), aPage.locator(`[data-testid="screen-order"][data-order="${ORDER}"]`));
    await tapUntil(aPage.getByTestId('void-order'), aPage.getByTestId('void-dialog'));
    const voiding = aPage.getByTestId('void-dialog');
    await voiding.getByTestId('void-reason-0').tap();
    await voiding.getByTestId('void-refund-row').first().waitFor(WAIT);
    check.equal(await voiding.getByTestId('void-refund-row').count(), 1, 'rows going back on Terrace till');
    const back = flat(await voiding.getByTestId('void-refunds').textContent());
    check.that(back.includes('64.40') && back.includes(CARD[aView.lang]), `the card share going back on Terrace till: ${back}`);
    for (const p of await spills(aPage, 'void-dialog')) check.that(false, `Terrace till's void dialog: ${p}`);
    await aShot('give-back');
    await managerApproves(aPage, 'void-dialog', manager);
    await aPage.getByTestId('void-done').waitFor(WAIT);
    await aShot('given-back');
    check.equal(JSON.stringify((await command(a.core, 'quote_bill', { request: { ...HALVES, split: { mode: 'none' } } })).taken), '[]', 'taken on Terrace till after the give-back');
    const after = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    check.equal(JSON.stringify(after.expected.filter((e) => e.modeOfPayment === 'Card').map((e) => e.amount)), '["3.45"]', "Terrace till's X: card expected once the share is given back");
    check.equal(JSON.stringify(after.refundsByMode.map((r) => `${r.label} ${r.amount}`)), '["Card 64.40"]', "Terrace till's X: given back by card");
    timed('given back on Terrace till');

    // Its sale the hub never received, on its sync problems in each language at each size, given
    // back on the last.
    const unsent = (await command(a.core, 'sync_problems')).filter((p) => p.eventId.startsWith('unsent:'));
    check.equal(JSON.stringify(unsent.map((p) => [p.localId, p.held?.amount, p.held?.here])), `[["${OWN}","3.45",true]]`, "Terrace till's sale the hub never received");
    const bill = unsent[0]?.held?.unsent?.receiptNo ?? '';
    for (const [i, view] of VIEWS.entries()) {
      await command(a.core, 'lock');
      await openUnlocked(aPage, a.core, view, cashier);
      await unsentOnTill(aPage, a.core, view, check, aShot, manager, { bill, giveBack: i === VIEWS.length - 1 });
    }
    const end = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    check.equal(JSON.stringify(end.expected.filter((e) => e.modeOfPayment === 'Card').map((e) => e.amount)), '["0.00"]', "Terrace till's X: card expected once all is given back");
    check.equal(JSON.stringify(end.refundsByMode.map((r) => `${r.label} ${r.amount}`)), '["Card 67.85"]', "Terrace till's X: both given back by card");
    timed('the sale never received given back on Terrace till');

    // What it gave back is given; its Unpair is not held back by the changes a hub that removed it
    // takes no more: the dialog says they stay on this till and go once it is paired again, and
    // its Unpair can be confirmed, in each language at each size (closed each time, not taken).
    for (const view of VIEWS) {
      // Its manager at the till, as unpairing is theirs.
      await command(a.core, 'unlock', { user: manager.user, pin: manager.pin });
      await openUnlocked(aPage, a.core, view, manager);
      await openHubTab(aPage, manager);
      await tapUntil(aPage.getByTestId('hub-unpair'), aPage.getByTestId('hub-unpair-dialog'));
      const dialog = aPage.getByTestId('hub-unpair-dialog');
      check.that(await dialog.getByTestId('hub-unpair-confirm').isEnabled(), `Terrace till's Unpair once removed (${view.lang} ${view.size.width})`);
      const pendingLine = dialog.getByTestId('hub-unpair-pending');
      if (await pendingLine.count()) {
        const line = flat(await pendingLine.textContent());
        const n = Number((line.match(/\d+/) ?? ['1'])[0]);
        check.equal(line, words(view.lang, n === 1 ? 'hub.unpair.kept#one' : 'hub.unpair.kept', { n }), `Terrace till's Unpair words once removed (${view.lang} ${view.size.width})`);
      }
      for (const p of await spills(aPage, 'hub-unpair-dialog')) check.that(false, `Terrace till's Unpair dialog: ${p}`);
      await aShot(`unpair-${view.lang}-${view.size.width}`);
      await dialog.getByRole('button', { name: words(view.lang, 'common.cancel') }).tap();
      await dialog.waitFor({ state: 'detached', ...WAIT });
    }
    timed("Terrace till's Unpair once removed");
  });
}

await runOnceOnSampleSite('removal', `a till removed while it holds a share`, options, removalRun,
  "the removal naming the share and asking to confirm, the hub's record of that money and its end in words, in English and Arabic at both sizes; the removed till told its one road, and its sale the hub never received named there and given back");
