#!/usr/bin/env node
// A whole outlet on the sample outlet, its tills driven by finger in Debian's Chromium: the sample
// site with its stations and their printers on loopback, the outlet's till made the hub, two tills
// paired with it (each a core with its own folder and keyring; one through a relay that can cut
// its link) and the hub's Hot Kitchen display in a browser of its own. A shared table is fired
// from both tills, a ticket bumped on the display, the bill split and paid on each till, an
// expense with its bill photo recorded on a paired till; then the hub and a till are killed (-9)
// and started again, a link cut and mended and the site taken down, each while an order is taken.
// At the end every order, ticket, print job, invoice and expense is counted once at the site and
// on the printers, and the display and the tills' floors show what the hub has. Prints the
// times and counts as one JSON line.
//
//   node scripts/browser-real-outlet.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp>
//     --demo-printers <demo_printers> [--out <folder>]
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  Check, coreCommand, realCoreEnv, longPress, realCoreOptions, requiredOption, signInOnSampleSite, startDemoSite, startHeadlessCore,
  stopCore, stoppedBecause, submitPin, tapDish, tapUntil, typeInto, unlockAs, watchedContext, coreValue as command,
} from './browser-support.mjs';
import { enableHub, pairTill, pinnedSpki, startRelay, startWithOwnKeyring } from './browser-hub-support.mjs';

const options = realCoreOptions();
const demoPrintersPath = requiredOption('--demo-printers');
// What a cashier waits for a screen to answer, a send through the hub and back among them, with
// the whole hub label running beside it on a loaded machine.
const WAIT = { timeout: 15_000 };
const SLOW = { timeout: 120_000 };

/** Milliseconds since `t0`. */
const since = (t0) => Date.now() - t0;

/** Waits until `probe()` gives a value that is not false, null or undefined, polling every 200 ms up to `ms`. */
async function until(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await probe();
    if (got !== false && got !== null && got !== undefined) return got;
    if (Date.now() > end) throw new Error(`not within ${ms / 1000} s: ${what}`);
    await new Promise((ok) => setTimeout(ok, 200));
  }
}

/**
 * The sample outlet's printers (`demo_printers`) on loopback, set up on the till whose data folder
 * is `tillData` before it first starts, each job kept in `dir` as "NNN-<printer>.bin" (and its
 * dump and picture). Gives the child, the printers by name and `jobs()`: the kept jobs in order,
 * each with the file part of its printer's name.
 */
function startDemoPrinters(dir, tillData) {
  const child = spawn(demoPrintersPath, ['--out', dir, '--till-data', tillData], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const jobs = () =>
    readdirSync(dir)
      .map((f) => /^(\d{3})-(.+)\.bin$/.exec(f))
      .filter(Boolean)
      .sort((a, b) => Number(a[1]) - Number(b[1]))
      .map((m) => ({ file: join(dir, m[0]), printer: m[2] }));
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the demo printers did not start: ${out} ${errors}`)), 20_000);
    child.stdout.on('data', (d) => {
      out += d;
      if (!/^ready$/m.test(out)) return;
      clearTimeout(timer);
      const printers = new Map();
      for (const m of out.matchAll(/^(.+) (127\.0\.0\.1):(\d+)$/gm)) printers.set(m[1], { host: m[2], port: Number(m[3]) });
      resolve({ child, printers, jobs });
    });
    child.on('exit', (code) => reject(new Error(`the demo printers ended with ${code}: ${errors}`)));
  });
}

/** A control request of the sample site ("down", "up", "received"), trusting its certificate of the run; its answer. */
function siteControl(demo, what) {
  return new Promise((resolve, reject) => {
    const req = request(`${demo.site.control}${what}`, { method: 'POST', ca: readFileSync(demo.site.ca), timeout: 10_000 }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`the site's control ${what} answered ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end('{}');
  });
}

/**
 * Unlocks a paired till with the PIN of `member` and goes to Day Open: straight there, or from
 * the floor's banner when the till showed the floor before it learnt that the outlet asks for the
 * day to be opened.
 */
