#!/usr/bin/env node
// A refusal no manager's PIN changes is said before the PIN is asked, by finger in Debian's
// Chromium on real cores: the in-memory ERP site with the sample outlet (`demo_erp`) on loopback
// HTTPS, the outlet's till made the outlet hub (a headless core set up by its manager) and a second
// core paired with it as "Counter 2" through a byte relay on loopback whose link the script cuts
// (each core with its own folder and keyring).
//
// Counter 2 rings up the sample order at G4 (Grilled Hammour, Greek Salad and Umm Ali sent to the
// kitchen, so a void needs a manager, and a Water added). Cut off, Counter 2 doubles the Water
// while the hub's manager voids the Water there; the link mended, the hub refuses Counter 2's
// change for good and it waits in Counter 2's outbox for a manager; Counter 2 prints the order's
// bill. Then on Counter 2's screen, in English and Arabic at 1366 x 820 and 1000 x 640, a cashier
// opens "Void order", and "Void" of the Hammour: each dialog says at once, in the PIN pad's place, that the hub refused an earlier change
// to this order and a manager deals with it under Sync problems; no manager is offered, no PIN pad
// shows, only Close, the dialog whole on the window; so too the manager's approval of takeaway
// prices for the order's printed bill. Only the dry runs went (no PIN with them): nothing was
// voided or repriced. Fails on any console or page error or on a command whose arguments or
// answer the command schema refuses; keeps screenshots.
//
// Each core keeps its secrets in a Secret Service of its own: run it under scripts/with-keyring.
//
//   node scripts/browser-real-refused-first.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { join } from 'node:path';
import {
  FINGER_SIZES, coreCommand, dictionary, fixedParts, realCoreOptions, runOnceOnSampleSite, tapUntil, unlockAs,
  coreValue as command, textOf, pollUntil as until, boxOutside,
} from './browser-support.mjs';
import { onPairedOutlet } from './browser-hub-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 60_000 };
const TILL = 'Counter 2';
const ORDER = { orderId: 'ORD-REFUSED-G4', table: 'G4' };
const DISHES = [
  { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', qty: '1' }, { line_id: 'L2', item_code: 'GREEK-SALAD', qty: '1' },
  { line_id: 'L3', item_code: 'UMM-ALI', qty: '1' },
];
const WATER = { line_id: 'L4', item_code: 'WATER', qty: '1' };

/** The payloads of the "order_void" commands the pages of `context` send their core, as they go,
 *  and (under `pricing`) the arguments of their "order_set_pricing" commands. */
function watchVoids(context) {
  const asked = [];
  asked.pricing = [];
  context.on('request', (request) => {
    if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/__tavelo__/invoke') return;
    try {
      const sent = JSON.parse(request.postData() ?? '{}');
      if (sent.name === 'order_void') asked.push(sent.args?.payload ?? null);
      if (sent.name === 'order_set_pricing') asked.pricing.push(sent.args ?? null);
    } catch {
      // not a command
    }
  });
  return asked;
}

/** Counter 2's page on the order screen of ORDER, from wherever it is. */
async function onOrder(page) {
  const screen = page.locator(`[data-testid="screen-order"][data-order="${ORDER.orderId}"]`);
  if (await screen.isVisible().catch(() => false)) return;
  if (!(await page.getByTestId('screen-floor').isVisible().catch(() => false))) {
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(WAIT);
  }
  await tapUntil(page.getByTestId(`tile-${ORDER.table}`), screen, SLOW);
}

async function refusedRun(browser, demo, check) {
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  if (!manager || !cashier) throw new Error('the sample site has no manager or cashier with a PIN');
  // The hub: set up against the site by its manager, made the hub on a loopback port; Counter 2
  // paired through the relay, confirmed as a till.
  const outlet = {
    corePath: options.corePath, manager, name: TILL, view: { lang: 'en', size: FINGER_SIZES[0] },
    shotPrefix: 'real-refused-first', outDir: options.outDir,
  };
  await onPairedOutlet(browser, demo, check, outlet, async ({ hub, till: { core: till }, relay, context: openContext }) => {
    await until(async () => (await coreCommand(till, 'unlock', { user: cashier.user, pin: cashier.pin })).ok || (await coreCommand(till, 'sync_now'), false),
      60_000, 'Counter 2 to know its staff');

    // Counter 2's order at G4, its dishes sent to the kitchen and a Water added, on the hub too.
    await command(till, 'order_create', { payload: { local_id: ORDER.orderId, order_type: 'dine_in', table: ORDER.table, covers: 2, items: DISHES } });
    await command(till, 'order_fire', { payload: { local_id: ORDER.orderId } });
    await command(till, 'order_update', { payload: { local_id: ORDER.orderId, ops: [{ op: 'add', line: WATER }] } });
    await until(async () => (await coreCommand(hub, 'get_order', { localId: ORDER.orderId })).ok || (await coreCommand(till, 'sync_now'), false),
      60_000, 'the order at G4 on the hub');

    // Cut off, Counter 2 doubles the Water; the hub's manager voids the Water there.
    relay.cut();
    await command(till, 'order_update', { payload: { local_id: ORDER.orderId, ops: [{ op: 'qty', line_id: 'L4', qty: '2' }] } });
    await command(hub, 'order_void', { payload: { local_id: ORDER.orderId, line_ids: ['L4'], reason: 'Guest changed mind', voided_by: manager.user } });
    // The link mended: the hub refuses Counter 2's change for good; it waits for a manager there.
    relay.mend();
    const refused = await until(async () => {
      await coreCommand(till, 'sync_now');
      const problems = await command(till, 'sync_problems');
      return problems.find((p) => p.localId === ORDER.orderId) ?? null;
    }, 120_000, "the hub's refusal of Counter 2's change on Counter 2");
    check.that(refused.kind !== 'held', `the refused change listed as held: ${JSON.stringify(refused)}`);
    // Its bill printed: new prices need a manager.
    await command(till, 'order_update', { payload: { local_id: ORDER.orderId, ops: [{ op: 'bill' }] } });
    const before = await command(till, 'get_order', { localId: ORDER.orderId });
    check.equal(before.status, 'billed', 'the order on Counter 2 before the dialogs');

    for (const lang of (process.env.TAVELO_LANGS ?? 'en,ar').split(',')) {
      for (const size of FINGER_SIZES.filter((s) => !process.env.TAVELO_WIDTH || String(s.width) === process.env.TAVELO_WIDTH)) {
        const run = `${lang} ${size.width}x${size.height}`;
        const shot = (what) => join(options.outDir, `real-refused-first-${what}-${lang}-${size.width}x${size.height}.png`);
        const text = dictionary(lang);
        const has = (said) => fixedParts(text, lang, 'error.core.queuedRefused', []).every((part) => said.includes(part));
        const context = await openContext({ lang, size });
        const asked = watchVoids(context);
        const page = await context.newPage();
        await page.goto(`${till.base}?lang=${lang}#token=${till.token}`, { waitUntil: 'load', timeout: 20_000 });
        await page.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(SLOW);
        if (!(await page.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(page, cashier);

        for (const what of ['order', 'dish']) {
          await onOrder(page);
          if (what === 'order') {
            await page.getByTestId('void-order').tap();
          } else {
            await page.getByTestId('line-L1').tap();
            await page.getByTestId('line-void').tap();
          }
          const dialog = page.getByTestId('void-dialog');
          await dialog.waitFor(WAIT);
          // Said at once, before any PIN: the hub refused an earlier change, which a manager deals
          // with under Sync problems; no PIN voids the order meanwhile.
          const said = await textOf(dialog.getByTestId('void-refused'), SLOW);
          check.that(has(said), `${run}: the ${what}'s void dialog says the hub refused an earlier change: ${said}`);
          check.that(!/ORD-|Conflict|the hub said/.test(said), `${run}: the refusal names an internal id or the core's sentence: ${said}`);
          check.equal(await dialog.getByTestId('manager-picker').count(), 0, `${run}: the manager's PIN asked on the ${what}'s void`);
          check.equal(await dialog.locator('[data-testid^="picker-chip-"]').count(), 0, `${run}: a manager offered on the ${what}'s void`);
          check.equal(await dialog.getByTestId('void-confirm').count(), 0, `${run}: Void offered on the ${what}'s void`);
          check.equal(await dialog.getByTestId('void-close').count(), 1, `${run}: Close offered on the ${what}'s void`);
          for (const problem of await boxOutside(page, 'void-dialog')) check.that(false, `${run}: the ${what}'s void dialog: ${problem}`);
          await page.screenshot({ path: shot(what) });
          await dialog.getByTestId('void-close').tap();
          await dialog.waitFor({ state: 'detached', ...WAIT });
        }
        // Takeaway prices for the printed bill: the approval says the same in the pad's place.
        await onOrder(page);
        await page.getByTestId('pricing-type-takeaway').tap();
        const approval = page.getByTestId('manager-approval');
        await approval.waitFor(WAIT);
        const priced = await textOf(approval.getByTestId('approval-refused'), SLOW);
        check.that(has(priced), `${run}: the price change's approval says the hub refused an earlier change: ${priced}`);
        check.equal(await approval.getByTestId('manager-picker').count(), 0, `${run}: the manager's PIN asked on the price change`);
        check.equal(await approval.getByTestId('approval-close').count(), 1, `${run}: Close offered on the price change`);
        for (const problem of await boxOutside(page, 'manager-approval')) check.that(false, `${run}: the price change's approval: ${problem}`);
        await page.screenshot({ path: shot('prices') });
        await approval.getByTestId('approval-close').tap();
        await approval.waitFor({ state: 'detached', ...WAIT });
        // Only the dry runs went, with no PIN: nothing was voided.
        check.that(asked.length > 0, `${run}: the void dialog asked no dry run`);
        check.that(asked.every((p) => p?.dry_run === true && p?.approver_pin === undefined),
          `${run}: a void other than its dry run went: ${JSON.stringify(asked).slice(0, 300)}`);
        const after = await command(till, 'get_order', { localId: ORDER.orderId });
        check.equal(JSON.stringify(after.lines.map((l) => l.status)), JSON.stringify(before.lines.map((l) => l.status)), `${run}: the lines after the dialogs`);
        check.equal(`${after.status} ${after.order_type}`, 'billed dine_in', `${run}: the order after the price change's approval`);
        check.that(asked.pricing.length > 0 && asked.pricing.every((a) => a?.dryRun === true && a?.approverPin === undefined),
          `${run}: a price change other than its dry run went: ${JSON.stringify(asked.pricing).slice(0, 300)}`);
        await context.close();
        console.log(`refused first: ${run} done`);
      }
    }
  });
}

await runOnceOnSampleSite('refused first', `a refusal said before the manager's PIN`, options, refusedRun,
  "the void of an order, of a dish and the approval of new prices for its printed bill, whose earlier change the hub refused, said so in the PIN pad's place, only Close, nothing voided or repriced, in English and Arabic at both sizes");
