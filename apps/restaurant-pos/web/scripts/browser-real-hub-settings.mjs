#!/usr/bin/env node
// The Outlet hub tab of Settings on two real cores, by finger, in Debian's Chromium: the
// in-memory ERP site with the sample outlet (`demo_erp`) on loopback HTTPS and, for English and
// Arabic, two headless cores on 127.0.0.1, each with a data folder and a keyring of its own.
// The first is set up against the site; its manager opens Settings -> Outlet hub with the PIN
// the screen asks for and makes it the outlet hub on a port of the run; the pairing code, the
// hub's address and fingerprint are read off its screen. The second pairs with that hub in
// set-up by the address and code typed on its keyboard (the fingerprint it shows compared with
// the hub's): in English fresh, in Arabic set up against the site first and reset to pair from
// its own Outlet hub tab. The hub's screen, its device list open since before the pairing, lists it
// at once waiting for a manager and confirms it as the type the screen offers. Paired, the till
// shows its lock screen at once (no staff to sign in yet, its core locked, Day Open out of
// reach); once confirmed the lock screen has the outlet's staff, and after a manager's PIN its own Outlet hub
// tab shows it paired, connected, with the hub's address, fingerprint and the time of its last
// contact. Both pages at 1366 x 820 and 1000 x 640. Then the hub's program stops: the till's
// tab and its hub chip say the hub is out of reach (the last contact kept). Another program takes
// the hub's port; the hub, started again on its folder, says on its tab and status bar that the
// port is in use by another program, the till's banner that another certificate answers at the
// hub's address; once that program ends the hub serves by itself, the till says it is back and
// the hub's screen lists the till connected. Last,
// the hub removes the till, which is told so, and lets it back in with a repair code typed on
// the till; confirmed again, it is connected. Before the hub stops, a kitchen screen pairs in a
// browser of its own (trusting the hub's certificate by the pin of the fingerprint its screen
// shows) and is removed on the hub's list, which its page shows at once. And a third core made
// the hub on every interface of a host without a LAN address: its tab says no address was found
// (naming the port), a till or waiter phone's pairing code is shown with the text that it cannot
// be reached by address yet, and a kitchen screen's code is shown all the same, with the text that
// there is no address to open yet, at both sizes. Fails on any console or page error; keeps
// screenshots.
//
// The whole run is inside a network namespace made for it with its loopback alone
// (scripts/in-test-netns --loopback). The hub keeps its server key in the session's Secret
// Service (run this under scripts/with-keyring); the paired till gets a private one of its own
// under its folder.
//
//   scripts/in-test-netns --loopback scripts/with-keyring node scripts/browser-real-hub-settings.mjs
//     --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { execFileSync, spawn } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { connect, createServer as createTlsServer } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  Check, coreCommand, dictionary, fill, FINGER_SIZES, frames, phrase, realCoreEnv, realCoreOptions, signInOnSampleSite, startDemoSite, startHeadlessCore,
  stopCore, submitPin, tapUntil, touchContext, typeOnScreen, unlockAs,
} from './browser-support.mjs';
import { hubPort, pinnedSpki, startWithOwnKeyring } from './browser-hub-support.mjs';

if (!process.env.TAVELO_TEST_NETNS) {
  console.error('run this inside scripts/in-test-netns --loopback: a hub on every interface must find no LAN address there');
  process.exit(2);
}
const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
/**
 * How long a page may take to show what a core learns in the background: the hub's device list
 * is read every 30 s, a paired till's sync runs every 30 s, and the machine may be busy.
 */
const SLOW = { timeout: 120_000 };
const TILL_NAME = 'Counter 2';
/**
 * How soon after a pairing the hub's open device list shows the till: the hub tells its page of
 * the pairing, which reads the list at once; the list's own read every 30 s is not waited for.
 */
const FOLLOWS = { timeout: 10_000 };

/** The shown text of the test id `id`, without the marks that isolate it in Arabic. */
async function shownText(page, id) {
  return ((await page.getByTestId(id).first().textContent(WAIT)) ?? '').replace(/[\u2066-\u2069\u200e\u200f]/g, '').trim();
}

/** Whether the shown text of the test id `id` comes to hold `text` (marks that isolate text in Arabic aside). */
async function shownSoon(page, id, text) {
  const bare = (t) => t.replace(/[\u2066-\u2069\u200e\u200f]/g, '');
  const until = Date.now() + SLOW.timeout;
  while (Date.now() < until) {
    const shown = await page.getByTestId(id).first().textContent({ timeout: 1_000 }).catch(() => null);
    if (shown !== null && bare(shown).includes(bare(text))) return true;
    await page.waitForTimeout(200);
  }
  return false;
}

