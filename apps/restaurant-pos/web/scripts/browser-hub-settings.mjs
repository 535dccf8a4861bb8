#!/usr/bin/env node
// The Outlet hub tab of Settings on the demo backend in Debian's Chromium, by finger, in English
// and Arabic at 1366 x 820 and 1000 x 640, behind the manager's PIN. On the hub: a pairing code
// with both hub addresses in its QR, a kitchen screen's code and page, a phone waiting for a
// manager confirmed as a waiter phone, a kitchen screen removed, both paired devices removed, a removed phone's repair code,
// the hub stopped, made again (a port of 80 refused first) and stopped, and the till reset to
// pair, which opens set-up on the pairing steps. A till holding money of a bill removed once the
// dialog named what it holds and the manager confirmed. On a removed paired till: a wrong code refused,
// the repair code taken, the link connected, and the till unpaired and paired again in set-up.
// Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-hub-settings.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, tapPin, touchContext, typeInto, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER = 'amal@demo.tavelo';
const PAIRING_CODE = '246810';
const REPAIR_CODE = '135790';

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

/** Closes the on-screen keyboard when it is open. */
async function keyboardDone(page, say) {
  const done = page.getByRole('button', { name: say('keyboard.done') });
  if (await done.count()) await done.first().tap();
}

async function closeDialog(page, testId) {
  await page.getByTestId(testId).locator('[data-dialog-close]').tap();
  await page.getByTestId(testId).waitFor({ state: 'detached', ...WAIT });
}

async function openAsManager(page, base, words, lang) {
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: words, lang })}#/settings/hub`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('manager-gate').waitFor(WAIT);
  await page.getByTestId(`picker-chip-${MANAGER}`).tap();
  await tapPin(page, '1111');
}

