#!/usr/bin/env node
// The kitchen display on the outlet hub for stations as outlets name them: the real headless
// core, its data folder seeded as the hub (seed_hub_till) with the stations "Hot Kitchen" and
// "المطبخ الحار", serves HTTPS on 127.0.0.1 under a certificate made for the run, trusted by its
// key's pin. Each station's display is paired from its address ("#pair=CODE"), its home view is
// its station, and a ticket fired for it on the hub's till shows on it (the time it took is
// printed), while the other station's ticket does not: the Hot Kitchen in English at 1366 x 820,
// the Arabic station in Arabic at 1000 x 640. Keeps screenshots.
//
//   node scripts/browser-hub-kds-stations.mjs --core <tavelo-restaurant-core> --seed-hub <seed_hub_till> [--out <folder>]
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { Check, coreCommand, freeLoopbackPort, requiredOption, runOptions, startHeadlessCore, stopCore, watchedContext } from './browser-support.mjs';

const { outDir, chromiumPath } = runOptions();
const corePath = requiredOption('--core');
const seedPath = requiredOption('--seed-hub');
const STATIONS = [
  { name: 'Hot Kitchen', lang: 'en', size: { width: 1366, height: 820 } },
  { name: 'المطبخ الحار', lang: 'ar', size: { width: 1000, height: 640 } },
];

const order = (id, station) => ({
  local_id: id,
  order_type: 'takeaway',
  items: [{ line_id: 'L1', item_code: 'BURGER', qty: '1', rate: '5', station }],
});

const check = new Check('hub kds stations');
const home = mkdtempSync(join(tmpdir(), 'tavelo-hub-kds-stations-'));
let core = null;
let browser = null;
try {
  const port = await freeLoopbackPort();
  const seeded = spawnSync(seedPath, [join(home, 'data', 'com.tavelo.restaurant'), String(port), ...STATIONS.map((s) => s.name)], {
    encoding: 'utf8',
  });
  if (seeded.status !== 0) throw new Error(`seeding the hub failed (${seeded.status}): ${seeded.stderr}`);
  const hub = JSON.parse(seeded.stdout);
  core = await startHeadlessCore(corePath, home, { env: { TAVELO_HUB_LISTEN: '127.0.0.1' } });
  const origin = `https://127.0.0.1:${port}`;
  browser = await chromium.launch({ executablePath: chromiumPath, args: [`--ignore-certificate-errors-spki-list=${hub.spki}`] });
  mkdirSync(outDir, { recursive: true });

  for (const [i, station] of STATIONS.entries()) {
    const problems = [];
    // Until it is paired the page asks who it is and is told 401: that is no problem.
    let pairing = true;
    const context = await watchedContext(
      browser,
      { viewport: station.size, hasTouch: true, deviceScaleFactor: 1, locale: station.lang === 'ar' ? 'ar' : 'en-GB' },
      problems,
      () => pairing,
    );
    const page = await context.newPage();
    // The hub's services start beside the core: try for a while.
    let loaded = null;
    for (let n = 0; n < 50 && !loaded; n++) {
      loaded = await page.goto(`${origin}/kds/index.html#pair=${hub.codes[i]}`, { waitUntil: 'load', timeout: 5_000 }).catch(() => null);
      if (!loaded) await new Promise((r) => setTimeout(r, 200));
    }
    check.that(loaded !== null, `${station.name}: the hub served the display`);
    const board = await page.getByTestId('kds-board').waitFor({ timeout: 15_000 }).then(() => true, () => false);
    if (!board) {
      await page.screenshot({ path: join(outDir, `hub-kds-station-${station.lang}-no-board.png`) });
      throw new Error(`${station.name}: no board: ${(await page.locator('body').innerText()).slice(0, 300)}`);
    }
    pairing = false;
    check.equal(await page.getByTestId('kds-board').getAttribute('data-view'), station.name, 'the home view is the station of the pairing');

    if (station.lang === 'ar') {
      // The cashier's language: a tap on the display's own toggle.
      await page.getByTestId('language-toggle').tap();
      await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: 5_000 }).catch(() => null);
      check.equal(await page.evaluate(() => document.documentElement.dir), 'rtl', 'Arabic is right to left');
    }
    // A ticket fired for the other station, then one for this one.
    const kotOf = (fired) => fired?.value?.kots?.[0]?.local_id;
    const fire = async (id, at) => {
      const taken = await coreCommand(core, 'order_create', { payload: order(id, at) });
      check.that(taken.ok === true, `${id} was taken: ${JSON.stringify(taken)}`);
      const firedAt = Date.now();
      const fired = await coreCommand(core, 'order_fire', { payload: { local_id: id } });
      check.that(fired.ok === true && kotOf(fired), `${id} was fired: ${JSON.stringify(fired)}`);
      return { kot: kotOf(fired), firedAt };
    };
    const other = await fire(`O-OTHER-${i}`, STATIONS[(i + 1) % STATIONS.length].name);
    const mine = await fire(`O-MINE-${i}`, station.name);
    const ticket = page.getByTestId(`kds-ticket-${mine.kot}`);
    const shown = await ticket.waitFor({ timeout: 15_000 }).then(() => true, () => false);
    check.that(shown, `${station.name}: the fired ticket shows on its display`);
    if (shown) console.log(`hub kds stations: ${station.name}: the ticket showed ${Date.now() - mine.firedAt} ms after the fire`);
    check.equal(await page.getByTestId(`kds-ticket-${other.kot}`).count(), 0, `${station.name}: the other station's ticket`);
    await page.screenshot({ path: join(outDir, `hub-kds-station-${station.lang}.png`) });
    for (const p of problems) check.that(false, `${station.name}: ${p}`);
    await context.close();
  }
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
console.log('hub kds stations: ok');
