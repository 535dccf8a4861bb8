import { describe, expect, it } from 'vitest';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { MasterRecord, OrderRecord } from '../../shared/frame/types';
import type { SyncProblem } from '../settings/syncProblems';
import {
  attentionItems, counterOrderFields, counterPhone, counterProblems, defaultWaiter, floorCounts, floorSummary, floorTables, groupBySection,
  labelParts, mayMerge, moneyToGiveBack, pickTarget, planLayout, seatNumbers, sectionFilter, sectionsOf, shownTables, tapAction, unpaidAmount, type FloorTable,
} from './floorRules';

function order(o: DemoOrderFields): OrderRecord {
  return demoOrder({ local_id: 'O', status: 'open', covers: 2, ...o });
}
function table(name: string, seats: number, more: Partial<MasterRecord> = {}): MasterRecord {
  return { name, seats, floor: 'Ground', ...more };
}
function floor(tables: MasterRecord[], orders: OrderRecord[]): Map<string, FloorTable> {
  return new Map(floorTables(tables, orders).map((t) => [t.name, t]));
}

describe('tiles of the floor', () => {
  it('a paid and an open order with ready lines: ready, and only the open order counts', () => {
    const orders = [
      order({ local_id: 'A', table: 'T1', status: 'paid', subtotal: '4.000' }),
      order({ local_id: 'B', table: 'T1', subtotal: '2.500', lines: [{ line_id: 'L1', status: 'ready' }] }),
    ];
    const t = floor([table('T1', 4)], orders).get('T1')!;
    expect(t.occ.state).toBe('ready');
    expect(unpaidAmount(t.occ.orders)).toBe('2.500');
  });

  it('sums what the guests of the unpaid orders pay, taxes included', () => {
    const orders = [
      order({ local_id: 'A', table: 'G1', subtotal: '228.00', grand_total: '262.20' }),
      order({ local_id: 'B', table: 'G1', subtotal: '42.00', grand_total: '48.30' }),
      order({ local_id: 'C', table: 'G1', status: 'paid', subtotal: '53.00', grand_total: '60.95' }),
    ];
    expect(unpaidAmount(floor([table('G1', 6)], orders).get('G1')!.occ.orders)).toBe('310.50');
  });

  it('shows inactive tables only while they have live orders', () => {
    const tables = [table('T1', 4, { active: false }), table('T2', 4, { active: false }), table('T3', 4)];
    const shown = floorTables(tables, [order({ table: 'T2' }), order({ local_id: 'X', table: 'T1', status: 'closed' })]);
    expect(shown.map((t) => [t.name, t.active])).toEqual([['T2', false], ['T3', true]]);
  });

  it('counts per floor and sums the guests of unpaid orders', () => {
    const tables = [table('T1', 4), table('T2', 4), table('T3', 2, { floor: 'Terrace' })];
    const all = floorTables(tables, [order({ local_id: 'A', table: 'T1', covers: 3 }), order({ local_id: 'B', table: 'T3', status: 'paid', covers: 2 })]);
    expect([...floorCounts(all)]).toEqual([['Ground', { busy: 1, total: 2 }], ['Terrace', { busy: 1, total: 1 }]]);
    expect(floorSummary(all)).toEqual({ free: 1, busy: 2, covers: 3 });
  });
});

