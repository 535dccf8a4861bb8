import { describe, expect, it } from 'vitest';
import type { OrderRecord } from '../../frame/types';
import { UiError } from '../../frame/uiError';
import { createDemoBackend } from '../backend';
import type { SplitRequestInput as SplitRequest } from '../../contract';
import type { BillView } from '../bill';
import { demoInvoiceReturned } from './bill';

const NOW = Date.UTC(2025, 2, 7, 12, 0);

interface Settled {
  settled: boolean;
  change: string;
  receipt: { ok: boolean; unconfirmed: boolean } | null;
  receiptNo: string;
  invoiceLocalId: string;
  order: OrderRecord;
}

async function till(words: string, lines: [code: string, qty: string, rate: string][] = [['HUMMUS', '1', '1.500'], ['KUNAFA', '2', '1.800']]) {
  const b = createDemoBackend(words, { now: () => NOW });
  await b.call('order_create', { payload: { local_id: 'ORD-1', order_type: 'dine_in', table: 'T4', covers: 2 } });
  await b.call('order_update', {
    payload: {
      local_id: 'ORD-1',
      ops: lines.map(([code, qty, rate], i) => ({ op: 'add' as const, line: { line_id: `L${i + 1}`, item_code: code, item_name: code, qty, rate, modifiers: [], seat: null, course: null, source: 'pos' } })),
    },
  });
  const request = (split: SplitRequest, extra: Record<string, unknown> = {}) => ({ orderLocalId: 'ORD-1', split, serviceCharge: true, tips: {}, ...extra });
  const quote = (split: SplitRequest, extra: Record<string, unknown> = {}) => b.call('quote_bill', { request: request(split, extra) });
  const settle = (split: SplitRequest, partId: string, payments: [string, string][], tendered: string, extra: Record<string, unknown> = {}) =>
    b.call('settle_bill', {
      input: {
        request: request(split), partId, tendered, printReceipt: true, completeForProvider: false,
        payments: payments.map(([modeOfPayment, amount]) => ({ modeOfPayment, amount, reference: null })), ...extra,
      },
    });
  return { b, quote, settle, request };
}

async function failure(p: Promise<unknown>): Promise<UiError> {
  const e = await p.then(() => null, (x: unknown) => x);
  expect(e).toBeInstanceOf(UiError);
  return e as UiError;
}

