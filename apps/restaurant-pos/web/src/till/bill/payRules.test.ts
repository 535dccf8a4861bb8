import { describe, expect, it } from 'vitest';
import { normalise } from '../../shared/helpers/decimal';
import type { BillHold, BillView } from './billTypes';
import {
  afterPayRoute, followsHeld, heldSplit, isOtherScreenHold, splitToFollow, withOtherScreens, canAddRow, tenderBox, modeList, canApplyShare, chosenPreset, closesWhenPaid, equalStart, heldElsewhere, holdTitle, otherTip, partTitle,
  partLeftText, partNow, presetTip, quickCash, reopenedSplit, rowsWithin, settlePayments, sharePreselect, stepParts, stillToPay, tenderState, toggleShare,
  type PartNow, type TenderRow, type Title,
} from './payRules';

const cash = (amount: string): TenderRow => ({ modeOfPayment: 'Cash', cash: true, amount, reference: null });
const card = (amount: string, reference: string | null = null): TenderRow => ({ modeOfPayment: 'Card', cash: false, amount, reference });

describe('tender and change', () => {
  it.each([
    // due, rows, typed, method is cash → remainder, entered, refused, covered, change, still due
    ['13.500', [], '20.000', true, '13.500', '20.000', false, true, '6.5', '0'],
    ['12', [card('5')], '10', true, '7', '10', false, true, '3', '0'],
    ['12', [], '15', false, '12', '15', true, false, '0', '0'],
    ['12', [card('5')], '8', false, '7', '8', true, false, '0', '0'],
    ['12', [card('5')], '', false, '7', '7', false, true, '0', '0'],
    ['12', [], '4', true, '12', '4', false, false, '0', '8'],
    ['12', [], null, true, '12', null, false, false, '0', '12'],
    ['7.250', [cash('7.250')], '', true, '0', '0', false, true, '0', '0'],
  ] as const)('due %s with %j and %s typed', (due, rows, typed, isCash, remainder, entered, refused, covered, change, still) => {
    const s = tenderState(due, rows, typed, isCash);
    expect(s.remainder).toBe(remainder);
    expect(s.entered).toBe(entered);
    expect(s.refused).toBe(refused);
    expect(s.covered).toBe(covered);
    expect(normalise(s.change)).toBe(change);
    expect(normalise(s.stillDue)).toBe(still);
  });

  it.each([
    // due, rows, typed, method is cash → what the box heads with
    ['nothing typed, nothing added', '29.90', [], '', false, { kind: 'due', amount: '29.90' }],
    ['a card row added, the rest not typed', '29.90', [card('10')], '', true, { kind: 'due', amount: '19.90' }],
    ['a card row added, the rest typed in cash', '29.90', [card('10')], '19.90', true, { kind: 'paid' }],
    ['a card row added, more cash typed', '29.90', [card('10')], '20', true, { kind: 'change', amount: '0.10' }],
    ['rows that cover the part', '7.250', [cash('7.250')], '', true, { kind: 'paid' }],
    ['a short cash amount', '12', [], '4', true, { kind: 'due', amount: '8' }],
    ['an unreadable amount', '12', [card('5')], null, true, { kind: 'due', amount: '7' }],
  ] as const)('the tender box: %s', (_, due, rows, typed, isCash, want) => {
    const box = tenderBox(tenderState(due, rows, typed, isCash), typed === '');
    expect(box.kind === 'paid' ? box : { ...box, amount: normalise(box.amount) }).toEqual(want.kind === 'paid' ? want : { ...want, amount: normalise(want.amount) });
  });

  it.each([
    ['a card amount above the remainder', '12', [], '15', false, false],
    ['a card amount of the remainder covers the part', '12', [], '', false, false],
    ['a cash amount short of the due', '12', [], '4', true, true],
    ['zero', '12', [], '0', true, false],
    ['unreadable text', '12', [], null, true, false],
    ['a card part of the remainder', '12', [card('5')], '3', false, true],
  ] as const)('adding a row: %s', (_, due, rows, typed, isCash, allowed) => {
    expect(canAddRow(tenderState(due, rows, typed, isCash))).toBe(allowed);
  });

  it.each([
    ['cash 20.000 for 13.500', '13.500', [], cash('20.000'), true, [['Cash', '13.500']], '20.000', '6.500'],
    ['card 5 then cash 10 for 12', '12', [card('5', 'SLIP-9')], cash('10'), true, [['Card', '5'], ['Cash', '7']], '10', '3'],
    ['cash 5 then cash 10 for 12: the last cash row is cut first', '12', [cash('5')], cash('10'), true, [['Cash', '5'], ['Cash', '7']], '15', '3'],
    ['cash 10 then card 2 after a row of cash 10 for 12', '12', [cash('10'), cash('10')], null, false, [['Cash', '10'], ['Cash', '2']], '20', '8'],
    ['a cash row cut to zero is dropped', '5', [cash('5'), cash('3')], null, false, [['Cash', '5']], '8', '3'],
    ['card for the whole due', '12', [], card('12'), false, [['Card', '12']], '0', '0'],
    ['an empty field with nothing left adds no row', '12', [card('12')], cash('0'), false, [['Card', '12']], '0', '0'],
  ] as const)('%s', (_, due, rows, entered, typed, payments, tendered, change) => {
    const out = settlePayments(due, rows, entered, typed);
    expect(out.payments.map((p) => [p.modeOfPayment, p.amount])).toEqual(payments);
    expect(out.tendered).toBe(tendered);
    expect(normalise(out.change)).toBe(normalise(change));
  });

  it('keeps the reference of a card row', () => {
    expect(settlePayments('12', [card('5', 'SLIP-9')], cash('7'), true).payments[0]).toEqual({ modeOfPayment: 'Card', amount: '5', reference: 'SLIP-9' });
  });
});

