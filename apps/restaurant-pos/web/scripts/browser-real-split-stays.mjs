#!/usr/bin/env node
// The bill that keeps its split while a part of it is being paid on another device, by finger in
// Debian's Chromium on real cores: the in-memory ERP site with the sample outlet (`demo_erp`) on
// loopback HTTPS, the outlet's till made the hub (a headless core set up by its manager, worked by a
// cashier) and a second core paired with it as "Terrace till" (its own folder and keyring), whose
// first screen rings up the orders in English at 1366 x 820; the screens looked at in English and
// Arabic at 1366 x 820 and 1000 x 640, on the hub and on a second screen of Terrace till.
//
// For each of those, on the sample order (Grilled Hammour 68.00, Greek Salad 21.00, Umm Ali 20.00
// and Water 3.00, 128.80 with VAT) rung up on Terrace till:
// - on the hub: the bill screen open in 2 equal parts while nothing is held, every split offered;
//   Terrace till then splits by item (the Greek Salad and Umm Ali on Bill 2) and opens Bill 1's
//   payment. The hub's screen moves to Terrace till's split (Bill 1 the Hammour and the Water)
//   with every split choice disabled and, beside them, the refusal of another split in the
//   screen's words naming Terrace till and its cashier (no internal id, not the core's sentence);
//   a finger on Equal parts or One bill changes nothing.
// - on a second screen of Terrace till: the same the other way round, the hub paying Bill 1 of
//   its split by item while the till's screen was open in equal parts.
// Each payment dialog is then closed, the part let go. Fails on any console or page error or on a
// command whose arguments or answer the command schema refuses; keeps screenshots.
//
// Each core keeps its secrets in a Secret Service of its own: run it under scripts/with-keyring.
//
//   node scripts/browser-real-split-stays.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  Check, FINGER_SIZES, asRead, frames, dictionary, fixedParts, openBill1ByItem, outsideWindow,
  realCoreEnv, realCoreOptions, signInOnSampleSite, startDemoSite, startHeadlessCore, stopCore, takeSampleOrder,
  tapOn, tapUntil, touchContext, unlockAs, coreValue as command, pollUntil as until, runOnceOnSampleSite,
} from './browser-support.mjs';
import { enableHub, pairTill, startWithOwnKeyring } from './browser-hub-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const TILL = 'Terrace till';
const SPLITS = ['none', 'equal', 'item', 'seat'];
const STAYS = ['error.core.splitStays', 'error.core.splitStaysNobody', 'error.core.splitStaysAmount', 'error.core.splitStaysAmountNobody'];

/** The page back on the floor, from wherever it is. */
async function toFloor(page) {
  if (await page.getByTestId('screen-floor').isVisible().catch(() => false)) return;
  await page.getByTestId('nav-floor').tap();
  await page.getByTestId('screen-floor').waitFor(WAIT);
}

