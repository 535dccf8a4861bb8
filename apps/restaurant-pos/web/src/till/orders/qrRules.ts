// The rules of the QR screens, pure: the waiting requests split into calls and orders, the
// approval dialog's quantities, choices, edits and targets (what they cost is the core's answer,
// `qr_quote`), the reject reason, the recent paid list and the delivery board's columns.
import type { QrModifierViewInput } from '../../shared/contract';
import type { OrderRecord } from '../../shared/frame/types';
import { compare, isDecimal, roundTo } from '../../shared/helpers/decimal';
import type { ModGroup, Selection } from '../order/entryRules';
import { isPrepaid } from './orderState';

/** One choice of a dish as the approval sends it (the core's QR choice record). */
export type QrChoice = QrModifierViewInput;

export interface QrLineLike {
  lineNo: number;
  qty: string;
  amount: string;
  /** The guest's choices, as the request gives them (with their prices). */
  modifiers?: readonly QrChoice[];
}

export interface QrRequestLike {
  name: string;
  kind: string;
  status: string;
  receivedAt: string;
}

/** The ceiling of a dish when neither the outlet's `max_qty` nor the guest's quantity gives one. */
export const DEFAULT_MAX_QTY = 10;
export const RECENT_ROWS = 12;
const LIVE_TARGETS: ReadonlySet<string> = new Set(['draft', 'open', 'billed']);

/** Waiting requests (pending, oldest first) split into guests calling and orders to approve. */
export function waitingRequests<T extends QrRequestLike>(list: readonly T[] | undefined): { calls: T[]; orders: T[] } {
  const pending = (list ?? []).filter((r) => r.status === 'pending').sort((a, b) => a.receivedAt.localeCompare(b.receivedAt));
  return { calls: pending.filter((r) => r.kind !== 'order'), orders: pending.filter((r) => r.kind === 'order') };
}

/** The guest's quantity rounded to a whole number (0 for anything that is not a number). */
export function guestQty(qty: string): number {
  return isDecimal(qty) ? Math.max(0, Number(roundTo(qty, 0))) : 0;
}

/** The highest quantity staff may choose, as the core accepts it: the greater of the outlet's
 *  `max_qty` and the guest's own quantity (the whole part of it; without a `max_qty` the guest's
 *  quantity is the ceiling). Only a line with neither has the default ceiling. */
export function maxQty(line: QrLineLike, setting: number | null | undefined): number {
  const ceiling = typeof setting === 'number' && setting > 0 ? Math.floor(setting) : 0;
  const guest = isDecimal(line.qty) ? Math.max(0, Math.floor(Number(line.qty))) : 0;
  const cap = Math.max(ceiling, guest);
  return cap > 0 ? cap : DEFAULT_MAX_QTY;
}

/** A chosen quantity moved by `step` within 0 and the line's maximum. */
export function stepQty(line: QrLineLike, chosen: number, step: number, setting: number | null | undefined): number {
  return Math.min(maxQty(line, setting), Math.max(0, chosen + step));
}

/** Staff's choices of each line they picked with the guest; a line without an entry keeps the guest's. */
export type QrPicks = ReadonlyMap<number, readonly QrChoice[]>;

const NO_PICKS: QrPicks = new Map();

/** The choices that go with a line: staff's picks, else the guest's own. */
export function lineChoices(line: QrLineLike, picks: QrPicks = NO_PICKS): readonly QrChoice[] {
  return picks.get(line.lineNo) ?? line.modifiers ?? [];
}

/** A modifier group as the order screen's item dialog has it (only what these rules read). */
export interface ChoiceGroupLike {
  name: string;
  label: string;
  labelAr: string | null;
  min: number;
}

export type QrChoiceLine = Omit<QrLineLike, 'modifiers'> & {
  itemCode?: string;
  modifiers?: readonly { group: string }[];
};

/**
 * Per kept dish (quantity above 0), the first of its groups it has fewer choices of than the group
 * asks (the groups the till itself asks for when staff add the dish); staff's picks of a line
 * count instead of the guest's. The core refuses such an approval naming the dish and the group.
 */
export function missingChoices(
  lines: readonly QrChoiceLine[], chosen: ReadonlyMap<number, number>, picked: ReadonlyMap<number, readonly { group: string }[]>,
  groupsOf: (itemCode: string) => readonly ChoiceGroupLike[],
): Map<number, ChoiceGroupLike> {
  const out = new Map<number, ChoiceGroupLike>();
  for (const l of lines) {
    if ((chosen.get(l.lineNo) ?? guestQty(l.qty)) <= 0 || !l.itemCode) continue;
    const choices = picked.get(l.lineNo) ?? l.modifiers ?? [];
    const lacking = groupsOf(l.itemCode).find((g) => g.min > 0 && choices.filter((m) => m.group === g.name).length < g.min);
    if (lacking) out.set(l.lineNo, lacking);
  }
  return out;
}

/** The item dialog's start from a line's choices: each of the dish's groups with the options of
 *  it that the choices name (no defaults: what the guest did not choose stays unchosen, so that a
 *  missing group shows as missing). */
export function selectionOf(groups: readonly ModGroup[], choices: readonly QrChoice[]): Selection {
  const out: Record<string, string[]> = {};
  for (const g of groups) {
    const ids = new Set(g.options.map((o) => o.id));
    out[g.name] = choices.filter((c) => c.group === g.name && ids.has(c.option)).map((c) => c.option);
  }
  return out;
}

