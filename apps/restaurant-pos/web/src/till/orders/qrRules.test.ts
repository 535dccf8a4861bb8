import { describe, expect, it } from 'vitest';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { OrderRecord } from '../../shared/frame/types';
import type { ModGroup } from '../order/entryRules';
import {
  boardOrders, type BoardFilter,
  approvalEdits, approvalTargets, choicesAfter, deliveryColumn, deliverySteps, maxQty, missingChoices,
  reasonOk, recentPaid, selectionOf, stepQty, waitingRequests, type ChoiceGroupLike, type QrChoice,
} from './qrRules';

const order = (o: DemoOrderFields): OrderRecord => demoOrder({ local_id: 'O', status: 'open', table: 'T1', ...o });

describe('QR approval rules', () => {
  it('sends every line as an edit', () => {
    const lines = [{ lineNo: 1, qty: '3', amount: '1.000' }, { lineNo: 2, qty: '2', amount: '3.000' }];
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
// dialog and the choices that go with the line (what they cost is the core's answer: the demo
// backend's qr_quote tests).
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
  it.each<[string, string, string, QrChoice[], Record<string, string[]>, string[], number]>([
    // The guest's extra rice kept, the missing spice level added.
    ['the guest\'s pick kept, the missing group added', '1', '44.00', [rice], { 'Spice level': ['Medium'], Extras: ['Extra rice'] },
      ['Extras:Extra rice:6.00', 'Spice level:Medium:0'], 1],
    // Nothing chosen by the guest; staff add a priced extra with the spice level.
    ['a priced pick added', '1', '38.00', [], { 'Spice level': ['Medium'], Extras: ['Garlic sauce'] },
      ['Spice level:Medium:0', 'Extras:Garlic sauce:2'], 1],
    // The guest's rice taken off with the guest.
    ['a priced pick taken off', '1', '44.00', [rice], { 'Spice level': ['Hot'], Extras: [] }, ['Spice level:Hot:0'], 1],
    // Two dishes with rice, garlic sauce added to both; one of them kept.
    ['a pick added to two dishes', '2', '88.00', [rice], { 'Spice level': ['Mild'], Extras: ['Extra rice', 'Garlic sauce'] },
      ['Extras:Extra rice:6.00', 'Spice level:Mild:0', 'Extras:Garlic sauce:2'], 2],
    ['a pick added to two dishes, one kept', '2', '88.00', [rice], { 'Spice level': ['Mild'], Extras: ['Extra rice', 'Garlic sauce'] },
      ['Extras:Extra rice:6.00', 'Spice level:Mild:0', 'Extras:Garlic sauce:2'], 1],
    // A choice the till does not know stays, at the guest's price.
    ['a pick the till cannot show kept', '1', '39.00', [guest('Pickles', '1.00', 'Sides')], { 'Spice level': ['Medium'], Extras: [] },
      ['Sides:Pickles:1.00', 'Spice level:Medium:0'], 1],
  ])('%s', (_, qty, amount, given, tapped, want, chosen) => {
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
    expect(approvalEdits([line], new Map([[1, chosen]]), picked)).toEqual([{ lineNo: 1, qty: String(chosen), modifiers: picks }]);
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
