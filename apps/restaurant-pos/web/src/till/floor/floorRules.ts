// The floor screen's rules: floors and their counts, which tables show (inactive ones with
// orders, the waiter's sections, the search), grouping by section, the plan view's scale, the
// move and merge targets of pick mode, the seat dialog's numbers and the attention items. Pure.
import { givesBack, type SyncProblem } from '../settings/syncProblems';
import type { MasterRecord, OrderRecord } from '../../shared/frame/types';
import { add, isZero } from '../../shared/helpers/decimal';
import { labelOfTable, orderLabel, orderNumber } from '../orders/labels';
import { guestTotal, hasPayment, isLive, occupancy, orderFloorState, ordersByTable, seatsTaken, usedSeats, type Occupancy } from '../orders/orderState';

export interface FloorTable {
  name: string;
  table: MasterRecord;
  label: string;
  floor: string;
  section: string | null;
  active: boolean;
  occ: Occupancy;
}

function num(v: unknown, fallback = 0): number {
  const n = typeof v === 'string' ? Number(v) : typeof v === 'number' ? v : NaN;
  return Number.isFinite(n) ? n : fallback;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function bySortOrder(a: MasterRecord, b: MasterRecord): number {
  return num(a.sort_order) - num(b.sort_order);
}

/** The floors shown as tabs: not disabled, by `sort_order`. */
export function shownFloors(floors: readonly MasterRecord[]): MasterRecord[] {
  return floors.filter((f) => f.disabled !== true && f.disabled !== 1).sort(bySortOrder);
}

/** The chosen floor, or the first one when it is gone. */
export function chosenFloor(floors: readonly MasterRecord[], chosen: string | null): string | null {
  if (chosen !== null && floors.some((f) => f.name === chosen)) return chosen;
  return floors[0]?.name ?? null;
}

/** Each table with its occupancy; inactive tables only while they have live orders. */
export function floorTables(tables: readonly MasterRecord[], orders: readonly OrderRecord[]): FloorTable[] {
  const byTable = ordersByTable(orders);
  const out: FloorTable[] = [];
  for (const table of tables) {
    const list = byTable.get(table.name) ?? [];
    const active = table.active !== false && table.active !== 0;
    if (!active && list.length === 0) continue;
    out.push({
      name: table.name,
      table,
      label: labelOfTable(table, table.name),
      floor: str(table.floor),
      section: str(table.section) || null,
      active,
      occ: occupancy(table, list),
    });
  }
  return out;
}

/** The sections whose `waiters` list `user`. */
export function sectionsOf(sections: readonly MasterRecord[], user: string | null | undefined): Set<string> {
  const mine = new Set<string>();
  if (!user) return mine;
  for (const s of sections) if (Array.isArray(s.waiters) && s.waiters.includes(user)) mine.add(s.name);
  return mine;
}

export type WaiterSees = 'all' | 'section' | 'section_first';

export function waiterSees(settings: Record<string, unknown> | null | undefined): WaiterSees {
  const v = settings?.waiter_sees;
  return v === 'section' || v === 'section_first' ? v : 'all';
}

/** Whether the section filter applies, and whether a toggle is shown for it. */
export function sectionFilter(sees: WaiterSees, mine: ReadonlySet<string>): { applies: boolean; toggle: boolean } {
  const applies = sees !== 'all' && mine.size > 0;
  return { applies, toggle: applies && sees === 'section_first' };
}

/** True when the table matches the search text (its label, or an order's number or label). */
export function matchesSearch(t: FloorTable, search: string, tablesByName?: ReadonlyMap<string, MasterRecord>): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  if (t.label.toLowerCase().includes(q)) return true;
  return t.occ.orders.some((o) => orderNumber(o).toLowerCase().includes(q) || orderLabel(o, tablesByName).toLowerCase().includes(q));
}

export interface ShownOptions {
  mySections: ReadonlySet<string> | null;
  search: string;
  tablesByName?: ReadonlyMap<string, MasterRecord>;
}

/** The tables that show on every floor: the section filter (when it applies) and the search. */
export function shownTables(all: readonly FloorTable[], { mySections, search, tablesByName }: ShownOptions): FloorTable[] {
  return all.filter((t) => (mySections === null || (t.section !== null && mySections.has(t.section))) && matchesSearch(t, search, tablesByName));
}

