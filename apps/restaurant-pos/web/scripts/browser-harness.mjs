#!/usr/bin/env node
// What every browser run leans on, checked in Debian's Chromium on the demo backend at 1000 x 640:
//   - a load the run abandoned by leaving the page is no failed request: the page's icon, asked
//     for again after a change of the route and still loading (held here), when the run goes to
//     another address, reloads or closes the context;
//   - a request that fails is still a problem, a cancelled one the run did not abandon included;
//   - `tapOn` never taps again once its press landed on a clickable row (the House Account's open
//     bills, the outlet settings' menu list), which a second tap would act on twice; a press that
//     landed on no control is still tapped again.
// Fails on any check; keeps no screenshots.
//
//   node scripts/browser-harness.mjs [--dist <folder with till/ and kds/>]
import { Check, isPressable, runBrowserScript, runOptions, tapOn, typeInto, watchedContext } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 15_000 };
const SIZE = { width: 1000, height: 640 };

/** A context of the runs' own kind, whose problems go to `problems`. */
function context(browser, problems) {
  return watchedContext(browser, { viewport: SIZE, hasTouch: true, deviceScaleFactor: 1, locale: 'en-GB' }, problems);
}

async function open(page, base, words, path) {
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: words, lang: 'en' })}#${path}`, { waitUntil: 'load', timeout: 20_000 });
}

/**
 * Changes the page's route and holds the page's icon the browser then asks for; resolves once it
 * is held, with the failure the browser will report for it (`failed`, a promise).
 */
async function iconHeld(page) {
  const held = [];
  await page.context().route('**/favicon.png', (route) => held.push(route));
  const failed = page.waitForEvent('requestfailed', { predicate: (r) => r.url().endsWith('/favicon.png'), timeout: 30_000 });
  await page.evaluate(() => {
    window.location.hash = '#/orders';
  });
  const until = Date.now() + 30_000;
  while (held.length === 0 && Date.now() < until) await new Promise((ok) => setTimeout(ok, 20));
  if (held.length === 0) throw new Error('the browser never asked for the icon after the route changed');
  return { failed };
}

/** A new context (its problems recorded) with a page signed in on the floor. */
async function onTheFloor(browser, base) {
  const problems = [];
  const ctx = await context(browser, problems);
  const page = await ctx.newPage();
  try {
    await open(page, base, 'unlocked', '/floor');
    await page.getByTestId('screen-floor').waitFor(WAIT);
  } catch (e) {
    await ctx.close();
    throw e;
  }
  return { problems, ctx, page };
}

/** The page's icon abandoned as the run leaves the page by `leave`: no problem recorded. */
async function abandonedIcon(browser, base, check, what, leave) {
  const { problems, ctx, page } = await onTheFloor(browser, base);
  try {
    await page.waitForLoadState('networkidle', WAIT);
    const { failed } = await iconHeld(page);
    const [failure] = await Promise.all([failed.then((r) => r.failure()?.errorText).catch(() => 'none reported'), leave(page, ctx)]);
    check.that(['net::ERR_ABORTED', 'none reported'].includes(failure), `${what}: the held icon failed with ${failure}`);
    check.equal(JSON.stringify(problems), '[]', `${what}: problems recorded`);
  } finally {
    await ctx.close();
  }
}

/** Requests that really fail (refused, and cancelled with the run still on the page) stay problems. */
async function realFailures(browser, base, check) {
  const { problems, ctx, page } = await onTheFloor(browser, base);
  try {
    await ctx.route('**/harness-failed.png', (route) => route.abort('failed'));
    await ctx.route('**/harness-aborted.png', (route) => route.abort('aborted'));
    const both = Promise.all(
      ['harness-failed.png', 'harness-aborted.png'].map((name) => page.waitForEvent('requestfailed', { predicate: (r) => r.url().endsWith(name), timeout: 15_000 })),
    );
    await page.evaluate(() => {
      for (const name of ['harness-failed.png', 'harness-aborted.png']) new Image().src = `/${name}`;
    });
    await both;
    const failed = problems.filter((p) => p.startsWith('request failed: '));
    check.that(failed.some((p) => p.endsWith('/harness-failed.png net::ERR_FAILED')), `a refused request not recorded: ${JSON.stringify(problems)}`);
    check.that(failed.some((p) => p.endsWith('/harness-aborted.png net::ERR_ABORTED')), `a cancel the run did not make not recorded: ${JSON.stringify(problems)}`);
  } finally {
    await ctx.close();
  }
}

