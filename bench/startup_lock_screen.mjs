#!/usr/bin/env node
// Start-up of a registered till: from the start of the headless core's process to its lock
// screen painted in Debian's Chromium, and the size of the till page's scripts.
//
// How it measures. A till is first set up once against the in-memory ERP's sample outlet
// (demo_erp, loopback HTTPS) through the core's own commands (setup_find_site, setup_register,
// then its first sync brings the staff), and the core is stopped. Chromium is started once and
// stays open (a till's window is there before its page). Each of the runs then spawns the core
// over that data folder (wall clock taken just before the spawn), waits for the address it
// prints, opens it in a fresh browser page and takes, inside the page, the wall-clock time of
// the first animation frame after the lock screen shows its first staff member (a
// MutationObserver set before the page's own scripts, then requestAnimationFrame twice: the
// frame with the member has been painted). The run's time is that moment minus the spawn; the
// core is stopped between runs. Reported: every run, min, median and max; the target is a
// median under 1500 ms.
//
// The page's scripts: every file of the built till page's assets, gzip-compressed at level 9;
// the entry chunk is the one index.html loads, the others are lazy chunks; the entry chunk's
// target is under 250 KB.
//
// The core keeps its server key in the Secret Service, so run this under scripts/with-keyring:
//
//   scripts/with-keyring node bench/startup_lock_screen.mjs --core build/bin/tavelo-restaurant-core \
//     --demo-erp build/testing/demo_erp --dist build/apps/restaurant-pos/web-dist [--runs 10]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { startDemoSite, startHeadlessCore, stopCore } from '../apps/restaurant-pos/web/scripts/browser-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = join(here, '..', 'apps', 'restaurant-pos', 'web');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const arg = (name, fallback = null) => {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
};
const corePath = arg('--core');
const demoErpPath = arg('--demo-erp');
const dist = arg('--dist');
const runs = Number(arg('--runs', '10'));
if (!corePath || !demoErpPath || !dist) {
  console.error('--core, --demo-erp and --dist are required');
  process.exit(2);
}
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.error('no session bus: run this under scripts/with-keyring');
  process.exit(2);
}

const TARGET_MS = 1500;
const ENTRY_TARGET_KB = 250;

function chunkSizes() {
  const till = resolve(dist, 'till');
  const html = readFileSync(join(till, 'index.html'), 'utf8');
  const entry = /<script type="module"[^>]*\ssrc="\.?\/?([^"]+)"/.exec(html)?.[1];
  const assets = readdirSync(join(till, 'assets')).filter((f) => f.endsWith('.js'));
  const kb = (f) => gzipSync(readFileSync(join(till, 'assets', f)), { level: 9 }).length / 1024;
  const entryName = entry?.split('/').pop();
  return {
    entry: { name: entryName, kb: kb(entryName) },
    lazy: assets.filter((f) => f !== entryName).map((f) => ({ name: f, kb: kb(f) })),
  };
}

async function call(core, name, args) {
  const r = await fetch(`${core.base}__tavelo__/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${core.token}` },
    body: JSON.stringify({ name, args }),
  });
  const reply = await r.json();
  if (!reply.ok) throw new Error(`${name}: ${JSON.stringify(reply.error)}`);
  return reply.value;
}

/** Sets a till up in `home` against the sample site and waits for its staff. */
async function registeredTill(home, env, site) {
  const core = await startHeadlessCore(corePath, home, { env });
  try {
    await call(core, 'setup_find_site', { username: site.user, password: site.password });
    await call(core, 'setup_register', { posProfile: 'Olaya Bistro', deviceName: 'Bench till' });
    for (let i = 0; i < 100; i++) {
      const staff = await call(core, 'list_staff', {});
      if (staff.length > 0) return;
      await new Promise((ok) => setTimeout(ok, 100));
    }
    throw new Error('the first sync brought no staff');
  } finally {
    await stopCore(core.child);
  }
}

const PAINT_PROBE = `(() => {
  const seen = () => document.querySelector('[data-testid^="lock-member-"]');
  const mark = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    window.__lockPainted = performance.timeOrigin + performance.now();
  }));
  const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); mark(); } });
  watch.observe(document, { childList: true, subtree: true });
})();`;

async function oneRun(browser, home, env) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 } });
  await context.addInitScript(PAINT_PROBE);
  const page = await context.newPage();
  const spawnedAt = Date.now();
  const core = await startHeadlessCore(corePath, home, { env });
  try {
    await page.goto(core.address, { waitUntil: 'commit', timeout: 20_000 });
    await page.waitForFunction(() => window.__lockPainted !== undefined, null, { timeout: 20_000, polling: 50 });
    const painted = await page.evaluate(() => window.__lockPainted);
    return painted - spawnedAt;
  } finally {
    await context.close();
    await stopCore(core.child);
  }
}

async function main() {
  const sizes = chunkSizes();
  const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-bench-site-'));
  const home = mkdtempSync(join(tmpdir(), 'tavelo-bench-till-'));
  const demo = await startDemoSite(demoErpPath, siteDir);
  const env = { ...demo.env, DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS };
  if (process.env.XDG_RUNTIME_DIR) env.XDG_RUNTIME_DIR = process.env.XDG_RUNTIME_DIR;
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
  const times = [];
  try {
    await registeredTill(home, env, demo.site);
    for (let i = 0; i < runs; i++) times.push(await oneRun(browser, home, env));
  } finally {
    await browser.close();
    await stopCore(demo.child);
    rmSync(siteDir, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const f = (ms) => `${ms.toFixed(0)} ms`;
  console.log(`start to lock screen painted (${runs} runs): ${times.map(f).join(', ')}`);
  console.log(`  min ${f(sorted[0])}, median ${f(median)}, max ${f(sorted[sorted.length - 1])}; target: median under ${TARGET_MS} ms`);
  console.log(`entry chunk ${sizes.entry.name}: ${sizes.entry.kb.toFixed(2)} KB gzip; target: under ${ENTRY_TARGET_KB} KB`);
  for (const c of sizes.lazy) console.log(`  lazy chunk ${c.name}: ${c.kb.toFixed(2)} KB gzip`);
  if (median >= TARGET_MS || sizes.entry.kb >= ENTRY_TARGET_KB) process.exit(1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