/** Per floor: its shown tables that are not free, and all of its shown tables. */
export function floorCounts(tables: readonly FloorTable[]): Map<string, { busy: number; total: number }> {
  const counts = new Map<string, { busy: number; total: number }>();
  for (const t of tables) {
    const c = counts.get(t.floor) ?? { busy: 0, total: 0 };
    c.total += 1;
    if (t.occ.state !== 'free') c.busy += 1;
    counts.set(t.floor, c);
  }
  return counts;
}

export interface SectionGroup {
  key: string;
  section: MasterRecord | null;
  tables: FloorTable[];
}

/** The floor's tables by section (not disabled, by `sort_order`), then the other tables; empty groups left out. */
export function groupBySection(tables: readonly FloorTable[], sections: readonly MasterRecord[], floor: string): SectionGroup[] {
  const own = sections.filter((s) => str(s.floor) === floor && s.disabled !== true && s.disabled !== 1).sort(bySortOrder);
  const known = new Set(own.map((s) => s.name));
  const groups: SectionGroup[] = own.map((s) => ({ key: s.name, section: s, tables: tables.filter((t) => t.section === s.name) }));
  groups.push({ key: '', section: null, tables: tables.filter((t) => t.section === null || !known.has(t.section)) });
  return groups.filter((g) => g.tables.length > 0);
}

export interface PlanBox {
  scale: number;
  offsetX: number;
  offsetY: number;
  minX: number;
  minY: number;
}

/** The plan view's scale and offsets: the bounding box fitted into the area, centred, 16 px from the top. */
export function planLayout(tables: readonly Readonly<Record<string, unknown>>[], width: number, height: number): PlanBox {
  if (tables.length === 0) return { scale: 1, offsetX: 16, offsetY: 16, minX: 0, minY: 0 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const t of tables) {
    const x = num(t.x);
    const y = num(t.y);
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x + num(t.w));
    maxY = Math.max(maxY, y + num(t.h));
  }
  const boxW = Math.max(1, maxX - minX);
  const boxH = Math.max(1, maxY - minY);
  const scale = Math.min((width - 32) / boxW, (height - 32) / boxH);
  return { scale, offsetX: (width - boxW * scale) / 2, offsetY: 16, minX, minY };
}

/** What the guests of the unpaid orders pay, taxes included. */
export function unpaidAmount(orders: readonly OrderRecord[]): string {
  let total = '0';
  for (const o of orders) if (o.status !== 'paid') total = add(total, guestTotal(o));
  return total;
}

export function nonZero(amount: string): boolean {
  return !isZero(amount);
}

/** Over all shown tables: free ones, busy ones, and the guests of the unpaid orders on them. */
export function floorSummary(tables: readonly FloorTable[]): { free: number; busy: number; covers: number } {
  let free = 0;
  let busy = 0;
  let covers = 0;
  for (const t of tables) {
    if (t.occ.state === 'free') free += 1;
    else busy += 1;
    for (const o of t.occ.orders) if (o.status !== 'paid') covers += Math.max(0, Math.trunc(num(o.covers)));
  }
  return { free, busy, covers };
}

export type PickKind = 'move' | 'merge';

export type PickTarget =
  | { kind: 'dim' }
  | { kind: 'move' }
  | { kind: 'merge'; into: OrderRecord }
  | { kind: 'choose'; candidates: OrderRecord[] }
  | { kind: 'full'; free: number; seats: number; guests: number };

/**
 * What a tap on `target` does for the picked `order`: dimmed, move, merge into one order, choose
 * among several, or refused for lack of seats (shown as a toast on shared tables).
 */
