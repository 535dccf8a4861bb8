#!/usr/bin/env node
// The bill, split and payment screens on the demo backend in Debian's Chromium, by finger, in
// English and Arabic at 1366 x 820 and 1000 x 640, a cashier signed in: one bill paid in cash
// with change and the paid toast; an equal split paid part by part; a split by item with a
// shared dish, one bill by card and one in cash with change; the "Payment complete" window
// ("receipt-ask"); a receipt that did not print, with Reprint ("receipt-fail"); another till's
// hold released with a manager's PIN ("bill-held"); the share another till took shown paid on the
// bill and the order screen, and its hold's release refused in the dialog as it opens, before any
// PIN, while that till is connected ("shares-elsewhere"); a bill only marked billed ("bill-never");
// the service charge switch and a tip. Paying in cash, with House Accounts on or off, every quick
// note and the split hint show inside the dialog without scrolling, at both sizes.
// Fails on any console or page error; keeps screenshots.
//
//   node scripts/browser-bill.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, fill, FINGER_SIZES, phrase, runBrowserScript, runOptions, textOnceShown, touchContext, typeInto, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER_PIN = '1111';

/** A page text with its bidi isolates and no-break spaces as plain blanks. */
const unisolated = (said) => (said ?? '').replace(/[\u2066-\u2069\u00a0]/g, ' ');

/** The text of a test id, trimmed, without bidi isolates. */
async function textOf(page, testId) {
  return unisolated(await page.getByTestId(testId).first().textContent()).replace(/\s+/g, ' ').trim();
}

/** Counts the page's requests in flight; the function it gives waits (bounded) until none is. */
function settled(page) {
  let open = 0;
  page.on('request', () => (open += 1));
  page.on('requestfinished', () => (open -= 1));
  page.on('requestfailed', () => (open -= 1));
  return async () => {
    // The window asks for its icon again after a route change: let that start and finish.
    await page.waitForTimeout(100);
    for (let i = 0; i < 100 && open > 0; i++) await page.waitForTimeout(50);
  };
}

