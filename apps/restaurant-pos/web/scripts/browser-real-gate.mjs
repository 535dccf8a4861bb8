#!/usr/bin/env node
// The till's gate on the real core, by finger, in Debian's Chromium: the in-memory ERP site
// with the sample outlet (`demo_erp`) on loopback HTTPS, and for each language (English,
// Arabic) and size (1366 x 820, 1000 x 640) a headless core with a fresh data folder that finds
// the site through its ordinary settings (the server-list address, the gateway and the site's
// certificate as an extra authority). The flow: set-up screen -> sign in with the site's user
// -> the outlets (the one without Restaurant Mode disabled) -> register -> lock screen (the core
// locked with nobody working the till, a member without a PIN disabled, a wrong PIN refused) ->
// unlock with a PIN -> the floor route -> lock.
// Then the commands this core still answers "unavailable" leave the shell's banners hidden.
// Fails on any console or page error; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-gate.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { clockReadings, coreCommand, dictionary, realCoreFlow, realCoreOptions, runOnSampleSite, tapPin, typeInto, unavailableCommands } from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };


function flow(browser, demo, lang, size) {
  const setup = { label: 'real core', shotPrefix: 'real-gate', outDir: options.outDir, corePath: options.corePath, contextOptions: { timezoneId: 'America/New_York' } };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    const text = dictionary(lang);
    await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('setup-screen').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    await page.screenshot({ path: shot('setup') });

    await page.getByTestId('setup-mode-erp').tap();
    check.that(await page.getByTestId('setup-connect').isDisabled(), 'Connect enabled with blank fields');
    await typeInto(page, 'setup-user', demo.site.user);
    await typeInto(page, 'setup-password', 'not the password');
    await page.getByTestId('setup-connect').tap();
    await page.getByTestId('setup-error').waitFor(WAIT);
    await page.screenshot({ path: shot('setup-refused') });
    await page.getByTestId('setup-password').fill('');
    await typeInto(page, 'setup-password', demo.site.password);
    await page.getByTestId('setup-connect').tap();
    await page.getByTestId('setup-found').waitFor(WAIT);
    const off = page.getByTestId('setup-profile-Olaya Bakery');
    check.that(await off.isDisabled(), 'the outlet without Restaurant Mode can be chosen');
    check.that((await off.textContent()).includes(text['setup.notRestaurant']), 'the Restaurant Mode badge is missing');
    check.equal(await page.getByTestId('setup-profile-Olaya Bistro').getAttribute('aria-checked'), 'true', 'first restaurant outlet chosen');
    await page.screenshot({ path: shot('outlets') });
    await page.getByTestId('setup-register').tap();

    // The lock screen, with the core locked and nobody working the till: the account that set it
    // up is no staff member; the staff appear once the first sync brought them.
    await page.getByTestId('lock-screen').waitFor(WAIT);
    const status = await coreCommand(core, 'app_status');
    check.equal(JSON.stringify(status.value?.session), JSON.stringify({ locked: true, staff: null }), 'the session right after registering');
    const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
    const noPin = demo.site.staff.find((m) => !m.pin);
    await page.getByTestId(`lock-member-${manager.user}`).waitFor(WAIT);
    check.that(await page.getByTestId(`lock-member-${noPin.user}`).isDisabled(), 'a member without a PIN can be chosen');
    const clock = (await page.getByTestId('lock-clock').textContent()).trim();
    const riyadh = clockReadings('Asia/Riyadh');
    check.that(riyadh.includes(clock), `lock-screen clock in the site zone: got ${clock}, expected ${riyadh.join(' or ')}`);
    await page.screenshot({ path: shot('lock') });

    await page.getByTestId(`lock-member-${manager.user}`).tap();
    await tapPin(page, manager.pin === '0000' ? '1111' : '0000');
    await page.getByTestId('pin-ok').tap();
    await page.getByText(text['login.wrongPin']).waitFor(WAIT);
    check.equal(await page.locator('.pin-dot-on').count(), 0, 'dots after a wrong PIN');
    await page.screenshot({ path: shot('wrong-pin') });
    await tapPin(page, manager.pin);
    await page.getByTestId('pin-ok').tap().catch(() => {});
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.equal(new URL(page.url()).hash, '#/floor', 'route after unlocking');
    // No banner on a fresh till: the kitchen queue is empty, the day is open, no hub is paired.
    for (const banner of ['banner-kitchen', 'banner-day', 'banner-hub']) {
      check.equal(await page.getByTestId(banner).count(), 0, `${banner} shown`);
    }
    await page.screenshot({ path: shot('floor') });

    // The real core answers every command the screens call.
    const still = await unavailableCommands(page, ['kitchen_queue', 'qr_list', 'discover_hubs', 'probe_hub', 'pair_with_hub']);
    check.equal(still.join(','), '', 'commands answered unavailable');

    await page.getByTestId('lock-button').tap();
    await page.getByTestId('lock-screen').waitFor(WAIT);
    await page.screenshot({ path: shot('locked-again') });
  });
}

await runOnSampleSite('till gate on the real core', options, flow, 'set-up against the sample site, lock screen, unlock and lock in English and Arabic at both sizes');
