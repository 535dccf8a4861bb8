// The rules of the order entry screen: the order's lines as the screen reads them, how a picked
// dish joins an unsent line or becomes a new one, the modifier groups of a dish and what a tap
// on an option does, which unsent lines course firing holds back, the ticket's groups, and the
// menu's groups, search and tile colour. Pure.
import { add, compare, isDecimal, mul, sum } from '../../shared/helpers/decimal';
import type { MasterRecord, MenuItem, OrderRecord } from '../../shared/frame/types';
import { pickName } from '../../shared/i18n';
import { stationPrintsTickets } from '../../shared/helpers/flags';

export const COURSES = ['starter', 'main', 'dessert', 'drink'] as const;
export type Course = (typeof COURSES)[number];

/** Courses that course firing holds back in order; drinks never wait. */
const PACED: readonly Course[] = ['starter', 'main', 'dessert'];

export function courseOf(value: unknown): Course | null {
  return typeof value === 'string' && (COURSES as readonly string[]).includes(value) ? (value as Course) : null;
}

/** A chosen modifier on a line, as the order stores it. */
export interface LineModifier {
  group: string;
  option: string;
  name: string;
  price_delta: string;
  item_code: string | null;
  qty: string;
}

/** One order line, read leniently from the order record. */
export interface EntryLine {
  line_id: string;
  item_code: string;
  item_name: string;
  qty: string;
  amount: string;
  rate: string;
  modifiers: LineModifier[];
  notes: string | null;
  seat: number | null;
  course: string | null;
  status: string;
  refired: boolean;
  void_reason: string | null;
  source: string;
}

function str(v: unknown, fallback = ''): string {
  return typeof v === 'string' ? v : fallback;
}

function dec(v: unknown, fallback = '0'): string {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return isDecimal(v) ? v : fallback;
}

function blankToNull(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v : null;
}

