import { describe, expect, it } from 'vitest';
import { billView, type BillProgress, type BillRequest, type BillSettings } from '../../shared/demo/bill';
import type { OrderRecord } from '../../shared/frame/types';
import { payTarget } from '../bill/payRules';
import { canPay, paidBillsOf, sharesHeld, totalRows, type TotalRow } from './orderBill';
import { translateIn } from '../../shared/i18n';

// The sample outlet's dine-in order at G6: Hammour 68.00, Greek Salad 21.00, Umm Ali 20.00 and
// Water 3.00 (112.00; 128.80 with VAT 15 % on top), priced as the demo backend prices it (the
// core's shapes and rounding).
const settings: BillSettings = {
  places: 2,
  rounding: 'half_even',
  service: null,
  taxes: [{ accountHead: 'VAT 15% - OB', description: 'VAT 15%', descriptionAr: 'ضريبة القيمة المضافة 15%', rate: '15', inclusive: false }],
  wholeUnit: () => true,
};
const dish = (id: string, code: string, name: string, amount: string) => ({ line_id: id, item_code: code, item_name: name, qty: '1', rate: amount, amount, status: 'sent' });
const g6 = {
  local_id: 'ORD-G6', status: 'open', order_type: 'dine_in', table: 'G6', covers: 2,
  lines: [
    dish('L0', 'GRILLED-HAMMOUR', 'Hammour', '68.00'), dish('L1', 'GREEK-SALAD', 'Greek Salad', '21.00'),
    dish('L2', 'UMM-ALI', 'Umm Ali', '20.00'), dish('L3', 'WATER', 'Water', '3.00'),
  ],
} as unknown as OrderRecord;
const one: BillRequest = { orderLocalId: 'ORD-G6', split: { mode: 'none' }, serviceCharge: true, tips: {} };
// By item: Bill 1 Hammour and Water, Bill 2 the rest.
const byItem: BillRequest = { ...one, split: { mode: 'item', bills: 2, assign: { L0: 0, L1: 1, L2: 1, L3: 0 }, shares: {} } };
const paid = (request: BillRequest, parts: [string, string][], amount: string): BillProgress => ({ request, paid: new Map(parts), paidAmount: amount });

const shown = (rows: TotalRow[]) =>
  rows.map((r) => (r.kind === 'elsewhere' ? `elsewhere ${r.shares.amount} ${r.shares.modes.join('+')} ${r.shares.deviceName}` : `${r.kind === 'tax' ? r.tax.description : r.kind} ${r.amount}`));
type Elsewhere = TotalRow & { kind: 'elsewhere' };
const onTill = (deviceName: string, amount: string, ...modes: string[]): Elsewhere['shares'] => ({ deviceName, amount, modes });

describe("the order screen's totals", () => {
  it.each<[string, BillProgress | null, string[], boolean, Elsewhere['shares'][]?]>([
    ['nothing paid', null, ['subtotal 112.00', 'VAT 15% 16.80', 'total 128.80'], true],
    // Asked as one bill, the core answers in the split Bill 1 was paid in: the whole order still.
    ['Bill 1 paid by card', paid(byItem, [['bill-1', 'INV-1']], '81.65'), ['subtotal 112.00', 'VAT 15% 16.80', 'total 128.80', 'paid 81.65', 'due 47.15'], true],
    ['an equal share paid', paid({ ...one, split: { mode: 'equal', parts: 2 } }, [['part-1', '']], '64.40'),
      ['subtotal 112.00', 'VAT 15% 16.80', 'total 128.80', 'paid 64.40', 'due 64.40'], true],
    // Shares other tills took and hold are paid, each till named after what is due.
    ['a share taken on another till', paid({ ...one, split: { mode: 'equal', parts: 2 } }, [['part-1', '']], '64.40'),
      ['subtotal 112.00', 'VAT 15% 16.80', 'total 128.80', 'paid 64.40', 'due 64.40', 'elsewhere 64.40 Card Terrace till'], true, [onTill('Terrace till', '64.40', 'Card')]],
    ['shares of three taken on two tills', paid({ ...one, split: { mode: 'equal', parts: 3 } }, [['part-1', ''], ['part-2', '']], '85.86'),
      ['subtotal 112.00', 'VAT 15% 16.80', 'total 128.80', 'paid 85.86', 'due 42.94', 'elsewhere 42.93 Card+Cash Terrace till', 'elsewhere 42.93 Cash كاشير الشرفة'], true,
      [onTill('Terrace till', '42.93', 'Card', 'Cash'), onTill('كاشير الشرفة', '42.93', 'Cash')]],
  ])('%s', (_, progress, rows, payable, elsewhere = []) => {
    const view = { ...billView(g6, one, progress, [], settings), heldElsewhere: elsewhere };
    expect(shown(totalRows(view))).toEqual(rows);
    expect(canPay('open', view)).toBe(payable);
    // A closed order (or a void one) is paid no more, whatever its bill reads.
    for (const status of ['paid', 'closed', 'void', 'merged_into']) expect(canPay(status, view)).toBe(false);
  });

  it('shows the service charge, a tip and the rounding when not zero, never a service-charge tax row', () => {
    const view = billView(g6, one, null, [], { ...settings, service: { percent: '10', mode: 'line_item', taxable: true, dineInOnly: true } });
    expect(shown(totalRows(view))).toEqual(['subtotal 112.00', 'service 11.20', 'VAT 15% 18.48', 'total 141.68']);
    const asTax = billView(g6, one, null, [], { ...settings, service: { percent: '10', mode: 'tax_row', taxable: false, dineInOnly: false } });
    expect(shown(totalRows(asTax))).toEqual(['subtotal 112.00', 'service 11.20', 'VAT 15% 16.80', 'total 140.00']);
  });
});

