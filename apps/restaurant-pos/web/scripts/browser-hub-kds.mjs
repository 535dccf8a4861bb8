#!/usr/bin/env node
// The outlet hub's pages in Debian's Chromium (through playwright-core): the real headless core,
// its data folder seeded as the hub (seed_hub_till), serves HTTPS on 127.0.0.1 under a
// certificate made for the run, which the browser trusts by its key's pin
// (--ignore-certificate-errors-spki-list), never by turning checks off. The page loads "/kds/",
// pairs as the Grill kitchen display with a screen code by `fetch` (the hub sets its cookie:
// HttpOnly, so the page never sees it), asks who it is, follows the event stream with an
// `EventSource`, and hears an order of the Grill made through the hub's own command port while
// an order of the Bar never reaches it; after signing out its credential is refused. Then the
// display page itself on the hub: "#pair=" with three digits leaves the pairing form empty, a
// code from the hub in "#pair=CODE" pairs the screen by itself and the address loses it, a
// Grill ticket fired through the hub's command port shows on the Grill view, is tapped to
// preparing and ready, rushed, bumped (a ticket of ready lines leaves by itself) and recalled
// through the hub, in English and Arabic; the hub stopped gives the hub-down bar over the last ticket and started again
// takes it away; the screen signed out on the hub is sent back to pairing with the revoked
// note. Keeps screenshots.
//
//   node scripts/browser-hub-kds.mjs --core <tavelo-restaurant-core> --seed-hub <seed_hub_till> [--out <folder>]
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { Check, runOptions, startHeadlessCore, stopCore } from './browser-support.mjs';

const { outDir, chromiumPath } = runOptions();
const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : null;
};
const corePath = arg('--core');
const seedPath = arg('--seed-hub');
if (!corePath || !seedPath) {
  console.error('--core <tavelo-restaurant-core> and --seed-hub <seed_hub_till> are required');
  process.exit(2);
}

/** A free port on 127.0.0.1 for the hub. */
function freePort() {
  return new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

/** One command on the core's loopback port, with its token. */
async function command(core, name, args) {
  const r = await fetch(`${core.base}__tavelo__/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${core.token}` },
    body: JSON.stringify({ name, args }),
  });
  return r.json();
}

function order(id, station) {
  return {
    local_id: id,
    order_type: 'takeaway',
    items: [{ line_id: 'L1', item_code: 'BURGER', qty: '1', rate: '5', station }],
  };
}

/** Resolves once `fn` on the page is true, or false after `timeout` ms. */
const until = (page, fn, arg, timeout) => page.waitForFunction(fn, arg, { timeout }).then(() => true, () => false);

