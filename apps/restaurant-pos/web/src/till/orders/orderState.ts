// The order and table states every order screen of the till shares: which orders are live, the
// floor state of one order and of a table, the orders and seats of a table, the ready count,
// minutes since a time, what the guest pays for an order, whether an order has a payment or
// may be voided whole, and what became of an order that left a screen's hands meanwhile. Pure.
import type { OrderRecord } from '../../shared/frame/types';
import { isDecimal, isZero } from '../../shared/helpers/decimal';
import type { TableState } from '../../shared/ui';

export type { TableState };

export const LIVE_STATUSES: ReadonlySet<string> = new Set(['draft', 'open', 'billed', 'paid']);

/** One line of an order as these rules read it. */
export interface LineLike {
  line_id?: unknown;
  status?: unknown;
  qty?: unknown;
  shares?: unknown;
}

export function isLive(order: Pick<OrderRecord, 'status'>): boolean {
  return LIVE_STATUSES.has(order.status);
}

function linesOf(order: OrderRecord): LineLike[] {
  return Array.isArray(order.lines) ? (order.lines as LineLike[]) : [];
}

const IN_KITCHEN: ReadonlySet<unknown> = new Set(['sent', 'accepted', 'preparing']);

/** The floor state of one order. */
export function orderFloorState(order: OrderRecord): TableState {
  if (!isLive(order)) return 'free';
  if (order.status === 'paid') return 'paid';
  if (order.status === 'billed') return 'bill';
  const lines = linesOf(order).filter((l) => l.status !== 'cancelled');
  if (lines.some((l) => l.status === 'ready')) return 'ready';
  if (lines.some((l) => IN_KITCHEN.has(l.status))) return 'ordered';
  return 'seated';
}

/** Precedence of the table states: the first one any order has wins. */
export const TABLE_STATE_ORDER: readonly TableState[] = ['ready', 'bill', 'ordered', 'seated', 'paid'];

/** The state of a table from its live orders. */
export function tableState(orders: readonly OrderRecord[]): TableState {
  const states = new Set(orders.filter(isLive).map(orderFloorState));
  return TABLE_STATE_ORDER.find((s) => states.has(s)) ?? 'free';
}

function seqOf(order: OrderRecord): number {
  const n = Number(order.table_seq);
  return Number.isFinite(n) ? n : 0;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** Sorts orders of one table: by `table_seq` (missing as 0), then by `opened_at` as text. */
export function byTableSeq(a: OrderRecord, b: OrderRecord): number {
  const d = seqOf(a) - seqOf(b);
  if (d !== 0) return d;
  const x = text(a.opened_at);
  const y = text(b.opened_at);
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The live orders on the table named `table`, in their table order. */
export function ordersOfTable(orders: readonly OrderRecord[], table: string): OrderRecord[] {
  return orders.filter((o) => isLive(o) && o.table === table).sort(byTableSeq);
}

/** Live orders grouped by table name, each list in table order. */
export function ordersByTable(orders: readonly OrderRecord[]): Map<string, OrderRecord[]> {
  const map = new Map<string, OrderRecord[]>();
  for (const o of orders) {
    if (!isLive(o) || typeof o.table !== 'string' || o.table === '') continue;
    let list = map.get(o.table);
    if (!list) map.set(o.table, (list = []));
    list.push(o);
  }
  for (const list of map.values()) list.sort(byTableSeq);
  return map;
}

/** The guests an order counts for: the whole part of `covers`, at least one. */
export function seatsTaken(order: OrderRecord): number {
  const n = Math.trunc(Number(order.covers));
  return Number.isFinite(n) && n > 1 ? n : 1;
}

export function usedSeats(orders: readonly OrderRecord[]): number {
  return orders.reduce((n, o) => n + seatsTaken(o), 0);
}

/** A table's seats as a whole number, 0 when unknown. */
export function seatsOf(table: Readonly<Record<string, unknown>> | null | undefined): number {
  const n = Math.trunc(Number(table?.seats));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export interface Occupancy {
  orders: OrderRecord[];
  state: TableState;
  seats: number;
  used: number;
  free: number;
}

export function occupancy(table: Readonly<Record<string, unknown>>, orders: readonly OrderRecord[]): Occupancy {
  const seats = seatsOf(table);
  const used = usedSeats(orders);
  return { orders: [...orders], state: tableState(orders), seats, used, free: Math.max(0, seats - used) };
}

/** Among lines neither `new` nor `cancelled`: the ready or served ones, and all of them. */
/** What the guest pays for the order, taxes included, as the core answers it; the subtotal when
 *  the core could not price it. */
export function guestTotal(order: OrderRecord): string {
  if (isDecimal(order.grand_total)) return order.grand_total;
  return isDecimal(order.subtotal) ? order.subtotal : '0';
}

export function readyCount(order: OrderRecord): { ready: number; total: number } {
  const lines = linesOf(order).filter((l) => l.status !== 'new' && l.status !== 'cancelled');
  return { ready: lines.filter((l) => l.status === 'ready' || l.status === 'served').length, total: lines.length };
}

/** Whole minutes from `at` to `now`, never below 0; 0 for a missing or unreadable time. */
export function minutesSince(at: unknown, now: number): number {
  if (typeof at !== 'string' || at === '') return 0;
  const t = Date.parse(at);
  if (Number.isNaN(t)) return 0;
  return Math.max(0, Math.floor((now - t) / 60_000));
}

function filled(v: unknown): boolean {
  return typeof v === 'string' && v.trim() !== '';
}

/** True when the order has an invoice, a non-zero invoiced total, or a line share with an invoice. */
export function hasPayment(order: OrderRecord): boolean {
  if (filled(order.sales_invoice)) return true;
  const invoiced = order.invoiced_total;
  if (isDecimal(invoiced) ? !isZero(invoiced) : typeof invoiced === 'number' && invoiced !== 0) return true;
  return linesOf(order).some(
    (l) => Array.isArray(l.shares) && (l.shares as { sales_invoice?: unknown }[]).some((s) => filled(s?.sales_invoice)),
  );
}

/** Whether the order was paid before it was made (the core writes 1 or 0). */
export function isPrepaid(order: Pick<OrderRecord, 'prepaid'>): boolean {
  return Boolean(order.prepaid);
}

/** An order may be voided whole while draft, open or billed, not prepaid and without a payment. */
export function canVoidWhole(order: OrderRecord): boolean {
  return (order.status === 'draft' || order.status === 'open' || order.status === 'billed') && !isPrepaid(order) && !hasPayment(order);
}

/** What became of an order a screen was acting on once it is no longer open there: paid (or paid
 *  and closed), voided, or something else (moved or merged away, or not found). */
export type Meanwhile = 'paid' | 'void' | 'other';

/** What became of an order, by its status as it stands now; null while it is still open to change. */
export function meanwhile(status: string | null | undefined): Meanwhile | null {
  switch (status) {
    case 'draft':
    case 'open':
    case 'billed':
      return null;
    case 'paid':
    case 'closed':
      return 'paid';
    case 'void':
      return 'void';
    default:
      return 'other';
  }
}