describe('what a waiter sees', () => {
  const sections = [{ name: 'Window', floor: 'Ground', waiters: ['w@x'] }, { name: 'Bar', floor: 'Ground', waiters: [] }];
  it.each<[string, string, boolean, boolean]>([
    ['all', 'w@x', false, false],
    ['section', 'w@x', true, false],
    ['section_first', 'w@x', true, true],
    // in no section: every table shows
    ['section', 'other@x', false, false],
  ])('%s for %s: filter %s, toggle %s', (sees, user, applies, toggle) => {
    expect(sectionFilter(sees as 'all', sectionsOf(sections, user))).toEqual({ applies, toggle });
  });

  it('filters by section and searches labels and order numbers', () => {
    const tables = [table('T1', 4, { section: 'Window' }), table('T2', 4, { section: 'Bar', table_label: 'Bar 2' }), table('T3', 4)];
    const all = floorTables(tables, [order({ table: 'T3', order_number: '417' })]);
    expect(shownTables(all, { mySections: new Set(['Window']), search: '' }).map((t) => t.name)).toEqual(['T1']);
    expect(shownTables(all, { mySections: null, search: 'BAR' }).map((t) => t.name)).toEqual(['T2']);
    expect(shownTables(all, { mySections: null, search: '41' }).map((t) => t.name)).toEqual(['T3']);
  });

  it('groups by the floor\'s sections in order, then the other tables', () => {
    const secs = [
      { name: 'B', floor: 'Ground', sort_order: 2 },
      { name: 'A', floor: 'Ground', sort_order: 1 },
      { name: 'Off', floor: 'Ground', disabled: true },
      { name: 'Empty', floor: 'Ground', sort_order: 3 },
    ];
    const all = floorTables([table('T1', 2, { section: 'B' }), table('T2', 2, { section: 'A' }), table('T3', 2, { section: 'Off' }), table('T4', 2)], []);
    expect(groupBySection(all, secs, 'Ground').map((g) => [g.key, g.tables.map((t) => t.name)])).toEqual([
      ['A', ['T2']], ['B', ['T1']], ['', ['T3', 'T4']],
    ]);
  });
});

describe('the plan view', () => {
  it('fills the area with a single table (box sides at least 1)', () => {
    const box = planLayout([{ x: 10, y: 10, w: 0, h: 0 }], 1032, 632);
    expect(box.scale).toBe(600);
    expect(box.offsetX).toBe((1032 - 600) / 2);
    expect(box.offsetY).toBe(16);
  });
  it('scales by the tighter side and centres horizontally', () => {
    const box = planLayout([{ x: 0, y: 0, w: 100, h: 50 }, { x: 300, y: 150, w: 100, h: 50 }], 432, 232);
    expect(box.scale).toBe(1);
    expect(box.offsetX).toBe(16);
  });
});

describe('move and merge targets', () => {
  const tables = [table('T1', 4), table('T2', 6), table('T3', 4, { active: false }), table('T4', 4), table('T5', 4)];
  const moving = order({ local_id: 'M', table: 'T1', covers: 2 });
  const orders = [
    moving,
    order({ local_id: 'S', table: 'T2', covers: 4 }),
    order({ local_id: 'I', table: 'T3' }),
    order({ local_id: 'P1', table: 'T5', status: 'paid' }),
    order({ local_id: 'P2', table: 'T5', covers: 1 }),
  ];
  const f = floor(tables, orders);
  const pick = (kind: 'move' | 'merge', target: string, shared: boolean, who = moving) => pickTarget(kind, who, f.get(target)!, shared).kind;

  it.each<[string, 'move' | 'merge', string, boolean, string]>([
    ['a free table', 'move', 'T4', false, 'move'],
    ['the own table', 'move', 'T1', true, 'dim'],
    ['an inactive table', 'move', 'T3', true, 'dim'],
    ['a table with another order, tables not shared', 'move', 'T2', false, 'dim'],
    ['6 seats with 4 used, shared, 2 guests', 'move', 'T2', true, 'move'],
    ['merge without candidates', 'merge', 'T4', false, 'dim'],
    ['merge into the one unpaid order beside a paid one', 'merge', 'T5', false, 'merge'],
    ['merge, shared, 2 + 1 guests on 4 seats with a paid order of 2', 'merge', 'T5', true, 'full'],
  ])('%s: %s', (_, kind, target, shared, want) => {
    expect(pick(kind, target, shared)).toBe(want);
  });

  it('6 seats with 4 used take an order of 2 but not of 3', () => {
    const three = order({ local_id: 'M3', table: 'T1', covers: 3 });
    expect(pickTarget('move', three, f.get('T2')!, true)).toEqual({ kind: 'full', free: 2, seats: 6, guests: 3 });
  });

  it('more than one candidate asks which order', () => {
    const two = floor(tables, [...orders, order({ local_id: 'S2', table: 'T2', covers: 1 })]);
    const r = pickTarget('merge', moving, two.get('T2')!, true);
    expect(r.kind === 'choose' && r.candidates.map((o) => o.local_id)).toEqual(['S', 'S2']);
  });

  it('refuses to merge an order with a paid share before pick mode', () => {
    expect(mayMerge(order({ lines: [{ line_id: 'L', shares: [{ share_no: 1, qty: '1', sales_invoice: 'SINV-1' }] }] }))).toBe(false);
    expect(mayMerge(moving)).toBe(true);
  });
});