/**
 * Another program on the hub's port while the hub is down: a TLS server with a certificate of its
 * own (made by openssl in `home`), which ends every connection it takes. `close()` lets the port go.
 */
async function startStranger(port, home) {
  const key = join(home, 'stranger-key.pem');
  const cert = join(home, 'stranger-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key,
    '-out', cert, '-days', '2', '-subj', '/CN=another program'], { stdio: 'ignore' });
  const sockets = new Set();
  const server = createTlsServer({ key: readFileSync(key), cert: readFileSync(cert) }, (socket) => socket.destroy());
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', ok);
  });
  return {
    close: () => new Promise((ok) => {
      server.close(() => ok());
      for (const s of sockets) s.destroy();
    }),
  };
}

/** Whether the page scrolls sideways. */
function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

/**
 * Opens Settings -> Outlet hub by finger from a screen with the top bar, passing the manager
 * gate with the PIN of `manager` when it asks; resolves once one of the tab's panels shows.
 */
async function openHubTab(page, manager) {
  await tapUntil(page.getByTestId('nav-settings'), page.getByTestId('settings-screen'));
  await tapUntil(page.getByTestId('settings-tab-hub'), page.getByTestId('settings-page-hub'));
  const gate = page.getByTestId('manager-gate');
  const panel = page.locator('[data-testid^="hub-panel-"]');
  await gate.or(panel).first().waitFor(WAIT);
  if (await gate.isVisible().catch(() => false)) {
    await tapUntil(gate.getByTestId(`picker-chip-${manager.user}`), page.getByTestId('pin-dots'));
    await submitPin(page, manager.pin);
  }
  await panel.first().waitFor(WAIT);
}

/** The toast saying `text`. */
function toastSaying(page, text) {
  return page.getByTestId('toast').filter({ hasText: text }).first().waitFor(WAIT);
}

/**
 * On the stand-alone panel, makes this till the hub on a free port typed into the dialog; a port
 * another program took meanwhile shows the dialog's failure, and another port is tried. Gives
 * the port.
 */
async function makeHub(page, lang, say) {
  await tapUntil(page.getByTestId('hub-enable'), page.getByTestId('hub-enable-dialog'));
  // The search for another hub on the network runs first; the button waits for it.
  await page.locator('[data-testid="hub-enable-confirm"]:not([disabled])').waitFor(WAIT);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const port = await hubPort();
    await page.getByTestId('hub-enable-port').fill('');
    await typeOnScreen(page, 'hub-enable-port', String(port), lang);
    await page.getByTestId('hub-enable-confirm').tap();
    const made = page.getByTestId('hub-panel-hub');
    const refused = page.getByTestId('hub-enable-error');
    await made.or(refused).first().waitFor(WAIT);
    if (await made.isVisible().catch(() => false)) {
      await toastSaying(page, say('hub.enable.done'));
      return port;
    }
    console.error(`the hub did not start on ${port}: ${await refused.textContent()}; another port`);
  }
  throw new Error('the till was not made the hub on three ports');
}

/** The device entry of the till named `name` on the hub's list (its test id's prefix). */
function deviceEntry(page, name) {
  return page.locator('li[data-testid^="hub-device-"]').filter({ has: page.getByText(name, { exact: true }) }).first();
}