export function pickTarget(kind: PickKind, order: OrderRecord, target: FloorTable, shared: boolean): PickTarget {
  const own = target.name === order.table;
  if (!target.active && !own) return { kind: 'dim' };
  const others = target.occ.orders.filter((o) => o.local_id !== order.local_id);
  const seats = target.occ.seats;
  if (kind === 'move') {
    if (own) return { kind: 'dim' };
    if (others.length === 0) return { kind: 'move' };
    if (!shared) return { kind: 'dim' };
    const used = usedSeats(others);
    const guests = seatsTaken(order);
    return used + guests <= seats ? { kind: 'move' } : { kind: 'full', free: Math.max(0, seats - used), seats, guests };
  }
  const candidates = others.filter((o) => o.status !== 'paid');
  if (candidates.length === 0) return { kind: 'dim' };
  if (candidates.length > 1) return { kind: 'choose', candidates };
  return mergeFit(order, candidates[0]!, target, shared);
}

/** Whether `order` merges into `into` at `target`: always without shared tables or on its own table, else by seats. */
export function mergeFit(order: OrderRecord, into: OrderRecord, target: FloorTable, shared: boolean): PickTarget {
  if (!shared || order.table === target.name) return { kind: 'merge', into };
  const remaining = target.occ.orders.filter((o) => o.local_id !== order.local_id && o.local_id !== into.local_id);
  const used = usedSeats(remaining);
  const guests = Math.max(1, Math.trunc(num(order.covers)) + Math.trunc(num(into.covers)));
  const seats = target.occ.seats;
  return used + guests <= seats ? { kind: 'merge', into } : { kind: 'full', free: Math.max(0, seats - used), seats, guests };
}

/** Merging is refused before pick mode when the order has a payment. */
export function mayMerge(order: OrderRecord): boolean {
  return !hasPayment(order);
}

export type TapAction =
  | { kind: 'seat' }
  | { kind: 'none' }
  | { kind: 'orders' }
  | { kind: 'clear'; order: OrderRecord }
  | { kind: 'open'; order: OrderRecord };

/** What a tap on a tile does outside pick mode. */
export function tapAction(t: FloorTable, shared: boolean): TapAction {
  const { orders, free } = t.occ;
  if (orders.length === 0) return t.active ? { kind: 'seat' } : { kind: 'none' };
  if (shared && (orders.length > 1 || (t.active && free > 0))) return { kind: 'orders' };
  const first = orders[0]!;
  return orderFloorState(first) === 'paid' ? { kind: 'clear', order: first } : { kind: 'open', order: first };
}

export interface SeatNumbers {
  presets: number[];
  start: number;
  /** The most guests allowed, or null without a limit. */
  max: number | null;
}

/** The seat dialog's presets, start value and limit; `freeSeats` is given for a further order. */
export function seatNumbers(seats: number, freeSeats: number | null): SeatNumbers {
  if (freeSeats !== null) {
    const top = Math.max(1, freeSeats);
    const presets = Array.from({ length: Math.min(8, top) }, (_, i) => i + 1);
    return { presets, start: Math.max(1, Math.min(2, freeSeats)), max: top };
  }
  const count = Math.min(8, Math.max(8, seats > 0 ? seats : 4));
  return { presets: Array.from({ length: count }, (_, i) => i + 1), start: seats > 0 ? Math.min(2, seats) : 2, max: null };
}

/** The default waiter: the signed-in user when a captain, else the section's first waiter, else the first captain. */
export function defaultWaiter(captains: readonly string[], user: string | null | undefined, sectionWaiters: readonly string[]): string | null {
  if (user && captains.includes(user)) return user;
  return sectionWaiters[0] ?? captains[0] ?? null;
}

export type AttentionKind = 'qr' | 'ready' | 'bill' | 'paid';

export interface AttentionItem {
  kind: AttentionKind;
  order: OrderRecord;
  /** Ready lines ("ready"), or all lines ("qr"). */
  lineIds: string[];
}

function lineIdsWith(order: OrderRecord, keep: (status: unknown) => boolean): string[] {
  return (Array.isArray(order.lines) ? order.lines : [])
    .filter((l) => keep((l as { status?: unknown }).status))
    .map((l) => str((l as { line_id?: unknown }).line_id))
    .filter((id) => id !== '');
}