/** The display page paired from its address, a fired ticket, the hub down and back, the screen signed out. */
async function displayRun(browser, started, origin, home, code) {
  let core = started;
  const shot = (what) => join(outDir, `hub-kds-${what}.png`);
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, locale: 'en-GB' });
  const page = await context.newPage();
  // A page that was never paired holds no credential: it asks for no session, and the console
  // stays clean of a refused request.
  const refusedSessions = [];
  const consoleErrors = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === '/hub/session' && r.status() === 401) refusedSessions.push(r.request().method());
  });
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  try {
    // Three digits are no code: the form stays empty.
    await page.goto(`${origin}/kds/#pair=123`, { waitUntil: 'load', timeout: 10_000 });
    await page.getByTestId('kds-pair').waitFor({ timeout: 10_000 });
    check.equal(refusedSessions.length, 0, `the first load asked for no session: ${refusedSessions.join(', ')}`);
    check.equal(consoleErrors.length, 0, `the first load logged nothing in the console: ${consoleErrors.join(' | ')}`);
    check.equal(await page.getByTestId('kds-pair-code').inputValue(), '', 'a three-digit code is ignored');
    check.equal(await page.getByTestId('kds-pair-failure').count(), 0, 'nothing was submitted');

    check.that(typeof code === 'string' && /^\d{4,8}$/.test(code), `a second screen code from the hub: ${code}`);
    await page.goto(`${origin}/kds/index.html#pair=${code}`, { waitUntil: 'load', timeout: 10_000 });
    await page.getByTestId('kds-board').waitFor({ timeout: 15_000 });
    check.equal(await page.getByTestId('kds-board').getAttribute('data-view'), 'Grill', 'the home view is the station of the pairing');
    check.that(!page.url().includes('pair='), `the code left the address: ${page.url()}`);
    check.equal(await page.getByTestId('kds-pair-code').count(), 0, 'no pairing form once paired');

    // A Grill ticket fired on the hub reaches the Grill view.
    const taken = await command(core, 'order_create', { payload: order('O-FIRE', 'Grill') });
    check.that(taken.ok === true, `the order to fire was taken: ${JSON.stringify(taken)}`);
    const firedAt = Date.now();
    const fired = await command(core, 'order_fire', { payload: { local_id: 'O-FIRE' } });
    check.that(fired.ok === true, `the fire was taken: ${JSON.stringify(fired)}`);
    const card = page.locator('[data-testid^="kds-ticket-"]').first();
    const shown = await card.waitFor({ timeout: 15_000 }).then(() => true, () => false);
    check.that(shown, 'the fired ticket shows on the display');
    if (shown) console.log(`hub kds: the ticket showed ${Date.now() - firedAt} ms after the fire was answered`);
    const line = card.locator('[data-testid^="kds-line-"]').first();
    if (shown) {
      check.equal(await line.getAttribute('data-state'), 'new', 'the fired line');
      // The display's moves through the hub: two taps make the line preparing, then ready; rush
      // puts the ticket first; bump takes it off the board and recall brings it back.
      const ticketId = (await card.getAttribute('data-testid')).replace('kds-ticket-', '');
      const ticket = page.getByTestId(`kds-ticket-${ticketId}`);
      const moved = (want) =>
        until(page, ([id, state]) => document.querySelector(`[data-testid="kds-ticket-${id}"] [data-testid^="kds-line-"]`)?.dataset.state === state, [ticketId, want], 10_000);
      await line.locator('button').click();
      check.that(await moved('preparing'), 'a tap did not make the line preparing');
      await page.getByTestId(`kds-rush-${ticketId}`).click();
      check.that(
        await until(page, (id) => document.querySelector(`[data-testid="kds-rush-${id}"]`)?.getAttribute('aria-pressed') === 'true', ticketId, 10_000),
        'rush was not taken',
      );
      await line.locator('button').click();
      // Ready: the line shows it, or its ticket, with every line ready, leaves the board at once.
      const readyOrGone = await until(
        page,
        ([id]) => {
          const l = document.querySelector(`[data-testid="kds-ticket-${id}"] [data-testid^="kds-line-"]`);
          return !l || l.dataset.state === 'ready';
        },
        [ticketId],
        10_000,
      );
      check.that(readyOrGone, 'a second tap did not make the line ready');
      const gone = await ticket.waitFor({ state: 'detached', timeout: 10_000 }).then(() => true, () => false);
      if (!gone) {
        await page.getByTestId(`kds-bump-${ticketId}`).click();
        check.that(await ticket.waitFor({ state: 'detached', timeout: 10_000 }).then(() => true, () => false), 'bump left the ticket on the board');
      }
      await page.getByTestId('kds-recall').click();
      check.that(await ticket.waitFor({ timeout: 10_000 }).then(() => true, () => false), 'recall did not bring the ticket back');
      check.that(await moved('preparing'), 'a recalled ready line goes back to preparing');
    }
    await page.screenshot({ path: shot('board-en') });
    await page.getByTestId('language-toggle').click();
    await until(page, () => document.documentElement.dir === 'rtl', null, 5_000);
    check.equal(await page.evaluate(() => document.documentElement.dir), 'rtl', 'Arabic is right to left');
    await page.screenshot({ path: shot('board-ar') });

    // The hub stops: the bar over the last ticket; it starts again: the bar goes.
    await stopCore(core.child);
    const bar = page.getByTestId('kds-hub-down');
    check.that(await bar.waitFor({ timeout: 20_000 }).then(() => true, () => false), 'no hub-down bar with the hub stopped');
    check.equal(await page.locator('[data-testid^="kds-ticket-"]').count(), shown ? 1 : 0, 'the last ticket stays under the bar');
    await page.screenshot({ path: shot('hub-down-ar') });
    core = await startHeadlessCore(corePath, home, { env: { TAVELO_HUB_LISTEN: '127.0.0.1' } });
    check.that(await bar.waitFor({ state: 'detached', timeout: 60_000 }).then(() => true, () => false), 'the bar stayed with the hub back');

    // Signed out on the hub: the hub ends the screen's stream with its revoked notice at once, and
    // a command of a line still shown is refused: either way the page goes back to pairing.
    const out = await page.evaluate(async () => (await fetch('/hub/session', { method: 'DELETE' })).status);
    check.equal(out, 200, 'the screen signed out');
    if (shown && (await line.count()) > 0) await line.locator('button').click({ timeout: 3_000 }).catch(() => {});
    const back = await page.getByTestId('kds-pair-revoked').waitFor({ timeout: 45_000 }).then(() => true, () => false);
    check.that(back, 'a signed-out screen did not return to pairing');
    check.equal(await page.getByTestId('kds-pair-code').inputValue().catch(() => null), '', 'no code is sent again after a revocation');
    await page.screenshot({ path: shot('revoked-ar') });
  } finally {
    await context.close();
  }
  return core;
}