/** The page on the bill screen of `order`, from wherever it is. */
async function onBillOf(page, order) {
  await toFloor(page);
  await tapUntil(page.getByTestId(`tile-${order.table}`), page.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`), SLOW);
  await tapUntil(page.getByTestId('bill'), page.locator(`[data-testid="screen-bill"][data-order="${order.orderId}"]`), SLOW);
}

/** On the bill screen in 2 equal parts. */
async function inTwoEqualParts(page) {
  await tapOn(page.getByTestId('split-equal'));
  await page.getByTestId('part-part-1').waitFor(WAIT);
  for (let i = 0; i < 20; i++) {
    const shown = await page.locator('[data-testid^="part-part-"][data-paid]').count();
    if (shown === 2) return;
    await tapOn(page.getByTestId(shown < 2 ? 'equal-plus' : 'equal-minus'));
    await page.waitForFunction((was) => document.querySelectorAll('[data-testid^="part-part-"][data-paid]').length !== was, shown, WAIT);
  }
  throw new Error('the bill did not come to 2 equal parts');
}

/** The split choices of the bill screen: which is chosen and which may be tapped. */
function splitChoices(page) {
  return page.evaluate((modes) => modes.map((m) => {
    const el = document.querySelector(`[data-testid="split-${m}"]`);
    return { mode: m, checked: el?.getAttribute('aria-checked') === 'true', disabled: el ? el.disabled : null };
  }), SPLITS);
}

/** The quote of `order`'s bill on `core` as a screen asks it (one bill). */
function quoteOn(core, order) {
  return command(core, 'quote_bill', { request: { orderLocalId: order.orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
}

/**
 * `watcher` (its screen in 2 equal parts, read while nothing was held) asks to pay Part 1 after
 * `holder` (its core `holderCore`) opened Bill 1's payment of its split by item: checks the
 * refusal, then the screen showing the split that stands, disabled, with the same words.
 */
async function splitStays(run, { watcher, watcherCore, holder, holderCore, holderName, cashier }, order, text, lang, check, shot) {
  const has = (said) => STAYS.some((key) => fixedParts(text, lang, key, ['who', 'device', 'amount']).every((part) => said.includes(part)));
  await onBillOf(watcher, order);
  await inTwoEqualParts(watcher);
  for (const c of await splitChoices(watcher)) check.equal(c.disabled, false, `${run}: split ${c.mode} offered while nothing is held`);

  // The holder splits by item and opens Bill 1's payment: its hold names that split.
  await toFloor(holder);
  await tapUntil(holder.getByTestId(`tile-${order.table}`), holder.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`), SLOW);
  const { bill1 } = await openBill1ByItem(holder, order, check, WAIT);
  const held = await until(async () => {
    const q = await quoteOn(watcherCore, order);
    return q.heldSplit ? q : null;
  }, 60_000, `${run}: the watcher's core hears of the part held on ${holderName}`);
  check.equal(held.heldSplit.mode, 'item', `${run}: the split the watcher's core says stands`);
  check.that(held.splitStays?.includes(holderName) && held.splitStays?.includes('the split cannot change'), `${run}: the core's words for it: ${held.splitStays}`);
  const own = await quoteOn(holderCore, order);
  check.equal(own.heldSplit, null, `${run}: the holder's own lapsing hold keeps no split for it`);

  // The watcher's screen, open in equal parts, moves to the split that stands and offers no other,
  // saying why in its own words: who pays which part on which device.
  const hint = watcher.getByTestId('split-stays');
  await hint.waitFor(SLOW);
  const words = asRead(await hint.textContent());
  check.that(has(words) && words.includes(holderName), `${run}: the words beside the split that stands: ${words}`);
  check.that(words.includes(cashier.fullName), `${run}: the words name who pays it: ${words}`);
  check.that(!/Conflict|bill-\d|part-\d|the split cannot change/.test(words), `${run}: the core's sentence or an id shown: ${words}`);
  await watcher.locator(`[data-testid="part-${bill1}"]`).waitFor(WAIT);
  const [first, , , last] = order.lines;
  for (const line of [first, last])
    check.equal(await watcher.getByTestId(`part-${bill1}`).getByTestId(`bill-line-${line}`).count(), 1, `${run}: ${line} on Bill 1 as ${holderName} split it`);
  const choices = await splitChoices(watcher);
  for (const c of choices) {
    check.equal(c.disabled, true, `${run}: split ${c.mode} offered while ${holderName} pays Bill 1`);
    check.equal(c.checked, c.mode === 'item', `${run}: split ${c.mode} chosen`);
  }
  check.equal(await watcher.getByTestId('add-bill').count(), 0, `${run}: another bill offered`);
  // A finger on another split changes nothing: the words stay.
  for (const other of ['equal', 'none']) {
    const box = await watcher.getByTestId(`split-${other}`).boundingBox();
    if (box) await watcher.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await frames(watcher);
    check.equal((await splitChoices(watcher)).find((c) => c.checked)?.mode, 'item', `${run}: the split after a tap on split ${other}`);
    check.equal(asRead(await hint.textContent()), words, `${run}: the words after a tap on split ${other}`);
  }
  check.equal(await watcher.getByTestId('part-pay-part-1').count(), 0, `${run}: an equal part offered`);
  for (const problem of await outsideWindow(watcher, 'split-stays')) check.that(false, `${run}: ${problem}`);
  await watcher.screenshot({ path: shot('stays') });

  // The holder lets the part go.
  await tapOn(holder.getByTestId('pay-dialog').getByTestId('pay-cancel'));
  await holder.getByTestId('pay-dialog').waitFor({ state: 'hidden', ...WAIT });
  await until(async () => (await quoteOn(watcherCore, order)).heldSplit === null, 60_000, `${run}: the part let go on ${holderName}`);
  await toFloor(holder);
  await toFloor(watcher);
}