describe('which paid bill holds a line', () => {
  it.each<[string, BillProgress | null, Record<string, string[]>]>([
    ['nothing paid', null, { L0: [], L1: [], L2: [], L3: [] }],
    ['Bill 1 paid', paid(byItem, [['bill-1', 'INV-1']], '81.65'), { L0: ['bill.part:1'], L1: [], L2: [], L3: ['bill.part:1'] }],
    ['Bill 2 paid', paid(byItem, [['bill-2', 'INV-2']], '47.15'), { L0: [], L1: ['bill.part:2'], L2: ['bill.part:2'], L3: [] }],
    // An equal share paid holds every dish, and pays none: the bill says how many parts are paid.
    ['a share of three paid', paid({ ...one, split: { mode: 'equal', parts: 3 } }, [['part-2', '']], '42.93'),
      { L0: ['order.partsPaid:1/3'], L1: ['order.partsPaid:1/3'], L2: ['order.partsPaid:1/3'], L3: ['order.partsPaid:1/3'] }],
    ['two shares of three paid', paid({ ...one, split: { mode: 'equal', parts: 3 } }, [['part-1', ''], ['part-3', '']], '85.87'),
      { L0: ['order.partsPaid:2/3'], L3: ['order.partsPaid:2/3'] }],
  ])('%s', (_, progress, want) => {
    const view = billView(g6, one, progress, [], settings);
    const got = Object.fromEntries(Object.keys(want).map((id) => [id, paidBillsOf(view, id).map((t) => `${t.key}:${t.params?.n ?? ''}${t.params?.total ? `/${t.params.total}` : ''}`)]));
    expect(got).toEqual(want);
  });

  it('knows nothing before the bill is read', () => expect(paidBillsOf(null, 'L0')).toEqual([]));

  it.each<['en' | 'ar', string]>([
    ['en', '1 of 3 parts paid'],
    ['ar', 'دُفع 1 من أصل 3 أجزاء'],
  ])('a dish of a bill paid in equal parts is never said paid by a part (%s)', (lang, want) => {
    const view = billView(g6, one, paid({ ...one, split: { mode: 'equal', parts: 3 } }, [['part-1', '']], '42.93'), [], settings);
    const said = paidBillsOf(view, 'L0').map((b) => translateIn(lang, b.key, b.params));
    expect(said).toEqual([want]);
    const hint = translateIn(lang, 'order.paidShareHint', { bill: said[0] ?? '' });
    expect(hint).toContain(want);
    expect(hint).not.toMatch(/Part 1 of 3|الجزء 1/);
  });
});

describe('shares held on the bill before its invoice', () => {
  const equal = (parts: number) => ({ ...one, split: { mode: 'equal', parts } as const });
  it.each<[string, BillProgress | null, boolean]>([
    ['nothing paid', null, false],
    ['a share of two paid', paid(equal(2), [['part-1', '']], '64.40'), true],
    ['two shares of three paid', paid(equal(3), [['part-1', ''], ['part-2', '']], '85.86'), true],
    // The last share makes the invoice: nothing is held any more.
    ['every share paid', paid(equal(2), [['part-1', 'INV-1'], ['part-2', 'INV-1']], '128.80'), false],
    ['Bill 1 paid by item', paid(byItem, [['bill-1', 'INV-1']], '81.65'), false],
  ])('%s', (_, progress, held) => {
    expect(sharesHeld(billView(g6, one, progress, [], settings))).toBe(held);
  });

  it('knows nothing before the bill is read', () => expect(sharesHeld(null)).toBe(false));
});

describe('what Pay pays at once', () => {
  it.each<[string, BillRequest, BillProgress | null, string | null]>([
    ['one bill, nothing paid', one, null, 'all 128.80'],
    // Once Bill 1 is paid there is no "all": the one part left, for what it asks.
    ['by item, Bill 1 paid', one, paid(byItem, [['bill-1', 'INV-1']], '81.65'), 'bill-2 47.15'],
    ['by item in three, one paid: the cashier picks', one,
      paid({ ...one, split: { mode: 'item', bills: 3, assign: { L0: 0, L1: 1, L2: 2, L3: 0 }, shares: {} } }, [['bill-1', 'INV-1']], '81.65'), null],
    ['equal in two, one share paid', one, paid({ ...one, split: { mode: 'equal', parts: 2 } }, [['part-1', '']], '64.40'), 'part-2 64.40'],
    ['equal in three, one share paid', one, paid({ ...one, split: { mode: 'equal', parts: 3 } }, [['part-1', '']], '42.93'), null],
    ['an unpaid split asked for', byItem, null, null],
  ])('%s', (_, request, progress, want) => {
    const target = payTarget(billView(g6, request, progress, [], settings));
    expect(target ? `${target.partId} ${target.amount}` : null).toBe(want);
  });

  it('has nothing to pay when nothing is due', () => {
    const view = billView(g6, one, paid(one, [['all', 'INV-1']], '128.80'), [], settings);
    expect(payTarget(view)).toBeNull();
    expect(canPay('open', view)).toBe(false);
  });
});
