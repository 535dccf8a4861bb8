#!/usr/bin/env node
// The Printers tab on the demo backend in Debian's Chromium, by finger, in English and Arabic at
// 1366 x 820 and 1000 x 640, signed in as a manager of an outlet with kitchen printers: a
// printer added at an address without a port (saved and shown again without it), its test page
// and paper checks (paper OK, out of paper, not reachable with the problem on hover), a second
// card on an installed printer chosen from the computer's queues, a kitchen card refused at a
// host name, and the print options saved and read back. Fails on any console or page error;
// keeps screenshots.
//
//   node scripts/browser-printers.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, touchContext, typeInto, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

/** The card named `name` and its test id prefix. */
async function cardNamed(page, name) {
  const card = page.locator(`[data-testid^="printer-card-"][data-name="${name}"]`);
  await card.waitFor(WAIT);
  return { card, id: await card.getAttribute('data-testid') };
}

async function setAddress(page, id, address) {
  await page.getByTestId(`${id}-address`).fill('');
  await typeInto(page, `${id}-address`, address);
}

async function printersFlow(browser, base, lang, size) {
  const name = `printers ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `printers-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  let at = 'start';
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'manager,kitchen-printers', lang })}#/settings/printers`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('printers-page').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    await page.getByTestId('kitchen-printers').waitFor(WAIT);

    // A printer at an address without a port: saved with 9100, shown again without it.
    at = 'A printer at an address without a port: saved with 9100, shown again without it.';
    await page.getByTestId('printers-add').tap();
    const added = await cardNamed(page, say('printers.newName', { n: 1 }));
    check.equal(await page.getByTestId(`${added.id}-receipt`).getAttribute('aria-checked'), 'true', 'the first added printer prints bills');
    await setAddress(page, added.id, '10.77.0.2');
    await page.getByTestId('printers-unsaved').waitFor(WAIT);
    await page.getByTestId('printers-save').tap();
    await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...WAIT });
    const saved = await cardNamed(page, say('printers.newName', { n: 1 }));
    check.equal(await page.getByTestId(`${saved.id}-address`).inputValue(), '10.77.0.2', 'the saved address');

    // The test page and the paper checks.
    at = 'The test page and the paper checks.';
    await page.getByTestId(`${saved.id}-test`).tap();
    await page.locator('.toast').filter({ hasText: say('printers.testDone') }).first().waitFor(WAIT);
    await page.getByTestId(`${saved.id}-paper-check`).tap();
    await page.getByTestId(`${saved.id}-paper-state`).filter({ hasText: say('printers.paper.ok') }).waitFor(WAIT);
    await setAddress(page, saved.id, '10.77.0.98');
    await page.getByTestId(`${saved.id}-paper-check`).tap();
    await page.getByTestId(`${saved.id}-paper-state`).filter({ hasText: say('printers.paper.out') }).waitFor(WAIT);
    await setAddress(page, saved.id, '10.77.0.99');
    await page.getByTestId(`${saved.id}-paper-check`).tap();
    await page.getByTestId(`${saved.id}-paper-state`).filter({ hasText: say('printers.unreachable') }).waitFor(WAIT);
    check.that(((await page.getByTestId(`${saved.id}-paper-problem`).getAttribute('title')) ?? '').includes('not reachable'), 'the problem is not on hover');
    await setAddress(page, saved.id, '10.77.0.2');

    // A second card on an installed printer.
    at = 'A second card on an installed printer.';
    await page.getByTestId('printers-add').tap();
    const second = await cardNamed(page, say('printers.newName', { n: 2 }));
    await page.getByTestId(`${second.id}-installed`).tap();
    await page.getByTestId(`${second.id}-refresh`).tap();
    await page.getByTestId(`${second.id}-queue`).locator('option', { hasText: 'Counter_USB' }).waitFor({ state: 'attached', ...WAIT });
    await page.getByTestId(`${second.id}-queue`).selectOption('Counter_USB');
    await page.getByTestId(`${second.id}-paper-check`).tap();
    await page.getByTestId(`${second.id}-paper-state`).filter({ hasText: say('printers.paper.ok') }).waitFor(WAIT);

    // A kitchen card at a host name is refused before saving.
    at = 'A kitchen card at a host name is refused before saving.';
    const kitchen = await cardNamed(page, '192.168.1.42');
    await setAddress(page, kitchen.id, 'kitchen.local');
    await page.getByTestId(`${kitchen.id}-problems`).filter({ hasText: say('printers.problem.kitchenAddress') }).waitFor(WAIT);
    check.that(await page.getByTestId('printers-save').isDisabled(), 'saves a kitchen printer at a host name');
    await setAddress(page, kitchen.id, '192.168.1.42');
    await page.getByTestId(`${kitchen.id}-problems`).waitFor({ state: 'detached', ...WAIT });
    check.that(!(await sideways(page)), 'the page scrolls sideways');
    await page.screenshot({ path: shot('cards'), fullPage: true });

    // The print options: saved with the printers, read back on a second visit.
    at = 'The print options: saved with the printers, read back on a second visit.';
    await page.getByTestId('printing-receipt-ask').tap();
    await page.getByTestId('printing-kotCopies-2').tap();
    await page.getByTestId('printers-save').tap();
    await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('settings-tab-updates').tap();
    await page.getByTestId('settings-tab-printers').tap();
    await page.getByTestId('printers-page').waitFor(WAIT);
    check.equal(await page.getByTestId('printing-receipt-ask').getAttribute('aria-checked'), 'true', 'receipts when asked read back');
    check.equal(await page.getByTestId('printing-kotCopies-2').getAttribute('aria-checked'), 'true', 'two ticket copies read back');
    check.equal(await page.locator('[data-testid^="printer-card-"][data-station="false"]').count(), 2, 'the saved printers read back');
  } catch (e) {
    check.that(false, `flow stopped at ${at}: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'printers on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await printersFlow(browser, base, lang, size)));
    return problems;
  },
  `added by address, tested, paper checked, an installed printer, a kitchen card refused, options read back, in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
