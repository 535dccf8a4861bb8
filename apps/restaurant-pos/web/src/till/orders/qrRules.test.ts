import { describe, expect, it } from 'vitest';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { OrderRecord } from '../../shared/frame/types';
import { fromMinor, toMinor } from '../../shared/helpers/decimal';
import type { ModGroup } from '../order/entryRules';
import {
  boardOrders, type BoardFilter,
  approvalEdits, approvalGuestTotal, approvalTargets, approvalTotal, choicesAfter, deliveryColumn, deliverySteps, lineMinor, maxQty, missingChoices,
  reasonOk, recentPaid, selectionOf, stepQty, waitingRequests, type ChoiceGroupLike, type QrChoice,
} from './qrRules';

const order = (o: DemoOrderFields): OrderRecord => demoOrder({ local_id: 'O', status: 'open', table: 'T1', ...o });

describe('QR approval rules', () => {
  it.each([
    ['2', '3.000', 1, 3, '1.500'],
    ['3', '1.000', 1, 3, '0.333'],
    ['2', '3.000', 2, 3, '3.000'],
    ['2', '3.000', 0, 3, '0.000'],
    ['2', '3.000', 4, 3, '6.000'],
    ['1', '2.5', 1, 2, '2.50'],
    ['3', '1.0005', 1, 3, '0.333'],
    ['0', '4.000', 1, 3, '4.000'],
  ])('a line of qty %s and amount %s at %i adds %s at precision %i', (qty, amount, chosen, places, total) => {
    const line = { lineNo: 1, qty, amount };
    expect(approvalTotal([line], new Map([[1, chosen]]), places)).toBe(total);
    expect(typeof lineMinor(line, chosen, places)).toBe('bigint');
  });

  it('sums the truncated lines and sends every line as an edit', () => {
    const lines = [{ lineNo: 1, qty: '3', amount: '1.000' }, { lineNo: 2, qty: '2', amount: '3.000' }];
    expect(approvalTotal(lines, new Map([[1, 1]]), 3)).toBe('3.333');
    expect(approvalEdits(lines, new Map([[1, 1]]))).toEqual([{ lineNo: 1, qty: '1' }, { lineNo: 2, qty: '2' }]);
  });

  it.each([
    ['15', 10, 15, 14, 1, 15],
    ['15', 10, 15, 15, 1, 15],
    // Without a max_qty the core caps a line at the guest's own quantity.
    ['2', null, 2, 2, 1, 2],
    ['3', null, 3, 1, 1, 2],
    ['2', 5, 5, 0, -1, 0],
    // The core's cap is 2.6 itself: the whole quantities under it end at 2.
    ['2.6', 1, 2, 2, 1, 2],
    ['abc', null, 10, 9, 1, 10],
  ])('guest %s with max_qty %s: at most %i; %i stepped by %i gives %i', (qty, setting, max, from, step, to) => {
    const line = { lineNo: 1, qty, amount: '1' };
    expect(maxQty(line, setting)).toBe(max);
    expect(stepQty(line, from, step, setting)).toBe(to);
  });

  it.each([
    [[], false, [], true, null],
    [[order({ local_id: 'A' })], false, ['A'], false, 'A'],
    [[order({ local_id: 'A' }), order({ local_id: 'B', status: 'billed' })], false, ['A', 'B'], false, null],
    [[order({ local_id: 'A' }), order({ local_id: 'B' })], true, ['A', 'B'], true, null],
    [[order({ local_id: 'A', status: 'paid' }), order({ local_id: 'C', table: 'T2' })], false, [], true, null],
  ])('targets of %j (shared tables %s)', (orders, shared, ids, newAllowed, preselected) => {
    const t = approvalTargets(orders as OrderRecord[], 'T1', shared as boolean);
    expect(t.orders.map((o) => o.local_id)).toEqual(ids);
    expect(t.newAllowed).toBe(newAllowed);
    expect(t.preselected).toBe(preselected);
  });

  // What the guest pays: the dishes' part of the subtotal with the request's taxes on it; the
  // request's own total (78.00 of dishes, 89.70 with VAT) when nothing is changed.
  it.each([
    ['nothing changed', new Map<number, number>(), { subtotal: '78.00', total: '89.70' }, '89.70'],
    ['one dish of two', new Map([[2, 0]]), { subtotal: '78.00', total: '89.70' }, '34.50'],
    ['the first dish raised', new Map([[1, 3]]), { subtotal: '78.00', total: '89.70' }, '106.95'],
    ['no tax', new Map<number, number>(), { subtotal: '78.00', total: '78.00' }, '78.00'],
    ['no subtotal to scale by', new Map<number, number>(), { subtotal: '0', total: '0' }, '78.00'],
    ['a total that is no number', new Map([[2, 0]]), { subtotal: '78.00', total: 'n/a' }, '30.00'],
  ])('the guest pays for %s', (_, chosen, request, want) => {
    const lines = [{ lineNo: 1, qty: '2', amount: '30.00' }, { lineNo: 2, qty: '1', amount: '48.00' }];
    expect(approvalGuestTotal(lines, chosen, 2, request)).toBe(want);
  });

  // A kept dish lacking a choice its group asks for is named, with the group; staff's picks count
  // instead of the guest's; a dish set to 0 asks nothing.
  it('names the dishes that still need a required choice', () => {
    const sugar: ChoiceGroupLike = { name: 'Sugar', label: 'Sugar', labelAr: 'السكر', min: 1 };
    const extras: ChoiceGroupLike = { name: 'Extras', label: 'Extras', labelAr: null, min: 0 };
    const groupsOf = (code: string) => (code === 'KARAK-CHAI' ? [extras, sugar] : code === 'LAMB-KABSA' ? [extras] : []);
    const lines = [
      { lineNo: 1, itemCode: 'KARAK-CHAI', qty: '2', amount: '12.00', modifiers: [] },
      { lineNo: 2, itemCode: 'KARAK-CHAI', qty: '1', amount: '6.00', modifiers: [{ group: 'Sugar' }] },
      { lineNo: 3, itemCode: 'LAMB-KABSA', qty: '1', amount: '55.00', modifiers: [] },
    ];
    expect([...missingChoices(lines, new Map(), new Map(), groupsOf)]).toEqual([[1, sugar]]);
    expect(missingChoices(lines, new Map([[1, 0]]), new Map(), groupsOf).size).toBe(0);
    expect(missingChoices(lines, new Map(), new Map([[1, [{ group: 'Sugar' }]]]), groupsOf).size).toBe(0);
    expect([...missingChoices(lines, new Map(), new Map([[2, [{ group: 'Extras' }]]]), groupsOf).keys()]).toEqual([1, 2]);
    const picked = { group: 'Sugar', option: 'No sugar', name: 'No sugar', priceDelta: '0', itemCode: null, qty: '1' };
    expect(approvalEdits(lines, new Map(), new Map([[1, [picked]]]))).toEqual([
      { lineNo: 1, qty: '2', modifiers: [picked] }, { lineNo: 2, qty: '1' }, { lineNo: 3, qty: '1' },
    ]);
  });

  it.each([
    ['ab', false], ['abc', true], ['  ab  ', false], ['x'.repeat(140), true], ['x'.repeat(141), false], ['ب'.repeat(140), true],
  ])('reason %j may be sent: %s', (reason, ok) => expect(reasonOk(reason)).toBe(ok));
});