describe('quick cash', () => {
  it.each([
    ['7.250', ['1', '5', '10', '20'], ['8', '10', '20']],
    ['7.250', ['20', '10', '5', '1'], ['8', '10', '20']],
    ['0', ['1', '5', '10', '20', '50'], ['1', '5', '10', '20']],
    ['8', ['1', '5', '10'], ['9', '10']],
    ['13.500', ['0.500', '1', '5', '10', '20', '50'], ['14.000', '15', '20', '50']],
    ['99', ['10', '20', '50', '100', '200'], ['100', '200']],
    ['4', ['x', '-5', '0', '5'], ['5']],
  ] as const)('for %s with notes %j', (remainder, notes, amounts) => {
    const out = quickCash(remainder, notes);
    expect(out.length).toBeLessThanOrEqual(4);
    expect(out.map(normalise)).toEqual(amounts.map(normalise));
  });
});

describe('equal parts', () => {
  it.each([
    [6, 4], [3, 3], [1, 2], [0, 2], [null, 2], [2.7, 2], [40, 4],
  ] as const)('%s guests start at %i parts', (guests, parts) => {
    expect(equalStart(guests)).toBe(parts);
  });

  it.each([
    [4, -1, 3], [2, -1, 2], [3, -1, 2], [19, 1, 20], [20, 1, 20], [4, 1, 5],
  ] as const)('%i parts stepped by %i give %i', (n, step, next) => {
    expect(stepParts(n, step)).toBe(next);
  });
});

