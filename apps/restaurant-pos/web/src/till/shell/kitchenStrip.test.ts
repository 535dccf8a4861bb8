import { describe, expect, it } from 'vitest';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { OrderRecord } from '../../shared/frame/types';
import { orderLabel, readyToServe, stationLoads } from './kitchenStrip';

const NOW = Date.parse('2026-12-27T12:00:00Z');
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();
const grill = { name: 'Grill', station_name: 'Grill', station_name_ar: 'الشواية', target_minutes: 15, warn_minutes: 0 };
const bar = { name: 'Bar', target_minutes: 5, warn_minutes: 3 };
const order = (local_id: string, change: DemoOrderFields = {}): OrderRecord => demoOrder({ local_id, status: 'open', ...change });
const kot = (station: string, minutes: number, status = 'open') => ({ station, status, fired_at: ago(minutes) });

describe('the kitchen strip stations', () => {
  it.each<[string, OrderRecord[], [string, number, number, string][]]>([
    ['nothing open', [], [['Grill', 0, 0, 'faint'], ['Bar', 0, 0, 'faint']]],
    ['open and in time', [order('O1', { kots: [kot('Grill', 2), kot('Bar', 1)] })], [['Grill', 1, 0, 'success'], ['Bar', 1, 0, 'success']]],
    // Grill warns at 80 % of 15 minutes (12), the bar at its own 3 minutes.
    ['due', [order('O1', { kots: [kot('Grill', 12), kot('Bar', 3)] })], [['Grill', 1, 0, 'warning'], ['Bar', 1, 0, 'warning']]],
    ['late', [order('O1', { kots: [kot('Grill', 16), kot('Grill', 1)] }), order('O2', { kots: [kot('Bar', 9)] })], [['Grill', 2, 1, 'danger'], ['Bar', 1, 1, 'danger']]],
    ['bumped and cancelled tickets do not count', [order('O1', { kots: [kot('Grill', 30, 'bumped'), kot('Bar', 30, 'cancelled')] })], [['Grill', 0, 0, 'faint'], ['Bar', 0, 0, 'faint']]],
  ])('%s', (_what, orders, want) => {
    const got = stationLoads([grill, bar], orders, 80, NOW).map((s) => [s.name, s.open, s.late, s.tone]);
    expect(got).toEqual(want);
  });

  it('leaves out disabled stations and keeps the Arabic name', () => {
    const loads = stationLoads([grill, { ...bar, disabled: 1 }, { name: 'Pass', disabled: 0 }], [], 80, NOW);
    expect(loads.map((s) => [s.name, s.nameAr])).toEqual([['Grill', 'الشواية'], ['Pass', null]]);
  });
});

describe('the pass', () => {
  it('lists at most five unpaid orders with a ready dish, labelled by table or number', () => {
    const ready = [{ status: 'ready' }];
    const orders = [
      order('O1', { table: 'T4', lines: ready }),
      order('O2', { status: 'paid', lines: ready }),
      order('O3', { order_number: '31', lines: [{ status: 'sent' }] }),
      ...[4, 5, 6, 7, 8, 9].map((n) => order(`O${n}`, { order_number: String(n), lines: ready })),
    ];
    const got = readyToServe(orders);
    expect(got.map(orderLabel)).toEqual(['T4', '#4', '#5', '#6', '#7']);
  });
});
