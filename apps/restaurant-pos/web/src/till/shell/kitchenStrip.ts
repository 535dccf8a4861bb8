// What the kitchen strip shows: per enabled station of the outlet its open kitchen tickets and
// how late the latest of them runs, and the orders with dishes ready at the pass. Pure.
import { elapsedSince, kitchenTimerState, type StationTimes } from '../../shared/helpers/kitchenTimer';
import type { MasterRecord, OrderRecord } from '../../shared/frame/types';
import { numberTag } from '../orders/labels';

export type StationTone = 'danger' | 'warning' | 'success' | 'faint';

export interface StationLoad {
  name: string;
  nameAr: string | null;
  open: number;
  late: number;
  tone: StationTone;
}

interface Kot {
  station?: unknown;
  status?: unknown;
  fired_at?: unknown;
}

function enabled(station: MasterRecord): boolean {
  const d = station.disabled;
  return !(typeof d === 'number' && Number.isInteger(d) && d !== 0);
}

function stationName(s: MasterRecord): string {
  return typeof s.station_name === 'string' && s.station_name.trim() !== '' ? s.station_name : String(s.name ?? '');
}

/** Each enabled station with its open tickets, the late ones, and its dot's tone. */
export function stationLoads(stations: readonly MasterRecord[], orders: readonly OrderRecord[], warnPercent: unknown, nowMs: number): StationLoad[] {
  const kots: Kot[] = orders.flatMap((o) => (Array.isArray(o.kots) ? (o.kots as Kot[]) : []));
  return stations.filter(enabled).map((s) => {
    const states = kots
      .filter((k) => k.status === 'open' && k.station === s.name)
      .map((k) => kitchenTimerState(elapsedSince(typeof k.fired_at === 'string' ? k.fired_at : null, nowMs), s as StationTimes, warnPercent as number | string | null));
    const late = states.filter((x) => x === 'late').length;
    const tone: StationTone = late > 0 ? 'danger' : states.includes('warn') ? 'warning' : states.length > 0 ? 'success' : 'faint';
    return { name: stationName(s), nameAr: typeof s.station_name_ar === 'string' ? s.station_name_ar : null, open: states.length, late, tone };
  });
}

export const PASS_BUTTONS = 5;

/** The orders not yet paid with a dish ready at the pass, at most five, in list order. */
export function readyToServe(orders: readonly OrderRecord[]): OrderRecord[] {
  const unpaid = (o: OrderRecord) => o.status !== 'paid' && o.status !== 'closed' && o.status !== 'void' && o.status !== 'merged_into';
  return orders.filter((o) => unpaid(o) && o.lines.some((l) => l.status === 'ready')).slice(0, PASS_BUTTONS);
}

/** The order's short label: its table, else "#" and its number. */
export function orderLabel(order: OrderRecord): string {
  if (typeof order.table === 'string' && order.table !== '') return order.table;
  return order.order_number !== undefined && order.order_number !== null ? numberTag(String(order.order_number)) : order.local_id;
}
