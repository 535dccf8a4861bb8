#!/usr/bin/env node
// The till's gate on the demo backend in Debian's Chromium, by finger, in English and Arabic at
// 1366 x 820 and at the window's minimum 1000 x 640: set-up (connect, the outlets, register),
// the lock screen (a member without a PIN, a wrong PIN, unlock), the floor route and locking
// again; the kitchen sheet with a printer that does not answer (a slip sent to another
// printer, the printed notice) and the Simulate menu, with no top-bar item cut short; then
// six-digit PINs, a paired till whose hub is down, and the lock screen's clock in the site's
// zone on a computer set to another. Fails on any console or page error; keeps
// screenshots.
//
//   node scripts/browser-gate.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, clockReadings, dictionary, runBrowserScript, runOptions, tapPin, touchContext, typeInto, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];

async function open(context, words, lang) {
  const page = await context.newPage();
  await page.goto(`${options.base}/index.html?${new URLSearchParams({ mock: words, lang })}#/floor`, { waitUntil: 'load', timeout: 20_000 });
  return page;
}


async function gateFlow(browser, lang, size) {
  const name = `${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `gate-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await open(context, 'setup', lang);
    await page.getByTestId('setup-screen').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    await page.screenshot({ path: shot('choose') });

    await page.getByTestId('setup-mode-erp').tap();
    check.that(await page.getByTestId('setup-connect').isDisabled(), 'Connect enabled with blank fields');
    await typeInto(page, 'setup-user', 'owner@demo.tavelo');
    await typeInto(page, 'setup-password', 'demo');
    await page.keyboard.press('Enter');
    await page.getByTestId('setup-found').waitFor(WAIT);
    const retail = page.getByTestId('setup-profile-Qurum Deli Counter');
    check.that(await retail.isDisabled(), 'the outlet without Restaurant Mode can be chosen');
    check.that((await retail.textContent()).includes(text['setup.notRestaurant']), 'the Restaurant Mode badge is missing');
    check.equal(await page.getByTestId('setup-profile-Qurum Kitchen').getAttribute('aria-checked'), 'true', 'first restaurant outlet chosen');
    await page.screenshot({ path: shot('outlets') });
    await page.getByTestId('setup-register').tap();

    await page.getByTestId('lock-screen').waitFor(WAIT);
    check.that(await page.getByTestId('lock-member-farah@demo.tavelo').isDisabled(), 'a member without a PIN can be chosen');
    await page.screenshot({ path: shot('lock') });
    await page.getByTestId('lock-member-bilal@demo.tavelo').tap();
    await tapPin(page, '9999');
    await page.getByTestId('pin-ok').tap();
    await page.getByText(text['login.wrongPin']).waitFor(WAIT);
    check.equal(await page.locator('.pin-dot-on').count(), 0, 'dots after a wrong PIN');
    await page.screenshot({ path: shot('wrong-pin') });
    await tapPin(page, '2222');
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.equal(new URL(page.url()).hash, '#/floor', 'route after unlocking');
    await page.screenshot({ path: shot('floor') });
    await page.getByTestId('lock-button').tap();
    await page.getByTestId('lock-screen').waitFor(WAIT);
  } catch (e) {
    check.that(false, `gate flow stopped: ${stoppedBecause(e)}`);
  } finally {
    await context.close();
  }
  return check.problems;
}

/** The top bar's links and buttons that do not show whole (cut, or pushed out of the navigation). */
function topBarCut(page) {
  return page.evaluate(() => {
    const nav = document.querySelector('.top-nav').getBoundingClientRect();
    const inside = (r, box) => r.left >= box.left - 1 && r.right <= box.right + 1;
    const whole = { left: 0, right: window.innerWidth };
    return [...document.querySelectorAll('.top-bar a, .top-bar button, .top-bar .pill')]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return el.scrollWidth > el.clientWidth + 1 || !inside(r, whole) || (el.closest('.top-nav') && !inside(r, nav));
      })
      .map((el) => el.textContent.trim())
      .join(' | ');
  });
}

