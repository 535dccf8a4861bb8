#!/usr/bin/env node
// Opens the till's component gallery ("?mock", "#/gallery") in Debian's Chromium at 1366 x 820
// with a touch screen, in English and in Arabic, and works it as a cashier would: a mouse click
// does not open the on-screen keyboard and a finger tap does; letters and an amount are typed on
// it (the fourth fraction digit of the Omani rial refused); a void is approved through the
// manager picker on the demo backend, after a wrong PIN; Escape closes only the upper of two
// dialogs. Layout checks: the PIN pad, its dots and the keyboard run left to right in both
// languages. Fails on any console error, page error or refused request; keeps screenshots.
//
//   node scripts/browser-gallery.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, runBrowserScript, runOptions, watchedContext } from './browser-support.mjs';

const { outDir } = runOptions();
const WAIT = { timeout: 15_000 };

async function run(browser, base, lang) {
  const text = dictionary(lang);
  const check = new Check(lang);
  const context = await watchedContext(
    browser,
    { viewport: { width: 1366, height: 820 }, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' },
    check.problems,
  );
  const page = await context.newPage();
  const shot = (name) => page.screenshot({ path: join(outDir, `gallery-${lang}-${name}.png`) });
  const keyboard = page.getByTestId('on-screen-keyboard');
  const key = (name) => keyboard.locator(`[data-key="${name}"]`);
  const value = (testId) => page.getByTestId(testId).inputValue();
  const inset = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--keyboard-inset'));

  await page.goto(`${base}/index.html?mock=unlocked&lang=${lang}#/gallery`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('gallery').waitFor(WAIT);
  await page.waitForLoadState('networkidle', { timeout: 10_000 });
  await page.evaluate(() => document.fonts.ready);
  const root = await page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));
  check.equal(root.lang, lang, 'page language');
  check.equal(root.dir, lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
  const width = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
  check.that(width.page <= width.window, `the page is ${width.page} px wide in a ${width.window} px window`);
  await page.screenshot({ path: join(outDir, `gallery-${lang}.png`), fullPage: true });

  // A mouse click types as usual; a finger tap opens the keyboard.
  await page.getByTestId('gallery-name').click();
  check.equal(await keyboard.count(), 0, 'keyboard after a mouse click');
  await page.getByTestId('gallery-name').tap();
  await keyboard.waitFor(WAIT);
  check.that(/^[1-9]\d*px$/.test(await inset()), `keyboard inset published (${await inset()})`);
  const letters = lang === 'ar' ? ['س', 'ا', 'م'] : ['s', 'a', 'm'];
  for (const l of letters) await key(l).tap();
  await key(text['keyboard.space']).tap();
  // The other layout, then back.
  await key(lang === 'ar' ? 'English' : 'العربية').tap();
  await key(lang === 'ar' ? 'k' : 'ك').tap();
  check.equal(await value('gallery-name'), `${letters.join('')} ${lang === 'ar' ? 'k' : 'ك'}`, 'name typed on the keyboard');
  // The letter rows run left to right in both languages.
  const rowOrder = await keyboard.evaluate((panel) => {
    const first = panel.querySelector('.osk-row');
    const keys = [...first.querySelectorAll('button')];
    return { dir: getComputedStyle(panel).direction, firstLeft: keys[0].getBoundingClientRect().left, lastLeft: keys[keys.length - 1].getBoundingClientRect().left };
  });
  check.equal(rowOrder.dir, 'ltr', 'keyboard direction');
  check.that(rowOrder.firstLeft < rowOrder.lastLeft, 'keyboard rows run left to right');
  await shot('keyboard-letters');

  // An amount for a three-place currency: the fourth fraction digit is refused.
  await page.getByTestId('gallery-amount').tap();
  await keyboard.locator('.osk-numbers').waitFor(WAIT);
  for (const k of ['1', '2', text['keyboard.decimal'], '3', '4', '5', '6']) await key(k).tap();
  check.equal(await value('gallery-amount'), '12.345', 'amount typed on the number pad');
  await shot('keyboard-amount');
  // No places: no separator key.
  await page.getByTestId('gallery-guests').tap();
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'gallery-guests');
  check.equal(await key(text['keyboard.decimal']).count(), 0, 'separator key on a whole-number field');
  await key('4').tap();
  await key(text['keyboard.done']).tap();
  await keyboard.waitFor({ state: 'detached', ...WAIT });
  check.equal(await value('gallery-guests'), '4', 'guests typed');
  check.equal(await inset(), '', 'inset removed on close');

  // Approving a void through the manager picker: a wrong PIN first, then the manager's.
  await page.getByTestId('gallery-void').tap();
  const dialog = page.getByTestId('manager-approval');
  await dialog.waitFor(WAIT);
  await dialog.getByTestId('picker-chip-amal@demo.tavelo').waitFor(WAIT);
  check.equal(await dialog.getByTestId('picker-chip-amal@demo.tavelo').getAttribute('aria-pressed'), 'true', 'first manager chosen');
  const pad = dialog.getByTestId('pin-pad');
  const layout = await pad.evaluate((el) => {
    const box = (id) => el.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
    const dots = el.querySelector('[data-testid="pin-dots"]');
    return { one: box('pin-key-1').left, three: box('pin-key-3').left, ok: box('pin-ok').left, zero: box('pin-key-0').left, dots: getComputedStyle(dots).direction };
  });
  check.that(layout.one < layout.three && layout.zero < layout.ok, 'PIN keys run left to right');
  check.equal(layout.dots, 'ltr', 'PIN dots direction');
  for (const d of '999999') await pad.getByTestId(`pin-key-${d}`).tap();
  await pad.getByTestId('pin-error').filter({ hasText: text['login.wrongPin'] }).waitFor(WAIT);
  await shot('approval-wrong-pin');
  for (const d of '11') await pad.getByTestId(`pin-key-${d}`).tap();
  check.equal(await pad.getByTestId('pin-dots').getAttribute('data-filled'), '2', 'dots filled for two digits');
  await shot('approval-typing');
  for (const d of '11') await pad.getByTestId(`pin-key-${d}`).tap();
  await dialog.waitFor({ state: 'detached', ...WAIT });
  const voided = page.getByTestId('gallery-voided');
  await voided.waitFor(WAIT);
  check.that((await voided.textContent()).includes('#3'), 'the void toast names the order');
  check.that((await voided.textContent()).includes(lang === 'ar' ? 'أمل رحمن' : 'Amal Rahman'), 'the void toast names the manager');
  await shot('voided');

  // Two dialogs: Escape closes only the upper one.
  await page.getByTestId('gallery-open-dialog').tap();
  await page.getByTestId('gallery-open-inner').tap();
  await page.getByTestId('gallery-dialog-inner').waitFor(WAIT);
  await shot('two-dialogs');
  await page.keyboard.press('Escape');
  await page.getByTestId('gallery-dialog-inner').waitFor({ state: 'detached', ...WAIT });
  check.equal(await page.getByTestId('gallery-dialog-outer').count(), 1, 'outer dialog after one Escape');
  await page.keyboard.press('Escape');
  await page.getByTestId('gallery-dialog-outer').waitFor({ state: 'detached', ...WAIT });

  await context.close();
  return check.problems;
}

runBrowserScript(
  'gallery',
  runOptions(),
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) {
      try {
        problems.push(...(await run(browser, base, lang)));
      } catch (e) {
        problems.push(`${lang}: ${e instanceof Error ? e.message : String(e)}`);
      }
    }
    return problems;
  },
  `English and Arabic worked without errors (screenshots in ${outDir})`,
);