describe('sharing a dish', () => {
  const many = Array.from({ length: 21 }, (_, i) => i);
  it.each([
    ['21 candidates preselect the first 20', many, undefined, many.slice(0, 20)],
    ['the current share stays chosen', [0, 1, 2, 3], [1, 3], [1, 3]],
    ['three candidates all chosen', [0, 1, 2], undefined, [0, 1, 2]],
    ['a current share of bills that went away', [0, 1], [1, 4], [1]],
  ] as const)('%s', (_, candidates, current, chosen) => {
    expect(sharePreselect(candidates, current)).toEqual(chosen);
  });

  it('takes no 21st bill and gives one back', () => {
    const twenty = many.slice(0, 20);
    expect(toggleShare(twenty, 20)).toEqual(twenty);
    expect(toggleShare(twenty, 3)).toHaveLength(19);
    expect(toggleShare([0, 2], 1)).toEqual([0, 1, 2]);
  });

  it.each([
    [[], false], [[2], false], [[2, 2], false], [[0, 1], true], [[0, 1, 5], true],
  ] as const)('%j can be applied: %s', (chosen, ok) => {
    expect(canApplyShare(chosen)).toBe(ok);
  });
});

describe('tips', () => {
  it.each([
    ['10.350', '10', 3, 'half_even', '1.035'],
    ['10.35', '5', 2, 'half_even', '0.52'],
    ['10.25', '5', 2, 'half_even', '0.51'],
    ['10.25', '5', 2, 'half_up', '0.51'],
    ['10.30', '5', 2, 'half_even', '0.52'],
    ['10.30', '15', 2, 'half_even', '1.54'],
    ['10.30', '15', 2, 'half_up', '1.55'],
    ['10.000', '0', 3, 'half_even', '0.000'],
  ] as const)('%s × %s%% at %i places (%s) is %s', (items, percent, places, mode, tip) => {
    expect(presetTip(items, percent, places, mode)).toBe(tip);
  });

  const presets = ['0', '5', '10', '15'];
  it.each([
    [null, '0'], ['0.000', '0'], ['1.000', '10'], ['0.500', '5'], ['0.700', null],
  ] as const)('tip %s shows preset %s', (tip, preset) => {
    expect(chosenPreset(tip, presets, '10.000', 3, 'half_even')).toBe(preset);
  });

  it.each([
    ['', null, '0.000'], ['  ', null, '0.000'], ['2.5', '2.5', '2.500'], ['abc', null, null],
  ] as const)('"Other" typed %j gives %s', (typed, parsed, tip) => {
    expect(otherTip(parsed, typed, 3, 'half_even')).toBe(tip);
  });
});

