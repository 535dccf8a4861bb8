#!/usr/bin/env node
// The House Account screen on the demo backend in Debian's Chromium, by finger, in English and
// Arabic at 1366 x 820 and 1000 x 640, on a three-decimal outlet with house accounts and cancels
// on: a customer found by name, two ticked bills filling the amount (25.000), 30 typed asking
// "Keep the rest as advance?" with 5.000, the payment kept and its slip reprinted from "Payments
// this shift"; then "Bills": a bill
// cancelled with a reason after the manager's approval of the return, the result's figures, and
// "Reprint slip". At billing: "Rest on House Account", "New customer" prefilled from a typed
// mobile with its checks, the House Account switch approved by a manager's PIN, the standing
// line, "Confirm House Account sale" approved after the core asks; two equal parts, the first on
// account over the limit approved before it is sent, the second in cash; "Enable a customer…"
// with a limit and days the manager approves.
// Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-house-account.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, tapPin, touchContext, typeInto, typeOnScreen, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER = 'amal@demo.tavelo';

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

/** Closes the on-screen keyboard when it is open. */
async function keyboardDone(page, say) {
  const done = page.getByRole('button', { name: say('keyboard.done') });
  if (await done.count()) await done.first().tap();
}

/** Picks the manager in the approval dialog `testId` and taps the PIN. */
async function managerApproves(page, testId) {
  const box = page.getByTestId(testId);
  await box.waitFor(WAIT);
  await box.getByTestId(`picker-chip-${MANAGER}`).tap();
  await tapPin(page, '1111');
  await box.waitFor({ state: 'detached', ...WAIT });
}

