#!/usr/bin/env node
// The business-day screens on the demo backend in Debian's Chromium, by finger, in English and
// Arabic at 1366 x 820 and 1000 x 640: a till's first Day Open typed on the on-screen keyboard,
// the cash typed bringing up the manager's approval box while the field being typed in, "Open
// day" and what it waits for stay above the keyboard, then the reason with "Open day", approved
// by a manager; Day Open with a too-precise amount refused, the last
// count taken over, an amount that differs from it approved by a manager with a reason, and the
// floor reached; the next business day's "not closed" card and "Continue billing"; the Day Close
// tab behind the manager gate with the day's sales, "Print sales so far", a counted amount with a
// difference and its reason, the carry question, the short count approved with a manager's PIN,
// the close and the closed report; and, under the
// "block" rule, open orders that keep "Complete" disabled. Fails on any console or page error;
// keeps screenshots.
//
//   node scripts/browser-day.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import {
  aboveKeyboard, Check, dictionary, FINGER_SIZES, keyboardDone, openKeyboardOn, phrase, runBrowserScript, runOptions, tapPin, touchContext, typeInto,
  typeOnScreen, stoppedBecause,
} from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER = 'amal@demo.tavelo';

async function open(context, base, words, lang, path) {
  const page = await context.newPage();
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: words, lang })}#${path}`, { waitUntil: 'load', timeout: 20_000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

async function go(page, path) {
  await page.evaluate((p) => {
    window.location.hash = `#${p}`;
  }, path);
}

/** Chooses the demo manager in the picker and taps the PIN (it goes at four digits). */
async function approveAsManager(page) {
  await page.getByTestId(`picker-chip-${MANAGER}`).tap();
  await tapPin(page, '1111');
}

async function fill(page, testId, value) {
  await page.getByTestId(testId).fill('');
  await typeInto(page, testId, value);
}

/** Texts wider than their box inside the day screens, and whether the page scrolls sideways. */
async function layoutProblems(page) {
  return page.evaluate(() => {
    const cut = [...document.querySelectorAll('.day-screen .btn, .day-screen .day-card-title, .day-screen .day-fact-value, .day-screen .day-title')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1)
      .map((e) => e.textContent);
    return { cut, sideways: document.documentElement.scrollWidth > window.innerWidth + 1 };
  });
}

/**
 * A till's first Day Open (no close has counted the cash yet), by finger on the on-screen
 * keyboard: the cash typed with the keyboard open brings up the approval box; the cash field,
 * "Open day" and the line saying it waits for a reason stay above the keyboard, none covering
 * another; tapped, the reason and "Open day" do; typed on the keyboard, the reason lets the day
 * open once a manager approves, and the floor shows.
 */
async function firstDayOpen(context, base, lang, check, shot) {
  const say = (key, params) => phrase(dictionary(lang), lang, key, params);
  const page = await open(context, base, 'unlocked,day-open,first-day', lang, '/floor');
  try {
    await page.getByTestId('screen-day-open').waitFor(WAIT);
    check.equal((await page.getByTestId('day-open-last').textContent()).includes(say('dayOpen.noLast')), true, 'no last close on a first day');
    await openKeyboardOn(page, 'day-open-cash', WAIT);
    await aboveKeyboard(page, check, ['day-open-cash'], 'first day: the opening cash');
    for (const key of '100') await page.getByTestId('on-screen-keyboard').locator(`[data-key="${key}"]`).tap();
    await page.getByTestId('day-open-approval').waitFor(WAIT);
    check.that((await page.getByTestId('day-open-approval').textContent()).includes(say('dayOpen.approval.first')), 'the approval box of a first day');
    await aboveKeyboard(page, check, ['day-open-cash', 'day-open-submit', 'day-open-reason-needed'], 'first day: the opening cash typed, Open day and what it waits for');
    check.that(await page.getByTestId('day-open-submit').isDisabled(), 'first day: Open day enabled without a reason');
    await page.screenshot({ path: shot('first-typed') });
    await keyboardDone(page, lang, WAIT);
    await openKeyboardOn(page, 'day-open-reason', WAIT);
    await aboveKeyboard(page, check, ['day-open-reason', 'day-open-submit'], 'first day: the reason and Open day');
    await page.screenshot({ path: shot('first-reason') });
    await keyboardDone(page, lang, WAIT);
    await typeOnScreen(page, 'day-open-reason', lang === 'ar' ? 'يوم جديد' : 'first day', lang);
    await page.getByTestId('day-open-submit').tap();
    await page.getByTestId('day-open-approve-dialog').waitFor(WAIT);
    await approveAsManager(page);
    await page.getByTestId('screen-floor').waitFor(WAIT);
  } finally {
    await page.close();
  }
}

