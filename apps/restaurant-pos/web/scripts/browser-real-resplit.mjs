#!/usr/bin/env node
// A House Account bill cancelled and its order's bill taken again in another split, by finger in
// Debian's Chromium on a real till: the in-memory ERP site with the sample outlet and its House
// Accounts (`demo_erp --house-accounts`) on loopback HTTPS and, for each language (English,
// Arabic) and size (1366 x 820, 1000 x 640), a headless core with a fresh data folder, set up and
// unlocked by a cashier.
//
// The sample outlet's dine-in order of Grilled Hammour 68.00, Greek Salad 21.00, Umm Ali 20.00 and
// Water 3.00 (128.80 with VAT) is rung up and sent by finger; split by item into Bill 1 (Hammour
// and Water, 81.65) and Bill 2 (47.15), Bill 1 goes on Noura Al Harbi's House Account and is
// cancelled with the manager's approval of the return (by the till's own commands). The order's
// Bill opens in the split it had: Bill 1 due 81.65 beside Bill 2 due 47.15, nothing paid and the
// split free. The cashier chooses two equal parts instead and pays each by card: the first share
// leaves 64.40 due with the split held, the second pays the order, whose receipts, net of the
// cancelled bill, come to 128.80. Fails on any console or page error or on a command whose
// arguments or answer the command schema refuses; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-resplit.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import {
  completePayment, databaseOf, invokeCore, minor, plain, queryDatabase, realCoreFlow, realCoreOptions, runOnSampleSite,
  shownAmount, signInOnSampleSite, takeSampleOrder, unlockAs,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const NOURA = 'CUST-0001';

