#!/usr/bin/env node
// The orders board and the delivery board on the demo backend in Debian's Chromium, by finger, in
// English and Arabic at 1366 x 820 and 1000 x 640: guest requests added from the Simulate menu (an
// order, a waiter call and a bill request, at a table with one open order); "Done" on the call; the
// approve dialog with a dish at 0 and one raised, the open order preselected, the total shown;
// "Approve & send" opens the order; another order rejected with a quick reason; the delivery board
// of an outlet without orders, and the seeded one: a driver who left shown disabled, a driver
// chosen, the order out for delivery and delivered. Then the order cards (word "qr-confirm-paid"): the kitchen's progress
// by station with the ready border, the paid QR order apart with its chip, the QR draft confirmed
// and sent, and an order voided whole from "More for this order" with a manager's PIN; no card
// pushes the page sideways. Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-orders-board.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, textOnceShown, touchContext, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };

async function simulate(page, item) {
  await page.getByTestId('simulate').tap();
  await page.getByTestId(item).tap();
}

/** The seeded delivery board: a driver who left shown disabled, a driver chosen, out and delivered. */
async function deliveryFlow(page, base, lang, check, shot) {
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked', lang })}#/delivery`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('dl-col-assign').getByTestId('dl-card-demo-dlv-1').waitFor(WAIT);
  const choices = (id) => page.getByTestId(id).evaluate((el) => [...el.options].map((o) => `${o.value}${o.disabled ? '-' : ''}`).join(' '));
  check.equal(await choices('dl-driver-demo-dlv-1'), ' DRV-1 DRV-2', 'the active drivers only');
  check.equal(await choices('dl-driver-demo-dlv-2'), ' DRV-1 DRV-2 DRV-3-', 'the driver who left, disabled');
  check.that(await page.getByTestId('dl-step-demo-dlv-1-out_for_delivery').isDisabled(), '"Out for delivery" without a driver');
  await page.getByTestId('dl-driver-demo-dlv-1').selectOption('DRV-2');
  await page.getByTestId('dl-col-assigned').getByTestId('dl-card-demo-dlv-1').waitFor(WAIT);
  await page.getByTestId('dl-step-demo-dlv-1-out_for_delivery').tap();
  await page.getByTestId('dl-col-out').getByTestId('dl-card-demo-dlv-1').waitFor(WAIT);
  check.that(await page.getByTestId('dl-driver-demo-dlv-1').isDisabled(), 'the driver choice once out for delivery');
  await page.screenshot({ path: shot('delivery-out') });
  await page.getByTestId('dl-step-demo-dlv-1-delivered').tap();
  await page.getByTestId('dl-col-done').getByTestId('dl-card-demo-dlv-1').waitFor(WAIT);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
  check.that(!wide, 'the delivery board pushes the page sideways');
}

/** The order cards: progress, the QR panels, a draft confirmed and an order voided whole. */
async function cardsFlow(page, base, lang, check, shot) {
  const text = dictionary(lang);
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,qr-confirm-paid', lang })}#/orders`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('ob-card-demo-2').waitFor(WAIT);

  // Two of three dishes of the kitchen ready: the chip per station, the bar and the ready border.
  check.that(/\bob-card-ready\b/.test(await page.getByTestId('ob-card-demo-2').getAttribute('class')), 'no ready border on an order with food ready');
  check.that((await page.getByTestId('ob-station-demo-2-Hot Kitchen').textContent()).includes('2/3'), 'the station chip counts 2 of 3');
  check.equal(await page.getByTestId('ob-progress-demo-2').getByRole('progressbar').getAttribute('aria-valuenow'), '2', 'the progress bar');

  // The paid QR order sits apart, with its chip and no way to void it; the draft waits to be confirmed.
  await page.getByTestId('ob-paid-qr').getByTestId('ob-card-demo-qr-2').waitFor(WAIT);
  check.equal(await page.getByTestId('ob-chip-paid-qr-demo-qr-2').textContent(), phrase(text, lang, 'ob.prepaid'), 'the paid online chip');
  check.that((await page.getByTestId('ob-more-demo-qr-2').count()) === 0, '"More" on a paid QR order');
  await page.getByTestId('ob-drafts').getByTestId('ob-card-demo-qr-1').waitFor(WAIT);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
  check.that(!wide, 'the board is wider than the window');
  await page.screenshot({ path: shot('cards') });

  await page.getByTestId('ob-draft-confirm-demo-qr-1').tap();
  await page.getByTestId('ob-drafts').waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('ob-cards').getByTestId('ob-card-demo-qr-1').waitFor(WAIT);

  // An order the kitchen has dishes of, voided whole with a manager's PIN.
  await page.getByTestId('ob-more-demo-1').tap();
  await page.getByTestId('ob-void-demo-1').tap();
  await page.getByTestId('void-dialog').waitFor(WAIT);
  await page.getByTestId('picker-chip-amal@demo.tavelo').tap();
  await page.screenshot({ path: shot('void') });
  for (let i = 0; i < 4; i++) await page.getByTestId('pin-key-1').tap();
  await page.getByTestId('void-dialog').waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('ob-card-demo-1').waitFor({ state: 'detached', ...WAIT });
}