async function dayFlow(browser, base, lang, size) {
  const name = `day ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `day-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const layout = async (page, what) => {
    const { cut, sideways } = await layoutProblems(page);
    check.equal(cut.length, 0, `${what}: texts cut short ${JSON.stringify(cut)}`);
    check.that(!sideways, `${what}: the page scrolls sideways`);
  };
  const context = await touchContext(browser, lang, size, check.problems);
  let last = null;
  context.on('page', (p) => {
    last = p;
  });
  try {
    await firstDayOpen(context, base, lang, check, shot);

    // Day Open: a two-decimal outlet whose last close counted 50.00.
    const page = await open(context, base, 'unlocked,day-open,uae', lang, '/floor');
    await page.getByTestId('screen-day-open').waitFor(WAIT);
    check.that(page.url().endsWith('#/day-open'), `the floor did not lead to Day Open: ${page.url()}`);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    check.that((await page.getByTestId('day-open-last').textContent()).includes('50.00'), 'the last count is not shown');
    await typeInto(page, 'day-open-cash', '12.345');
    check.equal(await page.getByTestId('day-open-cash-hint').textContent(), say('dayOpen.decimals', { n: 2 }), 'hint for three decimals');
    check.that(await page.getByTestId('day-open-submit').isDisabled(), 'Open day enabled with three decimals');
    await page.getByTestId('day-open-submit').scrollIntoViewIfNeeded();
    await page.screenshot({ path: shot('open-too-precise') });
    await page.getByTestId('day-open-use-last').tap();
    check.equal(await page.getByTestId('day-open-cash').inputValue(), '50.00', 'the last count taken over');
    check.equal(await page.getByTestId('day-open-approval').count(), 0, 'the last count asks for a manager');
    check.that(await page.getByTestId('day-open-submit').isEnabled(), 'Open day disabled with the last count');
    await fill(page, 'day-open-cash', '40');
    await page.getByTestId('day-open-approval').waitFor(WAIT);
    check.that((await page.getByTestId('day-open-approval').textContent()).includes('50.00'), 'the approval does not name the last count');
    check.that(await page.getByTestId('day-open-submit').isDisabled(), 'Open day enabled without a reason');
    await typeInto(page, 'day-open-reason', 'ab  ');
    check.that(await page.getByText(text['dayOpen.reasonInvalid']).waitFor(WAIT).then(() => true, () => false), 'a two-letter reason not refused');
    await fill(page, 'day-open-reason', 'Change kept back for the bank');
    await layout(page, 'Day Open');
    await page.screenshot({ path: shot('open-approval') });
    await page.getByTestId('day-open-submit').tap();
    await page.getByTestId('day-open-approve-dialog').waitFor(WAIT);
    await page.screenshot({ path: shot('open-approve-dialog') });
    await approveAsManager(page);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    check.that(page.url().endsWith('#/floor'), `Day Open did not lead to the floor: ${page.url()}`);

    // The next business day: the open day is behind until a manager lets billing continue.
    await page.getByTestId('simulate').tap();
    await page.getByTestId('simulate-next-day').tap();
    await page.getByTestId('banner-day-action').tap();
    await page.getByTestId('day-open-behind').waitFor(WAIT);
    check.equal(await page.getByTestId('day-open-cash').count(), 0, 'the cash card beside the behind card');
    await layout(page, 'behind card');
    await page.screenshot({ path: shot('open-behind') });
    await page.getByTestId('day-open-continue').tap();
    await page.getByTestId('day-open-continue-dialog').waitFor(WAIT);
    await approveAsManager(page);
    await page.getByTestId('screen-floor').waitFor(WAIT);
    await page.close();

    // Day Close with the day's sales (a paid bill, a cash expense, a float of 20.000).
    const close = await open(context, base, 'unlocked', lang, '/settings/day');
    await close.getByTestId('manager-gate').waitFor(WAIT);
    await approveAsManager(close);
    await close.getByTestId('screen-day-close').waitFor(WAIT);
    await close.getByTestId('day-summary').waitFor(WAIT);
    check.that((await close.getByTestId('day-total-sales').textContent()).includes('1.500'), 'total sales');
    for (const card of ['day-payments', 'day-channels', 'day-items', 'day-bills', 'day-drawer', 'day-carry']) {
      check.equal(await close.getByTestId(card).count(), 1, `${card} shown`);
    }
    check.that((await close.getByTestId('day-payments').textContent()).includes('100 %'), 'one payment mode takes 100 %');
    await layout(close, 'Day Close sales');
    await close.screenshot({ path: shot('close-sales') });
    await close.getByTestId('day-print-so-far').tap();
    await close.getByTestId('day-error').waitFor(WAIT);
    check.equal(await close.getByTestId('day-error').textContent(), 'No report printer is set up', 'the print problem of "Print sales so far"');
    check.that(await close.getByTestId('day-complete').isDisabled(), 'Complete enabled before counting');
    check.equal(await close.getByTestId('day-waiting').textContent(), text['day.count.enterAll'], 'waiting for the amounts');
    await typeInto(close, 'count-input-Cash', '19.5');
    check.that((await close.getByTestId('count-diff-Cash').textContent()).includes('0.500'), 'the cash difference');
    check.equal(await close.getByTestId('day-waiting').textContent(), text['day.count.reasonNeeded'], 'waiting for the reason');
    check.that(await close.getByTestId('day-complete').isDisabled(), 'Complete enabled without a reason for the difference');
    await close.getByTestId('count-use-expected-Card').tap();
    check.equal(await close.getByTestId('count-diff-Card').textContent(), text['dc.count.equal'], 'card at its expected amount');
    await typeInto(close, 'day-note', 'Change given twice');
    check.that(await close.getByTestId('day-complete').isEnabled(), 'Complete disabled with every amount and a reason');
    await layout(close, 'Day Close');
    await close.screenshot({ path: shot('close-counted'), fullPage: true });
    await close.getByTestId('day-complete').tap();
    await close.getByTestId('carry-dialog').waitFor(WAIT);
    check.that((await close.getByTestId('carry-dialog').textContent()).includes(say('dc.carry.body', { n: 8 })), 'the carry question');
    await close.screenshot({ path: shot('close-carry') });
    await close.getByTestId('carry-confirm').tap();
    // The count is short: the manager who opened the settings approves the shortage with a PIN
    // typed for this close.
    await close.getByTestId('day-short-approval').waitFor(WAIT);
    await layout(close, 'short count approval');
    await close.screenshot({ path: shot('close-short') });
    await approveAsManager(close);
    await close.getByTestId('day-closed').waitFor(WAIT);
    check.equal(await close.getByTestId('day-closed-title').textContent(), say('day.closed.title', { number: 'SH-0042' }), 'closed title');
    await close.getByTestId('day-report').waitFor(WAIT);
    check.that((await close.getByTestId('day-closed-differences').textContent()).includes('0.500'), 'the difference in the closed view');
    await layout(close, 'closed view');
    await close.screenshot({ path: shot('closed'), fullPage: true });
    await close.getByTestId('day-done').tap();
    await close.getByTestId('day-start').waitFor(WAIT);
    await close.screenshot({ path: shot('close-no-shift') });
    await close.close();

    // The block rule: open orders keep Complete disabled and offer Open and Void.
    const block = await open(context, base, 'unlocked,day-block', lang, '/settings/day');
    await block.getByTestId('manager-gate').waitFor(WAIT);
    await approveAsManager(block);
    await block.getByTestId('day-block').waitFor(WAIT);
    await typeInto(block, 'count-input-Cash', '20');
    check.that(await block.getByTestId('day-complete').isDisabled(), 'Complete enabled with open orders under the block rule');
    check.equal(await block.getByTestId('day-waiting').textContent(), say('dc.block.title', { n: 8 }), 'the blocked sentence');
    check.equal(await block.getByTestId('day-order-void-demo-4').count(), 1, 'Void on an order with nothing sent');
    check.equal(await block.getByTestId('day-order-open-demo-1').count(), 1, 'Open on an order');
    await block.getByTestId('day-open-orders').scrollIntoViewIfNeeded();
    await layout(block, 'block rule');
    await block.screenshot({ path: shot('close-block') });
    await block.close();
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    if (last && !last.isClosed()) await last.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript('business day on the demo backend', options, async (browser, base) => {
  const problems = [];
  for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await dayFlow(browser, base, lang, size)));
  return problems;
}, `opened, continued, counted and closed in English and Arabic at both sizes (screenshots in ${options.outDir})`);