// The sample outlet's Chicken Mandi (38.00, VAT 15 % on top): a required spice level and optional
// priced extras. Each case is a guest's request, what staff choose with the guest in the item
// dialog, the choices that go with the line and what the button says: what the core's bill
// charges for the dish with those choices ((38.00 + the choices) × 1.15, per dish).
describe('the choices of a QR dish picked with the guest', () => {
  const option = (id: string, priceDelta: string) => ({ id, name: id, nameAr: `${id} (ar)`, priceDelta, itemCode: null, isDefault: id === 'Mild' });
  const spice: ModGroup = {
    name: 'Spice level', label: 'Spice level', labelAr: 'درجة الحرارة', min: 1, max: 1, required: true,
    options: [option('Mild', '0'), option('Medium', '0'), option('Hot', '0')],
  };
  const extras: ModGroup = {
    name: 'Extras', label: 'Extras', labelAr: 'إضافات', min: 0, max: 3, required: false,
    options: [option('Extra rice', '6'), option('Garlic sauce', '2'), option('Salad', '5')],
  };
  const groups = [spice, extras];
  // The guest's own entries, as the request carries them (the site's texts).
  const guest = (o: string, priceDelta = '0', group = 'Extras'): QrChoice => ({ group, option: o, name: o, priceDelta, itemCode: null, qty: '1' });
  const rice = guest('Extra rice', '6.00');
  // The request's subtotal and total as the site sends them: the dishes, and the dishes with VAT.
  const request = (amount: string) => ({ subtotal: amount, total: fromMinor((toMinor(amount, 2) * 115n) / 100n, 2) });

  it.each<[string, string, string, QrChoice[], Record<string, string[]>, string[], number, string]>([
    // The guest's extra rice kept, the missing spice level added: 44.00 × 1.15.
    ['the guest\'s pick kept, the missing group added', '1', '44.00', [rice], { 'Spice level': ['Medium'], Extras: ['Extra rice'] },
      ['Extras:Extra rice:6.00', 'Spice level:Medium:0'], 1, '50.60'],
    // Nothing chosen by the guest; staff add a priced extra with the spice level: 40.00 × 1.15.
    ['a priced pick added', '1', '38.00', [], { 'Spice level': ['Medium'], Extras: ['Garlic sauce'] },
      ['Spice level:Medium:0', 'Extras:Garlic sauce:2'], 1, '46.00'],
    // The guest's rice taken off with the guest: 38.00 × 1.15.
    ['a priced pick taken off', '1', '44.00', [rice], { 'Spice level': ['Hot'], Extras: [] }, ['Spice level:Hot:0'], 1, '43.70'],
    // Two dishes with rice, garlic sauce added to both: (44.00 + 2.00) × 2 × 1.15; one of them kept.
    ['a pick added to two dishes', '2', '88.00', [rice], { 'Spice level': ['Mild'], Extras: ['Extra rice', 'Garlic sauce'] },
      ['Extras:Extra rice:6.00', 'Spice level:Mild:0', 'Extras:Garlic sauce:2'], 2, '105.80'],
    ['a pick added to two dishes, one kept', '2', '88.00', [rice], { 'Spice level': ['Mild'], Extras: ['Extra rice', 'Garlic sauce'] },
      ['Extras:Extra rice:6.00', 'Spice level:Mild:0', 'Extras:Garlic sauce:2'], 1, '52.90'],
    // A choice the till does not know stays, at the guest's price: (38.00 + 1.00 + 0) × 1.15.
    ['a pick the till cannot show kept', '1', '39.00', [guest('Pickles', '1.00', 'Sides')], { 'Spice level': ['Medium'], Extras: [] },
      ['Sides:Pickles:1.00', 'Spice level:Medium:0'], 1, '44.85'],
  ])('%s', (_, qty, amount, given, tapped, want, chosen, pays) => {
    const line = { lineNo: 1, itemCode: 'CHICKEN-MANDI', qty, amount, modifiers: given };
    // The dialog starts from the guest's picks alone, no default added.
    const start = selectionOf(groups, given);
    expect(start['Spice level']).toEqual([]);
    expect(start.Extras).toEqual(given.filter((c) => c.group === 'Extras').map((c) => c.option));
    expect([...missingChoices([line], new Map(), new Map(), () => groups).values()]).toEqual([spice]);
    const picks = choicesAfter(groups, tapped, given);
    expect(picks.map((c) => `${c.group}:${c.option}:${c.priceDelta}`)).toEqual(want);
    const picked = new Map([[1, picks]]);
    expect(missingChoices([line], new Map(), picked, () => groups).size).toBe(0);
    expect(approvalGuestTotal([line], new Map([[1, chosen]]), 2, request(amount), picked)).toBe(pays);
    expect(approvalEdits([line], new Map([[1, chosen]]), picked)).toEqual([{ lineNo: 1, qty: String(chosen), modifiers: picks }]);
    // Without staff's picks the button says what the request says.
    expect(approvalGuestTotal([line], new Map(), 2, request(amount))).toBe(request(amount).total);
  });
});