async function hubFlow(browser, base, lang, size) {
  const name = `hub ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `hub-settings-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await openAsManager(page, base, 'unlocked', lang);
    await page.getByTestId('hub-panel-hub').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    check.that((await page.getByTestId('settings-opened-by').textContent()).includes('Amal Rahman'), 'opened by the manager');
    await page.getByTestId('hub-device-TERM-0002').waitFor(WAIT);
    check.that(await page.getByTestId('hub-stop').isDisabled(), 'the hub stops with devices paired');
    await page.screenshot({ path: shot('hub') });

    // A pairing code, then a kitchen screen's code and page.
    await page.getByTestId('hub-pair').tap();
    await page.getByTestId('hub-device-code').waitFor(WAIT);
    check.equal(await page.getByTestId('hub-device-code').textContent().then((s) => s.includes(PAIRING_CODE)), true, 'the code shows');
    const qr = new URLSearchParams((await page.getByTestId('hub-code-qr').getAttribute('data-value')).split('?')[1]);
    check.equal(JSON.stringify(qr.getAll('a')), JSON.stringify(['192.168.1.20:8456', '10.0.0.5:8456']), 'both addresses in the QR');
    check.equal(qr.get('code'), PAIRING_CODE, 'the code in the QR');
    await page.screenshot({ path: shot('code') });
    await page.getByTestId('hub-code-kind-kds').tap();
    await page.getByTestId('hub-kds-create').tap();
    await page.getByTestId('hub-kds-link').waitFor(WAIT);
    check.equal(await page.getByTestId('hub-kds-link').textContent(), `https://192.168.1.20:8456/kds/#pair=${PAIRING_CODE}`, 'the kitchen screen page');
    check.that(!(await sideways(page)), 'the code dialog scrolls sideways');
    await page.screenshot({ path: shot('kds-code') });
    await closeDialog(page, 'hub-code-dialog');

    // The phone waiting for a manager is confirmed as a waiter phone.
    await page.getByTestId('hub-device-TERM-0003-confirm').tap();
    await page.getByText(say('devices.confirmed', { name: 'Sara phone', type: say('devices.type.waiter') })).first().waitFor(WAIT);
    await page.getByTestId('hub-device-TERM-0003-awaiting').waitFor({ state: 'detached', ...WAIT });

    // The kitchen screens following the hub: the Hot Kitchen one removed goes last, as removed.
    await page.getByTestId('hub-screen-SCREEN-HOT').scrollIntoViewIfNeeded();
    check.equal(await page.getByTestId('hub-screen-SCREEN-HOT-station').textContent(), 'Hot Kitchen', 'the screen shows its station');
    check.equal(await page.getByTestId('hub-screen-SCREEN-BAR-name').textContent(), 'شاشة البار', 'the Arabic screen name');
    await page.getByTestId('hub-screen-SCREEN-HOT-remove').tap();
    await page.getByTestId('hub-screen-remove-dialog').waitFor(WAIT);
    await page.screenshot({ path: shot('screen-remove') });
    await page.getByTestId('hub-screen-remove-confirm').tap();
    await page.getByTestId('hub-screen-remove-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByText(say('screens.removed', { name: 'Hot Kitchen screen' })).first().waitFor(WAIT);
    await page.locator('[data-testid="hub-screen-SCREEN-HOT"][data-revoked="true"]').waitFor(WAIT);
    const order = await page.getByTestId('hub-screens').locator('li').evaluateAll((rows) => rows.map((r) => r.dataset.testid));
    check.equal(JSON.stringify(order), JSON.stringify(['hub-screen-SCREEN-BAR', 'hub-screen-SCREEN-HOT']), 'a removed screen goes last');
    check.equal(await page.getByTestId('hub-screen-SCREEN-HOT-remove').count(), 0, 'a removed screen cannot be removed again');
    check.that(!(await sideways(page)), 'the screens list scrolls sideways');
    await page.screenshot({ path: shot('screens') });

    // Both paired devices removed: the hub may stop.
    for (const [id, device] of [['TERM-0002', 'Bar till'], ['TERM-0003', 'Sara phone']]) {
      await page.getByTestId(`hub-device-${id}-remove`).tap();
      await page.getByTestId('hub-remove-confirm').tap();
      await page.getByTestId('hub-remove-dialog').waitFor({ state: 'detached', ...WAIT });
      await page.getByText(say('devices.removed', { name: device })).first().waitFor(WAIT);
    }
    await page.locator('[data-testid="hub-stop"]:not([disabled])').waitFor(WAIT);

    // A removed phone's repair code.
    await page.getByTestId('hub-device-TERM-0004-repair').tap();
    await page.getByTestId('hub-repair-code').waitFor(WAIT);
    check.that((await page.getByTestId('hub-repair-figure-code').textContent()).includes(REPAIR_CODE), 'the repair code shows');
    await page.screenshot({ path: shot('repair-code') });
    await closeDialog(page, 'hub-repair-dialog');

    // Stopped, made the hub again (a port of 80 refused), stopped again, reset to pair.
    await page.getByTestId('hub-stop').tap();
    await page.getByTestId('hub-stop-confirm').tap();
    await page.getByTestId('hub-panel-standalone').waitFor(WAIT);
    await page.getByTestId('hub-enable').tap();
    await page.getByTestId('hub-enable-found').waitFor(WAIT);
    await typeInto(page, 'hub-enable-port', '80');
    await keyboardDone(page, say);
    await page.getByTestId('hub-enable-confirm').tap();
    await page.getByText(say('hub.enable.portInvalid')).first().waitFor(WAIT);
    await page.screenshot({ path: shot('enable') });
    await page.getByTestId('hub-enable-port').fill('');
    await page.getByTestId('hub-enable-confirm').tap();
    await page.getByTestId('hub-panel-hub').waitFor(WAIT);
    await page.getByText(say('hub.enable.done')).first().waitFor(WAIT);
    await page.locator('[data-testid="hub-stop"]:not([disabled])').waitFor(WAIT);
    await page.getByTestId('hub-stop').tap();
    await page.getByTestId('hub-stop-confirm').tap();
    await page.getByTestId('hub-panel-standalone').waitFor(WAIT);
    check.that(!(await sideways(page)), 'the stand-alone page scrolls sideways');
    await page.getByTestId('hub-join').tap();
    await page.getByTestId('hub-join-confirm').tap();
    await page.getByTestId('pair-find').waitFor(WAIT);
    await page.screenshot({ path: shot('reset') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

// A till that holds money of a bill: its removal names what it holds and the road that money
// takes, and asks to confirm in those words before it removes it.
async function holdingTillFlow(browser, base, lang, size) {
  const name = `holding till ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `hub-settings-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await openAsManager(page, base, 'unlocked,device-holds', lang);
    await page.getByTestId('hub-device-TERM-0002-remove').tap();
    await page.getByTestId('hub-remove-dialog').waitFor(WAIT);
    const hint = await page.getByTestId('hub-remove-hint').textContent();
    check.equal(hint, say('devices.remove.holds', { name: 'Bar till' }), 'the dialog says the till holds money');
    const held = await page.getByTestId('hub-remove-holds').textContent();
    check.that(held.includes('Order 9') && held.includes('3.150'), `the share is named: ${held}`);
    check.equal(await page.getByTestId('hub-remove-road').textContent(), say('devices.remove.holdsRoad', { name: 'Bar till' }), 'the road of that money');
    check.equal(await page.getByTestId('hub-remove-confirm').textContent(), say('devices.remove.anyway'), 'the removal asks to confirm');
    check.that(!(await sideways(page)), 'the removal dialog scrolls sideways');
    await page.screenshot({ path: shot('remove-holding') });
    await page.getByTestId('hub-remove-confirm').tap();
    await page.getByTestId('hub-remove-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByText(say('devices.removed', { name: 'Bar till' })).first().waitFor(WAIT);
    await page.getByTestId('hub-device-TERM-0002-repair').waitFor(WAIT);
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('holding-stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

async function pairedTillFlow(browser, base, lang, size) {
  const name = `paired till ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `hub-settings-till-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await openAsManager(page, base, 'revoked,unlocked', lang);
    await page.getByTestId('hub-revoked').waitFor(WAIT);
    check.that(await page.getByTestId('hub-repair-submit').isDisabled(), 'pairing again waits for six digits');
    await typeInto(page, 'hub-repair-code-input', '000000');
    await keyboardDone(page, say);
    await page.getByTestId('hub-repair-submit').tap();
    await page.getByTestId('hub-repair-error').waitFor(WAIT);
    check.that((await page.getByTestId('hub-repair-error').textContent()).includes(say('pair.err.code')), 'a wrong code is explained');
    await page.screenshot({ path: shot('refused') });
    await page.getByTestId('hub-repair-code-input').fill('');
    await typeInto(page, 'hub-repair-code-input', REPAIR_CODE);
    await keyboardDone(page, say);
    await page.getByTestId('hub-repair-submit').tap();
    await page.getByText(say('hub.repair.done')).first().waitFor(WAIT);
    await page.getByTestId('hub-revoked').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('hub-link-state').filter({ hasText: say('hub.terminal.online') }).waitFor(WAIT);
    check.that(!(await sideways(page)), 'the paired till page scrolls sideways');
    await page.screenshot({ path: shot('linked') });

    // Unpaired, then paired again through set-up with the hub's code.
    await page.getByTestId('hub-unpair').tap();
    await page.getByTestId('hub-unpair-confirm').tap();
    await page.getByTestId('setup-screen').waitFor(WAIT);
    await page.getByTestId('setup-mode-hub').tap();
    await page.getByTestId('pair-continue').tap();
    await page.getByTestId('pair-same').tap();
    await typeInto(page, 'pair-code-input', PAIRING_CODE);
    await keyboardDone(page, say);
    await page.getByTestId('pair-submit').tap();
    await page.getByTestId('lock-screen').waitFor(WAIT);
    await page.screenshot({ path: shot('paired-again') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'the outlet hub settings on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) {
      for (const size of FINGER_SIZES) {
        problems.push(...(await hubFlow(browser, base, lang, size)));
        problems.push(...(await pairedTillFlow(browser, base, lang, size)));
        problems.push(...(await holdingTillFlow(browser, base, lang, size)));
      }
    }
    return problems;
  },
  `the hub's codes and devices, stopping and making the hub, and a removed till let back in, in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
