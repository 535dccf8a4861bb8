#!/usr/bin/env node
// The outlet hub's pages in Debian's Chromium (through playwright-core): the real headless core,
// its data folder seeded as the hub (seed_hub_till), serves HTTPS on 127.0.0.1 under a
// certificate made for the run, which the browser trusts by its key's pin
// (--ignore-certificate-errors-spki-list), never by turning checks off. The page loads "/kds/",
// pairs as the Grill kitchen display with a screen code by `fetch` (the hub sets its cookie:
// HttpOnly, so the page never sees it), asks who it is, follows the event stream with an
// `EventSource`, and hears an order of the Grill made through the hub's own command port while
// an order of the Bar never reaches it; after signing out its credential is refused. Keeps a
// screenshot.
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