async function hubRun(browser, demo, check) {
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const homes = { hub: mkdtempSync(join(tmpdir(), 'tavelo-split-stays-hub-')), till: mkdtempSync(join(tmpdir(), 'tavelo-split-stays-till-')) };
  const hub = await startHeadlessCore(options.corePath, homes.hub, { env: { ...realCoreEnv(demo), TAVELO_HUB_LISTEN: '127.0.0.1' } });
  let till = null;
  const contexts = [];
  try {
    // The hub: set up against the site by its manager, made the hub on a loopback port.
    const setupContext = await touchContext(browser, 'en', FINGER_SIZES[0], check.problems);
    contexts.push(setupContext);
    const hubMain = await setupContext.newPage();
    await signInOnSampleSite(hubMain, hub, demo, 'en', manager);
    const { port, fingerprint } = await enableHub(hub);
    const hubName = (await command(hub, 'app_status')).device?.deviceName;
    check.that(typeof hubName === 'string' && hubName !== '', `the hub's device name: ${hubName}`);

    // The paired till, confirmed as a till, unlocked by a cashier on its own screen.
    till = await startWithOwnKeyring(options.corePath, homes.till, { ...demo.env });
    await pairTill(hub, till, { address: `127.0.0.1:${port}`, fingerprint, name: TILL });
    await hubMain.getByTestId('lock-button').tap();
    await unlockAs(hubMain, cashier);
    const tillContext = await touchContext(browser, 'en', FINGER_SIZES[0], check.problems);
    contexts.push(tillContext);
    const tillMain = await tillContext.newPage();
    await tillMain.goto(`${till.base}?lang=en#token=${till.token}`, { waitUntil: 'load', timeout: 20_000 });
    await tillMain.getByTestId(`lock-member-${cashier.user}`).waitFor(SLOW);
    await unlockAs(tillMain, cashier);

    for (const lang of (process.env.TAVELO_LANGS ?? 'en,ar').split(',')) {
      for (const size of FINGER_SIZES.filter((s) => !process.env.TAVELO_WIDTH || String(s.width) === process.env.TAVELO_WIDTH)) {
        const run = `${lang} ${size.width}x${size.height}`;
        const text = dictionary(lang);
        const context = await touchContext(browser, lang, size, check.problems);
        contexts.push(context);
        const open = async (core) => {
          const page = await context.newPage();
          await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
          await page.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(SLOW);
          if (!(await page.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(page, cashier);
          return page;
        };
        const hubPage = await open(hub);
        const tillPage = await open(till);
        const shot = (whose) => (what) => join(options.outDir, `real-split-stays-${whose}-${what}-${lang}-${size.width}x${size.height}.png`);

        // ---- The hub's screen while Terrace till pays Bill 1 of its split.
        await toFloor(tillMain);
        const first = await takeSampleOrder(tillMain, check, WAIT);
        await toFloor(tillMain);
        await splitStays(`${run} hub`, { watcher: hubPage, watcherCore: hub, holder: tillMain, holderCore: till, holderName: TILL, cashier }, first, text, lang, check, shot('hub'));

        // ---- Terrace till's screen while the hub pays Bill 1 of its split.
        const second = await takeSampleOrder(tillMain, check, WAIT);
        await toFloor(tillMain);
        await splitStays(`${run} till`, { watcher: tillPage, watcherCore: till, holder: hubMain, holderCore: hub, holderName: hubName, cashier }, second, text, lang, check, shot('till'));

        await context.close();
        contexts.splice(contexts.indexOf(context), 1);
        console.log(`split stays: ${run} done`);
      }
    }
  } catch (e) {
    for (const c of contexts) for (const [i, pg] of c.pages().entries()) await pg.screenshot({ path: join(options.outDir, `real-split-stays-stopped-${contexts.indexOf(c)}-${i}.png`) }).catch(() => {});
    throw e;
  } finally {
    for (const c of contexts) await c.close().catch(() => {});
    await till?.stop();
    await stopCore(hub.child);
    for (const h of Object.values(homes)) rmSync(h, { recursive: true, force: true });
  }
}

await runOnceOnSampleSite('split stays', `the split a held part keeps`, options, hubRun,
  'another split refused in the screen\'s words naming the device and its cashier, and the split that stands shown with every other disabled, on the hub and on a paired till, in English and Arabic at both sizes');
