import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shared/i18n';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { OrderRecord } from '../../shared/frame/types';
import { orderPayloads, newId } from './actions';
import { numberBeside, orderLabel, orderNumber, paidRowLabel, tableLabel } from './labels';
import { canVoidWhole, guestTotal, hasPayment, meanwhile, minutesSince, occupancy, orderFloorState, ordersOfTable, readyCount, tableState } from './orderState';

function order(o: DemoOrderFields = {}): OrderRecord {
  return demoOrder({ local_id: 'ORD-1', status: 'open', ...o });
}
const lines = (...statuses: string[]) => statuses.map((status, i) => ({ line_id: `L${i}`, status, qty: '1' }));

describe('the floor state of one order', () => {
  it.each<[string, string[], string]>([
    ['closed', ['ready'], 'free'],
    ['void', [], 'free'],
    ['paid', ['ready'], 'paid'],
    ['billed', ['ready'], 'bill'],
    ['open', ['new', 'ready'], 'ready'],
    ['open', ['cancelled'], 'seated'],
    ['draft', ['sent'], 'ordered'],
    ['open', ['served', 'accepted'], 'ordered'],
    ['open', ['preparing', 'cancelled'], 'ordered'],
    ['open', ['served', 'new'], 'seated'],
    ['open', [], 'seated'],
  ])('%s with lines %j is %s', (status, ls, want) => {
    expect(orderFloorState(order({ status: status as OrderRecord['status'], lines: lines(...ls) }))).toBe(want);
  });
});

describe('what the guest pays for an order', () => {
  // The sample outlet's G1: 228.00 before 15% VAT is 262.20 to pay.
  it.each<[string, Partial<OrderRecord>, string]>([
    ['the core\'s grand total over the subtotal', { subtotal: '228.00', grand_total: '262.20' }, '262.20'],
    ['a grand total of zero (all comped)', { subtotal: '42.00', grand_total: '0.00' }, '0.00'],
    ['the subtotal when the core could not price it', { subtotal: '42.00', grand_total: null }, '42.00'],
    ['the subtotal when the answer has no grand total', { subtotal: '53.00' }, '53.00'],
    ['zero without either', {}, '0'],
  ])('%s', (_, o, want) => {
    expect(guestTotal(order(o))).toBe(want);
  });
});

describe('the state of a table', () => {
  it.each<[string, [string, string[]][], string]>([
    ['no order', [], 'free'],
    ['a paid and an open order with ready lines', [['paid', []], ['open', ['ready']]], 'ready'],
    ['a billed and a sent order', [['open', ['sent']], ['billed', []]], 'bill'],
    ['an ordered and a seated order', [['open', []], ['open', ['sent']]], 'ordered'],
    ['a paid and a seated order', [['paid', []], ['open', []]], 'seated'],
    ['only a paid order', [['paid', []]], 'paid'],
    ['only a closed order', [['closed', ['ready']]], 'free'],
  ])('%s', (_, orders, want) => {
    expect(tableState(orders.map(([s, l], i) => order({ local_id: `O${i}`, status: s as OrderRecord['status'], lines: lines(...l) })))).toBe(want);
  });
});

describe('seats of a table', () => {
  it.each<[number, unknown[], number, number]>([
    // covers 0, missing or unreadable counts as one guest
    [4, [2, 0], 3, 1],
    [4, [undefined], 1, 3],
    [4, ['2.7'], 2, 2],
    [2, [3], 3, 0],
    [6, [4], 4, 2],
  ])('%i seats with covers %j use %i and leave %i', (seats, covers, used, free) => {
    const occ = occupancy({ seats }, covers.map((c, i) => order({ local_id: `O${i}`, covers: c as number })));
    expect([occ.used, occ.free]).toEqual([used, free]);
  });

  it('lists a table\'s live orders by table sequence, then by opening time', () => {
    const list = [
      order({ local_id: 'c', table: 'T1', table_seq: 2, opened_at: '2026-01-01T10:00:00Z' }),
      order({ local_id: 'b', table: 'T1', opened_at: '2026-01-01T11:00:00Z' }),
      order({ local_id: 'a', table: 'T1', table_seq: 0, opened_at: '2026-01-01T09:00:00Z' }),
      order({ local_id: 'x', table: 'T1', status: 'closed' }),
      order({ local_id: 'y', table: 'T2' }),
    ];
    expect(ordersOfTable(list, 'T1').map((o) => o.local_id)).toEqual(['a', 'b', 'c']);
  });
});

