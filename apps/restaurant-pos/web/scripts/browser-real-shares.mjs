#!/usr/bin/env node
// The equal shares a paired till takes, on real cores by finger in Debian's Chromium: the sample
// site, its till made the outlet hub (Counter 1) and two tills paired with it (Terrace till and
// Counter 2, each a core with its own folder and keyring). Counter 2 rings up the sample order
// at G3 (128.80); Terrace till takes the first of two equal parts by card (64.40) and holds the
// bill. The bill screens of the hub and of Counter 2 show the share paid, naming the till and its
// mode, and the release dialog of Terrace till's hold says that it does not run out and what
// Terrace till took; the core's refusal (Terrace till is connected) is said in the screen's words
// with the PIN pad closed, and nothing is released: on the hub, which decides the release, as the
// dialog opens, before any PIN (no manager offered, only the release's dry run sent), in English
// and Arabic at both sizes; on Counter 2, whose hub decides, once the manager's PIN went, in
// English at 1366 x 820 and in Arabic at 1000 x 640, then the other way round. Terrace till stopped: once the hub no longer counts it connected the release goes by
// finger and the share stays paid on the bill; the order voided on the hub, whose sync problems
// name the 64.40 by card Terrace till holds; Terrace till started again names it as money it
// holds, and its "Give back" opens the manager's void with the card refund, which gives it back
// there and takes the hub's problem away. Fails on any console or page error or an answer that
// is not as the command schema says; keeps screenshots.
//
//   scripts/with-keyring node scripts/browser-real-shares.mjs --core <tavelo-restaurant-core>
//     --demo-erp <demo_erp> [--out <folder>]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  coreCommand, dictionary, fill, phrase, realCoreEnv, realCoreOptions, signInOnSampleSite, startDemoSite,
  startHeadlessCore, stopCore, tapUntil, throughManagerGate, unlockAs, watchedContext, pollUntil as until,
  coreValue as command, asRead as flat, runOnceOnSampleSite, typeManagerPin, boxOutside,
} from './browser-support.mjs';
import { enableHub, pairTill, startWithOwnKeyring } from './browser-hub-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const ENGLISH_WIDE = { lang: 'en', size: { width: 1366, height: 820 } };
const ARABIC_SMALL = { lang: 'ar', size: { width: 1000, height: 640 } };
const ORDER = 'ORD-SHARES-G3';
const HALVES = { orderLocalId: ORDER, split: { mode: 'equal', parts: 2 }, serviceCharge: true, tips: {} };

/** The flat text of the first element with `testId` in `scope`. */
async function said(scope, testId) {
  return flat(await scope.getByTestId(testId).first().textContent(WAIT));
}

/** The "held" sync problems of a core: [localId, held] each. */
async function heldProblems(core) {
  return (await command(core, 'sync_problems')).filter((p) => p.kind === 'held').map((p) => [p.localId, p.held]);
}

/** How many paired tills the hub counts connected (its status, read by whoever is signed in). */
async function connectedTills(hub) {
  return (await command(hub, 'hub_status')).devicesOnline;
}

/** A touch context in `lang` at `size` whose console and request failures count as problems unless `quiet()`. */
function fingerContext(browser, { lang, size }, problems, whose, quiet = () => false) {
  const named = { push: (...found) => problems.push(...found.map((p) => `${whose} (${lang} ${size.width}x${size.height}): ${p}`)) };
  return watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' }, named, quiet);
}

/**
 * Opens `core`'s page in `lang`: on its lock screen it is unlocked as `member` by finger; a till
 * a member unlocked already (the session is the core's, not the page's) opens on its floor.
 */
async function openUnlocked(page, core, lang, member) {
  await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  const lock = page.getByTestId(`lock-member-${member.user}`);
  await lock.or(page.getByTestId('screen-floor')).first().waitFor(WAIT);
  if (await lock.isVisible()) await unlockAs(page, member, 'screen-floor');
}

/** The bill screen of the order in two equal parts, opened from the address as the floor's menu does. */
async function openHalves(page) {
  await page.evaluate((id) => {
    location.hash = `#/bill/${id}`;
  }, ORDER);
  await page.locator(`[data-testid="screen-bill"][data-order="${ORDER}"]`).waitFor(WAIT);
  await page.getByTestId('part-part-2').waitFor(WAIT);
}

/**
 * The bill screen's words about Terrace till's share on `page` (its screen in `lang`), and the
 * release dialog of its hold: the share paid and named, the hold said not to run out with what
 * Terrace till took, and the refusal in the screen's words, the PIN pad closed and the hold still
 * there. On the hub (`beforePin`), which decides the release, the refusal is said as the dialog
 * opens, in the PIN pad's place: no manager offered, no PIN typed, only Close; on a paired till,
 * whose hub decides, after the manager's PIN. Screenshots through `shot`; `where` names the screen.
 */
