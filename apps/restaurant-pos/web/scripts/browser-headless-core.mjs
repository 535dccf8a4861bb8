#!/usr/bin/env node
// The till page served by the real headless core, in Debian's Chromium (through playwright-core).
// Starts the core with a fresh home folder, opens the address it prints (its token in the
// fragment, kept by the page for its own origin), and checks that the page loads with no console
// error, runs on the shell's bridge (its own start-up commands reach the core), answers a command
// and hears the core's events over the event stream; that an order created from the page is
// answered with its record and announced as "orders://changed"; then that a request without the
// token gets 401 and changes nothing (no log folder made, no order stored). A second loopback
// server stands for any other local program: its page, in the same browser, fetches its own
// "/", "/__tavelo__/…" and "/kds/" (it must receive no token) and posts no-cors commands to the
// core (they must store nothing). Last, a kitchen display's core opened in the same browser
// leaves the till's page working. Keeps a screenshot.
//
//   node scripts/browser-headless-core.mjs --core <tavelo-restaurant-core> --seed <seed_restaurant_till>
//     [--out <folder>]
//
// The seed program configures the till's data folder (outlet, restaurant mode, tables) before
// the core starts, so that an order can be created.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { runOptions, startHeadlessCore, stopCore, watchedContext } from './browser-support.mjs';

const { outDir, chromiumPath } = runOptions();
const coreArg = process.argv.indexOf('--core');
const corePath = coreArg >= 0 ? process.argv[coreArg + 1] : null;
if (!corePath) {
  console.error('--core <path to tavelo-restaurant-core> is required');
  process.exit(2);
}
const seedArg = process.argv.indexOf('--seed');
const seedPath = seedArg >= 0 ? process.argv[seedArg + 1] : null;
if (!seedPath) {
  console.error('--seed <path to seed_restaurant_till> is required');
  process.exit(2);
}

/** Configures the till's data folder before the core opens it. */
function seedTill(home) {
  const seeded = spawnSync(seedPath, [join(home, 'data', 'com.tavelo.restaurant')], { encoding: 'utf8' });
  if (seeded.status !== 0) throw new Error(`seeding the till failed (${seeded.status}): ${seeded.stderr}`);
}

/** Starts the core; resolves once it printed its address. */
function startCore(home, args = []) {
  return startHeadlessCore(corePath, home, { args });
}

/**
 * Serves, on another loopback port, a page that fetches its own "/", "/__tavelo__/invoke",
 * "/__tavelo__/events" and "/kds/" and posts no-cors commands (text/plain, with credentials) to
 * the core. Gives what went wrong: a request to this server that carried the token (in a cookie
 * or anywhere else), or an answer of the core that it could read.
 */
async function otherLoopbackServer(context, core) {
  const problems = [];
  const seen = [];
  const order = {
    payload: { local_id: 'O-STRANGER-PAGE', order_type: 'takeaway', items: [{ line_id: 'L1', item_code: 'BURGER', qty: '1', rate: '5' }] },
  };
  const page = `<!doctype html><html><body><script>
    const core = ${JSON.stringify(core.base)};
    const own = ['/', '/__tavelo__/invoke', '/__tavelo__/events', '/kds/'];
    const order = ${JSON.stringify(order)};
    window.results = (async () => {
      const out = [];
      for (const p of own) {
        await fetch(p, { credentials: 'include' }).catch(() => {});
        await fetch(p, { method: 'POST', credentials: 'include', body: '{}' }).catch(() => {});
      }
      for (const [name, args] of [['order_create', order], ['reset_device', {}]]) {
        const body = JSON.stringify({ name, args });
        await fetch(core + '__tavelo__/invoke', { method: 'POST', mode: 'no-cors', credentials: 'include', headers: { 'Content-Type': 'text/plain' }, body }).catch(() => {});
        const read = await fetch(core + '__tavelo__/invoke', { method: 'POST', credentials: 'include', headers: { 'Content-Type': 'application/json' }, body })
          .then((r) => r.text(), (e) => null);
        if (read !== null) out.push('read a command answer: ' + read);
      }
      for (const p of ['', '__tavelo__/events', 'kds/']) {
        const read = await fetch(core + p, { credentials: 'include' }).then((r) => r.text(), () => null);
        if (read !== null) out.push('read ' + p + ': ' + read.slice(0, 80));
        await fetch(core + p, { mode: 'no-cors', credentials: 'include' }).catch(() => {});
      }
      return out;
    })();
  </script></body></html>`;
  const server = createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(req.url === '/' ? page : 'ok');
  });
  const base = await new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(`http://127.0.0.1:${server.address().port}/`)));
  try {
    const tab = await context.newPage();
    await tab.goto(base, { waitUntil: 'load', timeout: 20_000 });
    const read = await tab.evaluate(() => window.results);
    problems.push(...read.map((r) => `the other server's page ${r}`));
    await tab.close();
  } finally {
    await new Promise((ok) => server.close(ok));
  }
  if (seen.length < 9) problems.push(`the other server saw only ${seen.length} requests`);
  for (const r of seen) {
    const text = JSON.stringify(r.headers);
    if (text.includes(core.token)) problems.push(`the other server received the token: ${r.url} ${text}`);
    if (r.headers.cookie) problems.push(`the other server received cookies: ${r.url} ${r.headers.cookie}`);
  }
  return problems;
}