/** The kitchen sheet and the Simulate menu by finger, with a kitchen printer that does not answer. */
async function kitchenFlow(browser, lang, size) {
  const name = `kitchen ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `shell-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await open(context, 'unlocked,kitchen-printers', lang);
    await page.getByTestId('banner-kitchen').waitFor(WAIT);
    await page.getByTestId('kitchen-strip').waitFor(WAIT);
    // Nothing of the top bar may be cut: every link and the Simulate button fit their text.
    check.equal(await topBarCut(page), '', 'top bar items cut short');
    await page.screenshot({ path: shot('kitchen-banner') });
    await page.getByTestId('simulate').tap();
    await page.getByTestId('simulate-menu').waitFor(WAIT);
    await page.screenshot({ path: shot('simulate-menu') });
    await page.getByTestId('simulate-hub-down').tap();
    await page.getByTestId('simulate-menu').waitFor({ state: 'detached', timeout: 5_000 });

    await page.getByTestId('kitchen-view').tap();
    await page.getByTestId('kitchen-sheet').waitFor(WAIT);
    await page.getByTestId('kitchen-job-KOT-12-ticket').waitFor(WAIT);
    await page.screenshot({ path: shot('kitchen-sheet') });
    const ticket = page.getByTestId('kitchen-job-KOT-12-ticket');
    await ticket.getByTestId('kitchen-job-send').tap();
    await ticket.getByTestId('kitchen-job-others').waitFor(WAIT);
    await page.screenshot({ path: shot('kitchen-send-to') });
    await ticket.getByTestId('kitchen-job-to-KP-BAR').tap();
    await page.getByTestId('kitchen-job-KOT-12-ticket').waitFor({ state: 'detached', timeout: 10_000 });
    // "Printed on {printers}", the name isolated for the other direction.
    const lead = text['kitchenAlert.printedOn'].split('{printers}')[0].trim();
    const bar = lang === 'ar' ? 'طابعة المشروبات' : 'Bar printer';
    await page.locator('.toast-title', { hasText: bar }).filter({ hasText: lead }).first().waitFor(WAIT);
    const voided = page.getByTestId('kitchen-job-KOT-7-void');
    await voided.getByTestId('kitchen-job-send').tap();
    await voided.getByTestId('kitchen-job-to-KP-BAR').tap();
    await page.getByTestId('kitchen-sheet-empty').waitFor(WAIT);
    await page.getByTestId('kitchen-all-printed').waitFor(WAIT);
    await page.screenshot({ path: shot('kitchen-all-printed') });
  } catch (e) {
    check.that(false, `kitchen flow stopped: ${stoppedBecause(e)}`);
  } finally {
    await context.close();
  }
  return check.problems;
}

async function scenarios(browser) {
  const check = new Check('scenarios');
  const size = { width: 1000, height: 640 };
  // A computer in New York showing a till whose site is in Muscat.
  const context = await touchContext(browser, 'en', size, check.problems, { timezoneId: 'America/New_York' });
  try {
    const six = await open(context, 'pin6', 'en');
    await six.getByTestId('lock-screen').waitFor(WAIT);
    const shown = (await six.getByTestId('lock-clock').textContent()).trim();
    const muscat = clockReadings('Asia/Muscat');
    check.that(muscat.includes(shown), `lock-screen clock in the site zone: got ${shown}, expected ${muscat.join(' or ')}`);
    await six.getByTestId('lock-member-amal@demo.tavelo').tap();
    await tapPin(six, '111111');
    await six.getByTestId('screen-floor').waitFor(WAIT);

    const alone = await open(context, 'till,hub-down,unlocked', 'ar');
    await alone.getByTestId('banner-hub').waitFor(WAIT);
    check.equal(await topBarCut(alone), '', 'top bar items cut short with the hub down in Arabic');
    check.equal((await alone.getByTestId('banner-hub').locator('.banner-title').textContent()).trim(), dictionary('ar')['net.hub.title'], 'hub-down banner in Arabic');
    await alone.screenshot({ path: join(options.outDir, 'gate-paired-hub-down-ar-1000x640.png') });
    await alone.getByTestId('nav-settings').tap();
    await alone.getByTestId('manager-gate').waitFor(WAIT);
    await alone.screenshot({ path: join(options.outDir, 'gate-settings-manager-gate-ar-1000x640.png') });
  } catch (e) {
    check.that(false, `scenarios stopped: ${stoppedBecause(e)}`);
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'till gate',
  options,
  async (browser, base) => {
    options.base = base;
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of SIZES) problems.push(...(await gateFlow(browser, lang, size)));
    for (const lang of ['en', 'ar']) for (const size of SIZES) problems.push(...(await kitchenFlow(browser, lang, size)));
    problems.push(...(await scenarios(browser)));
    return problems;
  },
  'set-up, lock screen, unlock and lock, the kitchen sheet and the Simulate menu in English and Arabic at both sizes, six-digit PINs, hub down, clock in the site zone',
);