describe('ready count, minutes, payments and whole voids', () => {
  it('counts ready and served among lines neither new nor cancelled', () => {
    expect(readyCount(order({ lines: lines('new', 'cancelled', 'sent', 'ready', 'served') }))).toEqual({ ready: 2, total: 3 });
  });

  it.each<[unknown, number]>([
    ['2026-01-01T10:00:00Z', 30],
    ['2026-01-01T10:29:31Z', 0],
    ['2026-01-01T11:00:00Z', 0],
    ['not a time', 0],
    [undefined, 0],
  ])('minutes since %j at 10:30 are %i', (at, want) => {
    expect(minutesSince(at, Date.parse('2026-01-01T10:30:00Z'))).toBe(want);
  });

  it.each<[string, DemoOrderFields, boolean, boolean]>([
    ['plain open order', {}, false, true],
    ['invoice', { sales_invoice: 'SINV-1' }, true, false],
    ['blank invoice', { sales_invoice: '  ' }, false, true],
    ['invoiced total', { invoiced_total: '0.500' }, true, false],
    ['zero invoiced total', { invoiced_total: '0.000' }, false, true],
    ['a paid share', { lines: [{ line_id: 'L1', shares: [{ share_no: 1, qty: '1', sales_invoice: 'SINV-2' }] }] }, true, false],
    ['prepaid', { prepaid: 1 }, false, false],
    ['paid status', { status: 'paid' }, false, false],
    ['draft', { status: 'draft' }, false, true],
  ])('%s: payment %s, whole void %s', (_, fields, payment, voidable) => {
    const o = order(fields);
    expect([hasPayment(o), canVoidWhole(o)]).toEqual([payment, voidable]);
  });
});

describe('labels', () => {
  const tables = new Map([
    ['T1', { name: 'T1', table_label: ' Window 1 ' }],
    ['T2', { name: 'T2', table_label: '  ' }],
  ]);
  it.each<[Partial<OrderRecord>, string]>([
    [{ table_order_label: 'T1-B', table: 'T1' }, 'T1-B'],
    [{ table: 'T1' }, 'Window 1'],
    [{ table: 'T2' }, 'T2'],
    [{ order_number: ' 42 ' }, '#42'],
    [{ local_id: 'ORD-xyz-abcdef12', order_number: '' }, '#EF12'],
  ])('%j reads %s', (fields, want) => {
    expect(orderLabel(order(fields), tables)).toBe(want);
  });
  it('has no table label without a table', () => {
    expect(tableLabel(tables, null)).toBe('');
    expect(orderNumber({ local_id: 'abc' })).toBe('ABC');
  });
});