async function boardFlow(browser, base, lang, size) {
  const name = `orders board ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `orders-board-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const context = await touchContext(browser, lang, size, check.problems);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked', lang })}#/orders`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-orders').waitFor(WAIT);
    await page.getByTestId('qr-none').waitFor(WAIT);
    for (const kind of ['order', 'call', 'bill', 'order']) await simulate(page, `simulate-qr-${kind}`);
    await page.getByTestId('qr-card-QR-0001').waitFor(WAIT);
    await page.getByTestId('qr-call-QR-0002').waitFor(WAIT);
    await page.screenshot({ path: shot('waiting') });

    // "Done" on the waiter call.
    await page.getByTestId('qr-done-QR-0002').tap();
    await page.getByTestId('qr-call-QR-0002').waitFor({ state: 'detached', ...WAIT });

    // Another order rejected with a quick reason.
    await page.getByTestId('qr-reject-QR-0004').tap();
    await page.getByTestId('qr-reject-dialog').waitFor(WAIT);
    check.that(await page.getByTestId('qr-reject-send').isDisabled(), 'Reject enabled without a reason');
    await page.getByTestId('qr-quick-unavailable').tap();
    await page.getByTestId('qr-reject-send').tap();
    await page.getByTestId('qr-card-QR-0004').waitFor({ state: 'detached', ...WAIT });

    // The approval: the first dish lowered to 0, the second raised; the table's open order preselected.
    await page.getByTestId('qr-approve-QR-0001').tap();
    await page.getByTestId('qr-approve-dialog').waitFor(WAIT);
    check.equal(await page.getByTestId('qr-target-demo-4').getAttribute('aria-pressed'), 'true', 'the open order preselected');
    for (let i = 0; i < 2; i++) await page.getByTestId('qr-minus-1').tap();
    await page.getByTestId('qr-plus-2').tap();
    check.equal(await page.getByTestId('qr-qty-1').textContent(), '0', 'the first dish at 0');
    check.equal(await page.getByTestId('qr-qty-2').textContent(), '2', 'the second dish raised');
    // The button says what the bill charges for them, once the backend answers.
    check.that(/\d/.test(await textOnceShown(page.getByTestId('qr-approve-send'), '·')), 'no total on the button');
    await page.screenshot({ path: shot('approve') });
    await page.getByTestId('qr-approve-send').tap();
    await page.waitForURL(/#\/order\/demo-4$/, WAIT);
    await page.screenshot({ path: shot('opened') });

    // The delivery board of an outlet without orders.
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,empty', lang })}#/delivery`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-delivery').waitFor(WAIT);
    await page.getByTestId('dl-empty').waitFor(WAIT);
    await page.screenshot({ path: shot('delivery-empty') });
    await deliveryFlow(page, base, lang, check, shot);

    await cardsFlow(page, base, lang, check, shot);
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'orders board on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await boardFlow(browser, base, lang, size)));
    return problems;
  },
  `guest requests done, rejected and approved, the empty and the seeded delivery board, and the order cards' progress, QR panels, confirmation and void, in English and Arabic at both sizes (screenshots in ${options.outDir})`,
);
