// What the browser runs on the outlet hub share: a port for the hub below the kernel's range for
// outgoing connections, a headless core with a keyring of its own (so two cores on one machine
// keep their credentials apart), the pin a browser trusts the hub's certificate by, a relay of a
// till's link to the hub that can be cut, an outlet of a hub and a till paired with it (behind
// such a relay or not), and what of a box spills out of it on the screen.
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect as connectTcp, createServer } from 'node:net';
import { connect } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  coreCommand, coreValue, fingerContext, pollUntil, realCoreEnv, signInOnSampleSite, startHeadlessCore, stopCore,
  touchContext,
} from './browser-support.mjs';

/** Resolves once `port` on 127.0.0.1 could be bound (and is closed again), or false. */
export function bindable(port) {
  return new Promise((ok) => {
    const s = createServer();
    s.once('error', () => ok(false));
    s.listen(port, '127.0.0.1', () => s.close(() => ok(true)));
  });
}

/**
 * A port for the hub below the kernel's range for outgoing connections, so that none of them
 * takes it while the hub is down; free when probed (a later bind may still lose it: the caller
 * tries another).
 */
export async function hubPort() {
  for (let i = 0; i < 50; i += 1) {
    const port = 20_000 + Math.floor(Math.random() * 12_000);
    if (await bindable(port)) return port;
  }
  throw new Error('no free port for the hub');
}

/** A command of `core` as `manager`: unlocked with the manager's PIN first (a page may have locked it). */
export async function asManager(core, manager, name, args = {}) {
  await coreValue(core, 'unlock', { user: manager.user, pin: manager.pin });
  return coreValue(core, name, args);
}

/**
 * Makes `hub` the outlet hub on a port of hubPort's (another when a bind lost the one probed, five
 * at most): its port and the fingerprint its tills pin it by. `ask` asks the hub a command, as its
 * manager where a page may have locked it.
 */
export async function enableHub(hub, ask = (name, args) => coreValue(hub, name, args)) {
  let port = null;
  for (let i = 0; i < 5 && port === null; i += 1) {
    const p = await hubPort();
    if ((await coreCommand(hub, 'hub_enable', { port: p })).ok) port = p;
  }
  if (port === null) throw new Error('the hub did not start on five ports');
  return { port, fingerprint: (await ask('outlet_hub')).service.fingerprint };
}

/**
 * Pairs the core `till` with the hub at `address` (the hub's port, or a relay's) under `name`, and
 * confirms it on the hub as a till; the hub's entry of it. `ask` as for enableHub.
 */
export async function pairTill(hub, till, { address, fingerprint, name }, ask = (n, args) => coreValue(hub, n, args)) {
  const { code } = await ask('device_pairing_code');
  await coreValue(till, 'pair_with_hub', { address, code, fingerprint, deviceName: name });
  const paired = (await ask('paired_devices')).find((d) => d.name === name);
  await ask('confirm_device', { terminalId: paired.terminalId, deviceType: 'restaurant_pos' });
  return paired;
}

/**
 * Starts a headless core in `home` inside a D-Bus session of its own with an unlocked
 * gnome-keyring under `home`, so its credentials never meet another core's; the same result as
 * startHeadlessCore, and `stop()` ending the core (not the session around it) as stopCore does.
 */
export async function startWithOwnKeyring(corePath, home, env) {
  const run = join(home, 'run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const script = [
    'set -eu',
    'printf tavelo-test | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null',
    'gdbus wait --session --timeout 10 org.freedesktop.secrets',
    'echo $$ > "$HOME/core.pid"',
    'exec "$@"',
  ].join('\n');
  const core = await startHeadlessCore('/usr/bin/dbus-run-session', home, {
    args: ['--', '/bin/bash', '-c', script, 'own-keyring', corePath],
    env: { ...env, XDG_RUNTIME_DIR: run },
  });
  const pid = Number(readFileSync(join(home, 'core.pid'), 'utf8').trim());
  const stop = () =>
    new Promise((resolve) => {
      const { child } = core;
      if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
      const timer = setTimeout(() => {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }, 20_000);
      child.once('exit', (code) => {
        clearTimeout(timer);
        resolve(code);
      });
      try {
        process.kill(pid, 'SIGTERM');
      } catch {}
    });
  return { ...core, stop };
}

/**
 * The pin a browser trusts the hub's certificate by (--ignore-certificate-errors-spki-list): the
 * certificate on 127.0.0.1:`port` is read, checked against the fingerprint the hub's screen
 * shows, and its public key's SHA-256 given in Base64.
 */
