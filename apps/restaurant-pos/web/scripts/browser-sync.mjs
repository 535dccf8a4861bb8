#!/usr/bin/env node
// The settings tabs for sync problems, updates and this device on the demo backend in Debian's
// Chromium, by finger, in English and Arabic at 1366 x 820 and 1000 x 640: the refused changes
// with a held order change and a bill waiting for its order, dismissing the refused order
// change with a manager's PIN (a blank reason first), retrying the refused sale, the update
// found, downloaded and ready to install, this device's rows and the keyboard mode; the money of
// shares left on two void orders' bills named in the screen's words, the one held here given back
// by the manager's void that "Give back" opens ("held-void"); then 1,500 refused changes listed a
// page at a time. Fails on any console or page error; keeps
// screenshots.
//
//   node scripts/browser-sync.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, fill, runBrowserScript, runOptions, watchedContext, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];

async function open(context, words, lang, path) {
  const page = await context.newPage();
  await page.goto(`${options.base}/index.html?${new URLSearchParams({ mock: words, lang })}#${path}`, { waitUntil: 'load', timeout: 20_000 });
  return page;
}

async function pin(page, digits) {
  // The pad sends a PIN by itself once it is complete.
  for (const d of digits) await page.getByTestId(`pin-key-${d}`).tap();
}

function plural(text, lang, key, n) {
  return (text[`${key}#${new Intl.PluralRules(lang).select(n)}`] ?? text[key]).replace('{n}', String(n));
}

async function cards(page) {
  return page.locator('li.sync-problem').count();
}