async function releaseRefused(page, lang, check, shot, manager, where, beforePin = false) {
  const text = dictionary(lang);
  const device = 'Terrace till';
  const card = lang === 'ar' ? 'بطاقة' : 'Card'; // the sample outlet's names of the mode
  await openHalves(page);
  // Part 2's amount is the share's (128.80 in two): the money as this screen writes it.
  const amount = flat(await page.getByTestId('part-part-2').locator('.bill-card-amount').textContent());
  check.that(amount.includes('64.40'), `${where}: part 2 asks ${amount}`);
  check.equal(await page.getByTestId('part-part-1').getAttribute('data-paid'), 'true', `${where}: part 1 paid`);
  await page.getByTestId('held-elsewhere').waitFor(WAIT);
  check.equal(await said(page, 'held-elsewhere-line'), flat(fill(text['bill.elsewhere.line'], { amount, modes: card, device })), `${where}: the share named`);
  await shot('bill');

  await tapUntil(page.getByTestId('hold-release-equal'), page.getByTestId('release-dialog'));
  const dialog = page.getByTestId('release-dialog');
  check.that(flat(await dialog.locator('.dialog-subtitle').textContent()) === flat(phrase(text, lang, 'bill.release.subtitleKept', { device })), `${where}: the hold said not to run out`);
  // Card money is on Terrace till's card terminal, not in its drawer.
  const place = fill(text['bill.release.where.terminal'], { mode: card });
  check.equal(await said(dialog, 'release-took'), flat(fill(text['bill.release.took'], { device, amount, modes: card, where: place })), `${where}: what Terrace till took, and where that money is`);
  if (beforePin) {
    await dialog.getByTestId('release-refused').waitFor(SLOW);
    check.equal(await dialog.locator('[data-testid^="picker-chip-"], [data-testid="manager-picker"], [data-testid^="pin-key-"]').count(), 0,
      `${where}: a manager or the PIN pad offered beside the refusal`);
    check.equal(await dialog.getByTestId('release-close').count(), 1, `${where}: Close offered`);
    for (const problem of await boxOutside(page, 'release-dialog')) check.that(false, `${where}: the release dialog: ${problem}`);
  } else {
    await shot('release');
    await typeManagerPin(page, dialog, manager);
    await dialog.getByTestId('release-refused').waitFor(SLOW);
  }
  // The refusal says when the hub counts Terrace till gone should it stop: within its 120 s.
  const refused = await said(dialog, 'release-refused');
  const shape = flat(fill(text['error.core.sharesStayUntil'], { device, amount, modes: card, secs: '\u0000' })).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const secs = new RegExp(`^${shape.replace('\u0000', '(\\d+)')}$`).exec(refused)?.[1];
  check.that(secs !== undefined && Number(secs) >= 1 && Number(secs) <= 120, `${where}: the refusal, with when the hub counts the till gone: ${refused}`);
  check.equal(await dialog.locator('[data-testid^="pin-key-"], [data-testid="pin-error"]').count(), 0, `${where}: the PIN pad or a PIN error beside the refusal`);
  await shot('refused');
  await page.getByTestId('release-close').tap();
  await dialog.waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('hold-release-equal').waitFor(WAIT);
  return amount;
}

/** The arguments of the "override_bill_hold" commands the pages of `context` send their core, as they go. */
function watchReleases(context) {
  const asked = [];
  context.on('request', (request) => {
    if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/__tavelo__/invoke') return;
    try {
      const sent = JSON.parse(request.postData() ?? '{}');
      if (sent.name === 'override_bill_hold') asked.push(sent.args ?? null);
    } catch {
      // not a command
    }
  });
  return asked;
}

/** Opens the sync problems tab of the settings, through the manager's gate when it asks. */
async function openSyncTab(page, manager) {
  await page.evaluate(() => {
    location.hash = '#/settings/sync';
  });
  await syncTabShown(page, manager);
}

/** The sync problems tab once shown, through the manager's gate when it asks. */
async function syncTabShown(page, manager) {
  const tab = page.getByTestId('sync-tab');
  const gate = page.getByTestId('manager-gate');
  await tab.or(gate).first().waitFor(WAIT);
  if (await gate.isVisible()) await throughManagerGate(page, manager, 'sync-tab');
  await tab.waitFor(WAIT);
}