/**
 * From now on, the next press's recorded target is the element `selector` finds: the press
 * landed there (the screen moved between the aim and the press). Needs `landingHook`.
 */
function landNextPressOn(page, selector) {
  return page.evaluate((sel) => {
    window.__harness_land_on = sel;
  }, selector);
}

/** Page script: makes the next trusted press land where `landNextPressOn` said. */
function landingHook() {
  window.addEventListener(
    'pointerdown',
    (e) => {
      const sel = window.__harness_land_on;
      if (!e.isTrusted || !sel) return;
      window.__harness_land_on = null;
      const last = window.__tavelo_presses.last.at(-1);
      if (last) last.target = document.querySelector(sel);
    },
    true,
  );
}

const presses = (page) => page.evaluate(() => window.__tavelo_presses.count);

/** A tap whose press landed on the row `row` (a cell of it): one press, and the row named. */
async function tapLandsOnRow(page, check, what, target, row) {
  check.that(await isPressable(page.locator(`[data-testid="${row}"] > *`).last()), `${what}: a cell of ${row} is not pressable`);
  await landNextPressOn(page, `[data-testid="${row}"] > :last-child`);
  const before = await presses(page);
  const error = await tapOn(page.getByTestId(target)).then(() => null, (e) => e.message);
  check.equal(error, `the tap on ${target} landed on ${row}`, `${what}: what the tap said`);
  check.equal((await presses(page)) - before, 1, `${what}: presses of one tap`);
}

async function taps(browser, base, check) {
  const problems = [];
  const ctx = await context(browser, problems);
  await ctx.addInitScript(landingHook);
  const page = await ctx.newPage();
  try {
    // The House Account's open bills, tickable rows.
    await open(page, base, 'unlocked,credit', '/house-account');
    await page.getByTestId('screen-house-account').waitFor(WAIT);
    await typeInto(page, 'house-account-search', 'Hamad');
    await page.getByTestId('house-account-customer-CUST-0001').tap();
    await page.getByTestId('house-account-open-A-101').waitFor(WAIT);
    await tapLandsOnRow(page, check, 'an open bill', 'house-account-amount', 'house-account-open-A-101');

    // The menu's rows in the outlet settings.
    await open(page, base, 'manager', '/settings/menu');
    await page.getByTestId('menu-row-KUNAFA').waitFor(WAIT);
    await tapLandsOnRow(page, check, 'a menu row', 'menu-search', 'menu-row-KUNAFA');

    // A press on the page's text is on no control: tapped again, on its target this time.
    const hint = page.getByTestId('menu-page').locator('p.gate-muted').first();
    check.that(!(await isPressable(hint)), 'the menu page hint is pressable');
    await page.keyboard.press('Escape');
    await landNextPressOn(page, '[data-testid="menu-page"] p.gate-muted');
    const before = await presses(page);
    const error = await tapOn(page.getByTestId('menu-search')).then(() => null, (e) => e.message);
    check.equal(error, null, 'a press on no control: what the tap said');
    check.equal((await presses(page)) - before, 2, 'a press on no control: presses of the tap');
    check.equal(JSON.stringify(problems), '[]', 'taps: problems recorded');
  } finally {
    await ctx.close();
  }
}

await runBrowserScript(
  'the browser runs\' own checks',
  options,
  async (browser, base) => {
    const check = new Check('harness');
    const steps = [
      ['the icon abandoned by a goto', () => abandonedIcon(browser, base, check, 'a goto', (page) => page.goto('about:blank'))],
      ['the icon abandoned by a reload', () => abandonedIcon(browser, base, check, 'a reload', (page) => page.reload({ waitUntil: 'load' }))],
      ['the icon abandoned by closing', () => abandonedIcon(browser, base, check, 'a closed context', (_page, ctx) => ctx.close())],
      ['real failures', () => realFailures(browser, base, check)],
      ['taps', () => taps(browser, base, check)],
    ];
    for (const [what, step] of steps) {
      try {
        await step();
      } catch (e) {
        check.that(false, `${what}: ${String(e?.message ?? e).split('\n')[0]}`);
      }
    }
    return check.problems;
  },
  'abandoned loads told from failed requests, and taps on clickable rows never repeated',
);