async function tabsFlow(browser, lang, size) {
  const name = `${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `sync-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' }, check.problems);
  let page = null;
  try {
    page = await open(context, 'refused-order,manager,update', lang, '/settings/sync');
    await page.getByTestId('sync-problems').waitFor(WAIT);
    check.equal(await cards(page), 5, 'problems listed');
    check.equal((await page.getByTestId('sync-retry-all').textContent()).trim(), text['sync.retryAll'].replace('{n}', '2'), 'retry all counts the two refused changes');
    const held = page.getByTestId('sync-problem-ev-order-3c');
    check.equal(await held.getByTestId('sync-dismiss').count(), 0, 'a held change offers Dismiss');
    check.equal(await held.getByTestId('sync-problem-error').count(), 0, 'a held change shows the red text');
    check.that((await held.textContent()).includes(text['sync.heldBack']), 'the held change does not say it waits');
    check.that((await page.getByTestId('sync-problem-ev-bill-3').textContent()).includes(text['sync.waitsForOrder']), 'the bill does not say it waits for its order');
    await page.screenshot({ path: shot('list') });

    // Dismiss the refused order change: a blank reason is refused first.
    await page.getByTestId('sync-problem-ev-order-3a').getByTestId('sync-dismiss').tap();
    await page.getByTestId('sync-dialog').waitFor(WAIT);
    await page.getByTestId('picker-chip-amal@demo.tavelo').tap();
    await pin(page, '1111');
    await page.getByTestId('pin-error').waitFor(WAIT);
    check.equal((await page.getByTestId('pin-error').textContent()).trim(), text['sync.dismiss.needReason'], 'blank reason');
    await page.getByTestId('sync-reason').tap();
    await page.getByTestId('sync-reason').fill(lang === 'ar' ? 'أُلغي الطلب' : 'the order was voided');
    const keyboard = page.getByTestId('on-screen-keyboard');
    await keyboard.waitFor(WAIT);
    await page.screenshot({ path: shot('dismiss-typing') });
    await keyboard.locator(`[data-key="${text['keyboard.done']}"]`).tap();
    await keyboard.waitFor({ state: 'hidden', ...WAIT });
    check.equal((await page.getByTestId('sync-reason-count').textContent()).trim(), `${[...(lang === 'ar' ? 'أُلغي الطلب' : 'the order was voided')].length}/140`, 'reason counter');
    await page.screenshot({ path: shot('dismiss') });
    await pin(page, '1111');
    await page.getByTestId('sync-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByText(plural(text, lang, 'sync.dismiss.done', 3)).waitFor(WAIT);
    await page.waitForFunction(() => document.querySelectorAll('li.sync-problem').length === 1, null, WAIT);

    // Retry the refused sale: the list is then empty.
    await page.getByTestId('sync-retry').tap();
    await page.getByTestId('sync-dialog').waitFor(WAIT);
    await page.getByTestId('picker-chip-amal@demo.tavelo').tap();
    await page.screenshot({ path: shot('retry') });
    await pin(page, '1111');
    await page.getByText(plural(text, lang, 'sync.retry.done', 1)).waitFor(WAIT);
    await page.getByTestId('sync-none').waitFor(WAIT);
    await page.screenshot({ path: shot('none') });

    // Updates: a check that finds one downloads it at once.
    await page.getByTestId('settings-tab-updates').tap();
    await page.getByTestId('updates-tab').waitFor(WAIT);
    check.equal((await page.getByTestId('update-chip').textContent()).trim(), text['update.state.idle'], 'chip before a check');
    await page.getByTestId('update-check').tap();
    await page.getByTestId('update-install').waitFor(WAIT);
    check.equal((await page.getByTestId('update-chip').textContent()).trim(), text['update.state.ready'], 'chip after the download');
    check.that((await page.getByTestId('update-version').textContent()).includes('0.12.0'), 'version shown');
    await page.screenshot({ path: shot('updates') });

    // This device, and the keyboard mode.
    await page.getByTestId('settings-tab-device').tap();
    await page.getByTestId('device-logs').waitFor(WAIT);
    check.equal((await page.getByTestId('device-role').textContent()).trim(), text['device.role.hub'], 'role row');
    await page.getByTestId('keyboard-mode-off').tap();
    check.equal((await page.getByTestId('keyboard-hint').textContent()).trim(), text['keyboard.hint.off'], 'keyboard hint');
    await page.screenshot({ path: shot('device') });
    await page.getByTestId('keyboard-mode-auto').tap();
  } catch (e) {
    check.that(false, `sync tabs flow stopped: ${stoppedBecause(e)}`);
    await page?.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

/** A text without its bidi isolates (dropped, not blanked), with plain blanks. */
const flat = (said) => (said ?? '').replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();

async function heldFlow(browser, lang, size) {
  const name = `held ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `sync-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' }, check.problems);
  let page = null;
  try {
    page = await open(context, 'held-void,manager', lang, '/settings/sync');
    await page.getByTestId('sync-problems').waitFor(WAIT);
    // The demo outlet's names of its modes and its money.
    const [card, cash] = lang === 'ar' ? ['بطاقة', 'نقدًا'] : ['Card', 'Cash'];
    const here = page.getByTestId('sync-problem-held:demo-8:DEV-DEMO-0001');
    const there = page.getByTestId('sync-problem-held:demo-9:DEV-DEMO-0003-0');
    check.equal(flat(await here.getByTestId('sync-problem-error').textContent()), flat(fill(text['sync.held.here'], { amount: 'OMR 4.200', modes: card })), 'the money held here');
    check.equal(flat(await there.getByTestId('sync-problem-error').textContent()), flat(fill(text['sync.held.there'], { amount: 'OMR 3.150', modes: cash, device: 'Terrace till' })), 'the money held on Terrace till');
    check.equal(flat(await here.locator('.sync-problem-order').textContent()), '#8', "the held money's order");
    check.equal(await there.getByTestId('sync-give-back').count(), 0, 'Give back for money another till holds');
    // The money held here goes only when it is given back; another till's record a manager may end.
    check.equal(await here.locator('[data-testid="sync-dismiss"], [data-testid="sync-retry"]').count(), 0, 'Dismiss or Retry of the money held here');
    check.equal(await there.locator('[data-testid="sync-retry"]').count(), 0, 'Retry of the money held on Terrace till');
    check.equal(await there.getByTestId('sync-dismiss').count(), 1, "a manager's end of the money held on Terrace till");
    await here.getByTestId('sync-give-back').waitFor(WAIT);
    check.equal(flat(await here.getByTestId('sync-give-back').textContent()), flat(fill(text['sync.held.giveBack'], { amount: 'OMR 4.200' })), 'the Give back button');
    await page.screenshot({ path: shot('held') });

    // Give back: the manager's void of the order, with what goes back as the void dialog shows it.
    await here.getByTestId('sync-give-back').tap();
    const dialog = page.getByTestId('void-dialog');
    await dialog.waitFor(WAIT);
    await dialog.getByTestId('void-refund-row').first().waitFor(WAIT);
    check.equal(await dialog.getByTestId('void-refund-row').count(), 1, 'rows going back');
    check.that(flat(await dialog.getByTestId('void-refunds').textContent()).includes('OMR 4.200'), 'the money going back');
    await page.screenshot({ path: shot('held-void') });
    // The manager signed in approves as themself.
    await dialog.getByTestId('picker-self-ok').tap();
    await dialog.waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('void-done').waitFor(WAIT);
    await here.waitFor({ state: 'detached', ...WAIT });
    await there.waitFor(WAIT);
    await page.screenshot({ path: shot('held-given') });
  } catch (e) {
    check.that(false, `held money flow stopped: ${stoppedBecause(e)}`);
    await page?.screenshot({ path: shot('held-stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

async function manyRefused(browser) {
  const check = new Check('1,500 refused');
  const text = dictionary('en');
  const context = await watchedContext(browser, { viewport: SIZES[0], hasTouch: true, locale: 'en-GB' }, check.problems);
  try {
    const page = await open(context, 'many-refused,manager', 'en', '/settings/sync');
    await page.getByTestId('sync-problems').waitFor(WAIT);
    check.equal(await page.getByTestId('sync-problems').getAttribute('data-total'), '1500', 'every refused change listed');
    check.equal(await cards(page), 50, 'first page');
    await page.getByTestId('settings-dot-sync').waitFor(WAIT);
    // Scrolling to the end of the list draws the next pages, up to the last change.
    for (let i = 0; i < 40 && (await cards(page)) < 1500; i++) {
      await page.getByTestId('sync-more').scrollIntoViewIfNeeded();
      await page.waitForTimeout(50);
    }
    check.equal(await cards(page), 1500, 'every refused change drawn after scrolling');
    check.equal(await page.getByTestId('sync-more').count(), 0, 'more to load after the last page');
    check.equal((await page.getByTestId('sync-retry-all').textContent()).trim(), text['sync.retryAll'].replace('{n}', '1500'), 'retry all counts them all');
    await page.screenshot({ path: join(options.outDir, 'sync-many-en-1366x820.png') });
  } catch (e) {
    check.that(false, `1,500 refused stopped: ${stoppedBecause(e)}`);
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'settings: sync problems, updates, this device',
  options,
  async (browser, base) => {
    options.base = base;
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of SIZES) problems.push(...(await tabsFlow(browser, lang, size)), ...(await heldFlow(browser, lang, size)));
    problems.push(...(await manyRefused(browser)));
    return problems;
  },
  'refused changes dismissed and retried with a manager PIN, an update downloaded, this device, money held on void orders named and given back, 1,500 refused changes paged, in English and Arabic at both sizes',
);