describe('the boards', () => {
  it('splits waiting requests, oldest first', () => {
    const r = (name: string, kind: string, status: string, receivedAt: string) => ({ name, kind, status, receivedAt });
    const w = waitingRequests([r('a', 'order', 'pending', '3'), r('b', 'call_waiter', 'pending', '2'), r('c', 'order', 'pending', '1'),
      r('d', 'request_bill', 'done', '0')]);
    expect(w.orders.map((x) => x.name)).toEqual(['c', 'a']);
    expect(w.calls.map((x) => x.name)).toEqual(['b']);
  });

  it.each([
    ['all', ['B', 'C', 'D']], ['dine', ['B', 'D']], ['counter', ['C']], ['ready', ['D']],
  ])('the board with filter %s shows %j besides the drafts and paid QR orders', (filter, ids) => {
    const orders = [
      order({ local_id: 'A', status: 'draft', source: 'qr', opened_at: '1' }),
      order({ local_id: 'D', order_type: 'dine_in', opened_at: '4', lines: [{ line_id: 'x', status: 'ready' }] }),
      order({ local_id: 'B', order_type: 'dine_in', opened_at: '2' }),
      order({ local_id: 'C', order_type: 'takeaway', opened_at: '3' }),
      order({ local_id: 'E', source: 'qr', prepaid: 1, opened_at: '5' }),
      order({ local_id: 'F', status: 'closed', opened_at: '0' }),
    ];
    const b = boardOrders(orders, filter as BoardFilter);
    expect(b.drafts.map((o) => o.local_id)).toEqual(['A']);
    expect(b.paidQr.map((o) => o.local_id)).toEqual(['E']);
    expect(b.rest.map((o) => o.local_id)).toEqual(ids);
  });

  it.each<[string, Partial<OrderRecord>, boolean]>([
    ['paid and delivered leaves', { status: 'paid', delivery: { status: 'delivered' } as OrderRecord['delivery'] }, false],
    ['delivered but not paid stays', { status: 'open', delivery: { status: 'delivered' } as OrderRecord['delivery'] }, true],
    ['paid and out for delivery stays', { status: 'paid', delivery: { status: 'out_for_delivery' } as OrderRecord['delivery'] }, true],
    ['paid and returned stays', { status: 'paid', delivery: { status: 'returned' } as OrderRecord['delivery'] }, true],
  ])('a delivery %s the open orders', (_, o, shown) => {
    const b = boardOrders([order({ local_id: 'D1', order_type: 'delivery', table: null, ...o })], 'all');
    expect(b.rest.map((x) => x.local_id)).toEqual(shown ? ['D1'] : []);
  });

  it('shows at most 12 recently paid orders, newest first', () => {
    const paid = Array.from({ length: 15 }, (_, i) =>
      order({ local_id: `P${i}`, status: i % 2 ? 'paid' : 'closed', paid_at: `2025-01-01T00:${String(i).padStart(2, '0')}:00Z` }));
    const rows = recentPaid([...paid, order({ local_id: 'X', status: 'open' }), order({ local_id: 'Y', status: 'paid' })]);
    expect(rows).toHaveLength(12);
    expect(rows[0].local_id).toBe('P14');
  });

  it.each([
    [null, 'assign', ['out_for_delivery']],
    ['returned', 'assign', ['out_for_delivery']],
    ['assigned', 'assigned', ['out_for_delivery', 'delivered']],
    ['out_for_delivery', 'out', ['delivered', 'returned']],
    ['delivered', 'done', []],
  ])('delivery status %s sits in %s and may go to %j', (status, column, steps) => {
    expect(deliveryColumn(status)).toBe(column);
    expect(deliverySteps(status)).toEqual(steps);
  });
});
