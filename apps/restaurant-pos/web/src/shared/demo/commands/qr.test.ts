import { describe, expect, it } from 'vitest';
import type { OrderRecord } from '../../frame/types';
import { UiError } from '../../frame/uiError';
import { createDemoBackend } from '../backend';
import { roundTo, sub } from '../../helpers/decimal';
import type { DemoQrRequest } from '../state';

const NOW = Date.UTC(2025, 2, 7, 12, 0);

function till(words = 'unlocked') {
  const b = createDemoBackend(words, { now: () => NOW });
  b.controls.addQrRequest('order');
  b.controls.addQrRequest('call');
  b.controls.addQrRequest('bill');
  return b;
}

async function refusal(p: Promise<unknown>): Promise<{ code: string; message: string }> {
  try {
    await p;
  } catch (e) {
    const err = e as UiError;
    return { code: err.code, message: err.message };
  }
  throw new Error('the command did not fail');
}

describe('demo QR requests', () => {
  it('lists whole request views, none with QR ordering off', async () => {
    const list = await till().call('qr_list');
    expect(list.map((r) => [r.name, r.kind, r.status])).toEqual([
      ['QR-0001', 'order', 'pending'], ['QR-0002', 'call_waiter', 'pending'], ['QR-0003', 'request_bill', 'pending'],
    ]);
    expect(list[0].lines).toHaveLength(2);
    expect(list[0].lines[0]).toMatchObject({ lineNo: 1, qty: '2', notes: 'No sugar' });
    expect(Object.keys(list[0])).toHaveLength(17);
    await expect(till('unlocked,no-qr').call('qr_list')).resolves.toEqual([]);
  });

  it('approves an order into its own dine-in order, fired at once', async () => {
    const b = till('unlocked,empty');
    const reply = await b.call('qr_approve', {
      input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '1' }], targetOrder: null, covers: 2 },
    });
    expect(reply.order).toMatchObject({ local_id: 'qr-QR-0001', order_type: 'dine_in', table: 'T3', covers: 2, source: 'qr' });
    expect(reply.order.lines.map((l) => [l.line_id, l.qty, l.status])).toEqual([['qr-QR-0001-1', '1', 'sent'], ['qr-QR-0001-2', '1', 'sent']]);
    expect(reply.request).toMatchObject({ status: 'approved', orderLocalId: 'qr-QR-0001', pendingSync: true });
    expect(reply.fireError).toBeNull();
  });

  it('adds the dishes to an open order of the table', async () => {
    const b = till();
    const reply = await b.call('qr_approve', {
      input: { request: 'QR-0001', lines: null, targetOrder: 'demo-4', covers: null },
    });
    expect(reply.order.local_id).toBe('demo-4');
    expect(reply.order.lines.filter((l) => String(l.line_id).startsWith('qr-QR-0001-')).map((l) => l.status)).toEqual(['sent', 'sent']);
    expect(reply.request.orderLocalId).toBe('demo-4');
  });

  it('refuses as the core does', async () => {
    const cases: [string, Record<string, unknown>, string, string][] = [
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '11' }] } }, 'validation', 'line 1: at most 10 of one dish'],
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '1.5' }] } }, 'validation', 'line 1: the quantity must be a whole number'],
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '0' }, { lineNo: 2, qty: '0' }] } }, 'validation',
        'Keep at least one dish, or reject the order with a reason'],
      ['qr_approve', { input: { request: 'QR-0002' } }, 'conflict', 'Conflict: QR-0002 is a call, not an order'],
      ['qr_done', { request: 'QR-0001' }, 'conflict', 'Conflict: QR-0001 is an order: approve or reject it'],
      ['qr_reject', { request: 'QR-0001', reason: 'no' }, 'validation', 'Give the guest a reason of 3 to 140 characters'],
      ['qr_reject', { request: 'QR-0001', reason: 'x'.repeat(141) }, 'validation', 'Give the guest a reason of 3 to 140 characters'],
      ['qr_done', { request: 'QR-9999' }, 'not_found', 'QR request QR-9999 is not on this device'],
    ];
    const b = till();
    for (const [command, args, code, message] of cases) {
      await expect(refusal((b.call as (n: string, a: unknown) => Promise<unknown>)(command, args))).resolves.toEqual({ code, message });
    }
  });

  it('rejects with a reason and marks calls done, once', async () => {
    const b = till();
    const rejected = await b.call('qr_reject', { request: 'QR-0001', reason: '  sold \n out ' });
    expect(rejected).toMatchObject({ status: 'rejected', rejectReason: 'sold out' });
    const again = await refusal(b.call('qr_reject', { request: 'QR-0001', reason: 'sold out' }));
    expect(again.message.startsWith('Conflict: QR order #1 is already rejected')).toBe(true);
    await expect(b.call('qr_done', { request: 'QR-0002' })).resolves.toMatchObject({ status: 'done' });
    await expect(b.call('qr_reject', { request: 'QR-0003', reason: 'ب'.repeat(140) })).rejects.toBeInstanceOf(UiError);
  });
});