/**
 * The choices that go with a line once staff chose with the guest in the item dialog: every
 * earlier choice still selected keeps its own entry (the guest's price and quantity), in its
 * place; a choice the dialog could not show (its group or option is not among the dish's) stays
 * as it is; what staff added follows in the groups' order, from the outlet's options.
 */
export function choicesAfter(groups: readonly ModGroup[], selection: Selection, before: readonly QrChoice[]): QrChoice[] {
  const shown = (c: { group: string; option: string }) => groups.some((g) => g.name === c.group && g.options.some((o) => o.id === c.option));
  const selected = (c: { group: string; option: string }) => (selection[c.group] ?? []).includes(c.option);
  const kept = before.filter((c) => !shown(c) || selected(c));
  const out = [...kept];
  for (const g of groups)
    for (const o of g.options) {
      if (!(selection[g.name] ?? []).includes(o.id) || kept.some((c) => c.group === g.name && c.option === o.id)) continue;
      out.push({ group: g.name, option: o.id, name: o.name, priceDelta: o.priceDelta, itemCode: o.itemCode, qty: '1' });
    }
  return out;
}

/** The edits the approval sends: one per line, its quantity as decimal text and, for a line whose
 *  choices staff picked with the guest, those choices. */
export function approvalEdits(
  lines: readonly Pick<QrLineLike, 'lineNo' | 'qty'>[], chosen: ReadonlyMap<number, number>, picked: QrPicks = NO_PICKS,
): { lineNo: number; qty: string; modifiers?: QrChoice[] }[] {
  return lines.map((l) => {
    const qty = String(chosen.get(l.lineNo) ?? guestQty(l.qty));
    const choices = picked.get(l.lineNo);
    return choices ? { lineNo: l.lineNo, qty, modifiers: [...choices] } : { lineNo: l.lineNo, qty };
  });
}

/** Where the dishes may go: the table's live orders, and a new order when allowed; and the preselection. */
export function approvalTargets(orders: readonly OrderRecord[], table: string | null, multiOrderTables: boolean): {
  orders: OrderRecord[];
  newAllowed: boolean;
  preselected: string | null;
} {
  const live = orders.filter((o) => o.table === table && LIVE_TARGETS.has(o.status));
  const newAllowed = live.length === 0 || multiOrderTables;
  return { orders: live, newAllowed, preselected: live.length === 1 ? live[0].local_id : null };
}

/** Whether the reject dialog may send: 3 to 140 characters after trimming. */
export function reasonOk(reason: string): boolean {
  const n = [...reason.trim()].length;
  return n >= 3 && n <= 140;
}

/** The recently paid orders: paid or closed with a paid time, newest first, at most 12. */
export function recentPaid(orders: readonly OrderRecord[] | undefined): OrderRecord[] {
  return (orders ?? [])
    .filter((o) => typeof o.paid_at === 'string' && (o.status === 'paid' || o.status === 'closed'))
    .sort((a, b) => String(b.paid_at).localeCompare(String(a.paid_at)))
    .slice(0, RECENT_ROWS);
}

export type BoardFilter = 'all' | 'dine' | 'counter' | 'ready';

/** A delivery paid and handed over: done, as the delivery board shows it, so off the live orders. */
function deliveredAndPaid(o: OrderRecord): boolean {
  const delivery = o.delivery as { status?: unknown } | null | undefined;
  return o.status === 'paid' && o.order_type === 'delivery' && delivery?.status === 'delivered';
}

/** The board's live orders by opening time: QR drafts to confirm, paid QR orders, and the rest filtered. */
export function boardOrders(orders: readonly OrderRecord[] | undefined, filter: BoardFilter): {
  drafts: OrderRecord[];
  paidQr: OrderRecord[];
  rest: OrderRecord[];
} {
  const live = (orders ?? [])
    .filter((o) => ['draft', 'open', 'billed', 'paid'].includes(o.status) && !deliveredAndPaid(o))
    .sort((a, b) => String(a.opened_at ?? '').localeCompare(String(b.opened_at ?? '')));
  const drafts = live.filter((o) => o.status === 'draft');
  const paidQr = live.filter((o) => o.status !== 'draft' && o.source === 'qr' && isPrepaid(o));
  const rest = live
    .filter((o) => o.status !== 'draft' && !(o.source === 'qr' && isPrepaid(o)))
    .filter((o) => {
      if (filter === 'dine') return o.order_type === 'dine_in';
      if (filter === 'counter') return o.order_type !== 'dine_in';
      if (filter === 'ready') return o.lines.some((l) => l.status === 'ready');
      return true;
    });
  return { drafts, paidQr, rest };
}

export type DeliveryColumn = 'assign' | 'assigned' | 'out' | 'done';

/** The delivery board's column of an order's delivery status. */
export function deliveryColumn(status: string | null | undefined): DeliveryColumn | null {
  if (!status || status === 'returned') return 'assign';
  if (status === 'assigned') return 'assigned';
  if (status === 'out_for_delivery') return 'out';
  if (status === 'delivered') return 'done';
  return null;
}

/** The delivery status steps an order may take next, as the order engine allows them. */
export type DeliveryStep = 'out_for_delivery' | 'delivered' | 'returned';

export function deliverySteps(status: string | null | undefined): DeliveryStep[] {
  if (!status) return ['out_for_delivery'];
  if (status === 'assigned') return ['out_for_delivery', 'delivered'];
  if (status === 'out_for_delivery') return ['delivered', 'returned'];
  if (status === 'returned') return ['out_for_delivery'];
  return [];
}

/** True when the amount texts are equal as numbers. */
export function sameAmount(a: string, b: string): boolean {
  return compare(a, b) === 0;
}