describe('titles, holds and what is left', () => {
  it.each([
    [{ id: 'seat-2', seat: 2 }, 0, { key: 'common.seat', params: { n: 2 } }],
    [{ id: 'shared', seat: null }, 3, { key: 'bill.sharedPart' }],
    [{ id: 'all', seat: null }, 0, { key: 'bill.splitNone' }],
    [{ id: 'bill-1', seat: null }, 1, { key: 'bill.part', params: { n: 2 } }],
  ] as const)('%j at %i', (part, position, title) => {
    expect(partTitle(part, position)).toEqual(title);
  });

  // The part another till holds, named by the split on the screen or else from its id: a hold of
  // Bill 2 by item seen on a screen in one bill reads "Bill 2", never "bill-2".
  const byItem = { parts: [{ id: 'bill-1', seat: null }, { id: 'bill-2', seat: null }], equalAmounts: null } as unknown as Pick<BillView, 'parts' | 'equalAmounts'>;
  const oneBill = { parts: [{ id: 'all', seat: null }], equalAmounts: null } as unknown as Pick<BillView, 'parts' | 'equalAmounts'>;
  const halves = { parts: [{ id: 'all', seat: null }], equalAmounts: ['64.40', '64.40'] } as unknown as Pick<BillView, 'parts' | 'equalAmounts'>;
  it.each([
    ['bill-2', byItem, { key: 'bill.part', params: { n: 2 } }],
    ['bill-2', oneBill, { key: 'bill.part', params: { n: 2 } }],
    ['bill-2', null, { key: 'bill.part', params: { n: 2 } }],
    ['seat-3', oneBill, { key: 'common.seat', params: { n: 3 } }],
    ['part-1', halves, { key: 'bill.partOf', params: { n: 1, total: 2 } }],
    ['part-1', oneBill, null],
    ['shared', oneBill, { key: 'bill.sharedPart' }],
    ['somewhere', byItem, null],
  ] as const)('a hold of %s on a screen of %j', (partId, view, title) => {
    expect(holdTitle(partId, view)).toEqual(title);
  });

  const other = (partId: string): BillHold => ({ partId, mine: false, deviceName: 'Bar till', cashierName: null, until: null });
  const mine = (partId: string): BillHold => ({ partId, mine: true, deviceName: 'Front counter', cashierName: null, until: null });
  it.each([
    ['a hold on "all" covers every part', [other('all')], ['bill-1', 'bill-2', 'part-3', 'all'], [true, true, true, true]],
    ['a hold on "equal" covers every part', [other('equal')], ['part-1', 'part-2'], [true, true]],
    ['a hold on one part covers only it', [other('bill-2')], ['bill-1', 'bill-2'], [false, true]],
    ['this till\'s own hold covers nothing', [mine('all')], ['bill-1', 'all'], [false, false]],
  ] as const)('%s', (_, holds, parts, held) => {
    expect(parts.map((p) => heldElsewhere(holds, p) !== null)).toEqual(held);
  });

  it.each([
    [4, 0, 3], [4, 3, 0], [2, 1, 0], [3, 5, 0],
  ] as const)('%i parts with %i paid leave %i after this one', (parts, paid, left) => {
    expect(stillToPay(parts, paid)).toBe(left);
  });

  it.each([
    [{ order_type: 'dine_in' }, true],
    [{ order_type: 'takeaway' }, true],
    [{ order_type: 'delivery', source_platform: 'Talabat' }, true],
    [{ order_type: 'delivery', delivery: { status: 'out' } }, false],
    [{ order_type: 'delivery', delivery: { status: 'delivered' } }, true],
    [{ order_type: 'delivery', delivery: { status: 'returned' } }, true],
    [{ order_type: 'delivery', delivery: null }, false],
  ] as const)('%j closes when paid: %s', (order, closes) => {
    expect(closesWhenPaid(order)).toBe(closes);
  });

  it.each([
    [{ table: 'T2' }, 'order', '/floor'],
    [{ table: null }, 'order', '/order/new'],
    [{ table: null }, 'floor', '/floor'],
  ] as const)('%j with afterPay %s goes to %s', (order, afterPay, route) => {
    expect(afterPayRoute(order, afterPay)).toBe(route);
  });
});

describe('the split a bill opens in', () => {
  const byItem = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 }, shares: {} } as const;
  const equal = { mode: 'equal', parts: 3 } as const;
  it.each([
    ['every payment given back: the split it was paid in', { locked: false, keptSplit: byItem }, byItem],
    ['an equal split given back', { locked: false, keptSplit: equal }, equal],
    ['something still paid: the core holds the split', { locked: true, keptSplit: byItem }, null],
    ['nothing was ever paid', { locked: false, keptSplit: null }, null],
    ['one bill is no split to open in', { locked: false, keptSplit: { mode: 'none' } }, null],
  ] as const)('%s', (_, view, split) => {
    expect(reopenedSplit(view)).toEqual(split);
  });
});

describe('the payment modes named in a hint', () => {
  it.each<[string[], boolean, string]>([
    [['Card'], false, 'Card'],
    [['Cash', 'Card'], false, 'Cash and Card'],
    [['Cash', 'Card', 'Mada'], false, 'Cash, Card and Mada'],
    [['نقدًا', 'بطاقة'], true, 'نقدًا وبطاقة'],
    [['نقدًا', 'بطاقة', 'مدى'], true, 'نقدًا، بطاقة ومدى'],
    [[], false, ''],
  ])('%j', (names, arabic, want) => {
    expect(modeList(names, arabic)).toBe(want);
  });
});