function seatOf(v: unknown): number | null {
  const n = typeof v === 'string' ? Number(v) : v;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

function modifierOf(raw: Record<string, unknown>): LineModifier {
  return {
    group: str(raw.group),
    option: str(raw.option, str(raw.option_id)),
    name: str(raw.name),
    price_delta: dec(raw.price_delta),
    item_code: blankToNull(raw.item_code),
    qty: dec(raw.qty, '1'),
  };
}

export function lineOf(raw: Record<string, unknown>): EntryLine {
  const mods = Array.isArray(raw.modifiers) ? (raw.modifiers as Record<string, unknown>[]) : [];
  return {
    line_id: str(raw.line_id),
    item_code: str(raw.item_code),
    item_name: str(raw.item_name),
    qty: dec(raw.qty, '1'),
    amount: dec(raw.amount),
    rate: dec(raw.rate),
    modifiers: mods.filter((m) => typeof m === 'object' && m !== null).map(modifierOf),
    notes: blankToNull(raw.notes),
    seat: seatOf(raw.seat),
    course: blankToNull(raw.course),
    status: str(raw.status, 'new'),
    refired: raw.refired === true || raw.refired === 1,
    void_reason: blankToNull(raw.void_reason),
    source: str(raw.source, 'pos'),
  };
}

export function linesOf(order: OrderRecord | null | undefined): EntryLine[] {
  return (order?.lines ?? []).filter((l) => typeof l === 'object' && l !== null).map(lineOf);
}

/** An order's dishes can be added and its lines edited in these states. */
export function canChange(order: { status: OrderRecord['status'] } | null | undefined): boolean {
  return order == null || order.status === 'draft' || order.status === 'open' || order.status === 'billed';
}

// ---- adding a dish --------------------------------------------------------------------------

/** What a pick or the item dialog adds. */
export interface DishPick {
  itemCode: string;
  itemName: string;
  uom: string;
  rate: string;
  qty: string;
  modifiers: LineModifier[];
  notes: string | null;
  seat: number | null;
  course: string | null;
}

export interface NewLine {
  line_id: string;
  item_code: string;
  item_name: string;
  qty: string;
  uom: string;
  rate: string;
  modifiers: LineModifier[];
  notes: string | null;
  seat: number | null;
  course: string | null;
  source: 'pos';
}

export type OrderOp =
  | { op: 'add'; line: NewLine }
  | { op: 'qty'; line_id: string; qty: string }
  | { op: 'remove'; line_id: string }
  | { op: 'notes'; line_id: string; notes: string | null }
  | { op: 'status'; line_ids: string[]; status: 'served' }
  | { op: 'header'; covers: number }
  | { op: 'header'; customer_name: string | null; customer_phone: string | null };

function plain(notes: string | null, modifiers: readonly LineModifier[]): boolean {
  return modifiers.length === 0 && (notes === null || notes.trim() === '');
}

/** The unsent line a pick joins: same dish, seat and course, and neither has modifiers or a note. */
export function lineToJoin(lines: readonly EntryLine[], pick: DishPick): EntryLine | null {
  if (!plain(pick.notes, pick.modifiers)) return null;
  return (
    lines.find(
      (l) =>
        l.status === 'new' &&
        l.item_code === pick.itemCode &&
        plain(l.notes, l.modifiers) &&
        l.seat === pick.seat &&
        (l.course ?? null) === (pick.course ?? null),
    ) ?? null
  );
}

export function newLine(pick: DishPick, lineId: string): NewLine {
  return {
    line_id: lineId,
    item_code: pick.itemCode,
    item_name: pick.itemName,
    qty: pick.qty,
    uom: pick.uom,
    rate: pick.rate,
    modifiers: pick.modifiers,
    notes: pick.notes === null || pick.notes.trim() === '' ? null : pick.notes.trim(),
    seat: pick.seat,
    course: pick.course,
    source: 'pos',
  };
}

/** The one operation a pick sends: more of an unsent line, or a new line. */
export function pickOp(lines: readonly EntryLine[], pick: DishPick, lineId: string): OrderOp {
  const join = lineToJoin(lines, pick);
  if (join) return { op: 'qty', line_id: join.line_id, qty: add(join.qty, pick.qty) };
  return { op: 'add', line: newLine(pick, lineId) };
}

/** − or + on an unsent line; − at quantity 1 removes it. */
export function stepOp(line: EntryLine, step: 1 | -1): OrderOp {
  const next = add(line.qty, step === 1 ? '1' : '-1');
  if (compare(next, '0') <= 0) return { op: 'remove', line_id: line.line_id };
  return { op: 'qty', line_id: line.line_id, qty: next };
}

// ---- modifier groups ------------------------------------------------------------------------

export interface ModOption {
  id: string;
  name: string;
  nameAr: string | null;
  priceDelta: string;
  itemCode: string | null;
  isDefault: boolean;
}

export interface ModGroup {
  name: string;
  label: string;
  labelAr: string | null;
  min: number;
  max: number;
  /** min ≥ 1. */
  required: boolean;
  options: ModOption[];
}

function whole(v: unknown): number {
  const n = typeof v === 'string' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
}

function flag(v: unknown): boolean {
  return v === true || v === 1 || v === '1';
}

/** The limits of a group: whole numbers, at least 0; a required group asks for one at least. */
export function groupLimits(raw: Record<string, unknown>): { min: number; max: number; required: boolean } {
  let min = whole(raw.min ?? raw.min_select);
  const max = whole(raw.max ?? raw.max_select);
  if (flag(raw.required) && min === 0) min = 1;
  return { min, max, required: min >= 1 };
}

function optionOf(raw: Record<string, unknown>): ModOption | null {
  if (flag(raw.disabled)) return null;
  const id = str(raw.id, str(raw.name));
  if (id === '') return null;
  return {
    id,
    name: str(raw.name, id),
    nameAr: blankToNull(raw.name_ar),
    priceDelta: dec(raw.price_delta ?? raw.price),
    itemCode: blankToNull(raw.item_code),
    isDefault: flag(raw.is_default),
  };
}

function groupOf(raw: MasterRecord): ModGroup | null {
  if (flag(raw.disabled)) return null;
  const options = (Array.isArray(raw.options) ? (raw.options as Record<string, unknown>[]) : [])
    .filter((o) => typeof o === 'object' && o !== null)
    .map(optionOf)
    .filter((o): o is ModOption => o !== null);
  if (options.length === 0) return null;
  return { name: raw.name, label: str(raw.group_name, raw.name), labelAr: blankToNull(raw.group_name_ar), ...groupLimits(raw), options };
}

/** What the outlet says of a dish's modifiers: its group names and default course. */
export interface DishModifiers {
  groups: string[];
  defaultCourse: string | null;
}

/**
 * Per item code, its groups and default course. A record may list its groups (`modifier_groups`)
 * or name one (`modifier_group`); several records of one item add up.
 */
export function dishModifiers(records: readonly Record<string, unknown>[] | null | undefined): Map<string, DishModifiers> {
  const out = new Map<string, DishModifiers>();
  for (const r of records ?? []) {
    const code = str(r.item_code);
    if (code === '') continue;
    const entry = out.get(code) ?? { groups: [], defaultCourse: null };
    const names = Array.isArray(r.modifier_groups) ? r.modifier_groups : [r.modifier_group];
    for (const n of names) if (typeof n === 'string' && n !== '' && !entry.groups.includes(n)) entry.groups.push(n);
    entry.defaultCourse = entry.defaultCourse ?? blankToNull(r.default_course);
    out.set(code, entry);
  }
  return out;
}

/** The dish's groups that exist, are enabled and have an enabled option, in the dish's order. */
export function dishGroups(names: readonly string[], groups: readonly MasterRecord[] | null | undefined): ModGroup[] {
  const byName = new Map((groups ?? []).map((g) => [g.name, g]));
  return names.map((n) => byName.get(n)).filter((g): g is MasterRecord => !!g).map(groupOf).filter((g): g is ModGroup => g !== null);
}

/** Every modifier option of the outlet by group and option id ("group\u0000option"), with its
 *  names, so that a chosen modifier is named in the language shown. */
export function optionNames(groups: readonly MasterRecord[] | null | undefined): Map<string, { name: string; nameAr: string | null }> {
  const all = groups ?? [];
  return groupOptionNames(dishGroups(all.map((x) => String(x.name)), all));
}

/** The same of a dish's own groups. */
export function groupOptionNames(groups: readonly ModGroup[]): Map<string, { name: string; nameAr: string | null }> {
  const m = new Map<string, { name: string; nameAr: string | null }>();
  for (const g of groups) for (const o of g.options) m.set(`${g.name}\u0000${o.id}`, o);
  return m;
}

/** A chosen modifier's name in the language shown: the option's own, else the stored name or id. */
export function chosenName(names: ReadonlyMap<string, { name: string; nameAr: string | null }>, m: { group?: unknown; option?: unknown; name?: unknown }): string {
  const o = names.get(`${String(m.group ?? '')}\u0000${String(m.option ?? '')}`);
  const stored = typeof m.name === 'string' ? m.name : '';
  return (o ? pickName(o.name, o.nameAr) : '') || stored || (typeof m.option === 'string' ? m.option : '');
}

/** What was chosen for a line, as the order screen shows it under the dish: its modifiers by name
 *  in the language shown, joined by " · ", and its note (none when blank). */
export function lineChoices(
  names: ReadonlyMap<string, { name: string; nameAr: string | null }>,
  line: { modifiers?: unknown; notes?: unknown },
): { modifiers: string; note: string | null } {
  const list = Array.isArray(line.modifiers) ? (line.modifiers as { group?: unknown; option?: unknown; name?: unknown }[]) : [];
  const note = typeof line.notes === 'string' && line.notes.trim() !== '' ? line.notes.trim() : null;
  return { modifiers: list.map((m) => chosenName(names, m)).filter((x) => x !== '').join(' · '), note };
}

/** Chosen option ids per group name. */
export type Selection = Readonly<Record<string, readonly string[]>>;

export function startSelection(groups: readonly ModGroup[]): Selection {
  const out: Record<string, string[]> = {};
  for (const g of groups) {
    const defaults = g.options.filter((o) => o.isDefault).map((o) => o.id);
    out[g.name] = g.max > 0 ? defaults.slice(0, g.max) : defaults;
  }
  return out;
}

export type TapAnswer = { selection: Selection; refused: null } | { selection: Selection; refused: { n: number; group: ModGroup } };

/** A tap on `optionId` of `group`. */
export function tapOption(selection: Selection, group: ModGroup, optionId: string): TapAnswer {
  const chosen = selection[group.name] ?? [];
  const set = (ids: string[]): TapAnswer => ({ selection: { ...selection, [group.name]: ids }, refused: null });
  if (chosen.includes(optionId)) {
    if (group.max === 1 && group.min >= 1) return { selection, refused: null };
    return set(chosen.filter((id) => id !== optionId));
  }
  if (group.max === 1) return set([optionId]);
  if (group.max > 0 && chosen.length >= group.max) return { selection, refused: { n: group.max, group } };
  return set([...chosen, optionId]);
}

export type SelectionProblem = { kind: 'needs'; group: ModGroup } | { kind: 'atMost'; group: ModGroup; n: number };

export function selectionProblems(groups: readonly ModGroup[], selection: Selection): SelectionProblem[] {
  const out: SelectionProblem[] = [];
  for (const g of groups) {
    const enabled = new Set(g.options.map((o) => o.id));
    const n = (selection[g.name] ?? []).filter((id) => enabled.has(id)).length;
    if (n < g.min) out.push({ kind: 'needs', group: g });
    else if (g.max > 0 && n > g.max) out.push({ kind: 'atMost', group: g, n: g.max });
  }
  return out;
}

/** The count part of a group's chip: a dictionary key and its parameters, or null for none. */
export function groupCountText(g: { min: number; max: number }): { key: string; params: Record<string, number> } | null {
  if (g.max === 1) return { key: 'common.pick1', params: {} };
  if (g.max > 0 && g.min === g.max) return { key: 'common.pickN', params: { n: g.max } };
  if (g.min > 0 && g.max > 0) return { key: 'common.range', params: { min: g.min, max: g.max } };
  if (g.max > 0) return { key: 'common.upTo', params: { n: g.max } };
  return null;
}

/** The chosen options in group order, as line modifiers. */
export function chosenModifiers(groups: readonly ModGroup[], selection: Selection): LineModifier[] {
  const out: LineModifier[] = [];
  for (const g of groups) {
    const ids = selection[g.name] ?? [];
    for (const o of g.options) {
      if (!ids.includes(o.id)) continue;
      out.push({ group: g.name, option: o.id, name: o.name, price_delta: o.priceDelta, item_code: o.itemCode, qty: '1' });
    }
  }
  return out;
}

/**
 * An option's price difference as its button shows it: "+" before a rise, the minus of a lower
 * price (a smaller size) as the amount writes it; none for no difference.
 */
export function deltaText(delta: string, amount: (value: string) => string): string | null {
  const sign = compare(delta, '0');
  if (sign === 0) return null;
  return sign > 0 ? `+${amount(delta)}` : amount(delta);
}

/** (rate + the chosen options' deltas) × quantity. */
export function pickPrice(rate: string, modifiers: readonly LineModifier[], qty: string): string {
  return mul(add(rate, sum(modifiers.map((m) => m.price_delta))), qty);
}

// ---- course firing --------------------------------------------------------------------------

function paced(course: string | null): number {
  return course === null ? -1 : PACED.indexOf(course as Course);
}

/** The unsent lines course firing holds back: paced courses after the earliest unsent one. */
export function heldLineIds(lines: readonly EntryLine[], courseFiring: boolean): Set<string> {
  if (!courseFiring) return new Set();
  const unsent = lines.filter((l) => l.status === 'new');
  const ranks = unsent.map((l) => paced(l.course)).filter((r) => r >= 0);
  if (ranks.length === 0) return new Set();
  const earliest = Math.min(...ranks);
  return new Set(unsent.filter((l) => paced(l.course) > earliest).map((l) => l.line_id));
}

/** The unsent lines that "Send KOT" sends. */
export function sendableIds(lines: readonly EntryLine[], held: ReadonlySet<string>): string[] {
  return lines.filter((l) => l.status === 'new' && !held.has(l.line_id)).map((l) => l.line_id);
}

/** Every unsent line of `course` (held ones included): what "Fire {course}" sends. */
export function courseIds(lines: readonly EntryLine[], course: string): string[] {
  return lines.filter((l) => l.status === 'new' && l.course === course).map((l) => l.line_id);
}

// ---- the ticket -----------------------------------------------------------------------------

export type TicketView = 'course' | 'seat';

export interface TicketGroup {
  key: string;
  /** Dictionary key and parameters of the title. */
  title: { key: string; params?: Record<string, number> };
  course: Course | null;
  lines: EntryLine[];
  /** Summed quantity of the live lines. */
  qty: string;
  /** Held lines wait here: the header offers "Fire {course}". */
  held: boolean;
}

const live = (l: EntryLine) => l.status !== 'cancelled';

export function itemCount(lines: readonly EntryLine[]): string {
  return sum(lines.filter(live).map((l) => l.qty));
}

export function ticketGroups(lines: readonly EntryLine[], view: TicketView, guests: number, held: ReadonlySet<string>): TicketGroup[] {
  const group = (key: string, title: TicketGroup['title'], course: Course | null, of: EntryLine[]): TicketGroup => ({
    key, title, course, lines: of, qty: itemCount(of), held: course !== null && of.some((l) => held.has(l.line_id)),
  });
  const out: TicketGroup[] = [];
  if (view === 'course') {
    for (const c of COURSES) out.push(group(c, { key: `course.${c}` }, c, lines.filter((l) => l.course === c)));
    out.push(group('none', { key: 'course.none' }, null, lines.filter((l) => courseOf(l.course) === null)));
  } else {
    out.push(group('shared', { key: 'common.shared' }, null, lines.filter((l) => l.seat === null)));
    const top = Math.max(guests, ...lines.map((l) => l.seat ?? 0));
    for (let s = 1; s <= top; s++) out.push(group(`seat-${s}`, { key: 'common.seat', params: { n: s } }, null, lines.filter((l) => l.seat === s)));
  }
  return out.filter((g) => g.lines.length > 0);
}

// ---- the menu -------------------------------------------------------------------------------

/** The items on the menu: priced ones and sold-out ones, with the channel's rate when known. */
export function menuItems(items: readonly MenuItem[], channelRates: Readonly<Record<string, string | null>> | null): MenuItem[] {
  const out: MenuItem[] = [];
  for (const item of items) {
    const rate = channelRates && Object.prototype.hasOwnProperty.call(channelRates, item.itemCode) ? (channelRates[item.itemCode] ?? null) : item.rate;
    if (rate === null && !item.soldOut) continue;
    out.push(rate === item.rate ? item : { ...item, rate });
  }
  return out;
}

export interface MenuGroup {
  name: string;
  itemGroupNameAr: string | null;
  lft: number;
}

/** The item groups that have a shown item, by `lft`. */
export function menuGroups(items: readonly MenuItem[], groups: readonly MenuGroup[]): MenuGroup[] {
  const used = new Set(items.map((i) => i.itemGroup));
  return groups.filter((g) => used.has(g.name)).sort((a, b) => a.lft - b.lft || a.name.localeCompare(b.name));
}

/** Name (lower-cased), Arabic name (as typed), the short code's start or the item code. */
export function matchesSearch(item: MenuItem, typed: string): boolean {
  const text = typed.trim();
  if (text === '') return true;
  const lower = text.toLowerCase();
  return (
    item.itemName.toLowerCase().includes(lower) ||
    (item.itemNameAr ?? '').includes(text) ||
    (item.code ?? '').toLowerCase().startsWith(lower) ||
    item.itemCode.toLowerCase().includes(lower)
  );
}

/** The hue of an item group's stripe: h = h × 31 + code unit, unsigned 32-bit; mod 360. */
export function groupHue(group: string): number {
  let h = 0;
  for (let i = 0; i < group.length; i++) h = (Math.imul(h, 31) + group.charCodeAt(i)) >>> 0;
  return h % 360;
}

// ---- send and print -------------------------------------------------------------------------

export interface FiredKot {
  local_id?: string;
  station?: string | null;
  kot_no?: number | string | null;
  printed_no?: number | string | null;
  print_count?: number | null;
  printed_at?: string | null;
  status?: string | null;
}

/** A ticket's number as shown: its kitchen number, else its printed number, else a dash. */
export function kotNumber(k: FiredKot): string {
  const kot = Number(k.kot_no);
  if (k.kot_no !== null && k.kot_no !== undefined && k.kot_no !== '' && Number.isFinite(kot) && kot > 0) return String(k.kot_no);
  const printed = typeof k.printed_no === 'string' ? k.printed_no.trim() : typeof k.printed_no === 'number' && k.printed_no > 0 ? String(k.printed_no) : '';
  return printed !== '' && printed !== '0' ? printed : '—';
}

/** The sent lines that got no ticket: the lines sent whose kitchen ticket is unknown. */
export function linesWithoutTicket(order: OrderRecord | null, sentIds: readonly string[]): number {
  const byId = new Map(linesOf(order).map((l) => [l.line_id, l]));
  const raw = new Map((order?.lines ?? []).map((l) => [str(l.line_id), l]));
  return sentIds.filter((id) => byId.has(id) && blankToNull(raw.get(id)?.kot) === null).length;
}

/** The ticket stations, each once, in order. */
export function ticketStations(kots: readonly FiredKot[]): string[] {
  const out: string[] = [];
  for (const k of kots) if (k.station && !out.includes(k.station)) out.push(k.station);
  return out;
}

/** Tickets of the order still to print by hand. */
export function ticketsToPrint(kots: readonly FiredKot[], stations: ReadonlyMap<string, MasterRecord>, printWithKds: boolean): FiredKot[] {
  return kots.filter((k) => {
    if ((k.print_count ?? 0) > 0 || (k.printed_at ?? null) !== null || k.status === 'cancelled') return false;
    const station = k.station ? stations.get(k.station) : undefined;
    if (!station) return true;
    return flag(station.print_kot) && (!flag(station.kds) || printWithKds);
  });
}

/** Lines a void needs a manager for once the kitchen has them. */
export const KITCHEN_HAS = new Set(['sent', 'accepted', 'preparing', 'ready', 'served']);

/** One of the outlet's void reasons: the reason as it is recorded, and its name on screen. */
export interface VoidReason {
  reason: string;
  label: string;
}

/**
 * The outlet's void reasons (`void_reasons`, texts), each named on screen in the page's
 * language: in Arabic by the text at the same place in `void_reasons_ar` when that is filled.
 * The reason recorded with a void is always the outlet's own text.
 */
export function voidReasons(settings: Record<string, unknown> | null | undefined): VoidReason[] {
  const list = Array.isArray(settings?.void_reasons) ? (settings.void_reasons as unknown[]) : [];
  const arabic = Array.isArray(settings?.void_reasons_ar) ? (settings.void_reasons_ar as unknown[]) : [];
  const out: VoidReason[] = [];
  list.forEach((r, i) => {
    if (typeof r !== 'string' || r.trim() === '') return;
    const ar = arabic[i];
    out.push({ reason: r, label: pickName(r, typeof ar === 'string' ? ar.trim() : null) });
  });
  return out;
}