async function unlockToDayOpen(page, member) {
  await page.getByTestId(`lock-member-${member.user}`).tap();
  await submitPin(page, member.pin);
  const dayOpen = page.getByTestId('screen-day-open');
  const banner = page.getByTestId('banner-day-action');
  // The till may also go there on its own once it has learnt it: a banner gone is not tapped.
  await until(async () => {
    if (await dayOpen.isVisible()) return true;
    if (await banner.isVisible()) await banner.tap({ timeout: 2_000 }).catch(() => {});
    return false;
  }, 60_000, 'Day Open after unlocking');
}

/** Opens the day on the Day Open screen by finger, without opening cash (no approval needed). */
async function openDay(page) {
  await page.getByTestId('screen-day-open').waitFor(WAIT);
  await tapUntil(page.getByTestId('day-open-submit'), page.getByTestId('screen-floor'));
}

/**
 * On the floor, the table `table`'s tile; taps it and starts its order (or opens the one it has,
 * once the order screen shows its `lines` lines: a dish rung up is counted after those).
 */
async function openTable(page, table, lines = 0) {
  await page.getByTestId('screen-floor').waitFor(WAIT);
  const tile = page.getByTestId(`tile-${table}`);
  await tile.waitFor(WAIT);
  if ((await tile.getAttribute('data-state')) === 'free') {
    await tapUntil(tile, page.getByTestId('seat-start'));
    await page.getByTestId('seat-start').tap();
  } else {
    await tile.tap();
  }
  await page.waitForFunction(() => /#\/order\/ORD-/.test(location.hash), null, WAIT);
  const orderId = decodeURIComponent(new URL(page.url()).hash.slice('#/order/'.length));
  await page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`).waitFor(WAIT);
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="line-L"]').length >= n, lines, SLOW);
  return orderId;
}

/** A 640 x 480 JPEG of noise (a bill's photo), drawn and encoded by the page itself. */
async function billPhoto(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 640;
    c.height = 480;
    const g = c.getContext('2d');
    const img = g.createImageData(c.width, c.height);
    for (let i = 0; i < img.data.length; i += 1) img.data[i] = (i * 7919) % 251;
    g.putImageData(img, 0, 0);
    return c.toDataURL('image/jpeg', 0.8).split(',')[1];
  });
  return Buffer.from(base64, 'base64');
}

/**
 * On the Expenses screen by finger: 100 for food supplies paid to Fresh Foods from the drawer,
 * with a photo of the bill. Gives the expense's local id.
 */
async function addExpense(page, core) {
  await page.getByTestId('nav-expenses').tap();
  await page.getByTestId('screen-expenses').waitFor(WAIT);
  await page.waitForFunction(() => !document.querySelector('[data-testid="expense-add"]')?.disabled, null, WAIT);
  await tapUntil(page.getByTestId('expense-add'), page.getByTestId('expense-dialog'));
  await page.getByTestId('expense-category').selectOption('FOOD');
  await typeInto(page, 'expense-amount', '100');
  await page.getByTestId('expense-more').tap();
  await page.getByTestId('expense-supplier').selectOption('SUP-FRESH');
  await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: await billPhoto(page) });
  await page.getByTestId('expense-photo-preview').waitFor(WAIT);
  await page.getByTestId('expense-save').tap();
  await page.getByTestId('expense-dialog').waitFor({ state: 'detached', ...WAIT });
  const listed = await command(core, 'expense_list');
  if (listed.length !== 1) throw new Error(`${listed.length} expenses on the till after one was added`);
  await page.getByTestId(`expense-row-${listed[0].localId}`).waitFor(WAIT);
  return listed[0].localId;
}

/** The SHA-256 (hex) of the one bill photo kept in the till's folder `home`. */
function keptPhoto(home) {
  const dir = join(home, 'data', 'com.tavelo.restaurant', 'expense-photos');
  const files = readdirSync(dir).filter((f) => f.endsWith('.jpg'));
  if (files.length !== 1) throw new Error(`the till keeps ${files.length} bill photos: ${files.join(', ')}`);
  return createHash('sha256').update(readFileSync(join(dir, files[0]))).digest('hex');
}

/** Opens the split of the table `table`'s bill from its menu on the floor, by a long press on its tile. */
async function openSplit(page, table) {
  await longPress(page, `tile-${table}`);
  await page.getByTestId('table-menu').waitFor(WAIT);
  await page.getByTestId('menu-split').tap();
}

/** Rings up `dishes` (none asks for a choice) and sends them to the kitchen; gives when it was sent (how long the
 *  toast took goes into the facts' sends). A send the till refuses stops the run with the till's words. */
async function ringUpAndSend(page, dishes) {
  for (const code of dishes) await tapDish(page, code);
  const errors = '[data-testid="toast"][data-tone="error"]';
  const shown = await page.locator(errors).count();
  await page.getByTestId('send-kot').tap();
  const sentAt = Date.now();
  // A refused send says why at once (an error toast after those already shown): the run stops
  // with it rather than waiting out the sent toast.
  const sent = page.getByTestId('sent-toast').first();
  const refused = page.locator(errors).nth(shown);
  await sent.or(refused).waitFor(WAIT);
  if (!(await sent.isVisible().catch(() => false)))
    throw new Error(`the send of ${dishes.join(', ')} was refused: ${(await refused.textContent().catch(() => '')).trim()}`);
  facts.sends.push([dishes.join('+'), since(sentAt)]);
  return sentAt;
}

/** The kitchen tickets of the hub's kitchen list a station's display shows: open, of an order not void, a line not cancelled. */
function openTicketsOf(orders, station) {
  return orders.flatMap((o) =>
    (o.kots ?? [])
      .filter((k) => k.station === station && k.status === 'open' && o.status !== 'void' && o.lines.some((l) => l.kot === k.local_id && l.status !== 'cancelled'))
      .map((k) => k.local_id),
  );
}

/** A printer's name as demo_printers writes it into a job's file name. */
const filePart = (name) => name.replace(/[^A-Za-z0-9]/g, '-').toLowerCase();

/**
 * The outlet at the end: every order, kitchen ticket, print job and invoice once, and the
 * display and the tills as the hub has them. Counts go into `facts`.
 */
async function checkOutlet({ check, facts, received, printers, hub, tills, kds, hubPage, orders }) {
  // Orders: the hub's copy of each, closed, and the tills' copies alike.
  const atHub = [];
  for (const id of orders) atHub.push(await command(hub, 'get_order', { localId: id }));
  const shape = (o) => JSON.stringify({
    status: o.status,
    invoiced: o.invoiced_total,
    lines: o.lines.map((l) => [l.line_id, l.item_code, l.status, l.kot]),
    kots: o.kots.map((k) => [k.local_id, k.station, k.printed_no, k.status]),
  });
  for (const o of atHub) check.equal(o.status, 'closed', `the hub's ${o.table} order`);
  for (const t of tills) {
    for (const o of atHub) check.equal(shape(await command(t.core, 'get_order', { localId: o.local_id })), shape(o), `${t.name}'s copy of ${o.table}`);
  }
  const orderEvents = received.accepted.filter((e) => e.aggregate_type === 'Tavelo Order');
  const eventKeys = new Set(orderEvents.map((e) => `${e.device_id} ${e.sequence_no}`));
  check.equal(eventKeys.size, orderEvents.length, 'order events the site took twice');
  check.equal(JSON.stringify([...new Set(orderEvents.map((e) => e.local_id))].sort()), JSON.stringify([...orders].sort()), 'orders at the site');
  check.equal(received.duplicates, 0, 'duplicates the site was sent');
  check.equal(received.out_of_order, 0, 'changes the site got out of order');

  // Tickets: each printed once, on its station's printer, and nothing else printed.
  const kots = atHub.flatMap((o) => o.kots);
  // A ticket whose print the hub could not take yet (its order not there yet) is printed at the
  // till's next try: wait for every ticket's job, then look for a second one.
  const printedAt = Date.now();
  await until(() => printers.jobs().length >= kots.length, 90_000, 'a job for every ticket').catch(() => {});
  facts.lastTicketPrinted = since(printedAt);
  const jobs = printers.jobs().map((j) => ({ ...j, text: readFileSync(j.file.replace(/\.bin$/, '.txt'), 'utf8') }));
  for (const k of kots) {
    const on = jobs.filter((j) => j.text.includes(`text "#${k.printed_no}"`));
    check.equal(on.length, 1, `jobs printing ticket ${k.printed_no}`);
    if (on.length === 1) check.equal(on[0].printer, filePart(`${k.station} printer`), `the printer of ticket ${k.printed_no}`);
  }
  check.equal(jobs.length, kots.length, 'jobs printed');

  // Invoices: the receipts of each order on the tills that took them, each at the site once.
  const invoices = [];
  for (const t of tills) {
    for (const o of atHub) invoices.push(...(await command(t.core, 'order_receipts', { orderLocalId: o.local_id })).map((r) => r.invoiceLocalId));
  }
  const sold = received.accepted.filter((e) => e.aggregate_type === 'Sales Invoice').map((e) => e.local_id);
  check.equal(JSON.stringify([...sold].sort()), JSON.stringify([...invoices].sort()), 'invoices at the site and on the tills');
  check.equal(new Set(sold).size, sold.length, 'invoices the site took twice');

  // The display shows the Hot Kitchen's open tickets as the hub lists them.
  const kitchen = await command(hub, 'list_orders', { scope: 'kitchen' });
  const want = openTicketsOf(kitchen, 'Hot Kitchen').sort();
  const shown = () => kds.locator('[data-testid^="kds-ticket-"]').evaluateAll((cards) => cards.map((c) => c.dataset.testid.slice('kds-ticket-'.length)).sort());
  const onBoard = await until(async () => {
    const now = await shown();
    return JSON.stringify(now) === JSON.stringify(want) ? now : false;
  }, 30_000, "the display showing the hub's tickets").catch(async () => shown());
  check.equal(JSON.stringify(onBoard), JSON.stringify(want), 'Hot Kitchen tickets on the display');

  // The tills' floors show the tables as the hub's own floor does.
  const tables = [['Ground', 'G1'], ['Ground', 'G2'], ['Roof', 'R1']];
  const states = async (page) => {
    const out = [];
    for (const [floor, table] of tables) {
      await page.getByTestId(`floor-tab-${floor}`).tap();
      out.push(await page.getByTestId(`tile-${table}`).getAttribute('data-state'));
    }
    return out.join(',');
  };
  const hubFloor = await states(hubPage);
  for (const t of tills) check.equal(await states(t.page), hubFloor, `${t.name}'s floor`);
  Object.assign(facts, { counted: { orders: atHub.length, orderEvents: orderEvents.length, tickets: kots.length, jobs: jobs.length, invoices: sold.length, onDisplay: onBoard.length } });
}

/** Pays the bill part `part` on the bill screen with `mode`, for what it owes, without a receipt. */
async function pay(page, part, mode) {
  await tapUntil(page.getByTestId(`part-pay-${part}`), page.getByTestId('pay-dialog'));
  const dialog = page.getByTestId('pay-dialog');
  await dialog.getByTestId(`pay-method-${mode}`).tap();
  if (mode === 'Cash') await dialog.getByTestId('pay-quick-exact').tap();
  await dialog.getByTestId('pay-receipt-no').tap();
  await dialog.getByTestId('pay-complete').tap();
  await dialog.waitFor({ state: 'hidden', ...WAIT });
  await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(WAIT);
}

/**
 * A touch context in `lang` at `size` whose console and request failures count as problems,
 * except while `quiet()` says its program was killed on purpose.
 */
function fingerContext(browser, lang, size, problems, quiet, whose) {
  const t0 = Date.now();
  // Pushed as a list (none at all for a command the schema check found right).
  const named = { push: (...found) => problems.push(...found.map((p) => `${whose} (${(since(t0) / 1000).toFixed(1)} s): ${p}`)) };
  return watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' }, named, quiet);
}

async function outletRun(browser, demo, check, printed, facts) {
  const t0 = Date.now();
  const timed = (what) => {
    facts.times.push([what, since(t0)]);
    console.log(`outlet: ${what} at ${(since(t0) / 1000).toFixed(1)} s`);
  };
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const homes = { hub: mkdtempSync(join(tmpdir(), 'tavelo-outlet-hub-')), a: mkdtempSync(join(tmpdir(), 'tavelo-outlet-a-')), b: mkdtempSync(join(tmpdir(), 'tavelo-outlet-b-')) };
  const printers = await startDemoPrinters(printed, join(homes.hub, 'data', 'com.tavelo.restaurant'));
  const hubEnv = { ...realCoreEnv(demo), TAVELO_HUB_LISTEN: '127.0.0.1' };
  const started = { hub: await startHeadlessCore(options.corePath, homes.hub, { env: hubEnv }) };
  const tills = {
    // The hub goes by "Counter 1", its set-up's name: each till by a name of its own.
    a: { key: 'a', name: 'Counter 3', lang: 'en', size: { width: 1366, height: 820 }, home: homes.a },
    b: { key: 'b', name: 'Terrace till', lang: 'ar', size: { width: 1000, height: 640 }, home: homes.b },
  };
  for (const t of Object.values(tills)) t.core = await startWithOwnKeyring(options.corePath, t.home, { ...demo.env });
  const contexts = [];
  // Whose page may see its program gone: set while that program is killed on purpose.
  const quiet = { hub: false, a: false, b: false };
  let relay = null;
  let kdsBrowser = null;
  const shot = (what, page) => page.screenshot({ path: join(options.outDir, `real-outlet-${what}.png`) }).catch(() => {});
  try {
    // The outlet's till: set up against the site by its manager, its day opened, made the hub.
    const hubContext = await fingerContext(browser, 'en', { width: 1366, height: 820 }, check.problems, () => quiet.hub, 'the hub');
    contexts.push(hubContext);
    const hubPage = await hubContext.newPage();
    await signInOnSampleSite(hubPage, started.hub, demo, 'en', manager, 'screen-day-open');
    await openDay(hubPage);
    const { port, fingerprint } = await enableHub(started.hub);
    timed('hub running');

    // Two tills paired with it (B through a relay that can cut its link), confirmed as tills.
    relay = await startRelay(port);
    tills.a.address = `127.0.0.1:${port}`;
    tills.b.address = `127.0.0.1:${relay.port}`;
    for (const t of Object.values(tills)) {
      const mine = await pairTill(started.hub, t.core, { address: t.address, fingerprint, name: t.name });
      t.short = mine.deviceShort;
    }
    check.that(tills.a.short !== tills.b.short, `the tills share the short id ${tills.a.short}`);
    for (const t of Object.values(tills)) {
      const context = await fingerContext(browser, t.lang, t.size, check.problems, () => quiet[t.key], t.name);
      contexts.push(context);
      t.page = await context.newPage();
      await t.page.goto(`${t.core.base}?lang=${t.lang}#token=${t.core.token}`, { waitUntil: 'load', timeout: 20_000 });
      await t.page.getByTestId(`lock-member-${manager.user}`).waitFor(SLOW);
      await unlockToDayOpen(t.page, manager);
      await openDay(t.page);
    }
    timed('tills paired, their days open');

    // The Hot Kitchen's display, paired in a browser of its own that trusts the hub by its key's pin.
    const screenCode = await command(started.hub, 'kds_pairing_code', { station: 'Hot Kitchen', name: 'Hot Kitchen screen' });
    kdsBrowser = await chromium.launch({
      executablePath: options.chromiumPath,
      args: ['--no-sandbox', `--ignore-certificate-errors-spki-list=${await pinnedSpki(port, fingerprint)}`],
      timeout: 30_000,
    });
    const kdsContext = await fingerContext(kdsBrowser, 'en', { width: 1366, height: 820 }, check.problems, () => quiet.hub, 'the display');
    const kds = await kdsContext.newPage();
    await kds.goto(`https://127.0.0.1:${port}/kds/#pair=${screenCode.code}`, { waitUntil: 'load', timeout: 20_000 });
    await kds.getByTestId('kds-board').waitFor(SLOW);
    check.equal(await kds.getByTestId('kds-board').getAttribute('data-view'), 'Hot Kitchen', "the display's station");
    timed('display paired');

    // The service: table G1 opened on A, its dishes sent to three stations; the display shows
    // the Hot Kitchen's ticket.
    const { a, b } = tills;
    // The tills have the outlet's tables once the hub relayed them.
    for (const t of [a, b]) {
      await until(async () => {
        if (await t.page.getByTestId('tile-G1').isVisible()) return true;
        await coreCommand(t.core, 'sync_now');
        return false;
      }, 120_000, `the tables on ${t.name}`);
    }
    timed('tables on both tills');
    const g1 = await openTable(a.page, 'G1');
    const firstSent = await ringUpAndSend(a.page, ['LAMB-KEBAB', 'FRESH-ORANGE', 'FATTOUSH']);
    const firstTicket = kds.locator('[data-testid^="kds-ticket-"]').first();
    await firstTicket.waitFor(WAIT);
    facts.fireToDisplay = since(firstSent);
    await shot('a-sent', a.page);
    await shot('kds-first', kds);
    timed('first fire on the display');

    // The same table on B once it shows A's order there: two more dishes, sent.
    await a.page.getByTestId('order-back').tap();
    await b.page.locator('[data-testid="tile-G1"]:not([data-state="free"])').waitFor(SLOW);
    facts.orderToOtherTill = since(firstSent);
    const onB = await openTable(b.page, 'G1', 3);
    check.equal(onB, g1, 'the order B opens at G1');
    await ringUpAndSend(b.page, ['HUMMUS', 'UMM-ALI']);
    await until(async () => (await kds.locator('[data-testid^="kds-ticket-"]').count()) >= 2, 30_000, 'the second Hot Kitchen ticket');
    await shot('b-sent', b.page);
    timed('second fire from B');

    // The first ticket bumped on the display.
    const firstId = (await firstTicket.getAttribute('data-testid')).slice('kds-ticket-'.length);
    await kds.getByTestId(`kds-bump-${firstId}`).tap();
    await kds.getByTestId(`kds-ticket-${firstId}`).waitFor({ state: 'detached', ...WAIT });
    await shot('kds-bumped', kds);
    timed('bumped');
    facts.g1 = g1;

    // G1's bill split by item on A: B's two dishes to a second bill. A pays the first in cash.
    await openSplit(a.page, 'G1');
    await a.page.locator(`[data-testid="screen-bill"][data-order="${g1}"]`).waitFor(WAIT);
    await a.page.waitForFunction(() => document.querySelectorAll('[data-testid^="part-"][data-paid]').length >= 2, null, WAIT);
    const [first, second] = await a.page.locator('[data-testid^="part-"][data-paid]').evaluateAll((cards) => cards.map((c) => c.dataset.testid.slice(5)));
    const order = await command(a.core, 'get_order', { localId: g1 });
    const fromB = order.lines.filter((l) => ['HUMMUS', 'UMM-ALI'].includes(l.item_code)).map((l) => l.line_id);
    for (const line of fromB) {
      await a.page.getByTestId(`bill-line-${line}`).tap();
      await a.page.getByTestId(`part-${second}`).tap();
      await a.page.getByTestId(`part-${second}`).getByTestId(`bill-line-${line}`).waitFor(WAIT);
    }
    await shot('a-split', a.page);
    await pay(a.page, first, 'Cash');
    await shot('a-paid', a.page);
    timed('first bill paid on A');

    // B pays the second bill by card from G1's bill.
    await b.page.getByTestId('order-back').tap();
    await b.page.getByTestId('screen-floor').waitFor(WAIT);
    await openSplit(b.page, 'G1');
    await b.page.locator(`[data-testid="screen-bill"][data-order="${g1}"]`).waitFor(WAIT);
    await b.page.locator(`[data-testid="part-${first}"][data-paid="true"]`).waitFor(SLOW);
    await shot('b-bill', b.page);
    await pay(b.page, second, 'Card');
    await shot('b-paid', b.page);
    timed('second bill paid on B');
    // A, back on its floor, shows G1 as B left it.
    await a.page.getByTestId('nav-floor').tap();
    const paidOnB = Date.now();
    const g1State = await b.page.getByTestId('tile-G1').getAttribute('data-state');
    await a.page.locator(`[data-testid="tile-G1"][data-state="${g1State}"]`).waitFor(SLOW);
    facts.paymentToOtherTill = since(paidOnB);

    // A's cashier pays a supplier from the drawer, with the bill's photo; both go through the hub
    // to the site, the photo once the site has named the expense.
    const expense = await addExpense(a.page, a.core);
    await shot('a-expense', a.page);
    timed('expense with its photo on A');
    await a.page.getByTestId('nav-floor').tap();

    // The hub killed (-9): A tells its cashier, takes G2 on its own and sends it; the hub started
    // again on its folder, A is back on it.
    quiet.hub = true;
    started.hub.child.kill('SIGKILL');
    const killedAt = Date.now();
    await kds.getByTestId('kds-hub-down').waitFor(SLOW);
    await a.page.locator('[data-testid="hub-chip"].pill-danger').waitFor(SLOW);
    facts.hubDownShown = since(killedAt);
    const g2 = await openTable(a.page, 'G2');
    await ringUpAndSend(a.page, ['LAMB-CHOPS', 'LABAN']);
    await shot('a-alone', a.page);
    timed('G2 sent on A with the hub down');
    started.hub = await startHeadlessCore(options.corePath, homes.hub, { env: hubEnv });
    const restartedAt = Date.now();
    await a.page.locator('[data-testid="hub-chip"].pill-success').waitFor(SLOW);
    facts.hubBackShown = since(restartedAt);
    await b.page.locator('[data-testid="hub-chip"].pill-success').waitFor(SLOW);
    await kds.getByTestId('kds-hub-down').waitFor({ state: 'detached', ...SLOW });
    facts.displayBack = since(restartedAt);
    await hubPage.goto(`${started.hub.base}?lang=en#token=${started.hub.token}`, { waitUntil: 'load', timeout: 20_000 });
    quiet.hub = false;
    await unlockAs(hubPage, manager, 'screen-floor');
    timed('hub back');

    // A killed (-9) and started again on its folder: its page opens where the till was.
    await a.page.getByTestId('order-back').tap();
    quiet.a = true;
    process.kill(Number(readFileSync(join(a.home, 'core.pid'), 'utf8').trim()), 'SIGKILL');
    await until(() => a.core.child.exitCode !== null || a.core.child.signalCode !== null, 20_000, 'A to end');
    a.core = await startWithOwnKeyring(options.corePath, a.home, { ...demo.env });
    await a.page.goto(`${a.core.base}?lang=${a.lang}#token=${a.core.token}`, { waitUntil: 'load', timeout: 20_000 });
    quiet.a = false;
    await unlockAs(a.page, manager, 'screen-floor');
    await a.page.locator('[data-testid="tile-G2"]:not([data-state="free"])').waitFor(WAIT);
    await shot('a-restarted', a.page);
    timed('A started again');

    // B's link cut: B tells its cashier, takes R1 on its own and sends it; the link mended.
    relay.cut();
    const cutAt = Date.now();
    await b.page.locator('[data-testid="hub-chip"].pill-danger').waitFor(SLOW);
    facts.cutShown = since(cutAt);
    await b.page.getByTestId('floor-tab-Roof').tap();
    const r1 = await openTable(b.page, 'R1');
    await ringUpAndSend(b.page, ['MUTABBAL', 'LIME-MINT']);
    await shot('b-alone', b.page);
    timed('R1 sent on B cut off');
    relay.mend();
    const mendedAt = Date.now();
    await b.page.locator('[data-testid="hub-chip"].pill-success').waitFor(SLOW);
    facts.mendShown = since(mendedAt);
    await a.page.getByTestId('floor-tab-Roof').tap();
    await a.page.locator('[data-testid="tile-R1"]:not([data-state="free"])').waitFor(SLOW);
    facts.cutOrderOnA = since(mendedAt);
    timed('link mended, R1 on A');

    // The site down: G2 paid on A in cash, R1 on B by card; then the site back.
    await siteControl(demo, 'down');
    for (const [t, order, mode, floor, table] of [[a, g2, 'Cash', 'Ground', 'G2'], [b, r1, 'Card', 'Roof', 'R1']]) {
      if (await t.page.getByTestId('order-back').isVisible()) await t.page.getByTestId('order-back').tap();
      await t.page.getByTestId(`floor-tab-${floor}`).tap();
      check.equal(await openTable(t.page, table), order, `the order ${t.name} opens at ${table}`);
      await tapUntil(t.page.getByTestId('bill'), t.page.locator(`[data-testid="screen-bill"][data-order="${order}"]`));
      timed(`${t.name} bill open`);
      await tapUntil(t.page.getByTestId('bill-pay'), t.page.getByTestId('pay-dialog'));
      timed(`${t.name} pay dialog`);
      const dialog = t.page.getByTestId('pay-dialog');
      await dialog.getByTestId(`pay-method-${mode}`).tap();
      if (mode === 'Cash') await dialog.getByTestId('pay-quick-exact').tap();
      await dialog.getByTestId('pay-receipt-no').tap();
      await dialog.getByTestId('pay-complete').tap();
      await dialog.waitFor({ state: 'hidden', ...WAIT });
      timed(`${t.name} paid with the site down`);
    }
    await siteControl(demo, 'up');
    facts.orders = { g1, g2, r1 };
    // Everything reaches the site: nothing waits on the hub or the tills, every order closed.
    const received = await until(async () => {
      const cores = [started.hub, a.core, b.core];
      for (const core of cores) await coreCommand(core, 'sync_now');
      for (const core of cores) {
        const { pending, blocked } = await command(core, 'outlet_hub');
        if (pending !== 0 || blocked !== 0) return false;
      }
      for (const id of [g1, g2, r1]) if ((await command(started.hub, 'get_order', { localId: id })).status !== 'closed') return false;
      const site = await siteControl(demo, 'received');
      return site.photos[expense] ? site : false;
    }, 120_000, 'the outlet settled with the site');
    timed('everything at the site');
    await checkOutlet({ check, facts, received, printers, hub: started.hub, tills: [a, b], kds, hubPage, orders: [g1, g2, r1] });
    // The expense at the site once, with the photo A keeps.
    const expenses = received.accepted.filter((e) => e.aggregate_type === 'POS Expense');
    check.equal(JSON.stringify(expenses.map((e) => e.local_id)), JSON.stringify([expense]), 'expenses at the site');
    check.equal(received.photos[expense], keptPhoto(a.home), "the bill photo at the site and on A");
    facts.counted.expenses = expenses.length;
  } catch (e) {
    for (const [what, t] of Object.entries(tills)) if (t.page) await shot(`stopped-${what}`, t.page);
    for (const c of contexts) for (const pg of c.pages()) await shot(`stopped-${contexts.indexOf(c)}`, pg);
    throw e;
  } finally {
    await kdsBrowser?.close();
    for (const c of contexts) await c.close().catch(() => {});
    for (const t of Object.values(tills)) await t.core?.stop();
    await stopCore(started.hub.child);
    await relay?.close();
    printers.child.kill('SIGTERM');
    if (process.env.TAVELO_KEEP_OUTLET) console.log(`outlet folders kept: ${JSON.stringify(homes)}`);
    else for (const h of Object.values(homes)) rmSync(h, { recursive: true, force: true });
  }
}

const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-outlet-site-'));
const printed = mkdtempSync(join(tmpdir(), 'tavelo-outlet-printed-'));
const demo = await startDemoSite(options.demoErpPath, siteDir, ['--day-open-required', '--station-printers', '--house-accounts', '--control']);
const browser = await chromium.launch({ executablePath: options.chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
const check = new Check('outlet');
const facts = { times: [], sends: [] };
try {
  mkdirSync(options.outDir, { recursive: true });
  await outletRun(browser, demo, check, printed, facts);
} catch (e) {
  check.that(false, `run stopped: ${stoppedBecause(e)}`);
} finally {
  await browser.close();
  await stopCore(demo.child);
  rmSync(siteDir, { recursive: true, force: true });
  if (!process.env.TAVELO_KEEP_OUTLET) rmSync(printed, { recursive: true, force: true });
}
if (check.problems.length) {
  console.error(`the whole outlet (${check.problems.length}):\n  ${check.problems.join('\n  ')}`);
  process.exit(1);
}
console.log(`the whole outlet: ${JSON.stringify(facts)}`);