describe('a tap on a tile', () => {
  const tables = [table('T1', 4), table('T2', 4, { active: false }), table('T3', 4), table('T4', 2), table('T5', 4)];
  const f = floor(tables, [
    order({ local_id: 'A', table: 'T2' }),
    order({ local_id: 'B', table: 'T3', status: 'paid' }),
    order({ local_id: 'C', table: 'T4', covers: 2 }),
    order({ local_id: 'D', table: 'T5', covers: 2 }),
  ]);
  it.each<[string, boolean, string]>([
    ['T1', false, 'seat'],
    ['T2', true, 'open'],
    ['T3', false, 'clear'],
    ['T4', true, 'open'],
    ['T5', true, 'orders'],
    ['T5', false, 'open'],
  ])('%s (shared %s): %s', (name, shared, want) => {
    expect(tapAction(f.get(name)!, shared).kind).toBe(want);
  });
  it('does nothing on a free inactive table', () => {
    const t: FloorTable = { ...f.get('T1')!, active: false };
    expect(tapAction(t, false).kind).toBe('none');
  });
});

describe('the seat dialog', () => {
  it.each<[number, number | null, number[], number, number | null]>([
    [4, null, [1, 2, 3, 4, 5, 6, 7, 8], 2, null],
    [12, null, [1, 2, 3, 4, 5, 6, 7, 8], 2, null],
    [1, null, [1, 2, 3, 4, 5, 6, 7, 8], 1, null],
    [0, null, [1, 2, 3, 4, 5, 6, 7, 8], 2, null],
    [6, 3, [1, 2, 3], 2, 3],
    [6, 1, [1], 1, 1],
    [6, 0, [1], 1, 1],
  ])('%i seats, %s free: presets %j, start %i, most %s', (seats, free, presets, start, max) => {
    expect(seatNumbers(seats, free)).toEqual({ presets, start, max });
  });
  it.each<[string[], string | null, string[], string | null]>([
    [['a', 'b'], 'b', ['a'], 'b'],
    [['a', 'b'], 'cashier', ['b'], 'b'],
    [['a', 'b'], 'cashier', [], 'a'],
    [[], 'cashier', [], null],
  ])('captains %j, user %s, section %j: %s', (captains, user, section, want) => {
    expect(defaultWaiter(captains, user, section)).toBe(want);
  });
});

describe('counter orders', () => {
  const base = { type: 'delivery' as const, provider: null, name: ' Sara ', code: '+968', phone: '9123 4567', address: ' Way 12 ', notes: '' };
  it('needs a name and a number without a provider', () => {
    expect(counterProblems({ ...base, name: ' ', phone: '-' })).toEqual({ name: 'counter.needName', phone: 'counter.needPhone' });
    expect(counterProblems({ ...base, name: '', phone: '', provider: 'Talabat' })).toEqual({ name: null, phone: null });
  });
  it('sends trimmed fields, the code and digits, the address only for delivery', () => {
    expect(counterOrderFields(base)).toEqual({
      order_type: 'delivery', covers: 1, source_platform: null, customer_name: 'Sara', customer_phone: '+968 91234567',
      delivery_address_text: 'Way 12', notes: null,
    });
    expect(counterOrderFields({ ...base, type: 'takeaway', phone: '', notes: ' no ice ' })).toMatchObject({
      customer_phone: null, delivery_address_text: null, notes: 'no ice',
    });
  });
  // The number as the guest gave it: never the dialling code in front of a national number's 0.
  it.each([
    ['+966', '559876543', '+966 559876543'],
    ['+966', '0559876543', '0559876543'],
    ['+966', ' 055 987 6543 ', '0559876543'],
    ['+966', '+966 55 987 6543', '+966559876543'],
    ['+966', '00966559876543', '+966559876543'],
    ['+968', '+966559876543', '+966559876543'],
    ['', '91234567', '91234567'],
    ['+966', ' - ', null],
  ])('with the code %j, %j typed is kept as %j', (code, typed, want) => {
    expect(counterPhone(code, typed)).toBe(want);
    expect(counterOrderFields({ ...base, type: 'takeaway', code, phone: typed }).customer_phone).toBe(want);
  });
});