/** Changes a page's language and size: the page opened again in `lang`, unlocked as `member`. */
async function turn(page, core, { lang, size }, member) {
  await page.setViewportSize(size);
  await openUnlocked(page, core, lang, member);
}

async function sharesRun(browser, demo, check) {
  const t0 = Date.now();
  const timed = (what) => console.log(`shares: ${what} at ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const staff = demo.site.staff;
  const manager = staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = staff.find((m) => m.role === 'cashier' && m.pin);
  if (!manager || !cashier) throw new Error('the sample site has no manager or cashier with a PIN');
  const homes = { hub: mkdtempSync(join(tmpdir(), 'tavelo-shares-hub-')), a: mkdtempSync(join(tmpdir(), 'tavelo-shares-a-')), b: mkdtempSync(join(tmpdir(), 'tavelo-shares-b-')) };
  const hubEnv = { ...realCoreEnv(demo), TAVELO_HUB_LISTEN: '127.0.0.1' };
  const hub = await startHeadlessCore(options.corePath, homes.hub, { env: hubEnv });
  const tills = { a: { name: 'Terrace till', home: homes.a }, b: { name: 'Counter 2', home: homes.b } };
  for (const t of Object.values(tills)) t.core = await startWithOwnKeyring(options.corePath, t.home, { ...demo.env });
  const contexts = [];
  // Terrace till's page may see its program gone while it is stopped on purpose.
  let aStopped = false;
  const shots = (prefix, page, view) => (what) =>
    page.screenshot({ path: join(options.outDir, `real-shares-${prefix}-${what}-${view.lang}-${view.size.width}x${view.size.height}.png`) }).catch(() => {});
  try {
    // The hub: set up against the site by its manager (commands), made the hub; its page by a cashier.
    const hubContext = await fingerContext(browser, ENGLISH_WIDE, check.problems, 'the hub');
    contexts.push(hubContext);
    const hubPage = await hubContext.newPage();
    await signInOnSampleSite(hubPage, hub, demo, 'en', manager);
    const { port, fingerprint } = await enableHub(hub);
    for (const t of Object.values(tills)) {
      await pairTill(hub, t.core, { address: `127.0.0.1:${port}`, fingerprint, name: t.name });
    }
    await command(hub, 'lock');
    timed('hub and two tills paired');

    // Counter 2 rings up the sample order; Terrace till takes the first half by card.
    const { a, b } = tills;
    // A till knows the outlet's staff once the hub relayed them.
    for (const t of [a, b]) {
      await until(async () => (await coreCommand(t.core, 'unlock', { user: cashier.user, pin: cashier.pin })).ok || (await coreCommand(t.core, 'sync_now'), false), 60_000, `${t.name} to know its staff`);
    }
    await until(async () => (await coreCommand(b.core, 'order_create', {
      payload: {
        local_id: ORDER, order_type: 'dine_in', table: 'G3', covers: 2,
        items: [
          { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', qty: '1', rate: '68' }, { line_id: 'L2', item_code: 'GREEK-SALAD', qty: '1', rate: '21' },
          { line_id: 'L3', item_code: 'UMM-ALI', qty: '1', rate: '20' }, { line_id: 'L4', item_code: 'WATER', qty: '1', rate: '3' },
        ],
      },
    })).ok || (await command(b.core, 'sync_now'), false), 60_000, 'the order made on Counter 2');
    await command(b.core, 'order_fire', { payload: { local_id: ORDER } });
    // Counter 2's page is unlocked by finger.
    await command(b.core, 'lock');
    await until(async () => (await coreCommand(a.core, 'get_order', { localId: ORDER })).ok, 60_000, 'the order on Terrace till');
    const halves = await command(a.core, 'quote_bill', { request: HALVES });
    check.equal(JSON.stringify(halves.equalAmounts), '["64.40","64.40"]', 'the two halves');
    const first = await command(a.core, 'settle_bill', {
      input: { request: HALVES, partId: 'part-1', payments: [{ modeOfPayment: 'Card', amount: '64.40', reference: null }], printReceipt: false },
    });
    check.equal(first.settled, false, 'the first half settled the bill');
    for (const core of [hub, b.core]) {
      await until(async () => (await command(core, 'quote_bill', { request: HALVES })).heldElsewhere.length === 1, 30_000, 'the share known on every device');
    }
    timed('Terrace till took the first half');

    // The hub's screen and Counter 2's, each in both languages at both sizes: the release refused,
    // on the hub before any PIN (only the release's dry runs went from its page).
    const bContext = await fingerContext(browser, ARABIC_SMALL, check.problems, 'Counter 2');
    contexts.push(bContext);
    const bPage = await bContext.newPage();
    const hubReleases = watchReleases(hubContext);
    await openUnlocked(hubPage, hub, 'en', cashier);
    await openUnlocked(bPage, b.core, 'ar', cashier);
    // 64.40 as each language writes it.
    const money = {};
    money.en = await releaseRefused(hubPage, 'en', check, shots('hub', hubPage, ENGLISH_WIDE), manager, 'the hub', true);
    await releaseRefused(bPage, 'ar', check, shots('counter2', bPage, ARABIC_SMALL), manager, 'Counter 2');
    await turn(hubPage, hub, ARABIC_SMALL, cashier);
    await turn(bPage, b.core, ENGLISH_WIDE, cashier);
    money.ar = await releaseRefused(hubPage, 'ar', check, shots('hub', hubPage, ARABIC_SMALL), manager, 'the hub in Arabic', true);
    await releaseRefused(bPage, 'en', check, shots('counter2', bPage, ENGLISH_WIDE), manager, 'Counter 2 in English');
    // The hub's other two: English at 1000 x 640, Arabic at 1366 x 820.
    for (const view of [{ lang: 'en', size: ARABIC_SMALL.size }, { lang: 'ar', size: ENGLISH_WIDE.size }]) {
      await turn(hubPage, hub, view, cashier);
      await releaseRefused(hubPage, view.lang, check, shots('hub', hubPage, view), manager, `the hub in ${view.lang} at ${view.size.width}x${view.size.height}`, true);
    }
    check.that(hubReleases.length >= 4 && hubReleases.every((a) => a?.dryRun === true && a?.pin === undefined && a?.approver === undefined),
      `the hub's page sent a release other than its dry run: ${JSON.stringify(hubReleases).slice(0, 300)}`);
    const holds = (await command(hub, 'quote_bill', { request: HALVES })).holds.map((h) => `${h.deviceName} ${h.partId}`);
    check.equal(JSON.stringify(holds), '["Terrace till equal"]', 'the holds after the refused releases');
    check.equal(await connectedTills(hub), 2, 'tills the hub counts connected');
    timed('releases refused on the hub and Counter 2');

    // Terrace till stopped: once the hub no longer counts it connected, the release goes by finger
    // and the share stays paid on the bill.
    aStopped = true;
    process.kill(Number(readFileSync(join(a.home, 'core.pid'), 'utf8').trim()), 'SIGKILL');
    await until(() => a.core.child.exitCode !== null || a.core.child.signalCode !== null, 20_000, 'Terrace till to end');
    await until(async () => (await connectedTills(hub)) === 1, 240_000, 'the hub to count Terrace till gone');
    timed('Terrace till stopped');
    await turn(hubPage, hub, ENGLISH_WIDE, cashier);
    const hubShot = shots('hub', hubPage, ENGLISH_WIDE);
    await openHalves(hubPage);
    await tapUntil(hubPage.getByTestId('hold-release-equal'), hubPage.getByTestId('release-dialog'));
    const dialog = hubPage.getByTestId('release-dialog');
    await typeManagerPin(hubPage, dialog, manager);
    await dialog.waitFor({ state: 'detached', ...SLOW });
    await hubPage.getByTestId('holds-banner').waitFor({ state: 'detached', ...WAIT });
    await hubPage.getByTestId('held-elsewhere').waitFor(WAIT);
    await hubShot('released');
    const released = await command(hub, 'quote_bill', { request: HALVES });
    check.equal(`${released.paid} ${released.due} ${JSON.stringify(released.paidParts)}`, '64.40 64.40 ["part-1"]', 'the bill after the release');

    // The order voided on the hub: nothing goes back there; its sync problems name Terrace till's money.
    await command(hub, 'order_void', { payload: { local_id: ORDER, reason: 'Guest left', voided_by: cashier.user, approved_by: manager.user, approver_pin: manager.pin, refunds: [] } });
    await openSyncTab(hubPage, manager);
    const enText = dictionary('en');
    const onHub = hubPage.locator('[data-testid^="sync-problem-held:"]');
    await onHub.first().waitFor(WAIT);
    check.equal(await onHub.count(), 1, 'held money listed on the hub');
    check.equal(await said(onHub, 'sync-problem-error'), flat(fill(enText['sync.held.there'], { amount: money.en, modes: 'Card', device: a.name })), "the hub's word of Terrace till's money");
    check.equal(await onHub.getByTestId('sync-give-back').count(), 0, 'Give back on the hub');
    check.equal(flat(await onHub.locator('.sync-problem-order').textContent()), 'G3', "the held money's order on the hub");
    await hubShot('sync-there');
    timed('released and voided on the hub');

    // Terrace till started again: it names the 64.40 it holds; Give back opens the manager's void.
    a.core = await startWithOwnKeyring(options.corePath, a.home, { ...demo.env });
    aStopped = false;
    const aContext = await fingerContext(browser, ARABIC_SMALL, check.problems, 'Terrace till', () => aStopped);
    contexts.push(aContext);
    const aPage = await aContext.newPage();
    const aShot = shots('terrace', aPage, ARABIC_SMALL);
    await openUnlocked(aPage, a.core, 'ar', cashier);
    await until(async () => {
      await coreCommand(a.core, 'sync_now');
      return (await heldProblems(a.core)).some(([, h]) => h.here);
    }, 60_000, 'Terrace till to find the order void with its share');
    const arText = dictionary('ar');
    // Its floor names the money to give back among what needs the cashier (behind the attention
    // button at this size), in the cashier's language, and leads to where it is given back.
    await aPage.getByTestId('screen-floor').waitFor(WAIT);
    await tapUntil(aPage.getByTestId('floor-attention-open'), aPage.getByTestId('floor-drawer'));
    const owed = aPage.getByTestId('floor-drawer').getByTestId(`attention-held-${ORDER}`);
    await owed.waitFor(WAIT);
    check.equal(flat(await owed.locator('.attention-detail').textContent()), flat(fill(arText['sync.held.here'], { amount: money.ar, modes: 'بطاقة' })), "Terrace till's floor of the money it holds");
    check.that(flat(await owed.locator('.attention-title').textContent()).includes(arText['attn.held']), "the floor's title of the money to give back");
    check.equal(await aPage.getByTestId('attention-empty').count(), 0, 'the floor saying nothing needs the cashier');
    await aShot('floor-held');
    await owed.getByTestId(`attention-held-go-${ORDER}`).tap();
    await syncTabShown(aPage, manager);
    check.equal(await aPage.evaluate(() => location.hash), '#/settings/sync', 'where the floor leads to give the money back');
    const onA = aPage.locator('[data-testid^="sync-problem-held:"]');
    await onA.first().waitFor(WAIT);
    check.equal(await said(onA, 'sync-problem-error'), flat(fill(arText['sync.held.here'], { amount: money.ar, modes: 'بطاقة' })), "Terrace till's word of its money");
    check.equal(await said(onA, 'sync-give-back'), flat(fill(arText['sync.held.giveBack'], { amount: money.ar })), 'the Give back button');
    await aShot('sync-here');
    await onA.getByTestId('sync-give-back').tap();
    const voiding = aPage.getByTestId('void-dialog');
    await voiding.getByTestId('void-refund-row').first().waitFor(WAIT);
    check.equal(await voiding.getByTestId('void-refund-row').count(), 1, 'rows going back on Terrace till');
    await aShot('give-back');
    await typeManagerPin(aPage, voiding, manager);
    await voiding.waitFor({ state: 'detached', ...SLOW });
    await aPage.getByTestId('void-done').waitFor(WAIT);
    await onA.first().waitFor({ state: 'detached', ...WAIT });
    await aShot('given-back');
    check.equal(JSON.stringify((await command(a.core, 'quote_bill', { request: { ...HALVES, split: { mode: 'none' } } })).taken), '[]', 'taken on Terrace till after the give-back');
    const x = (await command(a.core, 'day_report', { shiftLocalId: null, print: false })).report;
    check.equal(`${x.openBills} ${x.openBillsTotal}`, '0 0.00', "Terrace till's X: bills held open");
    await until(async () => (await heldProblems(hub)).length === 0, 60_000, "the hub's held problem to go");
    timed('given back on Terrace till');
  } catch (e) {
    for (const c of contexts) for (const pg of c.pages()) await pg.screenshot({ path: join(options.outDir, `real-shares-stopped-${contexts.indexOf(c)}.png`) }).catch(() => {});
    throw e;
  } finally {
    for (const c of contexts) await c.close().catch(() => {});
    for (const t of Object.values(tills)) await t.core?.stop();
    await stopCore(hub.child);
    if (process.env.TAVELO_KEEP_OUTLET) console.log(`outlet folders kept: ${JSON.stringify(homes)}`);
    else for (const h of Object.values(homes)) rmSync(h, { recursive: true, force: true });
  }
}

await runOnceOnSampleSite('shares', `shares held on another till`, options, sharesRun,
  'the share named paid on the hub and a paired till, its release refused in the screen\'s words while its till is connected, in English and Arabic at both sizes; released once it stopped, the void\'s money named on the hub and given back on that till');