describe('the part a payment dialog pays, as the bill stands now', () => {
  // The sample outlet's order split by item: Bill 1 Hammour and Water, Bill 2 Greek Salad and Umm Ali.
  const part = (id: string, payable: string, lines = 2, paid = false) =>
    ({ id, seat: null, lines: Array.from({ length: lines }, (_, i) => ({ lineId: `L${i}` })), quote: { payable }, paid, invoiceLocalId: null });
  const byItem = (bill2: string, more: Partial<BillView> = {}) =>
    ({ equalAmounts: null, paidParts: [], parts: [part('bill-1', '81.65'), part('bill-2', bill2)], ...more }) as unknown as BillView;
  const equal = (amounts: string[], paidParts: string[] = []) =>
    ({ equalAmounts: amounts, paidParts, parts: [part('all', '128.80', 4)] }) as unknown as BillView;
  const oneBill = (payable: string) => ({ equalAmounts: null, paidParts: [], parts: [part('all', payable, 4)] }) as unknown as BillView;
  it.each<[string, BillView, string, PartNow]>([
    ['unchanged', byItem('47.15'), 'bill-2', { kind: 'due', amount: '47.15' }],
    ['Umm Ali voided on the other screen', byItem('24.15'), 'bill-2', { kind: 'due', amount: '24.15' }],
    ['a dish added to the one bill', oneBill('134.55'), 'all', { kind: 'due', amount: '134.55' }],
    ['paid on the other screen', byItem('47.15', { paidParts: ['bill-2'] }), 'bill-2', { kind: 'paid' }],
    ['paid, as the part itself says', { ...byItem('47.15'), parts: [part('bill-1', '81.65'), part('bill-2', '47.15', 2, true)] } as unknown as BillView, 'bill-2', { kind: 'paid' }],
    ['its dishes all voided', { ...byItem('0.00'), parts: [part('bill-1', '81.65'), part('bill-2', '0.00', 0)] } as unknown as BillView, 'bill-2', { kind: 'empty' }],
    ['nothing left to pay on it', byItem('0.00'), 'bill-2', { kind: 'empty' }],
    ['split equally and part 1 paid on the other screen', equal(['64.40', '64.40'], ['part-1']), 'bill-1', { kind: 'gone' }],
    ['split by item and Bill 1 paid on the other screen', byItem('47.15', { paidParts: ['bill-1'] }), 'all', { kind: 'gone' }],
    ['an equal part whose amount moved', equal(['67.27', '67.28']), 'part-2', { kind: 'due', amount: '67.28' }],
    ['an equal part past the parts there are', equal(['64.40', '64.40']), 'part-3', { kind: 'gone' }],
    ['an equal part paid meanwhile', equal(['64.40', '64.40'], ['part-1']), 'part-1', { kind: 'paid' }],
    ['a by-item part on a bill now split equally', equal(['64.40', '64.40']), 'part-x', { kind: 'gone' }],
  ])('%s', (_, view, partId, want) => {
    expect(partNow(view, partId)).toEqual(want);
  });

  // An equal part is one of the parts its dialog opened on.
  it.each<[string, BillView, string, number | null, PartNow]>([
    ['Part 1 of 2 still due', equal(['64.40', '64.40']), 'part-1', 2, { kind: 'due', amount: '64.40' }],
    ['Part 1 of 2 paid on the other screen', equal(['64.40', '64.40'], ['part-1']), 'part-1', 2, { kind: 'paid' }],
    ['split into 3 and Part 1 of 3 paid there', equal(['42.94', '42.93', '42.93'], ['part-1']), 'part-1', 2, { kind: 'gone' }],
    ['split into 3, nothing paid', equal(['42.94', '42.93', '42.93']), 'part-2', 2, { kind: 'gone' }],
    ['split by item there', byItem('47.15', { paidParts: ['bill-1'] }), 'part-1', 2, { kind: 'gone' }],
  ])('%s', (_, view, partId, parts, want) => {
    expect(partNow(view, partId, parts)).toEqual(want);
  });
});