async function languageRun(browser, demo, lang) {
  const check = new Check(`hub settings ${lang}`);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const shot = (what, size) => join(options.outDir, `real-hub-settings-${what}-${lang}-${size.width}x${size.height}.png`);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const hubHome = mkdtempSync(join(tmpdir(), 'tavelo-real-hub-'));
  const tillHome = mkdtempSync(join(tmpdir(), 'tavelo-real-hub-till-'));
  const hubEnv = { ...realCoreEnv(demo), TAVELO_HUB_LISTEN: '127.0.0.1' };
  const tillEnv = { ...demo.env };
  let hub = null;
  let till = null;
  let hubContext = null;
  let tillContext = null;
  let kdsBrowser = null;
  let size = FINGER_SIZES[0];
  const openHubPage = async () => {
    hubContext = await touchContext(browser, lang, size, check.problems);
    return hubContext.newPage();
  };
  try {
    hub = await startHeadlessCore(options.corePath, hubHome, { env: hubEnv });
    till = await startWithOwnKeyring(options.corePath, tillHome, tillEnv);

    // The first till, set up against the site, made the hub by its manager.
    let hubPage = await openHubPage();
    await signInOnSampleSite(hubPage, hub, demo, lang, manager);
    await openHubTab(hubPage, manager);
    await hubPage.getByTestId('hub-panel-standalone').waitFor(WAIT);
    check.equal(await hubPage.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    await hubPage.screenshot({ path: shot('standalone', size) });
    const port = await makeHub(hubPage, lang, say);
    const address = `127.0.0.1:${port}`;
    await hubPage.getByTestId('hub-service-state').filter({ hasText: say('hub.running') }).waitFor(WAIT);
    check.equal(await shownText(hubPage, 'hub-service-addresses'), address, 'the hub address on the service card');
    const fingerprint = await shownText(hubPage, 'hub-service-fingerprint');
    check.that(/^([0-9A-F]{4}\s*){16}$/.test(fingerprint), `the hub fingerprint in groups: ${fingerprint}`);
    await hubPage.getByTestId('hub-devices-none').waitFor(WAIT);
    await hubPage.screenshot({ path: shot('hub', size) });

    // Its pairing code, address and fingerprint, as the second till's person reads them.
    await tapUntil(hubPage.getByTestId('hub-pair'), hubPage.getByTestId('hub-device-code'));
    const code = await shownText(hubPage, 'hub-pairing-code');
    check.that(/^\d{6}$/.test(code), `a six-digit pairing code: ${code}`);
    check.equal(await shownText(hubPage, 'hub-code-addresses'), address, 'the address beside the code');
    check.equal(await shownText(hubPage, 'hub-code-fingerprint'), fingerprint, 'the fingerprint beside the code');
    const qr = new URLSearchParams((await hubPage.getByTestId('hub-code-qr').getAttribute('data-value')).split('?')[1]);
    check.equal(qr.get('code'), code, 'the code in the QR');
    check.equal(JSON.stringify(qr.getAll('a')), JSON.stringify([address]), 'the address in the QR');
    check.equal(qr.get('fp'), fingerprint.replace(/\s/g, ''), 'the fingerprint in the QR');
    await hubPage.screenshot({ path: shot('code', size) });

    // The second till pairs in set-up with what the hub's screen showed: in English a fresh till
    // from its first page, in Arabic one that stood alone against the site, reset to pair from
    // its own Outlet hub tab.
    tillContext = await touchContext(browser, lang, size, check.problems);
    const tillPage = await tillContext.newPage();
    if (lang === 'ar') {
      await signInOnSampleSite(tillPage, till, demo, lang, manager);
      await openHubTab(tillPage, manager);
      await tillPage.getByTestId('hub-panel-standalone').waitFor(WAIT);
      await tapUntil(tillPage.getByTestId('hub-join'), tillPage.getByTestId('hub-join-dialog'));
      check.equal(await tillPage.getByTestId('hub-join-pending').count(), 0, 'changes waiting on a fresh till');
      await frames(tillPage, 5);
      await tillPage.screenshot({ path: shot('till-reset', size) });
      await tillPage.getByTestId('hub-join-confirm').tap();
      await tillPage.getByTestId('pair-find').waitFor(WAIT);
    } else {
      await tillPage.goto(`${till.base}?lang=${lang}#token=${till.token}`, { waitUntil: 'load', timeout: 20_000 });
      await tillPage.getByTestId('setup-screen').waitFor(WAIT);
      await tapUntil(tillPage.getByTestId('setup-mode-hub'), tillPage.getByTestId('pair-find'));
    }
    // No hub is announced on this network (the cores have no system bus): the address is typed.
    await tillPage.getByTestId('pair-searching').waitFor({ state: 'detached', ...WAIT });
    await tapUntil(tillPage.getByTestId('pair-type'), tillPage.getByTestId('pair-address'));
    await typeOnScreen(tillPage, 'pair-address', address, lang);
    await tapUntil(tillPage.getByTestId('pair-continue'), tillPage.getByTestId('pair-code'));
    check.equal(await shownText(tillPage, 'pair-fingerprint'), fingerprint, 'the fingerprint the till shows');
    await tillPage.getByTestId('pair-same').tap();
    await typeOnScreen(tillPage, 'pair-code-input', code, lang);
    check.equal(await tillPage.getByTestId('pair-device').inputValue(), TILL_NAME, 'the till name offered');
    // The hub's own name typed instead ("Counter 1", as its set-up named it): refused in the
    // screen's words, the free name offered in its place, and the code still good for it.
    await tillPage.getByTestId('pair-device').fill('Counter 1');
    check.equal(await tillPage.getByTestId('pair-device').inputValue(), 'Counter 1', 'the hub\'s own name typed');
    await tapUntil(tillPage.getByTestId('pair-submit'), tillPage.getByTestId('pair-error'), { timeout: 30_000 });
    const taken = (await tillPage.getByTestId('pair-error').textContent()).replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ');
    const takenWords = fill(text['pair.err.nameTaken'], { name: 'Counter 1', free: TILL_NAME }).replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ');
    check.that(taken.includes(takenWords), `the name in use refused in the screen's words: ${taken}`);
    check.equal(await tillPage.getByTestId('pair-device').inputValue(), TILL_NAME, 'the free name offered in its place');
    await tillPage.screenshot({ path: shot('till-name-taken', size) });
    await tillPage.screenshot({ path: shot('till-pairing', size) });
    // Paired, the lock screen comes next, by either road: until a manager confirms it the hub
    // gives it none of the outlet's staff, so nobody can sign in, and the account the hub was set
    // up with never works it. Open day is out of reach by the screens and by the core.
    await tapUntil(tillPage.getByTestId('pair-submit'), tillPage.getByTestId('toast').filter({ hasText: say('pair.code.pairedHint') }), { timeout: 30_000 });
    const pairedAt = Date.now();
    await tillPage.getByTestId('lock-screen').waitFor(WAIT);
    await tillPage.getByTestId('lock-no-staff').waitFor(WAIT);
    const status = await coreCommand(till, 'app_status');
    check.equal(JSON.stringify(status.value?.session), JSON.stringify({ locked: true, staff: null }), 'the session right after pairing');
    check.equal(await tillPage.getByTestId('top-bar').count(), 0, 'the top bar shown on a paired till before a PIN');
    await tillPage.evaluate(() => { window.location.hash = '#/day-open'; });
    await frames(tillPage, 5);
    check.that(await tillPage.getByTestId('lock-screen').isVisible(), 'the lock screen stays on the Day Open route');
    check.equal(await tillPage.getByTestId('day-open-cash').count(), 0, 'Day Open shown before a PIN');
    const opened = await coreCommand(till, 'open_day', { openingFloat: '0', approval: null });
    check.equal(JSON.stringify(opened.error ?? null), JSON.stringify({ code: 'locked', message: 'The till is locked. Enter your PIN to continue.' }), 'Open day before a PIN');
    for (const each of FINGER_SIZES) {
      await tillPage.setViewportSize(each);
      await frames(tillPage, 5);
      check.that(!(await sideways(tillPage)), `the lock screen after pairing scrolls sideways at ${each.width}`);
      await tillPage.screenshot({ path: shot('till-paired', each) });
    }
    await tillPage.setViewportSize(size);

    // The hub's list, open since before the pairing, shows the till at once, waiting for a
    // manager; confirmed as the type offered.
    const entry = deviceEntry(hubPage, TILL_NAME);
    await entry.waitFor(FOLLOWS);
    console.log(`hub settings ${lang}: the hub's list showed the paired till ${Date.now() - pairedAt} ms after the pairing`);
    check.equal(await hubPage.getByTestId('hub-devices-none').count(), 0, '"No devices" on the hub after the pairing');
    await hubPage.getByTestId('hub-code-dialog').locator('[data-dialog-close]').tap();
    await hubPage.getByTestId('hub-code-dialog').waitFor({ state: 'detached', ...WAIT });
    const id = await entry.getAttribute('data-testid');
    await hubPage.getByTestId(`${id}-awaiting`).waitFor(WAIT);
    check.equal(await hubPage.getByTestId(`${id}-confirm-type`).inputValue(), 'restaurant_pos', 'the type offered for a till');
    check.equal(await shownText(hubPage, `${id}-type`), say('devices.type.unknown'), 'the type before confirming');
    await hubPage.screenshot({ path: shot('awaiting', size) });
    await hubPage.getByTestId(`${id}-confirm`).tap();
    await toastSaying(hubPage, say('devices.confirmed', { name: TILL_NAME, type: say('devices.type.till') }));
    await hubPage.getByTestId(`${id}-awaiting`).waitFor({ state: 'detached', ...WAIT });
    check.equal(await shownText(hubPage, `${id}-type`), say('devices.type.till'), 'the type once confirmed');

    // Confirmed, the till reads the outlet's staff through the hub; its manager opens its tab.
    await tillPage.getByTestId(`lock-member-${manager.user}`).waitFor(SLOW);
    await unlockAs(tillPage, manager, 'top-bar');
    await openHubTab(tillPage, manager);
    await tillPage.getByTestId('hub-panel-terminal').waitFor(WAIT);
    check.equal(await shownText(tillPage, 'hub-link-address'), address, 'the hub address on the till');
    check.equal(await shownText(tillPage, 'hub-link-fingerprint'), fingerprint, 'the hub fingerprint on the till');
    check.that((await shownText(tillPage, 'hub-link-name')) !== '', 'the hub has a name on the till');
    await tillPage.getByTestId('hub-link-state').filter({ hasText: say('hub.terminal.online') }).waitFor(SLOW);
    await tillPage.getByTestId('hub-chip').filter({ hasText: say('net.hubOk') }).waitFor(SLOW);
    const contact = await shownText(tillPage, 'hub-link-contact');
    check.that(/^\p{Nd}{2}:\p{Nd}{2}$/u.test(contact), `the last contact with the hub as hours and minutes: ${contact}`);
    await hubPage.getByTestId(`${id}-state`).filter({ hasText: say('devices.online') }).waitFor(SLOW);

    // Both screens at both sizes.
    for (const each of FINGER_SIZES) {
      size = each;
      for (const page of [hubPage, tillPage]) await page.setViewportSize(size);
      check.that(!(await sideways(hubPage)), `the hub's tab scrolls sideways at ${size.width}`);
      check.that(!(await sideways(tillPage)), `the till's tab scrolls sideways at ${size.width}`);
      await hubPage.screenshot({ path: shot('hub-devices', size) });
      await tillPage.screenshot({ path: shot('till-link', size) });
    }

    // A kitchen screen paired in a browser of its own from the code the hub's screen shows, then
    // removed on the hub's list: its page is told at once and shows the pairing form again.
    await tapUntil(hubPage.getByTestId('hub-pair'), hubPage.getByTestId('hub-device-code'));
    await hubPage.getByTestId('hub-code-kind-kds').tap();
    const station = await hubPage.getByTestId('hub-kds-station').inputValue();
    await hubPage.getByTestId('hub-kds-create').tap();
    const kdsLink = await shownText(hubPage, 'hub-kds-link');
    check.that(kdsLink.startsWith(`https://${address}/kds/#pair=`), `the kitchen screen's page: ${kdsLink}`);
    await hubPage.getByTestId('hub-code-dialog').locator('[data-dialog-close]').tap();
    await hubPage.getByTestId('hub-code-dialog').waitFor({ state: 'detached', ...WAIT });
    kdsBrowser = await chromium.launch({
      executablePath: options.chromiumPath,
      args: ['--no-sandbox', `--ignore-certificate-errors-spki-list=${await pinnedSpki(port, fingerprint)}`],
      timeout: 30_000,
    });
    // The screen's own problems count until it is removed: after that the hub refuses its
    // requests (403) and ends its stream, as it should.
    const kdsProblems = [];
    const kdsPage = await (await touchContext(kdsBrowser, lang, FINGER_SIZES[0], kdsProblems)).newPage();
    await kdsPage.goto(kdsLink, { waitUntil: 'load', timeout: 20_000 });
    await kdsPage.getByTestId('kds-board').waitFor(SLOW);
    check.equal(await kdsPage.getByTestId('kds-board').getAttribute('data-view'), station, "the screen opens its station's view");
    const screenEntry = hubPage.locator('li[data-testid^="hub-screen-"]').first();
    await screenEntry.waitFor(SLOW);
    const screenId = await screenEntry.getAttribute('data-testid');
    check.equal(await shownText(hubPage, `${screenId}-station`), station, 'the screen listed with its station');
    await hubPage.screenshot({ path: shot('hub-screens', size) });
    await tapUntil(hubPage.getByTestId(`${screenId}-remove`), hubPage.getByTestId('hub-screen-remove-dialog'));
    const removedAt = Date.now();
    check.problems.push(...kdsProblems.map((p) => `kitchen screen: ${p}`));
    await hubPage.getByTestId('hub-screen-remove-confirm').tap();
    await hubPage.getByTestId('hub-screen-remove-dialog').waitFor({ state: 'detached', ...WAIT });
    await hubPage.locator(`[data-testid="${screenId}"][data-revoked="true"]`).waitFor(WAIT);
    await kdsPage.getByTestId('kds-pair-revoked').waitFor(WAIT);
    console.log(`hub settings ${lang}: the removed kitchen screen showed the pairing form ${Date.now() - removedAt} ms after the tap`);
    await kdsPage.screenshot({ path: shot('kds-removed', FINGER_SIZES[0]) });
    await hubPage.screenshot({ path: shot('hub-screen-removed', size) });
    await kdsBrowser.close();
    kdsBrowser = null;

    // The hub's program stops: the till says the hub is out of reach, and back once it runs again.
    await hubContext.close();
    hubContext = null;
    const code0 = await stopCore(hub.child);
    check.equal(code0, 0, 'the hub stopped cleanly');
    await tillPage.getByTestId('hub-link-state').filter({ hasText: say('hub.terminal.offline') }).waitFor(SLOW);
    await tillPage.getByTestId('hub-chip').filter({ hasText: say('net.hubDown') }).waitFor(WAIT);
    check.that(/^\p{Nd}{2}:\p{Nd}{2}$/u.test(await shownText(tillPage, 'hub-link-contact')), 'the last contact kept while the hub is away');
    await tillPage.screenshot({ path: shot('hub-down', size) });
    // Another program takes the hub's port meanwhile. The hub, started again on its folder, says
    // on its tab and in its status bar that another program holds the port, and keeps trying;
    // the till, meeting a certificate there that is not its hub's, names that on its banner.
    const stranger = await startStranger(port, tillHome);
    hub = await startHeadlessCore(options.corePath, hubHome, { env: hubEnv });
    hubPage = await openHubPage();
    await hubPage.goto(`${hub.base}?lang=${lang}#token=${hub.token}`, { waitUntil: 'load', timeout: 20_000 });
    await unlockAs(hubPage, manager);
    await openHubTab(hubPage, manager);
    await hubPage.getByTestId('hub-panel-hub').waitFor(WAIT);
    const inUse = say('hub.portInUse', { port });
    check.that(await shownSoon(hubPage, 'hub-service-problem', inUse), `the hub's tab says: ${inUse}`);
    check.that(await shownSoon(hubPage, 'status-hub-problem', inUse), `the hub's status bar says: ${inUse}`);
    check.that(await shownSoon(tillPage, 'banner-hub', say('net.hub.detail.certificate')), "the till's banner names another certificate at the hub's address");
    await hubPage.screenshot({ path: shot('hub-port-taken', size) });
    await tillPage.screenshot({ path: shot('till-sees-another-certificate', size) });
    // The other program ends: the hub takes its port by itself, and the till is back on it.
    await stranger.close();
    await hubPage.getByTestId('hub-service-state').filter({ hasText: say('hub.running') }).waitFor(SLOW);
    await hubPage.getByTestId('hub-service-problem').waitFor({ state: 'detached', ...WAIT });
    await tillPage.getByTestId('hub-link-state').filter({ hasText: say('hub.terminal.online') }).waitFor(SLOW);
    await tillPage.getByTestId('hub-chip').filter({ hasText: say('net.hubOk') }).waitFor(SLOW);
    check.equal(await shownText(tillPage, 'hub-link-address'), address, 'the hub address once it is back');
    await tillPage.screenshot({ path: shot('hub-back', size) });

    // The hub, serving again on its folder, does so at the same address and lists the till connected.
    await hubPage.getByTestId('hub-service-addresses').filter({ hasText: String(port) }).waitFor(SLOW);
    check.equal(await shownText(hubPage, 'hub-service-addresses'), address, 'the hub address after its restart');
    await hubPage.getByTestId(`${id}-state`).filter({ hasText: say('devices.online') }).waitFor(SLOW);
    check.equal(await shownText(hubPage, 'hub-service-devices'), say('hub.devicesOnline', { online: 1, n: 1 }), 'devices connected');
    check.that(await hubPage.getByTestId('hub-stop').isDisabled(), 'the hub stops with a till paired');
    await hubPage.screenshot({ path: shot('hub-restarted', size) });

    // Removed on the hub, the till is told so; let back in with a repair code typed on it.
    await tapUntil(hubPage.getByTestId(`${id}-remove`), hubPage.getByTestId('hub-remove-dialog'));
    await hubPage.getByTestId('hub-remove-confirm').tap();
    await toastSaying(hubPage, say('devices.removed', { name: TILL_NAME }));
    await hubPage.getByTestId('hub-remove-dialog').waitFor({ state: 'detached', ...WAIT });
    await hubPage.getByTestId(`${id}-state`).filter({ hasText: say('devices.revoked') }).waitFor(WAIT);
    await tillPage.getByTestId('hub-revoked').waitFor(SLOW);
    await tillPage.getByTestId('hub-link-state').filter({ hasText: say('devices.revoked') }).waitFor(WAIT);
    await tillPage.screenshot({ path: shot('till-removed', size) });
    await tapUntil(hubPage.getByTestId(`${id}-repair`), hubPage.getByTestId('hub-repair-dialog'));
    await hubPage.getByTestId('hub-repair-code').waitFor(WAIT);
    const repair = (await shownText(hubPage, 'hub-repair-figure-code')).replace(/\D/g, '');
    check.that(/^\d{6}$/.test(repair), `a six-digit repair code: ${repair}`);
    await hubPage.screenshot({ path: shot('repair-code', size) });
    await typeOnScreen(tillPage, 'hub-repair-code-input', repair, lang);
    await tillPage.getByTestId('hub-repair-submit').tap();
    await toastSaying(tillPage, say('hub.repair.done'));
    await tillPage.getByTestId('hub-revoked').waitFor({ state: 'detached', ...WAIT });
    await tillPage.getByTestId('hub-link-state').filter({ hasText: say('hub.terminal.online') }).waitFor(SLOW);
    await hubPage.getByTestId('hub-repair-dialog').locator('[data-dialog-close]').tap();
    await hubPage.getByTestId('hub-repair-dialog').waitFor({ state: 'detached', ...WAIT });
    // Back as the same device, it waits for a manager again.
    await hubPage.getByTestId(`${id}-awaiting`).waitFor(SLOW);
    await hubPage.getByTestId(`${id}-confirm`).tap();
    await toastSaying(hubPage, say('devices.confirmed', { name: TILL_NAME, type: say('devices.type.till') }));
    await hubPage.getByTestId(`${id}-state`).filter({ hasText: say('devices.online') }).waitFor(SLOW);
    await tillPage.screenshot({ path: shot('till-back', size) });
    await hubPage.screenshot({ path: shot('hub-readmitted', size) });
  } catch (e) {
    check.that(false, `flow stopped: ${e.message.split('\n')[0]}`);
    for (const [context, what] of [[hubContext, 'stopped-hub'], [tillContext, 'stopped-till'], [kdsBrowser?.contexts()[0], 'stopped-kds']]) {
      await context?.pages()[0]?.screenshot({ path: shot(what, size) }).catch(() => {});
    }
  } finally {
    await kdsBrowser?.close();
    await hubContext?.close();
    await tillContext?.close();
    if (till) {
      const code = await till.stop();
      check.equal(code, 0, 'the paired till stopped cleanly');
    }
    if (hub) {
      const code = await stopCore(hub.child);
      check.equal(code, 0, 'the hub stopped cleanly');
    }
    rmSync(hubHome, { recursive: true, force: true });
    rmSync(tillHome, { recursive: true, force: true });
  }
  return check.problems;
}

/**
 * A core made the hub on every interface of this namespace, which has no LAN address: the
 * service card says so, a till or waiter phone's pairing code is shown with the text that there is
 * no address to reach and what to do, and a kitchen screen's code with the text that there is no
 * address to open; by finger in `lang` at both sizes.
 */
async function noAddressRun(browser, demo, lang) {
  const check = new Check(`hub without an address ${lang}`);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const shot = (what, size) => join(options.outDir, `real-hub-settings-${what}-${lang}-${size.width}x${size.height}.png`);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const home = mkdtempSync(join(tmpdir(), 'tavelo-real-hub-no-address-'));
  let core = null;
  let context = null;
  try {
    core = await startHeadlessCore(options.corePath, home, { env: realCoreEnv(demo) });
    for (const [i, size] of FINGER_SIZES.entries()) {
      context = await touchContext(browser, lang, size, check.problems);
      const page = await context.newPage();
      if (i === 0) {
        await signInOnSampleSite(page, core, demo, lang, manager);
        await openHubTab(page, manager);
        await makeHub(page, lang, say);
      } else {
        await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
        // The core may still be signed in from the first size: the lock screen, or the till at once.
        const lock = page.getByTestId(`lock-member-${manager.user}`);
        await page.locator(`[data-testid="lock-member-${manager.user}"], [data-testid="top-bar"]`).first().waitFor(WAIT);
        if (await lock.isVisible()) await unlockAs(page, manager, 'top-bar');
        await openHubTab(page, manager);
      }
      await page.getByTestId('hub-panel-hub').waitFor(WAIT);
      const status = await page.evaluate(() => window.__TAVELO_SHELL__.invoke('outlet_hub', {}));
      check.equal(JSON.stringify(status.service?.addresses), '[]', 'the addresses of a hub on a host without a LAN address');
      check.equal(await page.getByTestId('hub-service-no-address').textContent(), say('hub.noAddress', { port: status.service?.port }), 'the service card without an address');
      await tapUntil(page.getByTestId('hub-pair'), page.getByTestId('hub-code-dialog'));
      // A till or waiter phone's code: no address to show, and the dialog says why and what to do.
      const pairing = page.getByTestId('hub-pairing-code');
      await pairing.waitFor(WAIT);
      const deviceCode = ((await pairing.textContent()) ?? '').replace(/\D/g, '');
      check.that(/^\d{6}$/.test(deviceCode), `a six-digit pairing code: ${deviceCode}`);
      check.equal(await page.getByTestId('hub-code-no-address').textContent(), say('hub.code.noAddress', { code: deviceCode }), 'the pairing code without an address');
      check.equal(await page.getByTestId('hub-code-addresses').count(), 0, 'an empty list of addresses');
      check.that(!(await sideways(page)), `the pairing code dialog scrolls sideways at ${size.width}`);
      await page.screenshot({ path: shot('device-code-no-address', size) });
      await tapUntil(page.getByTestId('hub-code-kind-kds'), page.getByTestId('hub-kds-create'));
      await page.locator('[data-testid="hub-kds-create"]:not([disabled])').waitFor(WAIT);
      await page.getByTestId('hub-kds-create').tap();
      // The code's figure (the dialog's code panel has the same test id around it).
      const figure = page.locator('.hub-code-figure [data-testid="hub-kds-code"]');
      await figure.waitFor(WAIT);
      const code = ((await figure.textContent()) ?? '').replace(/\D/g, '');
      check.that(/^\d{6}$/.test(code), `a six-digit kitchen screen code: ${code}`);
      check.equal(await page.getByTestId('hub-kds-no-address').textContent(), say('hub.code.kds.noAddress', { code }), 'the text that no address was found');
      check.equal(await page.getByTestId('hub-kds-link').count(), 0, 'a link to open without an address');
      check.equal(await page.getByTestId('hub-kds-qr').count(), 0, 'a QR without a link to draw');
      check.equal(await page.getByTestId('hub-kds-hint').textContent(), say('hub.code.kds.hintNoLink'), 'the hint without a link does not ask for a QR');
      check.that(!(await sideways(page)), `the code dialog scrolls sideways at ${size.width}`);
      await page.screenshot({ path: shot('kds-code-no-address', size) });
      await context.close();
      context = null;
    }
  } catch (e) {
    check.that(false, `flow stopped: ${e.message}`);
    await context?.pages()[0]?.screenshot({ path: join(options.outDir, `real-hub-settings-no-address-stopped-${lang}.png`) }).catch(() => {});
  } finally {
    await context?.close().catch(() => {});
    if (core) check.equal(await stopCore(core.child), 0, 'the hub without an address stopped cleanly');
    rmSync(home, { recursive: true, force: true });
  }
  return check.problems;
}

const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
const demo = await startDemoSite(options.demoErpPath, siteDir);
const browser = await chromium.launch({ executablePath: options.chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
const problems = [];
try {
  mkdirSync(options.outDir, { recursive: true });
  for (const lang of (process.env.TAVELO_LANGS ?? 'en,ar').split(',')) {
    problems.push(...(await languageRun(browser, demo, lang)));
    problems.push(...(await noAddressRun(browser, demo, lang)));
  }
} catch (e) {
  problems.push(`run stopped: ${e.message}`);
} finally {
  await browser.close();
  await stopCore(demo.child);
  rmSync(siteDir, { recursive: true, force: true });
}
if (problems.length) {
  console.error(`the outlet hub settings on two real cores (${problems.length}):\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(
  `the outlet hub settings on two real cores: a till made the hub, another paired with its code and confirmed, its link, the hub out of reach and back, the till removed and let back in; a hub without a LAN address saying so and showing a kitchen screen's code; in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