describe('order action payloads', () => {
  const ids = { now: () => 1_700_000_000_000, uuid: () => '0123abcd-4567-89ef-0123-456789abcdef', random: () => 0.5 };
  it('makes ids of the prefix, the time in base 36 and 12 random characters', () => {
    expect(newId('ORD', ids)).toBe(`ORD-${(1_700_000_000_000).toString(36)}-0123abcd4567`);
    const fallback = newId('L', { ...ids, uuid: null });
    expect(fallback).toMatch(/^L-[0-9a-z]+-[0-9a-z]{12}$/);
  });
  it('creates with the source first, the fields, a new id and the opening time', () => {
    const { name, payload } = orderPayloads.create({ order_type: 'dine_in', table: 'T1', covers: 2, source: 'qr' }, ids);
    expect(name).toBe('order_create');
    expect(Object.keys(payload)).toEqual(['source', 'order_type', 'table', 'covers', 'local_id', 'opened_at']);
    expect(payload).toMatchObject({ source: 'qr', local_id: newId('ORD', ids), opened_at: new Date(1_700_000_000_000).toISOString() });
  });
  it('moves, merges, hands over, fires and closes with their members', () => {
    expect(orderPayloads.transfer('O1', { table: 'T3' }).payload).toEqual({ local_id: 'O1', table: 'T3' });
    expect(orderPayloads.transfer('O1', { merge_into: 'O2' }).payload).toEqual({ local_id: 'O1', merge_into: 'O2' });
    expect(orderPayloads.fire('O1', null, ids).payload).toEqual({ local_id: 'O1', line_ids: null, fired_at: '2023-11-14T22:13:20.000Z' });
    expect(orderPayloads.close('O1', ids)).toEqual({ name: 'order_close', payload: { local_id: 'O1', at: '2023-11-14T22:13:20.000Z' } });
    // The order screen's Clear names the dishes it shows not sent to the kitchen.
    expect(orderPayloads.close('O1', ids, ['L9']).payload).toEqual({ local_id: 'O1', at: '2023-11-14T22:13:20.000Z', unsent: ['L9'] });
    expect(orderPayloads.close('O1', ids, []).payload).toEqual({ local_id: 'O1', at: '2023-11-14T22:13:20.000Z', unsent: [] });
  });
});

describe('a row of "Paid recently"', () => {
  const tables = new Map([['G11', { name: 'G11', table_label: 'G11 Majlis Corner Booth' }]]);
  it.each<[string, Partial<OrderRecord>, [string, string]]>([
    ['a table by its label and number', { table: 'G11', order_number: '7D89' }, ['G11 Majlis Corner Booth', '#7D89']],
    ['a takeaway by its number and guest', { local_id: 'ORD-my99f97n-655ef42e5d26', order_type: 'takeaway', customer_name: ' Noura Saleh ' }, ['#5D26', 'Noura Saleh']],
    ['a delivery by its number and guest', { order_type: 'delivery', order_number: '23AD', customer_name: 'ريم الدوسري' }, ['#23AD', 'ريم الدوسري']],
    ['a takeaway without a guest by its number once', { local_id: 'ORD-x-00e1', order_type: 'takeaway' }, ['#00E1', '']],
  ])('%s', (_, o, want) => {
    expect(paidRowLabel(order(o), tables)).toEqual(want);
  });
});

describe("the number beside an order's label", () => {
  afterEach(() => setLanguage('en'));
  const tables = new Map([['G11', { name: 'G11', table_label: 'G11 Majlis Corner Booth' }]]);
  it.each<[string, 'en' | 'ar', Partial<OrderRecord>, string | null]>([
    ['a table order shows its number', 'en', { table: 'G11', order_number: '7D89' }, '#7D89'],
    ['a table order in Arabic, the number kept left to right', 'ar', { table: 'G11', order_number: '7D89' }, '\u2066#7D89\u2069'],
    ['a takeaway named by its number shows it once', 'en', { local_id: 'ORD-x-df5e', order_type: 'takeaway' }, null],
    ['a takeaway in Arabic shows it once', 'ar', { local_id: 'ORD-x-df5e', order_type: 'takeaway' }, null],
    ['a delivery with its own number shows it once', 'ar', { order_type: 'delivery', order_number: '23AD' }, null],
    ['an order with its own label shows its number', 'en', { order_type: 'takeaway', table_order_label: 'Noura', order_number: '23AD' }, '#23AD'],
  ])('%s', (_, lang, o, want) => {
    setLanguage(lang);
    const record = order(o);
    expect(numberBeside(orderLabel(record, tables), orderNumber(record))).toBe(want);
  });
});

describe('what became of an order another screen or till acted on', () => {
  it.each<[string | null | undefined, ReturnType<typeof meanwhile>]>([
    ['open', null],
    ['billed', null],
    ['draft', null],
    ['paid', 'paid'],
    ['closed', 'paid'],
    ['void', 'void'],
    ['merged', 'other'],
    [null, 'other'],
    [undefined, 'other'],
  ])('%s', (status, want) => {
    expect(meanwhile(status)).toBe(want);
  });
});