async function billingFlow(browser, base, lang, size) {
  const name = `house account at billing ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `house-account-billing-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  const open = async (order) => {
    await page.goto('about:blank');
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,credit', lang })}#/bill/${order}`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-bill').waitFor(WAIT);
    await page.locator('[data-testid^="part-"]').first().waitFor(WAIT);
  };
  try {
    // One bill of 8.400 on a new customer's account, made from a typed mobile.
    await open('demo-3');
    await page.getByTestId('bill-pay').tap();
    await page.getByTestId('pay-house').tap();
    check.equal((await page.getByTestId('pay-complete').textContent()).trim(), say('credit.pay.confirm'), 'the button in House Account mode');
    check.that(await page.getByTestId('pay-complete').isDisabled(), 'the sale can be confirmed without a customer');
    await typeInto(page, 'credit-search', '96 555-1234');
    await page.getByTestId('credit-no-match').waitFor(WAIT);
    await keyboardDone(page, say);
    await page.getByTestId('credit-new-customer').tap();
    await page.getByTestId('new-customer').waitFor(WAIT);
    check.equal(await page.getByTestId('new-customer-mobile').inputValue(), '96 555-1234', 'the mobile prefilled from the search');
    check.equal(await page.getByTestId('new-customer-name').inputValue(), '', 'no name prefilled from a mobile');
    await typeInto(page, 'new-customer-name', 'Mariam Saleh');
    await page.getByTestId('new-customer-mobile').fill('');
    await typeInto(page, 'new-customer-mobile', '9-6-5-5-5');
    await keyboardDone(page, say);
    await page.getByTestId('new-customer-create').tap();
    await page.getByText(say('credit.newCustomer.problem.mobileShort', { n: 6 })).first().waitFor(WAIT);
    await page.getByTestId('new-customer-mobile').fill('');
    await typeInto(page, 'new-customer-mobile', '96 555-1234');
    await keyboardDone(page, say);
    await page.getByTestId('new-customer-facility').tap();
    // The decimal pad stops at the currency's decimals: four come only pasted.
    await page.getByTestId('new-customer-limit').fill('5.1234');
    await page.getByText(say('credit.newCustomer.problem.limit', { p: 3 })).first().waitFor(WAIT);
    await page.getByTestId('new-customer-limit').fill('');
    await typeOnScreen(page, 'new-customer-limit', '5', lang);
    await typeOnScreen(page, 'new-customer-days', '30', lang);
    await page.screenshot({ path: shot('new-customer') });
    await page.getByTestId('new-customer-create').tap();
    check.that((await page.getByTestId('new-customer-approval-line').textContent()).includes('Mariam Saleh'), 'the approval names the new customer');
    await managerApproves(page, 'new-customer-approval');
    await page.getByTestId('credit-customer-name').filter({ hasText: 'Mariam Saleh' }).waitFor(WAIT);
    await page.getByTestId('credit-standing').filter({ hasText: say('credit.pay.limit', { amount: '5.000' }) }).waitFor(WAIT);
    check.that((await page.getByTestId('credit-new').textContent()).includes('8.400'), 'the new outstanding');
    await page.getByTestId('credit-over-limit').waitFor(WAIT);
    check.that(!(await sideways(page)), 'the payment dialog scrolls sideways');
    await page.screenshot({ path: shot('standing') });
    await page.getByTestId('pay-complete').tap();
    await managerApproves(page, 'credit-approval');
    await page.getByTestId('paid-toast').last().waitFor(WAIT);
    await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);

    // Two equal parts: the first on an account over its limit, approved before it is sent.
    await open('demo-1');
    await page.getByTestId('split-equal').tap();
    await page.getByTestId('equal-minus').tap();
    await page.getByTestId('part-part-3').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('part-pay-part-1').tap();
    await page.getByTestId('pay-house').tap();
    await typeInto(page, 'credit-search', 'Salim');
    await page.getByTestId('credit-customer-CUST-0004').tap();
    await page.getByTestId('credit-over-limit').filter({ hasText: say('credit.pay.overLimitPart') }).waitFor(WAIT);
    await page.getByTestId('pay-complete').tap();
    await page.getByTestId('credit-approval').waitFor(WAIT);
    check.equal(await page.getByTestId('part-part-1').getAttribute('data-paid'), 'false', 'the part waits for the approval');
    await page.screenshot({ path: shot('early-approval') });
    await managerApproves(page, 'credit-approval');
    await page.waitForFunction(() => document.querySelector('[data-testid="part-part-1"]')?.dataset.paid === 'true', null, WAIT);
    await page.getByTestId('part-pay-part-2').tap();
    await page.getByTestId('pay-dialog').waitFor(WAIT);
    await page.getByTestId('pay-method-Cash').tap();
    await page.getByTestId('pay-quick-exact').tap();
    await page.getByTestId('pay-complete').tap();
    await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);
    await page.screenshot({ path: shot('paid') });

    // "Enable a customer…" with a limit and days, switched on after the manager's approval.
    await open('demo-3');
    await page.getByTestId('bill-pay').tap();
    await page.getByTestId('pay-house').tap();
    await page.getByTestId('credit-enable-customer').tap();
    await page.getByTestId('enable-candidate-CUST-0003').tap();
    await typeOnScreen(page, 'enable-customer-limit', '20', lang);
    await typeOnScreen(page, 'enable-customer-days', '15', lang);
    await page.getByTestId('enable-customer-confirm').tap();
    check.that((await page.getByTestId('enable-customer-approval-line').textContent()).includes('Khalid Rashid'), 'the approval names the customer');
    await managerApproves(page, 'enable-customer-approval');
    await page.getByTestId('credit-customer-name').filter({ hasText: 'Khalid Rashid' }).waitFor(WAIT);
    await page.getByTestId('credit-standing').filter({ hasText: say('credit.pay.limit', { amount: '20.000' }) }).waitFor(WAIT);
    await page.screenshot({ path: shot('enabled') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

async function houseAccountFlow(browser, base, lang, size) {
  const name = `house account ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `house-account-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,credit,credit-cancels', lang })}#/house-account`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-house-account').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    await typeInto(page, 'house-account-search', 'Hamad');
    await page.getByTestId('house-account-customer-CUST-0001').tap();
    await page.getByTestId('house-account-settle').waitFor(WAIT);

    // Two ticks fill the amount; a larger amount asks about the advance.
    await page.getByTestId('house-account-tick-A-101').tap();
    await page.getByTestId('house-account-tick-A-102').tap();
    check.equal(await page.getByTestId('house-account-amount').inputValue(), '25.000', 'the ticks fill the amount');
    await page.getByTestId('house-account-amount').fill('');
    await typeInto(page, 'house-account-amount', '30');
    const done = page.getByRole('button', { name: say('keyboard.done') });
    if (await done.count()) await done.first().tap();
    await page.getByTestId('house-account-pay').tap();
    await page.getByTestId('house-account-advance').waitFor(WAIT);
    check.that((await page.getByTestId('house-account-advance').textContent()).includes('5.000'), 'the advance question names 5.000');
    await page.screenshot({ path: shot('advance') });
    await page.getByTestId('house-account-keep-advance').tap();
    await page.getByTestId('house-account-advance').waitFor({ state: 'detached', ...WAIT });
    await page.getByText(say('credit.settle.done', { amount: '30.000' })).first().waitFor(WAIT);
    await page.getByTestId('house-account-outstanding').filter({ hasText: '7.500' }).waitFor(WAIT);
    await page.getByTestId('house-account-payment-reprint-CRCPT-L-1').tap();
    await page.getByText(say('credit.payments.printed')).first().waitFor(WAIT);
    check.that(!(await sideways(page)), 'the settle tab scrolls sideways');
    await page.screenshot({ path: shot('paid') });

    // The cancel of a bill, approved by the manager, and its slip reprinted.
    await page.getByTestId('house-account-tab-bills').tap();
    await page.getByTestId('house-account-cancel-A-103').tap();
    await page.getByTestId('house-account-quote').waitFor(WAIT);
    await typeInto(page, 'house-account-cancel-reason', 'wrong customer');
    if (await done.count()) await done.first().tap();
    await page.getByTestId('house-account-cancel-confirm').tap();
    await page.getByTestId('house-account-approval').waitFor(WAIT);
    await page.getByTestId(`picker-chip-${MANAGER}`).tap();
    await tapPin(page, '1111');
    await page.getByTestId('house-account-cancel-result').waitFor(WAIT);
    check.that((await page.getByTestId('house-account-cancel-credited').textContent()).includes('7.500'), 'credited to the account');
    check.that((await page.getByTestId('house-account-cancel-refunded').textContent()).includes('4.500'), 'refunded');
    await page.screenshot({ path: shot('cancelled') });
    await page.getByTestId('house-account-cancel-close').tap();
    await page.getByTestId('house-account-reprint-A-103').tap();
    await page.getByText(say('credit.cancel.printed')).first().waitFor(WAIT);
    check.that(!(await sideways(page)), 'the bills tab scrolls sideways');
    await page.screenshot({ path: shot('bills') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'house accounts on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) {
      for (const size of FINGER_SIZES) {
        problems.push(...(await billingFlow(browser, base, lang, size)));
        problems.push(...(await houseAccountFlow(browser, base, lang, size)));
      }
    }
    return problems;
  },
  `bills put on House Accounts with the managers' approvals, paid with an advance, a bill cancelled and its slip reprinted in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