describe('what the bill screen says once the part being paid is no longer due', () => {
  const part = (id: string, paid = false) => ({ id, seat: null, lines: [{ lineId: 'L1' }], quote: { payable: '10' }, paid, invoiceLocalId: null });
  const words: Record<string, (p: Record<string, string | number>) => string> = {
    'bill.partOf': (p) => `Part ${p.n} of ${p.total}`,
    'bill.part': (p) => `Bill ${p.n}`,
    'bill.splitNone': () => 'One bill',
  };
  const title = (t: Title) => words[t.key]!(t.params ?? {});
  const join = (names: string[]) => names.join(', ');
  const equal = (n: number, paidParts: string[]) =>
    ({ equalAmounts: Array.from({ length: n }, () => '42.16'), paidParts, parts: [part('all')] }) as unknown as BillView;
  it.each<[string, BillView, 'paid' | 'empty' | 'gone', string, Title]>([
    ['the part itself paid', equal(2, ['part-1']), 'paid', 'Part 1 of 2', { key: 'bill.changedPaid', params: { part: 'Part 1 of 2' } }],
    ['its dishes voided', equal(2, []), 'empty', 'Bill 2', { key: 'bill.changedEmpty', params: { part: 'Bill 2' } }],
    ['split into 3 and Part 1 of 3 paid', equal(3, ['part-1']), 'gone', 'Part 1 of 2',
      { key: 'bill.changedSplitEqualPaid', params: { part: 'Part 1 of 2', paid: 'Part 1 of 3', n: 3 } }],
    ['split into 4 and two parts paid', equal(4, ['part-3', 'part-1']), 'gone', 'Part 2 of 2',
      { key: 'bill.changedSplitEqualPaid', params: { part: 'Part 2 of 2', paid: 'Part 1 of 4, Part 3 of 4', n: 4 } }],
    ['split by item and Bill 1 paid', { equalAmounts: null, paidParts: ['bill-1'], parts: [part('bill-1', true), part('bill-2')] } as unknown as BillView, 'gone', 'One bill',
      { key: 'bill.changedSplitPaid', params: { part: 'One bill', paid: 'Bill 1' } }],
    ['split anew, nothing paid yet', equal(3, []), 'gone', 'Part 1 of 2', { key: 'bill.changedSplit', params: { part: 'Part 1 of 2' } }],
  ])('%s', (_, view, left, was, want) => {
    expect(partLeftText(view, left, was, title, join)).toEqual(want);
  });
});

describe('the rows a payment dialog keeps once its part asks less', () => {
  it.each<[string, TenderRow[], string, TenderRow[], TenderRow[]]>([
    ['no rows', [], '24.15', [], []],
    ['a card row that still fits', [card('20.00', 'slip 4')], '24.15', [card('20.00', 'slip 4')], []],
    ['a card row of the old amount', [card('47.15', 'slip 4')], '24.15', [], [card('47.15', 'slip 4')]],
    ['cash is kept: beyond what is due it is change', [cash('30.00'), card('17.15')], '24.15', [cash('30.00'), card('17.15')], []],
    ['the card rows in order, the one past it dropped', [card('10.00'), card('10.00'), card('10.00')], '24.15', [card('10.00'), card('10.00')], [card('10.00')]],
    ['a later smaller row still fits', [card('20.00'), card('10.00'), card('4.15')], '24.15', [card('20.00'), card('4.15')], [card('10.00')]],
    ['an amount that grew keeps them all', [card('47.15')], '77.05', [card('47.15')], []],
  ])('%s', (_, rows, due, kept, dropped) => {
    expect(rowsWithin(rows, due)).toEqual({ kept, dropped });
  });
});