/** Cancels the House Account bill of `invoice` by the till's commands, with the manager's approval of the return when asked. */
async function cancelBill(page, invoice, manager) {
  const input = { billKey: `local:${invoice}`, reason: 'Wrong customer', clientRef: `cancel-${invoice}` };
  try {
    return await invokeCore(page, 'cancel_credit_bill', { input });
  } catch (e) {
    const asked = /@([^"\\]+)/.exec(String(e.message));
    if (!asked) throw e;
    const approval = await invokeCore(page, 'approve_credit', { action: 'return', subject: asked[1], approver: manager.user, pin: manager.pin });
    return invokeCore(page, 'cancel_credit_bill', { input: { ...input, approvals: [approval] } });
  }
}

/** The bill cards as shown: each part's id, whether it is paid and the amount it shows (minor units), in order. */
function partsShown(page) {
  return page.locator('[data-testid^="part-"][data-paid]').evaluateAll((cards) =>
    cards.map((c) => ({ id: c.dataset.testid.slice(5), paid: c.dataset.paid === 'true', amount: c.querySelector('.bill-card-amount')?.textContent ?? '' })),
  );
}

function shown(parts) {
  return parts.map((p) => `${p.id} ${p.paid ? 'paid' : plain(shownAmount(p.amount))}`).join(', ');
}

function flow(browser, demo, lang, size) {
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  let ordered = null;
  const setup = {
    label: 'real re-split', shotPrefix: 'real-resplit', outDir: options.outDir, corePath: options.corePath,
    // What the order's receipts took, net of the returns against them (by local id, or by the
    // site's name once the sale reached it), as the stopped core kept it.
    afterStop: ({ home, check }) => {
      if (!ordered) return;
      const db = databaseOf(home);
      const sales = `SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '${ordered}'`;
      const [row] = queryDatabase(db,
        `SELECT (SELECT SUM(rounded_total_minor) FROM sales_invoice WHERE is_return = 0 AND local_id IN (${sales})) + ` +
        `(SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE is_return = 1 AND (return_against_local_id IN (${sales}) ` +
        `OR return_against_erp IN (SELECT erp_name FROM sales_invoice WHERE local_id IN (${sales})))) AS net`);
      check.equal(String(row?.net), '12880', 'the receipts net of the cancelled bill, in minor units');
    },
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await signInOnSampleSite(page, core, demo, lang, manager);
    await page.getByTestId('lock-button').tap();
    await unlockAs(page, cashier);

    // ---- The order by finger; Bill 1 on Noura's House Account, then cancelled.
    const order = await takeSampleOrder(page, check, WAIT);
    ordered = order.orderId;
    const [hammour, salad, ummAli, water] = order.lines;
    const byItem = { mode: 'item', bills: 2, assign: { [hammour]: 0, [salad]: 1, [ummAli]: 1, [water]: 0 }, shares: {} };
    const request = { orderLocalId: order.orderId, split: byItem, serviceCharge: true, tips: {} };
    const onAccount = await invokeCore(page, 'settle_bill', {
      input: { request, partId: 'bill-1', payments: [], tendered: '0', printReceipt: false, completeForProvider: false, credit: { customerKey: NOURA, amount: '81.65' } },
    });
    check.equal(onAccount.settled, false, 'Bill 1 on the account settles the order');
    const cancelled = await cancelBill(page, onAccount.invoiceLocalId, manager);
    check.equal(plain(minor(cancelled.creditedToAccount)), '81.65', 'what the cancel credited back to the account');

    // ---- The bill opens in the split it had: Bill 1 due again beside Bill 2, the split free.
    await page.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`).waitFor(WAIT);
    await page.getByTestId('bill').tap();
    await page.locator(`[data-testid="screen-bill"][data-order="${order.orderId}"]`).waitFor(WAIT);
    await page.getByTestId('part-bill-2').waitFor(WAIT);
    check.equal(shown(await partsShown(page)), 'bill-1 81.65, bill-2 47.15', 'the bill after the cancel');
    check.equal(await page.getByTestId('split-item').getAttribute('aria-checked'), 'true', 'the split the bill opens in');
    check.that(await page.getByTestId('split-equal').isEnabled(), 'the split is held though nothing is paid');
    for (const line of [hammour, water]) check.equal(await page.getByTestId('part-bill-1').getByTestId(`bill-line-${line}`).count(), 1, `${line} on Bill 1`);
    await page.screenshot({ path: shot('kept-split') });

    // ---- Two equal parts instead, each paid by card.
    await page.getByTestId('split-equal').tap();
    await page.getByTestId('part-part-2').waitFor(WAIT);
    while ((await page.getByTestId('equal-count').textContent()).trim() !== '2') await page.getByTestId('equal-minus').tap();
    await page.getByTestId('part-part-3').waitFor({ state: 'detached', ...WAIT });
    check.equal(shown(await partsShown(page)), 'part-1 64.40, part-2 64.40', 'two equal parts of the bill');
    const pay = page.getByTestId('pay-dialog');
    for (const [part, left] of [['part-1', '64.40'], ['part-2', '0.00']]) {
      await page.getByTestId(`part-pay-${part}`).tap();
      await pay.waitFor(WAIT);
      await pay.getByTestId('pay-method-Card').tap();
      check.equal(plain(shownAmount(await pay.getByTestId('pay-due').textContent())), '64.40', `what ${part} asks`);
      await page.screenshot({ path: shot(`pay-${part}`) });
      if (part === 'part-1') {
        await pay.getByTestId('pay-receipt-no').tap();
        await pay.getByTestId('pay-complete').tap();
        await pay.waitFor({ state: 'hidden', ...WAIT });
        await page.getByTestId('paid-toast').first().waitFor(WAIT);
        await page.locator('[data-testid="part-part-1"][data-paid="true"]').waitFor(WAIT);
        check.equal(shown(await partsShown(page)), 'part-1 paid, part-2 64.40', 'the bill after the first share');
        // The split the share was paid in holds.
        check.that(!(await page.getByTestId('split-item').isEnabled()), 'another split offered once a share is paid');
        const view = await invokeCore(page, 'quote_bill', { request: { orderLocalId: order.orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
        check.equal(`${view.split.mode} ${plain(minor(view.paid))} ${plain(minor(view.due))}`, `equal 64.40 ${left}`, 'the core\'s bill after the first share');
      } else {
        await completePayment(page, pay, { wait: WAIT });
      }
    }
    await page.locator('[data-testid="screen-floor"], [data-testid="screen-order"]').first().waitFor(WAIT);
    const paid = await invokeCore(page, 'get_order', { localId: order.orderId });
    check.that(paid.status === 'paid' || paid.status === 'closed', `the order after both shares: ${paid.status}`);
    const view = await invokeCore(page, 'quote_bill', { request: { orderLocalId: order.orderId, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
    check.equal(`${plain(minor(view.paid))} ${plain(minor(view.due))}`, '128.80 0.00', 'what the order\'s bill reads paid and due');
    await page.screenshot({ path: shot('paid') });
  });
}

await runOnSampleSite(
  'a cancelled House Account bill taken again in another split',
  options,
  (browser, demo, lang, size) => flow(browser, demo, lang, size),
  'the sample order\'s Bill 1 on a House Account cancelled: the bill opening in the split it had with Bill 1 due again, then two equal parts paid by card to the end, the receipts net of the cancel at the order\'s total, in English and Arabic at both sizes',
  { siteArgs: ['--house-accounts'] },
);