export function pinnedSpki(port, shownFingerprint) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
      const raw = socket.getPeerCertificate().raw;
      socket.end();
      const seen = createHash('sha256').update(raw).digest('hex').toUpperCase();
      const shown = shownFingerprint.replace(/[^0-9A-F]/gi, '').toUpperCase();
      if (seen !== shown) return reject(new Error(`the hub's certificate ${seen} is not the one its screen shows (${shown})`));
      const key = new X509Certificate(raw).publicKey.export({ type: 'spki', format: 'der' });
      resolve(createHash('sha256').update(key).digest('base64'));
    });
    socket.once('error', reject);
  });
}

/**
 * A relay on 127.0.0.1 between a till and the hub at `targetPort` that passes bytes both ways until
 * it is cut: then every open connection is reset and every new one too, until it is mended. Its
 * port is below the kernel's range for outgoing connections, so the till's saved address stays
 * its own.
 */
export async function startRelay(targetPort) {
  const open = new Set();
  let cut = false;
  const server = createServer((till) => {
    if (cut) {
      till.resetAndDestroy();
      return;
    }
    const hub = connectTcp(targetPort, '127.0.0.1');
    open.add(till);
    open.add(hub);
    const end = () => {
      for (const s of [till, hub]) {
        open.delete(s);
        s.destroy();
      }
    };
    for (const s of [till, hub]) {
      s.on('error', end);
      s.on('close', end);
    }
    till.pipe(hub);
    hub.pipe(till);
  });
  for (let i = 0; i < 20; i += 1) {
    const port = await hubPort();
    const listening = await new Promise((ok) => {
      server.once('error', () => ok(false));
      server.listen(port, '127.0.0.1', () => ok(true));
    });
    if (listening) {
      return {
        port,
        cut() {
          cut = true;
          for (const s of open) s.resetAndDestroy();
          open.clear();
        },
        mend() {
          cut = false;
        },
        close: () => new Promise((ok) => {
          for (const s of open) s.destroy();
          server.close(ok);
        }),
      };
    }
  }
  throw new Error('no port for the relay');
}

// Where the core's test build holds a sale once its hub has accepted it (restaurant_core/hooks/pause.hpp).
const ACCEPTED = 'settle_bill.accepted';

/**
 * Runs `work(outlet)` on an outlet beside the sample site `demo`, in `browser`, its problems going
 * to `check`: the hub, a headless core on `corePath` listening on loopback, set up against the site
 * by `manager` by finger on a page at `view` and made the outlet hub; and the till `name`, a core on
 * `tillCorePath` (`corePath` unless given) with a keyring of its own, paired with the hub through a
 * relay that can be cut (straight when `relayed` is false) and confirmed as a till. Each core has a
 * folder of its own, kept (and named) when TAVELO_KEEP_OUTLET is set, else removed. With `paused`
 * the till is the core's test build, given a folder for its pause points; a sale still held at one
 * when the run ends is let go, so that the till can end.
 *
 * `outlet` holds `hub`, `hubPage`, `till` ({ home, core }), `relay` (null when not `relayed`),
 * `asHubManager(name, args)`, `context(view, whose)` (a finger context closed with the outlet, its
 * problems named for `whose` when given), `shots(prefix, page)` (what => the page's screenshot
 * "<shotPrefix>-<prefix>-<what>-<lang>-<width>x<height>.png" in `outDir`) and, with `paused` behind
 * the relay, `settleCutOnceAccepted(input, what)`. A run that throws leaves a screenshot of each
 * page, "<shotPrefix>-stopped-<n>.png", and is thrown on.
 */