const check = new Check('hub kds');
const home = mkdtempSync(join(tmpdir(), 'tavelo-hub-kds-'));
let core = null;
let browser = null;
try {
  const port = await freePort();
  const seeded = spawnSync(seedPath, [join(home, 'data', 'com.tavelo.restaurant'), String(port)], { encoding: 'utf8' });
  if (seeded.status !== 0) throw new Error(`seeding the hub failed (${seeded.status}): ${seeded.stderr}`);
  const hub = JSON.parse(seeded.stdout);
  core = await startHeadlessCore(corePath, home, { env: { TAVELO_HUB_LISTEN: '127.0.0.1' } });
  const origin = `https://127.0.0.1:${port}`;

  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: [`--ignore-certificate-errors-spki-list=${hub.spki}`],
  });
  const context = await browser.newContext();
  const page = await context.newPage();
  // The hub's services start beside the core: try for a while.
  let loaded = null;
  for (let i = 0; i < 50 && !loaded; i++) {
    loaded = await page.goto(`${origin}/kds/`, { waitUntil: 'load', timeout: 5_000 }).catch(() => null);
    if (!loaded) await new Promise((r) => setTimeout(r, 200));
  }
  check.that(loaded !== null, 'the hub served /kds/');
  check.equal(loaded?.status(), 200, '/kds/ status');
  check.equal(loaded?.headers()['content-type'], 'text/html; charset=utf-8', '/kds/ type');
  check.equal(loaded?.headers()['cache-control'], 'no-cache', '/kds/ caching');
  check.equal(await page.title(), 'Tavelo Kitchen Display', 'page title');

  // Pairing by fetch: the cookie comes back, the token only when asked.
  const paired = await page.evaluate(async (code) => {
    const r = await fetch('/hub/session', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code }),
    });
    return { status: r.status, body: await r.json(), cookie: document.cookie };
  }, hub.code);
  check.equal(paired.status, 200, 'pairing status');
  check.equal(paired.body.type, 'client', 'paired as a screen');
  check.equal(paired.body.scope?.station, 'Grill', 'its station');
  check.equal(paired.body.token, undefined, 'no token unless asked');
  check.equal(paired.cookie, '', 'the credential cookie is HttpOnly');
  const who = await page.evaluate(async () => (await fetch('/hub/session')).json());
  check.equal(who.clientId, paired.body.clientId, 'who am I');

  // The event stream: hello, then the Grill's order and not the Bar's.
  await page.evaluate(() => {
    window.hubEvents = [];
    const source = new EventSource('/hub/x/tavelo_restaurant/events');
    for (const kind of ['hub://hello', 'orders://changed', 'hub://revoked'])
      source.addEventListener(kind, (e) => window.hubEvents.push({ kind, id: e.lastEventId, data: JSON.parse(e.data) }));
    window.hubSource = source;
  });
  await page.waitForFunction(() => window.hubEvents.some((e) => e.kind === 'hub://hello'), null, { timeout: 10_000 });
  const bar = await command(core, 'order_create', { payload: order('O-BAR', 'Bar') });
  check.that(bar.ok === true, `the Bar's order was taken: ${JSON.stringify(bar)}`);
  const grill = await command(core, 'order_create', { payload: order('O-GRILL', 'Grill') });
  check.that(grill.ok === true, `the Grill's order was taken: ${JSON.stringify(grill)}`);
  await page
    .waitForFunction(() => window.hubEvents.some((e) => e.kind === 'orders://changed'), null, { timeout: 15_000 })
    .catch(() => null);
  const heard = await page.evaluate(() => window.hubEvents.filter((e) => e.kind === 'orders://changed'));
  check.equal(heard.length, 1, 'order events heard');
  check.equal(JSON.stringify(heard[0]?.data), JSON.stringify({ localIds: ['O-GRILL'] }), 'the Grill order');
  check.that(/^[0-9a-f]{16}\.\d+$/.test(heard[0]?.id ?? ''), `event id ${heard[0]?.id}`);

  mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: join(outDir, 'hub-kds.png') });

  // Signing out: the credential no longer admits the screen.
  const out = await page.evaluate(async () => {
    window.hubSource.close();
    const r = await fetch('/hub/session', { method: 'DELETE' });
    const again = await fetch('/hub/session');
    return { status: r.status, again: again.status };
  });
  check.equal(out.status, 200, 'sign-out');
  check.equal(out.again, 401, 'after signing out the cookie is gone');
  await context.close();

  core = await displayRun(browser, core, origin, home, hub.codes?.[1]);
} catch (e) {
  check.that(false, `run failed: ${e.stack ?? e}`);
} finally {
  if (browser) await browser.close();
  if (core) await stopCore(core.child);
  rmSync(home, { recursive: true, force: true });
}
if (check.problems.length) {
  for (const p of check.problems) console.error(p);
  process.exit(1);
}
console.log('hub kds: ok');