async function open(page, base, lang, words, hash) {
  // A fresh page each time: the demo's state and the toasts start over.
  await page.idle();
  await page.goto('about:blank');
  await page.goto(`${base}/index.html?${new URLSearchParams({ mock: words, lang })}#${hash}`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('screen-bill').waitFor(WAIT);
  await page.locator('[data-testid^="part-"]').first().waitFor(WAIT);
}

async function waitQuiet(page) {
  await page.waitForFunction(() => !document.querySelector('.bill-head .spinner'), null, WAIT).catch(() => {});
}

/** Opens the payment dialog of a part and types an amount with the on-screen pad or the keyboard. */
async function payWith(page, method, amount, reference = null) {
  await page.getByTestId('pay-dialog').waitFor(WAIT);
  await page.getByTestId(`pay-method-${method}`).tap();
  if (amount !== null) {
    await page.getByTestId('pay-amount').fill(amount);
  }
  if (reference !== null) await page.getByTestId('pay-reference').fill(reference);
}

/**
 * What of the payment dialog a cashier cannot see without scrolling: the quick notes and the split
 * hint each fully inside the dialog's body, and the body itself without a scroll. Empty when all
 * shows.
 */
async function hiddenInPay(page) {
  return page.evaluate(() => {
    const body = document.querySelector('[data-testid="pay-dialog"] .dialog-body');
    if (!body) return ['no dialog body'];
    const edge = body.getBoundingClientRect();
    const out = [];
    if (body.scrollHeight > body.clientHeight + 1) out.push(`the body scrolls (${body.scrollHeight} of ${body.clientHeight} px)`);
    for (const el of [...document.querySelectorAll('[data-testid^="pay-quick-"]'), document.querySelector('[data-testid="pay-split-hint"]')]) {
      if (!el) continue;
      const r = el.getBoundingClientRect();
      if (r.top < edge.top - 1 || r.bottom > edge.bottom + 1 || r.left < edge.left - 1 || r.right > edge.right + 1)
        out.push(`${el.dataset.testid} is cut at the dialog's edge`);
    }
    return out;
  });
}

async function complete(page) {
  await page.getByTestId('pay-complete').tap();
  await page.getByTestId('pay-dialog').waitFor({ state: 'detached', ...WAIT });
}

async function flow(browser, base, lang, size) {
  const name = `${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `bill-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const context = await touchContext(browser, lang, size, check.problems);
  const step = async (what, work) => {
    try {
      await work();
    } catch (e) {
      check.that(false, `${what} stopped: ${stoppedBecause(e)}`);
      await context.pages()[0]?.screenshot({ path: shot(`${what}-stopped`) }).catch(() => {});
    }
  };
  try {
    const page = await context.newPage();
    page.idle = settled(page);

    await step('one-bill', async () => {
      // The billed table T7: 2 × Chicken Mandi and 2 × Water with VAT, 8.400 due, paid with a 20 note.
      await open(page, base, lang, 'unlocked', '/bill/demo-3');
      check.equal(await page.getByTestId('screen-bill').getAttribute('data-order'), 'demo-3', 'the order of the screen');
      check.that((await textOf(page, 'bill-pay')).includes('8.400'), `header pay button: ${await textOf(page, 'bill-pay')}`);
      await page.screenshot({ path: shot('one') });
      await page.getByTestId('bill-pay').tap();
      await payWith(page, 'Cash', null);
      check.that((await textOf(page, 'pay-due')).includes('8.400'), 'amount due in the dialog');
      for (const hidden of await hiddenInPay(page)) check.that(false, `cash: ${hidden}`);
      await page.getByTestId('pay-quick-10.000').tap();
      check.that((await textOf(page, 'pay-change')).includes('1.600'), `change for a 10 note: ${await textOf(page, 'pay-change')}`);
      // Typed by finger: the field opens the on-screen keyboard.
      await page.getByTestId('pay-amount').fill('');
      await typeInto(page, 'pay-amount', '20');
      check.that((await textOf(page, 'pay-change')).includes('11.600'), `change for 20: ${await textOf(page, 'pay-change')}`);
      await page.screenshot({ path: shot('one-cash') });
      await complete(page);
      const toast = page.getByTestId('paid-toast').last();
      await toast.waitFor(WAIT);
      const said = unisolated(await toast.textContent());
      check.that(said.includes(text['paid.printed']) && said.includes('11.600'), `paid toast: ${said}`);
      await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);
      await page.screenshot({ path: shot('one-paid') });
    });

    await step('house-account-cash', async () => {
      // With House Accounts on, their row under the methods: the quick notes and the hint still show.
      await open(page, base, lang, 'unlocked,credit', '/bill/demo-3');
      await page.getByTestId('bill-pay').tap();
      await payWith(page, 'Cash', null);
      await page.getByTestId('pay-house').waitFor(WAIT);
      for (const hidden of await hiddenInPay(page)) check.that(false, `cash with House Accounts: ${hidden}`);
      await page.screenshot({ path: shot('house-cash') });
      await page.getByTestId('pay-cancel').tap();
      await page.getByTestId('pay-dialog').waitFor({ state: 'detached', ...WAIT });
    });

    await step('equal', async () => {
      // T2: 2 × Karak Chai and 1 × Hummus with VAT, 2.205; three guests start at three parts.
      await open(page, base, lang, 'unlocked', '/bill/demo-1');
      await page.getByTestId('split-equal').tap();
      await page.getByTestId('part-part-3').waitFor(WAIT);
      check.equal(await textOf(page, 'equal-count'), '3', 'equal parts for three guests');
      await page.getByTestId('equal-minus').tap();
      await page.getByTestId('part-part-3').waitFor({ state: 'detached', ...WAIT });
      check.that(await page.getByTestId('equal-minus').isDisabled(), '− stops at 2');
      await page.screenshot({ path: shot('equal') });
      await page.getByTestId('part-pay-part-1').tap();
      await payWith(page, 'Cash', '2');
      await complete(page);
      const toast = page.getByTestId('paid-toast').last();
      await toast.waitFor(WAIT);
      const said = unisolated(await toast.textContent());
      const part1 = fill(text['bill.partOf'], { n: 1, total: 2 });
      check.that(said.includes(part1) && said.includes('0.898'), `part paid toast: ${said}`);
      await page.waitForFunction(() => document.querySelector('[data-testid="part-part-1"]')?.dataset.paid === 'true', null, WAIT);
      check.that(await page.getByTestId('split-none').isDisabled(), 'the split is fixed once a part is paid');
      await page.screenshot({ path: shot('equal-part') });
      await page.getByTestId('part-pay-part-2').tap();
      await payWith(page, 'Card', null, 'SLIP-42');
      await complete(page);
      await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);
    });

    await step('by-item', async () => {
      // T5 by item: the Lentil Soup to bill 2, the two Water shared by both; bill 1 by card, bill 2 in cash.
      await open(page, base, lang, 'unlocked', '/bill/demo-2?split=item');
      await page.getByTestId('part-bill-2').waitFor(WAIT);
      await page.getByTestId('bill-line-demo-2-L2').tap();
      await page.getByTestId('part-bill-2').tap();
      await page.locator('[data-testid="part-bill-2"] [data-testid="bill-line-demo-2-L2"]').waitFor(WAIT);
      await page.getByTestId('share-demo-2-L3').first().tap();
      await page.getByTestId('share-dialog').waitFor(WAIT);
      check.equal(await page.getByTestId('share-pick-bill-1').getAttribute('aria-pressed'), 'true', 'first bill preselected');
      await page.screenshot({ path: shot('share') });
      await page.getByTestId('share-apply').tap();
      await page.locator('[data-testid="part-bill-2"] [data-share="2/2"]').waitFor(WAIT);
      await waitQuiet(page);
      await page.screenshot({ path: shot('item') });
      // Bill 1: Lime Mint 1.200 and one Water 0.200 with VAT: 1.470, by card.
      check.that((await textOf(page, 'part-pay-bill-1')).includes('1.470'), `bill 1: ${await textOf(page, 'part-pay-bill-1')}`);
      await page.getByTestId('part-pay-bill-1').tap();
      await payWith(page, 'Card', '2');
      check.that(await page.getByTestId('pay-complete').isDisabled(), 'a card amount above the remainder completes');
      check.that((await page.getByText(text['pay.tooMuch']).count()) > 0, 'no "More than what is due"');
      await page.getByTestId('pay-amount').fill('');
      await complete(page);
      await page.getByTestId('paid-toast').last().waitFor(WAIT);
      await page.waitForFunction(() => document.querySelector('[data-testid="part-bill-1"]')?.dataset.paid === 'true', null, WAIT);
      // Bill 2: Lentil Soup 1.100 and one Water 0.200 with VAT: 1.365; 1 by card, then 1 in cash.
      await page.getByTestId('part-pay-bill-2').tap();
      await payWith(page, 'Card', '1');
      await page.getByTestId('pay-add-row').tap();
      await page.getByTestId('pay-row-0').waitFor(WAIT);
      await page.getByTestId('pay-method-Cash').tap();
      check.that((await textOf(page, 'pay-due')).includes('0.365'), `still due after the card row: ${await textOf(page, 'pay-due')}`);
      await page.getByTestId('pay-quick-1.000').tap();
      check.that((await textOf(page, 'pay-change')).includes('0.635'), `change: ${await textOf(page, 'pay-change')}`);
      await page.screenshot({ path: shot('item-mixed') });
      await complete(page);
      // Bill 1's toast may still be up: wait for the one that gives bill 2's change.
      const said = unisolated(await textOnceShown(page.getByTestId('paid-toast').filter({ hasText: '0.635' }), '0.635'));
      check.that(said.includes('0.635'), `change in the paid toast: ${said}`);
      await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);
    });

    await step('receipt-ask', async () => {
      await open(page, base, lang, 'unlocked,receipt-ask', '/bill/demo-3');
      await page.getByTestId('bill-pay').tap();
      await payWith(page, 'Cash', '10');
      check.equal(await page.getByTestId('pay-receipt-no').getAttribute('aria-checked'), 'true', '"No receipt" first when asked');
      await page.getByTestId('pay-receipt-yes').tap();
      await complete(page);
      await page.getByTestId('payment-complete').waitFor(WAIT);
      const said = (await textOf(page, 'payment-complete')).replace(/\s+/g, ' ');
      check.that(said.includes('1.600') && said.includes(fill(text['pay.doneTable'], { t: 'T7' }).slice(0, 6)), `payment complete: ${said}`);
      await page.screenshot({ path: shot('complete') });
      await page.getByTestId('payment-complete-print').tap();
      await page.getByText(text['pay.receiptPrinted']).first().waitFor(WAIT);
      await page.getByTestId('payment-complete-floor').tap();
      await page.waitForFunction(() => location.hash === '#/floor', null, WAIT);
    });

    await step('receipt-fail', async () => {
      await open(page, base, lang, 'unlocked,receipt-fail', '/bill/demo-6');
      await page.getByTestId('bill-pay').tap();
      await payWith(page, 'Cash', null);
      await complete(page);
      const toast = page.getByTestId('paid-toast').last();
      await toast.waitFor(WAIT);
      check.that(((await toast.textContent()) ?? '').includes(text['paid.printFailed']), 'receipt failure toast');
      await page.screenshot({ path: shot('receipt-fail') });
      // A takeaway goes on to a new order.
      await page.waitForFunction(() => location.hash === '#/order/new', null, WAIT);
      await page.getByTestId('paid-reprint').last().tap();
      await page.getByText(text['pay.receiptFailed']).first().waitFor(WAIT);
    });

    await step('hold', async () => {
      await open(page, base, lang, 'unlocked,bill-held', '/bill/demo-3');
      await page.getByTestId('holds-banner').waitFor(WAIT);
      check.that(await page.getByTestId('bill-pay').isDisabled(), 'pay button while another till holds the bill');
      await page.screenshot({ path: shot('held') });
      await page.getByTestId('hold-release-all').tap();
      await page.getByTestId('release-dialog').waitFor(WAIT);
      await page.getByTestId('picker-chip-amal@demo.tavelo').tap();
      for (const d of MANAGER_PIN) await page.getByTestId(`pin-key-${d}`).tap();
      await page.getByTestId('release-dialog').waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId('holds-banner').waitFor({ state: 'detached', ...WAIT });
      check.that(!(await page.getByTestId('bill-pay').isDisabled()), 'pay button after the release');
    });

    await step('shares-elsewhere', async () => {
      // T2's bill in two equal parts, the first taken by card on Terrace till, which holds the bill.
      await open(page, base, lang, 'unlocked,shares-elsewhere', '/bill/demo-1');
      const device = 'Terrace till';
      const card = lang === 'ar' ? 'بطاقة' : 'Card'; // the demo outlet's name of the mode
      const line = (await page.getByTestId('held-elsewhere-line').textContent()).replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
      const shape = new RegExp(`^${fill(text['bill.elsewhere.line'], { amount: '(.+?)', modes: card, device }).replace(/\s+/g, ' ')}$`);
      const amount = shape.exec(line)?.[1] ?? null;
      check.that(amount !== null, `the share on ${device}: ${line}`);
      check.that((await page.getByTestId('part-part-1').getAttribute('data-paid')) === 'true', 'the first part paid on this till');
      await page.screenshot({ path: shot('shares-elsewhere') });
      await page.getByTestId('hold-release-equal').tap();
      const dialog = page.getByTestId('release-dialog');
      await dialog.waitFor(WAIT);
      // Texts without their bidi isolates (dropped, not blanked), with plain blanks.
      const flat = (said) => (said ?? '').replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
      const said = async (testId) => flat(await page.getByTestId(testId).first().textContent());
      check.that(flat(await dialog.textContent()).includes(flat(phrase(text, lang, 'bill.release.subtitleKept', { device }))), 'the hold said not to run out');
      // A card share is on that till's card terminal, not in its drawer.
      const where = fill(text['bill.release.where.terminal'], { mode: card });
      check.equal(await said('release-took'), flat(fill(text['bill.release.took'], { device, amount, modes: card, where })), 'what Terrace till took, and where that money is');
      check.that(!flat(await said('release-took')).includes(flat(fill(text['bill.release.where.drawer'], { mode: card }))), 'card money said to be in the drawer');
      await page.screenshot({ path: shot('shares-release') });
      // Said as the dialog opens (the release's dry run), before any PIN: no manager offered.
      await page.getByTestId('release-refused').waitFor(WAIT);
      check.equal(await said('release-refused'), flat(fill(text['error.core.sharesStay'], { device, amount, modes: card })), 'the refusal in the screen\'s words');
      check.equal(await dialog.locator('[data-testid^="pin-key-"], [data-testid^="picker-chip-"]').count(), 0, 'a manager or PIN keys beside the refusal');
      await page.screenshot({ path: shot('shares-refused') });
      await page.getByTestId('release-close').tap();
      await dialog.waitFor({ state: 'detached', ...WAIT });
      await page.getByTestId('holds-banner').waitFor(WAIT);
      // The order screen's totals name the share too.
      await page.getByTestId('bill-back').tap();
      await page.getByTestId('ticket-elsewhere').waitFor(WAIT);
      check.equal(await said('ticket-elsewhere'), line, 'the share on the order screen');
      await page.screenshot({ path: shot('shares-order') });
    });

    await step('bill-never', async () => {
      // Without bill printing the button only marks the order billed.
      await open(page, base, lang, 'unlocked,bill-never', '/bill/demo-1');
      check.equal(await textOf(page, 'bill-print'), `${text['bill.markBilled']}F9`, 'the print button without bill printing');
      await page.getByTestId('bill-print').tap();
      await page.getByText(text['bill.billedOnly']).first().waitFor(WAIT);
      await page.locator('.bill-head').getByText(text['bill.printed']).waitFor(WAIT);
    });

    await step('service-tip', async () => {
      await open(page, base, lang, 'unlocked,service,tips', '/bill/demo-1');
      // 2.100 of items, 10 % service 0.210, VAT 0.105: 2.415.
      check.that((await textOf(page, 'bill-pay')).includes('2.415'), `with service: ${await textOf(page, 'bill-pay')}`);
      await page.getByTestId('service-switch').tap();
      await page.waitForFunction(() => document.querySelector('[data-testid="bill-pay"]')?.textContent.includes('2.205'), null, WAIT);
      await page.getByTestId('tip-all-10').tap();
      await page.waitForFunction(() => document.querySelector('[data-testid="bill-pay"]')?.textContent.includes('2.415'), null, WAIT);
      check.equal(await page.getByTestId('tip-all-10').getAttribute('aria-pressed'), 'true', 'the 10 % tip shown as chosen');
      await page.screenshot({ path: shot('tip') });
      await page.getByTestId('tip-other-all').fill('0.5');
      await page.getByTestId('tip-other-all').press('Enter');
      await page.waitForFunction(() => document.querySelector('[data-testid="bill-pay"]')?.textContent.includes('2.705'), null, WAIT);
    });
  } finally {
    await context.pages()[0]?.idle?.().catch(() => {});
    await context.close();
  }
  return check.problems;
}

runBrowserScript(
  'bill and payment on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await flow(browser, base, lang, size)));
    return problems;
  },
  'one bill in cash, equal parts, by item with a shared dish, Payment complete, a failed receipt, a released hold, a bill marked billed, service and a tip in English and Arabic at both sizes',
);
