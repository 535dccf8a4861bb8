// The rules of one order card on the orders board, pure: its chips (source, provider, floor
// state, paid online, billed, dishes not sent), its kitchen progress by station, whether it
// carries the ready border, and who it is for.
import type { OrderRecord } from '../../shared/frame/types';
import type { BadgeTone } from '../../shared/ui';
import { sourceBadge, TABLE_STATE_TONES } from '../../shared/ui/Badge';
import { isPrepaid, orderFloorState } from './orderState';

/** One chip of a card: its tone and dictionary key with parameters, or a text shown as it is. */
export interface CardChip {
  id: string;
  tone: BadgeTone;
  key?: string;
  params?: Record<string, string | number>;
  text?: string;
}

/** The lines of one station that the kitchen has (past `new`, not cancelled). */
export interface StationProgress {
  station: string;
  ready: number;
  total: number;
  /** Every such line is ready or served. */
  done: boolean;
}

interface LineLike {
  status?: unknown;
  kot?: unknown;
}

interface KotLike {
  local_id?: unknown;
  station?: unknown;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const linesOf = (o: OrderRecord): LineLike[] => (Array.isArray(o.lines) ? (o.lines as LineLike[]) : []);
const kotsOf = (o: OrderRecord): KotLike[] => (Array.isArray(o.kots) ? (o.kots as KotLike[]) : []);
const inKitchen = (l: LineLike): boolean => l.status !== 'new' && l.status !== 'cancelled';
const isReady = (l: LineLike): boolean => l.status === 'ready' || l.status === 'served';

/** A paid QR order: from the QR menu, paid online, and no longer a draft. */
export function isPaidQr(order: OrderRecord): boolean {
  return order.status !== 'draft' && order.source === 'qr' && isPrepaid(order);
}

/** A table order shows its table's label; any other shows its type's icon. */
export function isTableOrder(order: OrderRecord): boolean {
  return text(order.table) !== '';
}

/** The card's ready border: some line is ready to serve. */
export function hasReadyLine(order: OrderRecord): boolean {
  return linesOf(order).some((l) => l.status === 'ready');
}

/** The stations the kitchen has lines of, in the order of their first ticket, each with its count. */
export function stationProgress(order: OrderRecord): StationProgress[] {
  const stationOfKot = new Map<string, string>();
  for (const k of kotsOf(order)) if (text(k.local_id) !== '' && text(k.station) !== '') stationOfKot.set(text(k.local_id), text(k.station));
  const byStation = new Map<string, StationProgress>();
  for (const l of linesOf(order)) {
    if (!inKitchen(l)) continue;
    const station = stationOfKot.get(text(l.kot));
    if (station === undefined) continue;
    let p = byStation.get(station);
    if (!p) byStation.set(station, (p = { station, ready: 0, total: 0, done: false }));
    p.total += 1;
    if (isReady(l)) p.ready += 1;
  }
  return [...byStation.values()].map((p) => ({ ...p, done: p.ready === p.total }));
}

/** The width of the progress bar in whole percent: ready of all the kitchen has, 0 when it has none. */
export function progressPercent(ready: number, total: number): number {
  return total > 0 ? Math.floor((Math.min(ready, total) * 100) / total) : 0;
}

/** The chips of a card, in the order they show. `provider` is the provider's display name. */
export function cardChips(order: OrderRecord, provider: string | null): CardChip[] {
  const chips: CardChip[] = [];
  const source = sourceBadge(text(order.source) || 'pos');
  chips.push({ id: 'source', tone: source.tone, key: source.key });
  if (provider) chips.push({ id: 'provider', tone: 'conflict', text: provider });
  if (isTableOrder(order)) {
    const state = orderFloorState(order);
    if (state !== 'free') chips.push({ id: 'state', tone: TABLE_STATE_TONES[state], key: `status.table.${state}` });
  }
  if (isPaidQr(order)) chips.push({ id: 'paid-qr', tone: 'paid', key: 'ob.prepaid' });
  if (order.status === 'billed') chips.push({ id: 'billed', tone: 'bill', key: 'status.order.billed' });
  const unsent = linesOf(order).filter((l) => l.status === 'new').length;
  if (unsent > 0) chips.push({ id: 'unsent', tone: 'accent', key: 'order.unsent', params: { n: unsent } });
  return chips;
}

/** Who the card is for: the customer's name, else the waiter's (through `waiterName`), else ''. */
export function cardPerson(order: OrderRecord, waiterName: (user: string) => string): string {
  const customer = text(order.customer_name);
  if (customer !== '') return customer;
  const waiter = text(order.waiter);
  return waiter !== '' ? waiterName(waiter) : '';
}
