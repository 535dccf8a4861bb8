#!/usr/bin/env node
// Runs axe-core over the till's component gallery in Debian's Chromium, in English and Arabic,
// light and dark, in the states a cashier meets: the page, the on-screen keyboard (letters and
// number pad), the manager approval dialog, two dialogs, and the four kinds of toast. No
// violation is allowed (colour contrast, names that match what a control shows, landmarks, ...).
// Beside axe, at the window's minimum (1000 x 640): every control a finger uses is at least
// 44 x 44 px, a toast's big figure lines up with its title, and the keyboard's keys show what
// the field will show (right to left in an Arabic field).
//
//   node scripts/browser-axe.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { Check, dictionary, frames, openGallery, runBrowserScript, runOptions, watchedContext } from './browser-support.mjs';

const WAIT = { timeout: 15_000 };
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const MIN_TARGET_PX = 44;

/** Runs axe over the page; answers one line per violation and node. */
async function axe(page) {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      rules: { 'label-content-name-mismatch': { enabled: true } },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}${n.any[0]?.message ? ` (${n.any[0].message})` : ''}`),
    }));
  });
  return violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n}`));
}

/** The states of the gallery that are scanned, each left as it was found. */
const STATES = [
  ['page', async () => {}],
  ['keyboard letters', async (page) => {
    await page.getByTestId('gallery-name').tap();
    await page.getByTestId('on-screen-keyboard').waitFor(WAIT);
  }],
  ['keyboard numbers', async (page) => {
    await page.getByTestId('gallery-amount').tap();
    await page.locator('.osk-numbers').waitFor(WAIT);
  }],
  ['approval dialog', async (page) => {
    await page.getByTestId('gallery-void').tap();
    const dialog = page.getByTestId('manager-approval');
    await dialog.getByTestId('pin-pad').waitFor(WAIT);
    await dialog.getByTestId('pin-key-2').tap();
  }],
  ['two dialogs', async (page) => {
    await page.getByTestId('gallery-open-dialog').tap();
    await page.getByTestId('gallery-open-inner').tap();
    await page.getByTestId('gallery-dialog-inner').waitFor(WAIT);
  }],
  ['toasts', async (page) => {
    // The sticky one first: three ordinary toasts stay beside it.
    for (const id of ['gallery-toast-sticky', 'gallery-toast-success', 'gallery-toast-error', 'gallery-toast-warning']) await page.getByTestId(id).tap();
    await page.getByTestId('toaster').locator('.toast').nth(3).waitFor(WAIT);
  }],
];

async function scan(browser, base, lang, theme) {
  const name = `${lang} ${theme}`;
  const check = new Check(name);
  const context = await watchedContext(
    browser,
    { viewport: { width: 1366, height: 820 }, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB', colorScheme: theme },
    check.problems,
  );
  const page = await context.newPage();
  for (const [state, reach] of STATES) {
    try {
      await openGallery(page, base, { lang, theme });
      await reach(page);
      // Past every transition, so that colours are read at rest.
      await page.waitForTimeout(400);
      for (const v of await axe(page)) check.that(false, `${state}: ${v}`);
    } catch (e) {
      check.that(false, `${state}: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`);
    }
  }
  await context.close();
  return check.problems;
}

/** Controls smaller than a finger in the current state of the page, one line each. */
function smallTargets(page) {
  return page.evaluate((min) => {
    const controls = document.querySelectorAll('button, [role="switch"], [role="radio"], input, textarea, select, a[href]');
    return [...controls].flatMap((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') return [];
      if (r.width >= min - 0.5 && r.height >= min - 0.5) return [];
      const name = el.getAttribute('data-testid') ?? el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 24) ?? el.tagName;
      return [`${el.className || el.tagName} "${name}" is ${Math.round(r.width)} x ${Math.round(r.height)} px`];
    });
  }, MIN_TARGET_PX);
}

/** At the window's minimum: finger-sized controls, the toast's figure and the keyboard's labels. */
async function layout(browser, base, lang) {
  const check = new Check(`${lang} 1000x640`);
  const text = dictionary(lang);
  const context = await watchedContext(
    browser,
    { viewport: { width: 1000, height: 640 }, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' },
    check.problems,
  );
  const page = await context.newPage();
  for (const [state, reach] of STATES) {
    try {
      await openGallery(page, base, { lang });
      await reach(page);
      await frames(page);
      for (const small of await smallTargets(page)) check.that(false, `${state}: ${small}`);
    } catch (e) {
      check.that(false, `${state}: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`);
    }
  }
  try {
    // The big figure of a toast lines up with its title, at the start of the reading direction.
    await openGallery(page, base, { lang });
    await page.getByTestId('gallery-toast-success').tap();
    const edges = await page.locator('.toast').first().evaluate((toast) => {
      const range = document.createRange();
      range.selectNodeContents(toast.querySelector('.toast-title'));
      const title = range.getBoundingClientRect();
      const big = toast.querySelector('.toast-big bdi').getBoundingClientRect();
      return { title: [title.left, title.right], big: [big.left, big.right] };
    });
    const side = lang === 'ar' ? 1 : 0;
    check.that(Math.abs(edges.title[side] - edges.big[side]) <= 2,
      `the toast's figure starts at ${Math.round(edges.big[side])} px, its title at ${Math.round(edges.title[side])} px`);

    // Shifted bracket keys show what the field will show: drawn in the field's direction.
    await page.getByTestId('gallery-name').tap();
    const keyboard = page.getByTestId('on-screen-keyboard');
    await keyboard.waitFor(WAIT);
    if (lang === 'en') await keyboard.locator('[data-key="العربية"]').tap();
    await keyboard.locator(`[data-key="${text['keyboard.shift']}"]`).tap();
    const shown = await keyboard.locator('[data-key="]"] span').evaluate((el) => getComputedStyle(el).direction);
    const field = await page.getByTestId('gallery-name').evaluate((el) => getComputedStyle(el).direction);
    check.equal(shown, field, 'direction of the bracket key label');
  } catch (e) {
    check.that(false, e instanceof Error ? e.message.split('\n')[0] : String(e));
  }
  await context.close();
  return check.problems;
}

runBrowserScript(
  'axe',
  runOptions(),
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) {
      for (const theme of ['light', 'dark']) problems.push(...(await scan(browser, base, lang, theme)));
      problems.push(...(await layout(browser, base, lang)));
    }
    return problems;
  },
  'the gallery passes in English and Arabic, light and dark; controls are finger-sized',
);