// What the approval button shows is what the bill charges: the core's qr_quote, which the demo
// answers as the core does. A guest's Chicken Mandi with Extra rice (38.00 + 6.00; 50.60 with VAT
// 15 % on top) with a choice staff add with the guest: the bill rounds its tax half to even, while
// the request's total scaled by the dishes and cut to the minor unit (what the button once
// showed) is a minor unit short in some cases.
describe('demo QR quote', () => {
  const mandi = (name: string): DemoQrRequest => ({
    name, kind: 'order', status: 'pending', requestNo: 9, table: 'T3', tableLabel: 'T3', guestName: null, guestPhone: null, language: 'en',
    lines: [{ lineNo: 1, itemCode: 'CHICKEN-MANDI', itemName: 'Chicken Mandi', itemNameAr: null, qty: '1', uom: 'Nos', rate: '38.00', amount: '44.00', notes: null,
      modifiers: [{ group: 'Extras', option: 'Extra rice', name: 'Extra rice', priceDelta: '6.00', itemCode: null, qty: '1' }] }],
    subtotal: '44.00', total: '50.60', receivedAt: new Date(NOW).toISOString(), decidedBy: null, rejectReason: null, orderLocalId: null, pendingSync: false,
  });
  const choice = (option: string, priceDelta: string) => ({ group: option === 'Medium' ? 'Spice level' : 'Extras', option, name: option, priceDelta, itemCode: null, qty: '1' });
  /** The request's total × dishes ÷ its subtotal, cut to the minor unit. */
  const cut = (items: string) => {
    const minor = (BigInt(items.replace('.', '')) * 5060n) / 4400n;
    return `${minor / 100n}.${String(minor % 100n).padStart(2, '0')}`;
  };

  it.each<[string, string | null, string, string, string, boolean]>([
    ['as the guest sent it', null, '1', '44.00', '50.60', false],
    ['a choice of +0.50 added', '0.50', '1', '44.50', '51.18', true],
    ['a choice of +0.10 added', '0.10', '1', '44.10', '50.72', true],
    ['a choice of +0.90 added', '0.90', '1', '44.90', '51.64', true],
    // Half to even keeps 50.945 at 50.94, where cutting gives the same.
    ['a choice of +0.30 added', '0.30', '1', '44.30', '50.94', false],
    ['two dishes with +0.50', '0.50', '2', '89.00', '102.35', false],
  ])('%s', async (_, extra, qty, items, total, differs) => {
    const b = createDemoBackend('unlocked,ksa,empty', { now: () => NOW });
    b.controls.state.qrRequests.push(mandi('QR-M'));
    const picks = [choice('Extra rice', '6.00'), choice('Medium', '0'), ...(extra ? [choice('Garlic sauce', extra)] : [])];
    const input = { request: 'QR-M', lines: [{ lineNo: 1, qty, modifiers: picks }], targetOrder: null, covers: 1 };
    const quote = await b.call('qr_quote', { input });
    expect(quote).toEqual({ itemsTotal: items, taxes: expect.any(String), total });
    expect(cut(items) !== total).toBe(differs);
    // Nothing decided: the approval then charges what the quote said.
    expect(b.controls.state.qrRequests[0]!.status).toBe('pending');
    const approved = await b.call('qr_approve', { input });
    const bill = await b.call('quote_bill', { request: { orderLocalId: approved.order.local_id, split: { mode: 'none' }, serviceCharge: true, tips: {} } });
    expect(bill.total).toBe(total);
  });

  // Into an open order the button says what the order's bill grows by: the bill rounds the tax of
  // the whole order, so the dish as a bill of its own can be a minor unit off. The table's order
  // holds one Chicken Mandi with Extra rice and a choice of `first`; the guest orders it again.
  it.each<[string, string | null, string | null, string, string, string]>([
    ['+0.50 on +0.50', '0.50', '0.50', '51.18', '51.17', '51.18'],
    ['+0.50 on +0.10', '0.10', '0.50', '50.72', '51.17', '51.18'],
    ['+0.30 on +0.30', '0.30', '0.30', '50.94', '50.95', '50.94'],
    ['+0.50 on none', null, '0.50', '50.60', '51.18', '51.18'],
    ['none on none', null, null, '50.60', '50.60', '50.60'],
  ])('into an open order, %s', async (_, first, second, before, grows, alone) => {
    const b = createDemoBackend('unlocked,ksa,empty', { now: () => NOW });
    b.controls.state.qrRequests.push(mandi('QR-O'), { ...mandi('QR-G'), requestNo: 10 });
    const picks = (extra: string | null) => [choice('Extra rice', '6.00'), choice('Medium', '0'), ...(extra ? [choice('Garlic sauce', extra)] : [])];
    const opened = await b.call('qr_approve', { input: { request: 'QR-O', lines: [{ lineNo: 1, qty: '1', modifiers: picks(first) }], targetOrder: null, covers: 1 } });
    const order = opened.order.local_id;
    const bill = async () => (await b.call('quote_bill', { request: { orderLocalId: order, split: { mode: 'none' }, serviceCharge: true, tips: {} } })).total;
    expect(await bill()).toBe(before);
    const input = { request: 'QR-G', lines: [{ lineNo: 1, qty: '1', modifiers: picks(second) }], targetOrder: order, covers: null };
    expect(await b.call('qr_quote', { input })).toMatchObject({ total: grows });
    expect(await b.call('qr_quote', { input: { ...input, targetOrder: null, covers: 1 } })).toMatchObject({ total: alone });
    await b.call('qr_approve', { input });
    expect(roundTo(sub(await bill(), before), 2)).toBe(grows);
    // Approved, nothing is left to add.
    expect(await b.call('qr_quote', { input })).toEqual({ itemsTotal: '0.00', taxes: '0.00', total: '0.00' });
  });

  it('refuses what the approval refuses', async () => {
    const b = createDemoBackend('unlocked,ksa,empty', { now: () => NOW });
    b.controls.state.qrRequests.push(mandi('QR-M'));
    await expect(refusal(b.call('qr_quote', { input: { request: 'QR-M', lines: [{ lineNo: 1, qty: '0' }], targetOrder: null, covers: 1 } })))
      .resolves.toEqual({ code: 'validation', message: 'Keep at least one dish, or reject the order with a reason' });
  });
});
