import { describe, expect, it } from 'vitest';
import type { KotRecord, OrderLineRecord } from '../shared/contract';
import { demoKot, demoLine, demoOrder } from '../shared/demo/records';
import type { OrderRecord } from '../shared/frame/types';
import {
  averageMinutes, dismissVoid, DISMISSED_KEY, expoGroups, kdsStations, lateness, lineState, placeOf, readDismissed, recallTarget, resolveView,
  stationProgress, tapTarget, ticketNumber, ticketsOf, timerText, viewTickets, type KeyStore, type Rec,
} from './rules';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const ago = (min: number) => new Date(NOW - min * 60_000).toISOString();

function order(id: string, over: Partial<OrderRecord> = {}): OrderRecord {
  return demoOrder({ local_id: id, status: 'open', order_type: 'dine_in', table: 'T1', ...over });
}
const line = (id: string, kot: string, status: string, over: Partial<OrderLineRecord> = {}) =>
  demoLine({ line_id: id, kot, status, qty: '1', rate: '1', item_code: 'X', ...over });
const kot = (id: string, station: string, over: Partial<KotRecord> = {}) => demoKot({ local_id: id, kot_no: 0, station, status: 'open', fired_at: ago(1), ...over });

function memoryStore(start: Record<string, string> = {}): KeyStore & { data: Record<string, string> } {
  const data = { ...start };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe('stations of the display', () => {
  it('keeps kitchen display stations that are not disabled, by sort order', () => {
    const stations = [
      { name: 'Bar', kds: 1, sort_order: 3 },
      { name: 'Cold', kds: 0, sort_order: 1 },
      { name: 'Grill', kds: true, sort_order: 2 },
      { name: 'Old', kds: 1, disabled: 1, sort_order: 0 },
    ];
    expect(kdsStations({ stations }).map((s) => s.name)).toEqual(['Grill', 'Bar']);
  });
});

describe('line states and taps', () => {
  it.each([
    ['new', 'new', null],
    ['sent', 'new', 'preparing'],
    ['accepted', 'new', 'preparing'],
    ['preparing', 'preparing', 'ready'],
    ['ready', 'ready', null],
    ['served', 'ready', null],
    ['cancelled', 'void', null],
    [undefined, 'new', null],
  ])('%s shows as %s and a tap sends %s', (status, state, target) => {
    expect(lineState(status)).toBe(state);
    expect(tapTarget(status)).toBe(target);
  });
});

describe('ticket number', () => {
  it.each([
    [{ kot_no: 7, printed_no: '3' }, '7'],
    [{ kot_no: 0, printed_no: '3' }, '3'],
    [{ kot_no: 0, printed_no: null }, '—'],
    [{ kot_no: 0, printed_no: '' }, '—'],
  ])('%j → %s', (k, want) => expect(ticketNumber(k)).toBe(want));
});

describe('tickets of a view', () => {
  const stations = ['Grill', 'Bar'];
  it('lists each ticket once even when two orders list it', () => {
    const k = kot('K1', 'Grill');
    const a = order('A', { kots: [k], lines: [line('1', 'K1', 'sent')] });
    const b = order('B', { kots: [k] });
    expect(ticketsOf([a, b]).map((t) => t.order.local_id)).toEqual(['A']);
  });

  it('puts two rush tickets first, oldest first, before an older normal one', () => {
    const o = order('A', {
      kots: [kot('OLD', 'Grill', { fired_at: ago(20) }), kot('R2', 'Grill', { fired_at: ago(5), rush: 1 }), kot('R1', 'Grill', { fired_at: ago(9), rush: 1 })],
      lines: [line('1', 'OLD', 'sent'), line('2', 'R2', 'sent'), line('3', 'R1', 'sent')],
    });
    expect(viewTickets(ticketsOf([o]), stations, null, new Set(), NOW).open.map((t) => t.id)).toEqual(['R1', 'R2', 'OLD']);
  });

  it('keeps a view to its station and leaves out stations without a display', () => {
    const o = order('A', { kots: [kot('G', 'Grill'), kot('B', 'Bar'), kot('C', 'Cold')], lines: [line('1', 'G', 'sent'), line('2', 'B', 'sent'), line('3', 'C', 'sent')] });
    const all = ticketsOf([o]);
    expect(viewTickets(all, stations, null, new Set(), NOW).open.map((t) => t.id)).toEqual(['G', 'B']);
    expect(viewTickets(all, stations, 'Bar', new Set(), NOW).open.map((t) => t.id)).toEqual(['B']);
  });

  // A ticket whose every line was voided: a notice, not an open ticket, for 30 minutes after
  // the last void, or until dismissed.
  it.each([
    ['voided 10 minutes ago', { lines: [line('1', 'K', 'cancelled', { voided_at: ago(40) }), line('2', 'K', 'cancelled', { voided_at: ago(10) })] }, {}, [], true],
    ['voided 31 minutes ago', { lines: [line('1', 'K', 'cancelled', { voided_at: ago(31) })] }, {}, [], false],
    ['voided without a readable time', { lines: [line('1', 'K', 'cancelled', { voided_at: 'soon' })] }, {}, [], true],
    ['dismissed', { lines: [line('1', 'K', 'cancelled', { voided_at: ago(1) })] }, {}, ['K'], false],
    ['a void order closed 5 minutes ago', { status: 'void', closed_at: ago(5), lines: [line('1', 'K', 'sent')] }, {}, [], true],
    ['a void order closed an hour ago', { status: 'void', closed_at: ago(60), lines: [line('1', 'K', 'sent')] }, {}, [], false],
    ['a cancelled ticket', { lines: [line('1', 'K', 'sent')] }, { status: 'cancelled' }, [], true],
    ['a bumped ticket all void', { lines: [line('1', 'K', 'cancelled', { voided_at: ago(1) })] }, { status: 'bumped' }, [], false],
    ['one live line left', { lines: [line('1', 'K', 'cancelled', { voided_at: ago(1) }), line('2', 'K', 'sent')] }, {}, [], false],
  ])('%s: notice %s', (_what, over, kotOver, dismissed, notice) => {
    const o = order('A', { kots: [kot('K', 'Grill', kotOver)], ...(over as Partial<OrderRecord>) });
    const v = viewTickets(ticketsOf([o]), stations, null, new Set(dismissed as string[]), NOW);
    expect(v.notices.map((t) => t.id)).toEqual(notice ? ['K'] : []);
    expect(v.open.some((t) => t.lines.every((l) => l.status === 'cancelled'))).toBe(false);
  });
});

describe('lateness and timers', () => {
  const station = (target: number, warn = 0) => new Map([['Grill', { name: 'Grill', target_minutes: target, warn_minutes: warn }]]);
  it.each([
    [10, 0, 7, 'ok'],
    [10, 0, 8, 'warn'],
    [10, 0, 10, 'late'],
    [10, 3, 3, 'warn'],
    [0, 0, 500, 'ok'],
  ])('target %d, warn %d, %d minutes old: %s', (target, warn, age, want) => {
    const [t] = ticketsOf([order('A', { kots: [kot('K', 'Grill', { fired_at: ago(age) })], lines: [line('1', 'K', 'sent')] })]);
    expect(lateness(t, station(target, warn), 80, NOW)).toBe(want);
  });

  it('times minutes and two-digit seconds, and averages ages', () => {
    expect(timerText(new Date(NOW - 125_000).toISOString(), NOW)).toBe('2:05');
    expect(timerText('not a time', NOW)).toBe('0:00');
    const tickets = ticketsOf([order('A', { kots: [kot('K1', 'Grill', { fired_at: ago(2) }), kot('K2', 'Grill', { fired_at: ago(5) })] })]);
    expect(averageMinutes(tickets, NOW)).toBe(4);
    expect(averageMinutes([], NOW)).toBe(0);
  });
});

describe('recall', () => {
  const o = order('A', {
    kots: [kot('G1', 'Grill', { status: 'bumped', bumped_at: ago(9) }), kot('G2', 'Grill', { status: 'bumped', bumped_at: ago(3) }), kot('B1', 'Bar', { status: 'bumped', bumped_at: ago(1) }), kot('G3', 'Grill')],
  });
  it.each([
    ['Grill', 'G2'],
    [null, 'B1'],
    ['Cold', null],
  ])('in %s recalls %s', (station, want) => {
    expect(recallTarget(ticketsOf([o]), ['Grill', 'Bar'], station)?.id ?? null).toBe(want);
  });
});

describe('place of an order', () => {
  const label = (t: string) => (t === 'T1' ? 'Table 1' : null);
  it.each([
    [{ order_type: 'dine_in', table: 'T1', table_order_label: 'T1-B' }, true, 'T1-B'],
    [{ order_type: 'dine_in', table: 'T1' }, false, 'Table 1'],
    [{ order_type: 'dine_in', table: 'T9' }, false, 'T9'],
    [{ order_type: 'takeaway', customer_name: 'Sara' }, true, 'Sara'],
    [{ order_type: 'takeaway', customer_name: 'Sara' }, false, 'Takeaway · Sara'],
    [{ order_type: 'takeaway' }, true, 'Takeaway'],
  ])('%j → %s', (o, icon, want) =>
    expect(placeOf({ table: null, table_order_label: null, customer_name: null, ...o }, label, 'Takeaway', icon)).toBe(want));
});

describe('expo', () => {
  it('splits ready and cooking orders and counts what each station has left', () => {
    const ready = order('R', { lines: [line('1', 'K', 'ready'), line('2', 'K', 'served'), line('3', '', 'new'), line('4', 'K', 'cancelled')] });
    const cooking = order('C', {
      lines: [line('1', 'K', 'ready', { station: 'Grill' }), line('2', 'K', 'preparing', { station: 'Bar', qty: '2' }), line('3', 'K', 'sent', { station: 'Bar' }), line('4', 'K', 'served', { station: 'Cold' })],
    });
    const voided = order('V', { status: 'void', lines: [line('1', 'K', 'ready')] });
    const served = order('S', { lines: [line('1', 'K', 'served')] });
    const g = expoGroups([ready, cooking, voided, served]);
    expect(g.ready.map((o) => o.local_id)).toEqual(['R']);
    expect(g.cooking.map((o) => o.local_id)).toEqual(['C']);
    const chips = stationProgress(cooking, [{ name: 'Grill' }, { name: 'Bar' }, { name: 'Cold' }], (l) => String(l.station));
    expect(chips).toEqual([
      { station: 'Grill', done: true, left: 0 },
      { station: 'Bar', done: false, left: 3 },
    ]);
  });
});

describe('dismissed void notices', () => {
  it('moves a dismissed id to the end and keeps the latest 200', () => {
    const store = memoryStore({ [DISMISSED_KEY]: JSON.stringify(Array.from({ length: 200 }, (_, i) => `K${i}`)) });
    dismissVoid(store, 'K5');
    let list = readDismissed(store);
    expect(list.length).toBe(200);
    expect(list.at(-1)).toBe('K5');
    dismissVoid(store, 'NEW');
    list = readDismissed(store);
    expect(list.length).toBe(200);
    expect(list[0]).toBe('K1');
    expect(list.at(-1)).toBe('NEW');
  });

  it.each([['not json'], ['{"a":1}'], ['[1,"K1",null]']])('reads %s as what it can', (raw) => {
    const list = readDismissed(memoryStore({ [DISMISSED_KEY]: raw }));
    expect(list.filter((x) => x !== 'K1')).toEqual([]);
  });

  it('ignores a storage that refuses to write', () => {
    const store: KeyStore = { getItem: () => null, setItem: () => { throw new Error('full'); } };
    expect(dismissVoid(store, 'K1')).toEqual(['K1']);
  });
});

describe('views of a path', () => {
  it.each([
    ['/all', false, { view: 'all' }],
    ['/Grill', false, { view: 'Grill' }],
    ['/Hot%20Kitchen', false, { view: 'Hot Kitchen' }],
    ['/expo', true, { view: 'expo' }],
    ['/expo', false, { redirect: '/all' }],
    ['/kds', false, { redirect: '/all' }],
    ['/', false, { redirect: '/Grill' }],
    ['/a/b', false, { redirect: '/Grill' }],
  ])('%s (expo %s) → %j', (path, expo, want) => {
    expect(resolveView(path, ['Grill', 'Hot Kitchen'], expo, '/Grill')).toEqual(want);
  });
});
