// The kitchen display's rules, pure: which stations it shows, the tickets of a view (open
// tickets and void notices), a line's state and where a tap moves it, the ticket's number and
// place, the recall target, the expo groups, and the dismissed void notices kept in the page's
// storage.
import type { KotRecord, OrderLineRecord } from '../shared/contract';
import type { MasterRecord, OrderRecord, OutletSnapshot } from '../shared/frame/types';
import { elapsedSince, kitchenTimerState, type KitchenTimerState } from '../shared/helpers/kitchenTimer';

export type Rec = Record<string, unknown>;

export interface Ticket {
  /** The ticket's `local_id`. */
  id: string;
  kot: KotRecord;
  order: OrderRecord;
  lines: OrderLineRecord[];
  station: string;
}

export type LineState = 'void' | 'preparing' | 'ready' | 'new';

export const VOID_NOTICE_MS = 30 * 60_000;
export const DISMISSED_KEY = 'tavelo.kds.dismissedVoids';
export const DISMISSED_KEPT = 200;

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function flag(v: unknown): boolean {
  return v === true || v === 1 || v === '1';
}

function num(v: unknown): number {
  const n = typeof v === 'string' ? Number(v) : typeof v === 'number' ? v : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** Stations with a kitchen display and not disabled, by `sort_order`. */
export function kdsStations(snapshot: Pick<OutletSnapshot, 'stations'>): MasterRecord[] {
  return (snapshot.stations ?? [])
    .filter((s) => flag(s.kds) && !flag(s.disabled))
    .map((s, i) => ({ s, i }))
    .sort((a, b) => num(a.s.sort_order) - num(b.s.sort_order) || a.i - b.i)
    .map(({ s }) => s);
}

/** Every ticket of the orders once, with its order and its lines. */
export function ticketsOf(orders: readonly OrderRecord[]): Ticket[] {
  const seen = new Set<string>();
  const out: Ticket[] = [];
  for (const order of orders) {
    const kots = Array.isArray(order.kots) ? order.kots : [];
    for (const kot of kots) {
      const id = text(kot.local_id);
      if (id === '' || seen.has(id)) continue;
      seen.add(id);
      const lines = order.lines.filter((l) => text(l.kot) === id);
      out.push({ id, kot, order, lines, station: text(kot.station) });
    }
  }
  return out;
}

/** `kot_no` above 0, else `printed_no`, else "—". */
export function ticketNumber(kot: Pick<KotRecord, 'kot_no' | 'printed_no'>): string {
  if (num(kot.kot_no) > 0) return String(kot.kot_no);
  if ((typeof kot.printed_no === 'number' && Number.isFinite(kot.printed_no)) || (typeof kot.printed_no === 'string' && kot.printed_no !== '')) return String(kot.printed_no);
  return '—';
}

export function lineState(status: unknown): LineState {
  switch (status) {
    case 'cancelled':
      return 'void';
    case 'preparing':
      return 'preparing';
    case 'ready':
    case 'served':
      return 'ready';
    default:
      return 'new';
  }
}

/** Moves the order engine allows from each line status. */
const TRANSITIONS: Readonly<Record<string, readonly string[]>> = {
  sent: ['accepted', 'preparing', 'ready', 'served'],
  accepted: ['preparing', 'ready', 'served'],
  preparing: ['accepted', 'ready', 'served'],
  ready: ['preparing', 'served'],
};

/** Where a tap moves a line: `sent`/`accepted` → preparing, `preparing` → ready; else null. */
export function tapTarget(status: unknown): 'preparing' | 'ready' | null {
  const s = text(status);
  const want = s === 'sent' || s === 'accepted' ? 'preparing' : s === 'preparing' ? 'ready' : null;
  return want !== null && (TRANSITIONS[s] ?? []).includes(want) ? want : null;
}

function isVoidTicket(t: Ticket): boolean {
  return t.order.status === 'void' || t.kot.status === 'cancelled' || (t.lines.length > 0 && t.lines.every((l) => l.status === 'cancelled'));
}

/** The latest of the lines' `voided_at` and, for a void order, its `closed_at`; null when none reads. */
export function voidTime(t: Ticket): number | null {
  const times = t.lines.map((l) => l.voided_at);
  if (t.order.status === 'void') times.push(t.order.closed_at);
  let best: number | null = null;
  for (const v of times) {
    const ms = typeof v === 'string' ? Date.parse(v) : NaN;
    if (!Number.isNaN(ms) && (best === null || ms > best)) best = ms;
  }
  return best;
}

export interface ViewTickets {
  notices: Ticket[];
  open: Ticket[];
}

/**
 * The tickets of a view: `station` null for all kitchen display stations. Open tickets rush
 * first, then by `fired_at` oldest first; void notices still fresh and not dismissed.
 */
export function viewTickets(all: readonly Ticket[], stations: readonly string[], station: string | null, dismissed: ReadonlySet<string>, nowMs: number): ViewTickets {
  const shown = new Set(station === null ? stations : stations.filter((s) => s === station));
  const ofView = all.filter((t) => shown.has(t.station));
  const open = ofView
    .filter((t) => t.kot.status === 'open' && t.order.status !== 'void' && t.lines.some((l) => l.status !== 'cancelled'))
    .map((t, i) => ({ t, i }))
    .sort((a, b) => {
      const rush = Number(flag(b.t.kot.rush)) - Number(flag(a.t.kot.rush));
      if (rush !== 0) return rush;
      const fa = text(a.t.kot.fired_at);
      const fb = text(b.t.kot.fired_at);
      return fa < fb ? -1 : fa > fb ? 1 : a.i - b.i;
    })
    .map(({ t }) => t);
  const notices = ofView.filter((t) => {
    if (t.kot.status === 'bumped' || dismissed.has(t.id) || !isVoidTicket(t)) return false;
    const at = voidTime(t);
    return at === null || nowMs - at < VOID_NOTICE_MS;
  });
  return { notices, open };
}

/** The ticket's lateness at `nowMs`. */
export function lateness(t: Ticket, stationsByName: ReadonlyMap<string, MasterRecord>, warnPercent: unknown, nowMs: number): KitchenTimerState {
  const station = stationsByName.get(t.station) as { target_minutes?: number | string | null; warn_minutes?: number | string | null } | undefined;
  return kitchenTimerState(elapsedSince(text(t.kot.fired_at) || null, nowMs), station ?? null, warnPercent as number | string | null);
}

/** The rounded mean age in minutes of the tickets, 0 without tickets. */
export function averageMinutes(tickets: readonly Ticket[], nowMs: number): number {
  const ages = tickets.map((t) => elapsedSince(text(t.kot.fired_at) || null, nowMs)).filter((a): a is number => a !== null);
  if (ages.length === 0) return 0;
  return Math.round(ages.reduce((s, a) => s + a, 0) / ages.length / 60_000);
}

/** Minutes, a colon and two-digit seconds since `fromIso` ("0:00" when unreadable or ahead). */
export function timerText(fromIso: unknown, nowMs: number): string {
  const ms = elapsedSince(text(fromIso) || null, nowMs);
  const secs = ms === null || ms < 0 ? 0 : Math.floor(ms / 1000);
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, '0')}`;
}

/** The most recently bumped ticket of the station (any kitchen display station when null). */
export function recallTarget(all: readonly Ticket[], stations: readonly string[], station: string | null): Ticket | null {
  const shown = new Set(station === null ? stations : [station]);
  let best: Ticket | null = null;
  for (const t of all) {
    if (t.kot.status !== 'bumped' || !shown.has(t.station)) continue;
    if (best === null || text(t.kot.bumped_at) > text(best.kot.bumped_at)) best = t;
  }
  return best;
}

/** The order's place: table order label, table label or name; else customer and type. */
export function placeOf(order: Pick<OrderRecord, 'table' | 'order_type' | 'table_order_label' | 'customer_name'>, tableLabel: (table: string) => string | null, typeText: string, withIcon: boolean): string {
  const table = text(order.table);
  if (order.order_type === 'dine_in' || table !== '') {
    const label = text(order.table_order_label) || (table !== '' ? tableLabel(table) ?? '' : '') || table;
    if (label !== '') return label;
  }
  const customer = text(order.customer_name).trim();
  if (withIcon && customer !== '') return customer;
  return customer !== '' ? `${typeText} · ${customer}` : typeText;
}

const PAST_NEW = new Set(['sent', 'accepted', 'preparing', 'ready', 'served']);

export interface ExpoGroups {
  ready: OrderRecord[];
  cooking: OrderRecord[];
}

/** Orders ready to serve (every live line past new is ready or served, one ready) and still cooking. */
export function expoGroups(orders: readonly OrderRecord[]): ExpoGroups {
  const live = orders.filter((o) => o.status !== 'void');
  const ready = live.filter((o) => {
    const past = o.lines.filter((l) => PAST_NEW.has(text(l.status)));
    return past.some((l) => l.status === 'ready') && past.every((l) => l.status === 'ready' || l.status === 'served');
  });
  const cooking = live.filter((o) => o.lines.some((l) => l.status === 'sent' || l.status === 'accepted' || l.status === 'preparing'));
  return { ready, cooking };
}

export interface StationProgress {
  station: string;
  done: boolean;
  /** The summed quantity of its lines not yet ready. */
  left: number;
}

/** One chip per snapshot station with lines past new that are neither cancelled nor served. */
export function stationProgress(order: OrderRecord, stations: readonly MasterRecord[], stationOfLine: (l: OrderLineRecord) => string): StationProgress[] {
  const out: StationProgress[] = [];
  for (const s of stations) {
    const name = text(s.name);
    const lines = order.lines.filter((l) => stationOfLine(l) === name && PAST_NEW.has(text(l.status)) && l.status !== 'served');
    if (lines.length === 0) continue;
    const waiting = lines.filter((l) => l.status !== 'ready');
    out.push({ station: name, done: waiting.length === 0, left: waiting.reduce((sum, l) => sum + num(l.qty), 0) });
  }
  return out;
}

export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The dismissed void notices; unreadable content counts as empty. */
export function readDismissed(store: KeyStore | undefined): string[] {
  try {
    const raw = store?.getItem(DISMISSED_KEY);
    const list: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** Moves `id` to the end of the dismissed list and keeps the last 200; storage failures are ignored. */
export function dismissVoid(store: KeyStore | undefined, id: string): string[] {
  const next = [...readDismissed(store).filter((x) => x !== id), id].slice(-DISMISSED_KEPT);
  try {
    store?.setItem(DISMISSED_KEY, JSON.stringify(next));
  } catch {
    // ignored: the notice stays dismissed for this page's life
  }
  return next;
}

/** The view a path names: "all", a station, "expo" (when enabled); else where it leads. */
export function resolveView(path: string, stations: readonly string[], expoEnabled: boolean, home: string): { view: string } | { redirect: string } {
  const parts = path.split('/').filter((p) => p !== '');
  if (parts.length !== 1) return { redirect: home };
  let seg: string;
  try {
    seg = decodeURIComponent(parts[0]);
  } catch {
    return { redirect: '/all' };
  }
  if (seg === 'all' || stations.includes(seg) || (seg === 'expo' && expoEnabled)) return { view: seg };
  return { redirect: '/all' };
}