/** Starts a kitchen display's core, opens it in a second tab and checks both pages' commands. */
async function secondCoreBeside(context, tillTab) {
  const problems = [];
  const home = mkdtempSync(join(tmpdir(), 'tavelo-kds-'));
  const kds = await startCore(home, ['--kds']);
  try {
    const kdsTab = await context.newPage();
    await kdsTab.goto(kds.address, { waitUntil: 'load', timeout: 20_000 });
    const mode = (t) => t.evaluate(() => window.__TAVELO_SHELL__.invoke('shell_info', {}).then((v) => v.mode, (e) => `refused: ${e}`));
    const kdsMode = await mode(kdsTab);
    if (kdsMode !== 'kds') problems.push(`the kitchen display's page answered ${kdsMode}`);
    const tillMode = await mode(tillTab);
    if (tillMode !== 'pos') problems.push(`beside the kitchen display the till's page answered ${tillMode}`);
    await tillTab.reload({ waitUntil: 'load' });
    const reloaded = await mode(tillTab);
    if (reloaded !== 'pos') problems.push(`after a reload the till's page answered ${reloaded}`);
    if ((await mode(kdsTab)) !== 'kds') problems.push(`after the till's reload the kitchen display's page was refused`);
    await kdsTab.close();
  } finally {
    const code = await stopCore(kds.child);
    if (code !== 0) problems.push(`the kitchen display's core ended with status ${code}`);
    rmSync(home, { recursive: true, force: true });
  }
  return problems;
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'tavelo-core-'));
  const problems = [];
  seedTill(home);
  const core = await startCore(home);
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  let quiet = false;
  try {
    const context = await watchedContext(browser, { viewport: { width: 1366, height: 820 } }, problems, () => quiet);
    const tab = await context.newPage();
    const invoked = [];
    tab.on('request', (r) => {
      if (r.url().endsWith('/__tavelo__/invoke')) invoked.push(JSON.parse(r.postData() ?? '{}').name);
    });
    await tab.goto(core.address, { waitUntil: 'load', timeout: 20_000 });
    // The gate's first page: the seeded till is registered with Restaurant Mode on and its user
    // has no PIN, so the gate opens on the screens (set-up or the lock screen on other tills).
    await tab
      .locator('[data-testid="setup-screen"], [data-testid="lock-screen"], [data-testid="screen-frame"]')
      .first()
      .waitFor({ timeout: 15_000 });
    if (await tab.getByTestId('setup-screen').count()) {
      // Hub discovery is not in this core yet: the pairing step says the search did not work.
      await tab.getByTestId('setup-mode-hub').click();
      await tab.getByTestId('pair-search-failed').waitFor({ timeout: 10_000 });
      const notice = await tab.getByTestId('pair-search-failed').textContent();
      if (!notice.includes('The search did not work')) problems.push(`pairing without discovery showed ${JSON.stringify(notice)}`);
      await tab.getByTestId('pair-back').click();
      await tab.getByTestId('setup-mode-erp').waitFor({ timeout: 10_000 });
    }
    await tab.waitForLoadState('networkidle', { timeout: 10_000 }).catch(() => {});
    if (tab.url().includes(core.token)) problems.push(`the token stayed in the address: ${tab.url()}`);
    const cookies = await context.cookies();
    if (cookies.length) problems.push(`the core set cookies: ${JSON.stringify(cookies)}`);
    if (!invoked.includes('app_status')) problems.push(`the page did not ask the core for its status (it sent ${invoked.join(', ') || 'nothing'})`);

    const info = await tab.evaluate(() => window.__TAVELO_SHELL__.invoke('shell_info', {}));
    const want = { appVersion: '0.11.2', platform: 'linux', mode: 'pos', backendReady: true };
    if (JSON.stringify(info) !== JSON.stringify(want)) problems.push(`shell_info answered ${JSON.stringify(info)}`);

    // The core's events reach the page: a check on this registered till, which has no desktop
    // keyring to hold its server key, reports the credential store's failure.
    const heard = await tab.evaluate(
      () =>
        new Promise((resolve) => {
          const shell = window.__TAVELO_SHELL__;
          shell.listen('update://status', (status) => resolve(status)).then(() => shell.invoke('check_for_update', {}));
          setTimeout(() => resolve(null), 10_000);
        }),
    );
    if (heard?.state !== 'error' || !String(heard?.error).startsWith('credential store: ')) {
      problems.push(`update://status was not heard as expected: ${JSON.stringify(heard)}`);
    }
    // An order created from the page: the reply is its record, and the page hears the change.
    const created = await tab.evaluate(
      () =>
        new Promise((resolve) => {
          const shell = window.__TAVELO_SHELL__;
          const result = { heard: null, order: null, error: null };
          const payload = {
            local_id: 'O-BROWSER-1',
            order_type: 'takeaway',
            items: [{ line_id: 'L1', item_code: 'BURGER', qty: '1', rate: '5' }],
          };
          shell
            .listen('orders://changed', (event) => {
              result.heard = event;
              if (result.order) resolve(result);
            })
            .then(() => shell.invoke('order_create', { payload }))
            .then((order) => {
              result.order = order;
              if (result.heard) resolve(result);
            })
            .catch((e) => {
              result.error = e?.message ?? String(e);
              resolve(result);
            });
          setTimeout(() => resolve(result), 10_000);
        }),
    );
    if (created.error) problems.push(`order_create failed: ${created.error}`);
    if (created.order?.local_id !== 'O-BROWSER-1' || created.order?.order_type !== 'takeaway') {
      problems.push(`order_create answered ${JSON.stringify(created.order)}`);
    }
    if (JSON.stringify(created.heard) !== JSON.stringify({ localIds: ['O-BROWSER-1'] })) {
      problems.push(`orders://changed was not heard as expected: ${JSON.stringify(created.heard)}`);
    }
    await tab.screenshot({ path: join(outDir, 'till-headless-core.png'), fullPage: true });

    // Without the token: 401, and nothing runs (the log folder, removed, stays away).
    const logDir = join(home, 'state', 'com.tavelo.restaurant', 'logs');
    rmSync(logDir, { recursive: true, force: true });
    const refused = await fetch(`${core.base}__tavelo__/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'open_log_folder', args: {} }),
    });
    if (refused.status !== 401) problems.push(`a command without the token got ${refused.status}`);
    if (existsSync(logDir)) problems.push('a command without the token changed something');
    const sneaked = await fetch(`${core.base}__tavelo__/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        name: 'order_create',
        args: { payload: { local_id: 'O-STRANGER', order_type: 'takeaway', items: [{ line_id: 'L1', item_code: 'BURGER', qty: '1', rate: '5' }] } },
      }),
    });
    if (sneaked.status !== 401) problems.push(`an order_create without the token got ${sneaked.status}`);
    const listed = await tab.evaluate(() => window.__TAVELO_SHELL__.invoke('list_orders', { scope: 'recent' }));
    const ids = Array.isArray(listed) ? listed.map((o) => o.local_id) : listed;
    if (JSON.stringify(ids) !== JSON.stringify(['O-BROWSER-1'])) {
      problems.push(`after an order_create without the token the orders are ${JSON.stringify(ids)}`);
    }
    // A browser without the token gets the public page files, but its commands are refused.
    const stranger = await browser.newContext();
    const strangerTab = await stranger.newPage();
    await strangerTab.goto(core.base);
    const strangerCall = await strangerTab.evaluate(() =>
      window.__TAVELO_SHELL__.invoke('shell_info', {}).then(
        (v) => ({ ok: v }),
        (e) => ({ error: String(e) }),
      ),
    );
    if (strangerCall.error !== 'the till answered 401') problems.push(`a browser without the token got ${JSON.stringify(strangerCall)}`);
    await stranger.close();

    // Another program on loopback, in the same browser as the till's page.
    quiet = true;
    problems.push(...(await otherLoopbackServer(context, core)));
    quiet = false;
    const after = await tab.evaluate(() => window.__TAVELO_SHELL__.invoke('list_orders', { scope: 'recent' }));
    const afterIds = Array.isArray(after) ? after.map((o) => o.local_id) : after;
    if (JSON.stringify(afterIds) !== JSON.stringify(['O-BROWSER-1'])) {
      problems.push(`after the other server's page the orders are ${JSON.stringify(afterIds)}`);
    }

    // A kitchen display's core on this machine, opened in the same browser: both pages work,
    // and the till's survives a reload.
    // (The reload and the closed tab abort their event streams.)
    quiet = true;
    problems.push(...(await secondCoreBeside(context, tab)));

    quiet = true;
    await context.close();
  } finally {
    quiet = true;
    await browser.close();
    const code = await stopCore(core.child);
    if (code !== 0) problems.push(`the core ended with status ${code}`);
    rmSync(home, { recursive: true, force: true });
  }
  if (problems.length) {
    console.error(`headless core in Chromium:\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`headless core in Chromium: the till page ran on the core (screenshot ${join(outDir, 'till-headless-core.png')})`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