describe('demo bill', () => {
  it.each([
    // words, items total, service line, tax rows, payable
    ['unlocked', '5.100', null, [['VAT 5%', '0.255', false]], '5.355'],
    ['unlocked,service', '5.100', ['0.510', 'line_item', false], [['VAT 5%', '0.255', false]], '5.865'],
    ['unlocked,service-taxable', '5.100', ['0.510', 'line_item', true], [['VAT 5%', '0.280', false]], '5.890'],
    ['unlocked,service-row', '5.100', ['0.510', 'tax_row', false], [['Service Charge', '0.510', true], ['VAT 5%', '0.255', false]], '5.865'],
    ['unlocked,service,no-tax', '5.100', ['0.510', 'line_item', false], [], '5.610'],
    ['unlocked,india', '5.10', null, [['GST 5%', '0.26', false]], '5.36'],
  ] as const)('%s: one bill', async (words, items, service, taxes, payable) => {
    const india = words.includes('india');
    const { quote } = await till(words, [['HUMMUS', '1', india ? '1.50' : '1.500'], ['KUNAFA', '2', india ? '1.80' : '1.800']]);
    const v = await quote({ mode: 'none' });
    const part = v.parts[0]!;
    expect(part.id).toBe('all');
    expect(part.quote.itemsTotal).toBe(items);
    expect(part.quote.serviceCharge && [part.quote.serviceCharge.amount, part.quote.serviceCharge.mode, part.quote.serviceCharge.taxable]).toEqual(service);
    expect(part.quote.totals.taxes.map((t) => [t.description, t.amount, t.serviceCharge])).toEqual(taxes);
    expect([part.quote.payable, v.total, v.due]).toEqual([payable, payable, payable]);
  });

  it('leaves the service charge off when asked or not named, and refuses an unknown split', async () => {
    const { b, quote } = await till('unlocked,service');
    expect((await quote({ mode: 'none' }, { serviceCharge: false })).total).toBe('5.355');
    expect((await b.call('quote_bill', { request: { orderLocalId: 'ORD-1', split: { mode: 'none' } } })).total).toBe('5.355');
    const e = await failure(quote({ mode: 'table' } as unknown as SplitRequest));
    expect([e.code, e.message]).toEqual(['validation', 'unknown variant `table`, expected one of `none`, `equal`, `item`, `seat`']);
  });

  it.each([
    [2, ['2.677', '2.678']],
    [3, ['1.785', '1.785', '1.785']],
    [4, ['1.338', '1.338', '1.338', '1.341']],
    [1, ['2.677', '2.678']],
  ] as const)('equal split in %i parts', async (parts, amounts) => {
    const { quote } = await till('unlocked');
    const v = await quote({ mode: 'equal', parts });
    expect(v.equalAmounts).toEqual(amounts);
    expect(v.parts.map((p) => p.id)).toEqual(['all']);
  });

  it.each([
    ['whole dishes on two bills', { mode: 'item', bills: 2, assign: { L2: 1 } }, [['bill-1', ['L1'], '1.575'], ['bill-2', ['L2'], '3.780']], {}],
    ['an empty third bill', { mode: 'item', bills: 3, assign: { L2: 1 } }, [['bill-1', ['L1'], '1.575'], ['bill-2', ['L2'], '3.780'], ['bill-3', [], '0.000']], {}],
    ['two kunafa shared by two bills', { mode: 'item', bills: 2, shares: { L2: [0, 1] } }, [['bill-1', ['L1', 'L2 1/2'], '3.465'], ['bill-2', ['L2 2/2'], '1.890']], {}],
    ['one hummus is a whole unit', { mode: 'item', bills: 2, shares: { L1: [0, 1] } }, [['bill-1', ['L1', 'L2'], '5.355'], ['bill-2', [], '0.000']], { L1: 'whole_uom' }],
    ['a share naming one bill twice is no share', { mode: 'item', bills: 2, shares: { L2: [1, 1] } }, [['bill-1', ['L1', 'L2'], '5.355'], ['bill-2', [], '0.000']], {}],
    ['by seat without seats', { mode: 'seat' }, [['shared', ['L1', 'L2'], '5.355']], {}],
  ] as const)('%s', async (_, split, parts, errors) => {
    const { quote } = await till('unlocked');
    const v = await quote(split as SplitRequest);
    expect(v.parts.map((p) => [p.id, p.lines.map((l) => (l.share ? `${l.lineId} ${l.share.index}/${l.share.count}` : l.lineId)), p.quote.payable])).toEqual(parts);
    expect(v.shareErrors).toEqual(errors);
  });

  it('splits by seat, the lines without a seat on "Shared", and shares a dish between two seats', async () => {
    const b = createDemoBackend('unlocked', { now: () => NOW });
    await b.call('order_create', { payload: { local_id: 'ORD-1', order_type: 'dine_in', table: 'T4', covers: 2 } });
    const add = (id: string, code: string, qty: string, rate: string, seat: number | null) => ({ op: 'add' as const, line: { line_id: id, item_code: code, item_name: code, qty, rate, modifiers: [], seat, course: null, source: 'pos' as const } });
    await b.call('order_update', { payload: { local_id: 'ORD-1', ops: [add('L1', 'HUMMUS', '1', '1.500', 2), add('L2', 'KUNAFA', '2', '1.800', null), add('L3', 'WATER', '1', '0.200', 1)] } });
    const quote = (split: SplitRequest) => b.call('quote_bill', { request: { orderLocalId: 'ORD-1', split, serviceCharge: true, tips: {} } });
    const bySeat = await quote({ mode: 'seat' });
    expect(bySeat.parts.map((p) => [p.id, p.seat, p.lines.map((l) => l.lineId)])).toEqual([['seat-1', 1, ['L3']], ['seat-2', 2, ['L1']], ['shared', null, ['L2']]]);
    const shared = await quote({ mode: 'seat', shares: { L2: [0, 1] } });
    expect(shared.parts.map((p) => [p.id, p.quote.payable])).toEqual([['seat-1', '2.100'], ['seat-2', '3.465']]);
    expect(shared.total).toBe('5.565');
  });

  it('cannot share one dish of a whole-number unit in three', async () => {
    const { quote } = await till('unlocked', [['GRILLED-HAMMOUR', '1', '6.200']]);
    const v = await quote({ mode: 'item', bills: 3, shares: { L1: [0, 1, 2] } });
    expect(v.shareErrors).toEqual({ L1: 'whole_uom' });
  });

  it('pays by item: card for one bill, cash with change for the other; the split is fixed after the first', async () => {
    const { b, quote, settle } = await till('unlocked');
    const split: SplitRequest = { mode: 'item', bills: 2, shares: { L2: [0, 1] } };
    const first = await settle(split, 'bill-2', [['Card', '1.890']], '0');
    expect([first.settled, first.change, first.receipt?.ok, first.order.status]).toEqual([false, '0.000', true, 'open']);
    const fixed = await quote({ mode: 'none' });
    expect([fixed.locked, fixed.split.mode, fixed.paidParts, fixed.due]).toEqual([true, 'item', ['bill-2'], '3.465']);
    const last = await settle(split, 'bill-1', [['Cash', '3.465']], '5');
    expect([last.settled, last.change, last.order.status, last.receiptNo !== '']).toEqual([true, '1.535', 'paid', true]);
    expect(await b.call('print_receipt', { invoiceLocalId: last.invoiceLocalId })).toMatchObject({ ok: true });
  });

  it('refuses to void a dish a paid bill holds, as the core does, and voids one still to pay', async () => {
    const { b, quote, settle } = await till('unlocked');
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: ['L1', 'L2'] } });
    const split: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} };
    const bill1 = (await quote(split)).parts[0]!.quote.payable;
    await settle(split, 'bill-1', [['Card', bill1]], '0');
    const refused = await failure(b.call('order_void', { payload: { local_id: 'ORD-1', line_ids: ['L1'], reason: 'Wrong item', voided_by: null, approved_by: null } }));
    expect([refused.code, refused.message]).toEqual(['conflict', 'Conflict: item L1 is on a bill part already paid: refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)']);
    const voided = await b.call('order_void', {
      payload: { local_id: 'ORD-1', line_ids: ['L2'], reason: 'Wrong item', voided_by: null, approved_by: 'amal@demo.tavelo', approver_pin: '1111' },
    });
    expect(voided.lines.map((l) => l.status)).toEqual(['sent', 'cancelled']);
  });

  it('voids the whole order only with what its dialog showed going back, as the core does', async () => {
    const { b, quote, settle } = await till('unlocked');
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: ['L1', 'L2'] } });
    const opened = (await quote({ mode: 'none' })).taken;
    expect(opened).toEqual([]);
    await settle({ mode: 'equal', parts: 2 }, 'part-1', [['Card', '2.677']], '0');
    const taken = (await quote({ mode: 'none' })).taken;
    expect(taken).toEqual([{ mode: 'Card', amount: '2.677', reference: null, cash: false, invoiceLocalId: null, receiptNo: null, onAccount: false, customer: null }]);
    const whole = (refunds?: { mode: string; amount: string }[]) =>
      b.call('order_void', {
        payload: { local_id: 'ORD-1', reason: 'Guest left', voided_by: null, approved_by: 'amal@demo.tavelo', approver_pin: '1111', ...(refunds === undefined ? {} : { refunds }) },
      });
    for (const shown of [undefined, [], [{ mode: 'Cash', amount: '2.677' }], [{ mode: 'Card', amount: '2.670' }]]) {
      const refused = await failure(whole(shown));
      expect([refused.code, refused.message]).toEqual(['conflict', 'Conflict: Part of this order was paid since: look at the void again']);
    }
    expect(b.controls.state.orders.get('ORD-1')!.status).toBe('open');
    expect((await whole([{ mode: 'Card', amount: '2.677' }])).status).toBe('void');
  });

  it('answers the screen that went second as the core does: the part gone, the order paid', async () => {
    const { b, quote, settle, request } = await till('unlocked');
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: ['L1', 'L2'] } });
    const whole = (await quote({ mode: 'none' })).due;
    // Equal part 1 paid first: the one bill, and a bill by item, are no longer there.
    await settle({ mode: 'equal', parts: 2 }, 'part-1', [['Card', '2.677']], '0');
    for (const [split, part] of [[{ mode: 'none' }, 'all'], [{ mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} }, 'bill-1']] as const) {
      const gone = await failure(settle(split, part, [['Card', '1.000']], '0'));
      expect([gone.code, gone.message]).toEqual(['not_found', `Bill part ${part} not found`]);
    }
    expect(whole).toBe('5.355');
    const last = await b.call('quote_bill', { request: request({ mode: 'none' }) });
    await settle({ mode: 'equal', parts: 2 }, 'part-2', [['Card', last.equalAmounts![1]!]], '0');
    // The whole order paid meanwhile: a void of it, whole or a dish, is refused as paid; a part of it as paid.
    for (const lineIds of [undefined, ['L1']]) {
      const paid = await failure(b.call('order_void', { payload: { local_id: 'ORD-1', ...(lineIds ? { line_ids: lineIds } : {}), reason: 'Guest left', voided_by: null, approved_by: null } }));
      expect([paid.code, paid.message]).toEqual(['conflict', 'Conflict: order ORD-1 is paid; refund it with a return invoice']);
    }
    const again = await failure(settle({ mode: 'equal', parts: 2 }, 'part-2', [['Card', '1.000']], '0'));
    expect([again.code, again.message]).toEqual(['conflict', 'Conflict: order ORD-1 is paid']);
  });

  it('refuses a dish of shares held before the invoice, and the close of a part-paid order, by what is unpaid', async () => {
    const { b, settle } = await till('unlocked');
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: ['L1', 'L2'] } });
    await settle({ mode: 'equal', parts: 2 }, 'part-1', [['Card', '2.677']], '0');
    const refused = await failure(b.call('order_void', { payload: { local_id: 'ORD-1', line_ids: ['L1'], reason: 'Wrong item', voided_by: null, approved_by: null } }));
    expect(refused.message).toBe('Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives back the shares taken, or take the rest of the bill');
    const held = await failure(b.call('order_close', { payload: { local_id: 'ORD-1' } }));
    expect(held.message).toBe('Conflict: order ORD-1 has 2.677 taken on its bill: take the rest of the bill, or a manager voids it to refund it');

    const other = await till('unlocked');
    const split: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} };
    await other.settle(split, 'bill-1', [['Card', (await other.quote(split)).parts[0]!.quote.payable]], '0');
    const unpaid = await failure(other.b.call('order_close', { payload: { local_id: 'ORD-1' } }));
    expect(unpaid.message).toBe('Conflict: order ORD-1 has 1 unpaid item(s); take payment or void them first');
  });

  it.each<[string, SplitRequest, string[]]>([
    ['one bill', { mode: 'none' }, ['all']],
    ['two equal parts', { mode: 'equal', parts: 2 }, ['part-1', 'part-2']],
    ['by item as before', { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} }, ['bill-2', 'bill-1']],
    ['by seat', { mode: 'seat', shares: {} }, ['shared']],
  ])('takes a bill given back in full again %s, to the end', async (_, again, parts) => {
    const { b, quote, settle } = await till('unlocked');
    const byItem: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} };
    const first = await settle(byItem, 'bill-1', [['Card', (await quote(byItem)).parts[0]!.quote.payable]], '0');
    demoInvoiceReturned(b.controls.state, first.invoiceLocalId);
    // The bill opens in the split it had; nothing is paid, so any split may be asked for.
    const opened = await quote({ mode: 'none' });
    expect([opened.locked, opened.keptSplit, opened.split.mode, opened.paid, opened.due]).toEqual([false, byItem, 'none', '0.000', '5.355']);
    for (const [i, part] of parts.entries()) {
      const view = await quote(again);
      const amount = view.equalAmounts ? view.equalAmounts[Number(part.slice(5)) - 1]! : view.parts.find((p) => p.id === part)!.quote.payable;
      const paid = await settle(again, part, [['Card', amount]], '0');
      expect(paid.settled).toBe(i === parts.length - 1);
      expect((await quote({ mode: 'none' })).split.mode).toBe(again.mode);
    }
    const end = await quote({ mode: 'none' });
    expect([end.paid, end.due]).toEqual(['5.355', '0.000']);
    expect((await b.call('order_close', { payload: { local_id: 'ORD-1' } })).status).toBe('closed');
    // A closed order reads what stands paid on it.
    const closed = await quote({ mode: 'none' });
    expect([closed.paid, closed.due]).toEqual(['5.355', '0.000']);
  });

  it('merges an order into another once its paid bill was given back in full, as the core does', async () => {
    const { b, quote, settle } = await till('unlocked');
    await b.call('order_create', { payload: { local_id: 'ORD-2', order_type: 'takeaway' } });
    const byItem: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} };
    const first = await settle(byItem, 'bill-1', [['Card', (await quote(byItem)).parts[0]!.quote.payable]], '0');
    const merge = () => b.call('order_transfer', { payload: { local_id: 'ORD-1', merge_into: 'ORD-2' } });
    expect((await failure(merge())).message).toContain('has a paid bill part');
    demoInvoiceReturned(b.controls.state, first.invoiceLocalId);
    expect((await merge()).lines.map((l) => l.line_id)).toEqual(['L1', 'L2']);
  });

  it('pays equal parts one by one; the last one makes the invoice', async () => {
    const { settle, quote } = await till('unlocked');
    const split: SplitRequest = { mode: 'equal', parts: 2 };
    const first = await settle(split, 'part-1', [['Cash', '2.677']], '3');
    expect([first.settled, first.change, first.invoiceLocalId, first.receipt]).toEqual([false, '0.323', '', null]);
    expect((await quote(split)).paidParts).toEqual(['part-1']);
    const last = await settle(split, 'part-2', [['Card', '2.678']], '0');
    expect([last.settled, last.order.status, last.order.invoiced_total]).toEqual([true, 'paid', '5.355']);
  });

  it.each([
    ['a payment short of the due', [['Cash', '5']], '5', 'validation', 'Payments 5.000 do not match the amount due 5.355'],
    ['an unknown mode', [['Cheque', '5.355']], '0', 'validation', 'Cheque is not a payment mode of this outlet'],
    ['a zero row', [['Card', '0'], ['Card', '5.355']], '0', 'validation', 'A payment must be more than zero'],
    ['less cash handed over than taken', [['Cash', '5.355']], '5', 'validation', 'Cash handed over is less than the cash payment'],
    ['change without cash', [['Card', '5.355']], '6', 'validation', 'Change can only be given when paying with cash'],
  ] as const)('refuses %s', async (_, payments, tendered, code, message) => {
    const { settle } = await till('unlocked');
    const e = await failure(settle({ mode: 'none' }, 'all', payments as unknown as [string, string][], tendered));
    expect([e.code, e.message]).toEqual([code, message]);
  });

  it('refuses a part that is not there, a paid part, House Account switched off and shares that cannot be made', async () => {
    const { settle } = await till('unlocked');
    expect((await failure(settle({ mode: 'none' }, 'bill-7', [['Cash', '1']], '1'))).message).toBe('Bill part bill-7 not found');
    expect((await failure(settle({ mode: 'none' }, 'all', [['Cash', '5.355']], '5.355', { credit: { customerKey: 'C1', amount: '1' } }))).message).toBe('House Account is switched off for this outlet');
    expect((await failure(settle({ mode: 'item', bills: 2, shares: { L1: [0, 1] } }, 'bill-1', [['Cash', '5.355']], '5.355'))).message).toBe('A dish cannot be shared as asked');
    await settle({ mode: 'equal', parts: 3 }, 'part-1', [['Cash', '1.785']], '1.785');
    expect((await failure(settle({ mode: 'equal', parts: 3 }, 'part-1', [['Cash', '1.785']], '1.785'))).message).toBe('Conflict: part-1 is already paid');
  });

  it('keeps another till off a held part until a manager releases it', async () => {
    const { b, request } = await till('unlocked,bill-held');
    const held = { request: { ...request({ mode: 'none' }), orderLocalId: 'demo-3' }, partId: 'all' };
    const v = await b.call('quote_bill', { request: held.request });
    // Bar till is paying: its hold runs out by itself a few minutes on.
    expect(v.holds).toEqual([{ partId: 'all', deviceName: 'Bar till', cashierName: 'Bilal Karim', mine: false, until: '2025-03-07T12:03:00.000Z' }]);
    const e = await failure(b.call('reserve_bill_part', held));
    expect([e.code, e.message]).toEqual(['conflict', 'This bill is being paid on Bar till by Bilal Karim']);
    const cashier = await failure(b.call('override_bill_hold', { orderLocalId: 'demo-3', partId: 'all', approver: 'bilal@demo.tavelo', pin: '2222' }));
    expect([cashier.code, cashier.message]).toEqual(['permission', 'Bilal Karim may not approve voids (needs the Restaurant Manager or System Manager role)']);
    expect((await failure(b.call('override_bill_hold', { orderLocalId: 'demo-3', partId: 'all', approver: 'amal@demo.tavelo', pin: '9999' }))).code).toBe('auth');
    // Without a PIN the manager must be the one signed in here; the picker then asks for the PIN.
    const noPin = await failure(b.call('override_bill_hold', { orderLocalId: 'demo-3', partId: 'all', approver: 'amal@demo.tavelo', pin: '' }));
    expect([noPin.code, noPin.message]).toEqual(['validation', 'Choose a manager and enter the PIN']);
    await b.call('override_bill_hold', { orderLocalId: 'demo-3', partId: 'all', approver: 'amal@demo.tavelo', pin: '1111' });
    expect(await b.call('reserve_bill_part', held)).toEqual({ orderLocalId: 'demo-3', partId: 'all', until: null, hubUnreachable: false });
    expect((await b.call('quote_bill', { request: held.request })).holds.map((h) => h.mine)).toEqual([true]);
    await b.call('release_bill_part', held);
    expect((await b.call('quote_bill', { request: held.request })).holds).toEqual([]);
  });

  it('shows the shares another till took as paid, and keeps its hold while it is connected ("shares-elsewhere")', async () => {
    const { b } = await till('unlocked,shares-elsewhere');
    const request = { orderLocalId: 'demo-1', split: { mode: 'equal' as const, parts: 2 }, serviceCharge: true, tips: {} };
    const v = await b.call('quote_bill', { request });
    const first = v.equalAmounts![0]!;
    expect([v.paid, v.due, v.paidParts]).toEqual([first, v.equalAmounts![1], ['part-1']]);
    expect(v.heldElsewhere).toEqual([{ deviceName: 'Terrace till', amount: first, modes: ['Card'] }]);
    expect(v.holds).toEqual([{ partId: 'equal', deviceName: 'Terrace till', cashierName: 'Maryam Qasim', mine: false, until: null }]);
    // Nothing of it is this till's to give back.
    expect(v.taken).toEqual([]);
    expect((await failure(b.call('reserve_bill_part', { request, partId: 'part-2' }))).message).toBe('This bill is being paid on Terrace till by Maryam Qasim');
    const refused = await failure(b.call('override_bill_hold', { orderLocalId: 'demo-1', partId: 'equal', approver: 'amal@demo.tavelo', pin: '1111' }));
    expect([refused.code, refused.message]).toEqual(['conflict', `Terrace till took ${first} by Card on this bill and is still connected: take the rest of the bill on Terrace till`]);
    expect((await b.call('quote_bill', { request })).holds).toHaveLength(1);
  });

  it('releases nothing and goes for an order with no hold of the part, or no such order, as the core does', async () => {
    const { b } = await till('unlocked');
    for (const orderLocalId of ['demo-1', 'demo-404']) {
      expect(await b.call('override_bill_hold', { orderLocalId, partId: 'bill-2', dryRun: true })).toBeNull();
      expect(await b.call('override_bill_hold', { orderLocalId, partId: 'bill-2', approver: 'amal@demo.tavelo', pin: '1111' })).toBeNull();
    }
  });

  it("answers a release's dry run as the release, before any PIN, and releases nothing", async () => {
    // On the hub: the refusal of a release whose till took shares, in the same words; a hold that
    // runs out by itself would go.
    const { b } = await till('unlocked,shares-elsewhere,bill-held');
    const request = { orderLocalId: 'demo-1', split: { mode: 'equal' as const, parts: 2 }, serviceCharge: true, tips: {} };
    const real = await failure(b.call('override_bill_hold', { orderLocalId: 'demo-1', partId: 'equal', approver: 'amal@demo.tavelo', pin: '1111' }));
    const dry = await failure(b.call('override_bill_hold', { orderLocalId: 'demo-1', partId: 'equal', dryRun: true }));
    expect([dry.code, dry.message]).toEqual([real.code, real.message]);
    expect(await b.call('override_bill_hold', { orderLocalId: 'demo-3', partId: 'all', dryRun: true })).toBeNull();
    const whole = { orderLocalId: 'demo-3', split: { mode: 'none' as const }, serviceCharge: true, tips: {} };
    expect((await b.call('quote_bill', { request: whole })).holds).toHaveLength(1);
    expect((await b.call('quote_bill', { request })).holds).toHaveLength(1);
    // On a paired till the hub decides: the dry run goes, and the release itself is refused.
    const paired = await till('unlocked,till,shares-elsewhere');
    expect(await paired.b.call('override_bill_hold', { orderLocalId: 'demo-1', partId: 'equal', dryRun: true })).toBeNull();
    expect((await paired.b.call('quote_bill', { request })).holds).toHaveLength(1);
  });

  it('lists the money of shares left on a void order\'s bill until this till gives its own back ("held-void")', async () => {
    const { b } = await till('unlocked,held-void');
    const held = async () => (await b.call('sync_problems', {})).filter((p) => p.kind === 'held').map((p) => [p.eventId, p.error, p.held, p.dismissible, p.retryable]);
    const here = ['held:demo-8:DEV-DEMO-0001', "This till holds 4.200 by Card of this order's bill, which was voided on another device: void the order again on this till to give it back", { deviceName: 'Front counter', amount: '4.200', modes: ['Card'], here: true }, false, false];
    const there = ['held:demo-9:DEV-DEMO-0003-0', "Terrace till took 3.150 by Cash of this order's bill before it was voided: it is given back on Terrace till", { deviceName: 'Terrace till', amount: '3.150', modes: ['Cash'], here: false }, true, false];
    expect(await held()).toEqual([here, there]);
    const whole = { orderLocalId: 'demo-8', split: { mode: 'none' as const }, serviceCharge: true, tips: {} };
    const taken = (await b.call('quote_bill', { request: whole })).taken;
    expect(taken.map((r) => [r.mode, r.amount, r.cash])).toEqual([['Card', '4.200', false]]);
    const refunds = taken.map((r) => ({ mode: r.mode, amount: r.amount }));
    const again = (extra: Record<string, unknown>) => b.call('order_void', { payload: { local_id: 'demo-8', reason: 'Guest left', voided_by: 'amal@demo.tavelo', ...extra } });
    expect((await failure(again({ approved_by: null, refunds }))).code).toBe('validation');
    expect((await failure(again({ approved_by: 'amal@demo.tavelo', approver_pin: '1111', refunds: [] }))).message).toBe('Conflict: Part of this order was paid since: look at the void again');
    expect((await again({ approved_by: 'amal@demo.tavelo', approver_pin: '1111', refunds })).status).toBe('void');
    expect(await held()).toEqual([there]);
    expect((await b.call('quote_bill', { request: whole })).taken).toEqual([]);
    // Another till's money is given back there: a void here changes nothing.
    expect((await b.call('order_void', { payload: { local_id: 'demo-9', reason: 'Guest left', voided_by: null } })).status).toBe('void');
    expect(await held()).toEqual([there]);
    // A manager ends the record of it here, in words; this till's own entry is not ended so.
    const end = (eventId: string, reason: string) => b.call('dismiss_sync_event', { eventId, approver: 'amal@demo.tavelo', pin: '1111', reason });
    expect((await failure(end('held:demo-9:DEV-DEMO-0003-0', ' '))).message).toBe('Say why the change is dismissed');
    expect((await failure(end('held:demo-8:DEV-DEMO-0001', 'gone'))).message).toBe('Invalid event id');
    expect((await end('held:demo-9:DEV-DEMO-0003-0', 'Terrace till was lost')).dismissed).toEqual(['held:demo-9:DEV-DEMO-0003-0']);
    expect(await held()).toEqual([]);
  });

  it.each([
    ['unlocked', false],
    ['unlocked,till', false],
    ['unlocked,till,hub-down', true],
  ] as const)('%s: a reservation says whether the outlet hub saw it', async (words, unreachable) => {
    const { b, request } = await till(words);
    expect(await b.call('reserve_bill_part', { request: request({ mode: 'equal', parts: 2 }), partId: 'part-1' })).toEqual({ orderLocalId: 'ORD-1', partId: 'equal', until: null, hubUnreachable: unreachable });
  });

  it.each([
    ['unlocked', { ok: true, unconfirmed: false }],
    ['unlocked,receipt-fail', { ok: false, unconfirmed: false }],
    ['unlocked,receipt-unconfirmed', { ok: true, unconfirmed: true }],
  ] as const)('%s: the receipt', async (words, receipt) => {
    const { settle } = await till(words);
    expect((await settle({ mode: 'none' }, 'all', [['Cash', '5.355']], '10')).receipt).toMatchObject(receipt);
  });

  it('completes a provider order with no payments, and refuses one without a provider', async () => {
    const { b, settle } = await till('unlocked');
    await b.call('order_create', { payload: { local_id: 'ORD-2', order_type: 'delivery', covers: 1, source_platform: 'Talabat', items: [{ line_id: 'P1', item_code: 'HUMMUS', item_name: 'Hummus', qty: '1', rate: '1.500', modifiers: [], seat: null, course: null, source: 'pos' }] } });
    const done = await b.call('settle_bill', {
      input: { request: { orderLocalId: 'ORD-2', split: { mode: 'none' }, serviceCharge: true, tips: {} }, partId: 'all', payments: [], tendered: '0', printReceipt: false, completeForProvider: true },
    });
    expect([done.settled, done.order.status, done.receipt]).toEqual([true, 'paid', null]);
    const e = await failure(settle({ mode: 'none' }, 'all', [], '0', { completeForProvider: true }));
    expect(e.message).toBe('This order has no service provider');
  });

  it('tips a part and the tip is paid with it', async () => {
    const { quote } = await till('unlocked,tips');
    const v = await quote({ mode: 'item', bills: 2, assign: { L2: 1 } }, { tips: { 'bill-2': '0.360' } });
    expect(v.parts.map((p) => [p.quote.tip, p.quote.payable])).toEqual([[null, '1.575'], ['0.360', '4.140']]);
  });
});

describe('demo bill and the business day', () => {
  it('refuses to settle before the day is opened, then the day report counts each mode of payment', async () => {
    const { b, quote, settle } = await till('unlocked,manager,day-open');
    const v = await quote({ mode: 'none' });
    const due = v.due;
    const refused = await failure(settle({ mode: 'none' }, 'all', [['Cash', due]], due));
    expect(refused.code).toBe('validation');
    await b.call('open_day', { openingFloat: '0', approval: null });
    const paid = await settle({ mode: 'none' }, 'all', [['Card', '2.000'], ['Cash', '3.355']], '5.000');
    expect(paid.settled).toBe(true);
    expect(paid.change).toBe('1.645');
    const status = await b.call('day_status', {});
    const byMode = Object.fromEntries(status.report!.payments.map((p) => [p.label, p.amount]));
    expect(byMode.Card).toBe('2.000');
    expect(byMode.Cash).toBe('3.355');
  });
});