/** The attention panel's items, drafts first, then ready food, bills waiting, paid tables. */
export function attentionItems(orders: readonly OrderRecord[]): AttentionItem[] {
  const live = orders.filter(isLive);
  const items: AttentionItem[] = [];
  for (const o of live) if (o.status === 'draft') items.push({ kind: 'qr', order: o, lineIds: lineIdsWith(o, (s) => s !== 'cancelled') });
  for (const o of live) {
    if (o.status === 'paid') continue;
    const ready = lineIdsWith(o, (s) => s === 'ready');
    if (ready.length > 0) items.push({ kind: 'ready', order: o, lineIds: ready });
  }
  for (const o of live) if (o.status === 'billed') items.push({ kind: 'bill', order: o, lineIds: [] });
  for (const o of live) if (o.status === 'paid' && str(o.table) !== '') items.push({ kind: 'paid', order: o, lineIds: [] });
  return items;
}

/**
 * The money this till holds on orders voided on another device, to give back here: its "held"
 * sync problems that give back on this till (`givesBack`), oldest first as the list has them.
 * The floor names each, so the cashier knows before a guest asks.
 */
export function moneyToGiveBack(problems: readonly SyncProblem[] | null | undefined): SyncProblem[] {
  return (problems ?? []).filter(givesBack);
}

/** Digits of a typed phone number. */
export function phoneDigits(typed: string): string {
  return typed.replace(/\D/g, '');
}

export interface CounterForm {
  type: 'takeaway' | 'delivery';
  provider: string | null;
  name: string;
  code: string;
  phone: string;
  address: string;
  notes: string;
}

/** The form's problems (dictionary keys), empty when it may start. */
export function counterProblems(f: CounterForm): { name: string | null; phone: string | null } {
  if (f.provider !== null) return { name: null, phone: null };
  return {
    name: f.name.trim() === '' ? 'counter.needName' : null,
    phone: phoneDigits(f.phone) === '' ? 'counter.needPhone' : null,
  };
}

function orNull(text: string): string | null {
  const t = text.trim();
  return t === '' ? null : t;
}

/**
 * The customer's number as the order keeps it, from the dialling code chosen and what was typed:
 * a number typed whole with its own code ("+966…" or "00966…") as given; one typed in its national
 * form with the leading 0 ("0559876543") as given, never behind the code as well ("+966
 * 0559876543"); any other behind the code. None without digits.
 */
export function counterPhone(code: string, typed: string): string | null {
  const digits = phoneDigits(typed);
  if (digits === '') return null;
  const given = typed.trim();
  if (given.startsWith('+')) return `+${digits}`;
  if (digits.startsWith('00')) return `+${digits.slice(2)}`;
  if (digits.startsWith('0') || code.trim() === '') return digits;
  return `${code.trim()} ${digits}`;
}

/** The fields of the counter order to create. */
export function counterOrderFields(f: CounterForm): Record<string, unknown> {
  return {
    order_type: f.type,
    covers: 1,
    source_platform: f.provider,
    customer_name: orNull(f.name),
    customer_phone: counterPhone(f.code, f.phone),
    delivery_address_text: f.type === 'delivery' ? orNull(f.address) : null,
    notes: orNull(f.notes),
  };
}

/** A table label as a tile draws it: the table's number kept whole, the rest cut at its reading end. */
export interface LabelParts {
  number: string;
  rest: string;
  /** The direction the label reads in: the rest's own, else the number's. */
  dir: 'ltr' | 'rtl';
}

const RTL_LETTER = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/u;
const LTR_LETTER = /[A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF]/u;

function readingDir(text: string): 'ltr' | 'rtl' {
  for (const ch of text) {
    if (RTL_LETTER.test(ch)) return 'rtl';
    if (LTR_LETTER.test(ch)) return 'ltr';
  }
  return 'ltr';
}

/** "G11 Majlis Corner Booth" of table G11: "G11" and "Majlis Corner Booth". The number is the
 *  table's name where the label starts with it, else a first word with a digit in it. */
export function labelParts(name: string, label: string): LabelParts {
  const text = label.trim();
  const words = text.split(/\s+/);
  let number = '';
  if (name !== '' && text.startsWith(name) && (text.length === name.length || /\s/u.test(text[name.length]!))) number = name;
  else if (words.length > 1 && /\d/u.test(words[0]!)) number = words[0]!;
  const rest = text.slice(number.length).trim();
  return { number, rest, dir: readingDir(rest !== '' ? rest : number) };
}