describe("the parts this till's other screens hold", () => {
  const byItem = { mode: 'item', bills: 2, assign: { L0: 0, L1: 1, L2: 1, L3: 0 }, shares: {} } as const;
  const base = { locked: false, holds: [] as BillHold[], otherScreens: undefined } as unknown as BillView;
  const held = (partId: string, split: unknown, cashierName: string | null = 'Amal Rahman') =>
    ({ ...base, otherScreens: [{ partId, cashierName, split }] }) as unknown as BillView;
  // Held by the other screen: Pay disabled as for another till's hold, and no release offered.
  it.each<[string, BillView, string[], boolean[]]>([
    ['nothing held there', base, ['all', 'bill-1'], [false, false]],
    ['the one bill held there', held('all', { mode: 'none' }), ['all', 'bill-1'], [true, true]],
    ['an equal split held there', held('equal', { mode: 'equal', parts: 3 }), ['part-1', 'part-3'], [true, true]],
    ['Bill 2 of an item split held there', held('bill-2', byItem), ['bill-1', 'bill-2', 'all'], [false, true, false]],
  ])('%s', (_, view, parts, want) => {
    const shown = withOtherScreens(view, 'the other screen');
    expect(parts.map((p) => heldElsewhere(shown.holds, p) !== null)).toEqual(want);
    for (const h of shown.holds) expect(isOtherScreenHold(shown, h, 'the other screen')).toBe(true);
    expect(isOtherScreenHold(shown, { partId: 'bill-2', deviceName: 'Bar till' }, 'the other screen')).toBe(false);
  });
  it('keeps the view itself while no other screen holds anything', () => {
    expect(withOtherScreens(base, 'the other screen')).toBe(base);
  });
  // The screen shows the split the other screen pays a part of, once; never over a paid part's split.
  it.each<[string, BillView | null, unknown, unknown]>([
    ['One bill while the other pays Bill 2 by item', held('bill-2', byItem), { mode: 'none' }, byItem],
    ['already by item, the same dishes', held('bill-2', byItem), { ...byItem, assign: { L3: 0, L2: 1, L1: 1, L0: 0 } }, null],
    ['by item while the other pays in three equal parts', held('equal', { mode: 'equal', parts: 3 }), byItem, { mode: 'equal', parts: 3 }],
    ['a paid part holds the split', { ...held('bill-2', byItem), locked: true } as BillView, { mode: 'none' }, null],
    ['nothing held there', base, { mode: 'none' }, null],
    ['not read yet', null, { mode: 'none' }, null],
  ])('%s', (_, view, current, want) => {
    expect(splitToFollow(view, current as never)).toEqual(want);
  });
});

describe('the split a held part keeps', () => {
  // Bill 2 (Water) held on Till A in a split by item: the Hammour, Greek Salad and Umm Ali on Bill 1.
  const byItem = { mode: 'item', bills: 2, assign: { 'L-hammour': 0, 'L-salad': 0, 'L-ummali': 0, 'L-water': 1 }, shares: {} } as const;
  const halves = { mode: 'equal', parts: 2 } as const;
  it.each([
    ['held on another device, nothing paid', { locked: false, heldSplit: byItem }, byItem],
    ['an equal share held', { locked: false, heldSplit: halves }, halves],
    ['a part paid: the paid split holds, not the hold', { locked: true, heldSplit: byItem }, null],
    ['nothing held', { locked: false, heldSplit: null }, null],
    ['an answer that names none', { locked: false }, null],
    ['not read yet', null, null],
  ])('%s', (_, view, want) => {
    expect(heldSplit(view as never)).toEqual(want);
  });

  it.each([
    ['the screen shows another mode', byItem, { mode: 'none' }, true],
    ['the same split, keys in another order', byItem, { mode: 'item', shares: {}, assign: { 'L-water': 1, 'L-ummali': 0, 'L-salad': 0, 'L-hammour': 0 }, bills: 2 }, false],
    ['the Water moved to Bill 1 here', byItem, { ...byItem, assign: { ...byItem.assign, 'L-water': 0 } }, true],
    ['3 equal parts shown, 2 held', halves, { mode: 'equal', parts: 3 }, true],
    ['2 equal parts shown and held', halves, { mode: 'equal', parts: 2 }, false],
    ['nothing held', null, { mode: 'seat', shares: {} }, false],
  ])('%s', (_, held, current, want) => {
    expect(followsHeld(held as never, current as never)).toBe(want);
  });
});