describe('the attention panel', () => {
  it('lists drafts, ready food, bills waiting and paid tables in that order', () => {
    const items = attentionItems([
      order({ local_id: 'paid', status: 'paid', table: 'T1', lines: [{ line_id: 'x', status: 'ready' }] }),
      order({ local_id: 'paidCounter', status: 'paid', table: null }),
      order({ local_id: 'bill', status: 'billed' }),
      order({ local_id: 'ready', lines: [{ line_id: 'L1', status: 'ready' }, { line_id: 'L2', status: 'sent' }, { line_id: 'L3', status: 'ready' }] }),
      order({ local_id: 'qr', status: 'draft', lines: [{ line_id: 'Q1', status: 'new' }] }),
    ]);
    expect(items.map((i) => [i.kind, i.order.local_id, i.lineIds])).toEqual([
      ['qr', 'qr', ['Q1']], ['ready', 'ready', ['L1', 'L3']], ['bill', 'bill', []], ['paid', 'paid', []],
    ]);
  });
});

describe('a long table label on its tile', () => {
  it.each<[string, string, string, string, 'ltr' | 'rtl']>([
    ['G11', 'G11 Majlis Corner Booth', 'G11', 'Majlis Corner Booth', 'ltr'],
    ['G11', 'G11 ركن المجلس', 'G11', 'ركن المجلس', 'rtl'],
    ['T1', 'T1', 'T1', '', 'ltr'],
    ['Terrace-4', 'T4 Terrace by the fountain', 'T4', 'Terrace by the fountain', 'ltr'],
    ['G1', 'G10 Window', 'G10', 'Window', 'ltr'],
    ['VIP', 'Majlis Room', '', 'Majlis Room', 'ltr'],
    ['M2', 'مجلس العائلة', '', 'مجلس العائلة', 'rtl'],
    ['G11', '  G11   Majlis  ', 'G11', 'Majlis', 'ltr'],
  ])('%s labelled %j: number %j, the rest %j, read %s', (name, label, number, rest, dir) => {
    expect(labelParts(name, label)).toEqual({ number, rest, dir });
  });
});

describe('money to give back on this till', () => {
  const base: SyncProblem = {
    eventId: 'E-1', kind: 'held', localId: 'ORD-G4', label: 'G4', error: '', heldBack: false, dismissible: false, putOff: false, waitsForOrder: false,
    createdAt: '2026-12-27T10:00:00.000Z', retryable: false, refusedByHub: false, cancelRefused: false, facilityRefused: false,
  };
  const here: SyncProblem = { ...base, held: { deviceName: 'Counter 1', amount: '64.40', modes: ['Card'], here: true } };
  const there: SyncProblem = { ...base, eventId: 'E-2', localId: 'ORD-G5', held: { deviceName: 'كاشير الشرفة', amount: '42.93', modes: ['Cash'], here: false } };
  const refused: SyncProblem = { ...base, eventId: 'E-3', kind: 'sale', localId: 'S-1', retryable: true };
  it.each<[string, SyncProblem[] | undefined, string[]]>([
    // Held on this till: the floor names it, the order voided elsewhere and the money still here.
    ['held here', [here], ['E-1']],
    // Another till gives it back: nothing for this floor.
    ['held on another till', [there], []],
    ['a refused sale', [refused], []],
    ['a mix, in the list order', [there, here, refused, { ...here, eventId: 'E-4', localId: 'ORD-G6' }], ['E-1', 'E-4']],
    ['not read yet', undefined, []],
  ])('%s', (_what, problems, ids) => {
    expect(moneyToGiveBack(problems).map((p) => p.eventId)).toEqual(ids);
  });
});