export async function onPairedOutlet(browser, demo, check, { corePath, tillCorePath = corePath, relayed = true, paused = false, manager, name, view, shotPrefix, outDir }, work) {
  const homes = { hub: mkdtempSync(join(tmpdir(), `tavelo-${shotPrefix}-hub-`)), a: mkdtempSync(join(tmpdir(), `tavelo-${shotPrefix}-a-`)) };
  const pauses = paused ? join(homes.a, 'pauses') : null;
  if (pauses) mkdirSync(pauses, { recursive: true });
  const contexts = [];
  let hub = null;
  let till = null;
  let relay = null;
  try {
    hub = await startHeadlessCore(corePath, homes.hub, { env: { ...realCoreEnv(demo), TAVELO_HUB_LISTEN: '127.0.0.1' } });
    till = { home: homes.a, core: await startWithOwnKeyring(tillCorePath, homes.a, { ...demo.env, ...(pauses ? { TAVELO_TEST_PAUSE_DIR: pauses } : {}) }) };
    const context = async (v, whose = null) => {
      const c = await (whose ? fingerContext(browser, v, check.problems, whose) : touchContext(browser, v.lang, v.size, check.problems));
      contexts.push(c);
      return c;
    };
    const hubPage = await (await context(view, 'the hub')).newPage();
    await signInOnSampleSite(hubPage, hub, demo, view.lang, manager);
    const asHubManager = (n, args) => asManager(hub, manager, n, args);
    const { port, fingerprint } = await enableHub(hub, asHubManager);
    if (relayed) relay = await startRelay(port);
    await pairTill(hub, till.core, { address: `127.0.0.1:${relay?.port ?? port}`, fingerprint, name }, asHubManager);
    const shots = (prefix, page) => (what) => {
      const { width, height } = page.viewportSize();
      const lang = page.url().includes('lang=ar') ? 'ar' : 'en';
      return page.screenshot({ path: join(outDir, `${shotPrefix}-${prefix}-${what}-${lang}-${width}x${height}.png`) }).catch(() => {});
    };
    // The till's settle_bill of `input`, held once the hub accepted the sale; the link is cut
    // there and the sale let go, so that it is stored on the till without reaching the hub.
    const settleCutOnceAccepted = async (input, what) => {
      writeFileSync(join(pauses, `${ACCEPTED}.hold`), 'hold\n');
      const selling = coreValue(till.core, 'settle_bill', { input });
      selling.catch(() => {});
      await pollUntil(() => existsSync(join(pauses, `${ACCEPTED}.reached`)), 30_000, what);
      relay.cut();
      writeFileSync(join(pauses, `${ACCEPTED}.go`), 'go\n');
      return selling;
    };
    await work({ hub, hubPage, till, relay, asHubManager, context, shots, ...(pauses && relay ? { settleCutOnceAccepted } : {}) });
  } catch (e) {
    for (const c of contexts) for (const pg of c.pages()) await pg.screenshot({ path: join(outDir, `${shotPrefix}-stopped-${contexts.indexOf(c)}.png`) }).catch(() => {});
    throw e;
  } finally {
    if (pauses) {
      for (const f of readdirSync(pauses)) {
        const point = f.endsWith('.reached') ? f.slice(0, -'.reached'.length) : null;
        if (point && !existsSync(join(pauses, `${point}.go`))) writeFileSync(join(pauses, `${point}.go`), 'go\n');
      }
    }
    for (const c of contexts) await c.close().catch(() => {});
    await relay?.close();
    await till?.core.stop();
    if (hub) await stopCore(hub.child);
    if (process.env.TAVELO_KEEP_OUTLET) console.log(`outlet folders kept: ${JSON.stringify(homes)}`);
    else for (const h of Object.values(homes)) rmSync(h, { recursive: true, force: true });
  }
}

/**
 * What of the box `testId` lies outside it or the window, or is cut: the box beyond the window,
 * the page scrolling sideways, an element with words reaching out of the box sideways or whose
 * words are clipped inside it, a button beyond the window. Empty when nothing is.
 */
export function spills(page, testId) {
  return page.evaluate((id) => {
    const box = document.querySelector(`[data-testid="${CSS.escape(id)}"]`);
    if (!box) return [`no ${id}`];
    const out = [];
    const b = box.getBoundingClientRect();
    const rect = (r) => `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
    if (b.left < -0.5 || b.top < -0.5 || b.right > innerWidth + 0.5 || b.bottom > innerHeight + 0.5) out.push(`the box ${rect(b)} beyond the window ${innerWidth}x${innerHeight}`);
    if (document.documentElement.scrollWidth > innerWidth + 1) out.push('the page scrolls sideways');
    // Inside a box that scrolls up and down, a button below its fold is reached by scrolling.
    const scrolled = (el) => {
      for (let a = el.parentElement; a && a !== box.parentElement; a = a.parentElement) {
        const y = getComputedStyle(a).overflowY;
        if ((y === 'auto' || y === 'scroll') && a.scrollHeight > a.clientHeight + 1) return true;
      }
      return false;
    };
    for (const el of box.querySelectorAll('h2, h3, p, li, button, label, span')) {
      const r = el.getBoundingClientRect();
      // Words kept for screen readers only (a pixel wide, clipped) are not read on the screen.
      if (r.width <= 1 || r.height <= 1) continue;
      const name = `${el.tagName.toLowerCase()}${el.getAttribute('data-testid') ? `[${el.getAttribute('data-testid')}]` : ''} "${(el.textContent ?? '').trim().slice(0, 40)}"`;
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) out.push(`${name} at ${rect(r)} out of the box ${rect(b)}`);
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible') out.push(`${name} cut sideways`);
      if (el.tagName === 'BUTTON' && (r.right > innerWidth + 0.5 || r.left < -0.5 || (r.bottom > innerHeight + 0.5 && !scrolled(el)))) out.push(`${name} beyond the window`);
    }
    return out;
  }, testId);
}
