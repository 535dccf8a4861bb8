// The money rules of the bill and payment screens: what is still due, change and the cash cut
// of a split tender, quick cash amounts, the equal parts' bounds, the share choice, tip presets,
// part titles, other tills' holds and the parts left to pay. Amounts are decimal texts and
// every sum and comparison is exact. Pure.
import { add, compare, div, isDecimal, isZero, mul, roundTo, sub, sum, type RoundingMode } from '../../shared/helpers/decimal';
import type { BillHold, BillView, SplitRequest } from './billTypes';

export const MIN_PARTS = 2;
export const MAX_PARTS = 20;
export const MAX_SHARE_BILLS = 20;
export const MAX_QUICK_AMOUNTS = 4;

function max0(a: string): string {
  return compare(a, '0') > 0 ? a : '0';
}

export interface TenderRow {
  modeOfPayment: string;
  cash: boolean;
  amount: string;
  reference: string | null;
}

/** What the payment dialog shows for the rows so far and the amount being entered. */
export interface TenderState {
  /** max(0, due − the rows). */
  remainder: string;
  /** The entered amount: the typed one, or the remainder when the field is empty; null when unreadable. */
  entered: string | null;
  /** A non-cash amount above the remainder. */
  refused: boolean;
  total: string;
  covered: boolean;
  /** Cash over the amount due (0 when not covered). */
  change: string;
  /** What is left after the rows and the entered amount (0 when covered). */
  stillDue: string;
}

/**
 * `typed` is the field's decimal text ("" when empty, null when unreadable); `cash` says
 * whether the chosen method is cash.
 */
export function tenderState(due: string, rows: readonly TenderRow[], typed: string | null, cash: boolean): TenderState {
  const paid = sum(rows.map((r) => r.amount));
  const remainder = max0(sub(due, paid));
  const entered = typed === null ? null : typed === '' ? remainder : typed;
  const refused = entered !== null && !cash && compare(entered, remainder) > 0;
  const total = add(paid, entered ?? '0');
  const covered = entered !== null && !refused && compare(total, due) >= 0;
  return {
    remainder,
    entered,
    refused,
    total,
    covered,
    change: covered ? sub(total, due) : '0',
    stillDue: covered ? '0' : max0(sub(due, total)),
  };
}

/** What the tender box heads with: the change to give, paid in full, or what is still due. */
export type TenderBox = { kind: 'change'; amount: string } | { kind: 'paid' } | { kind: 'due'; amount: string };

/**
 * The tender box of the dialog. An empty amount field counts as the rest only for "Complete"
 * (which takes it by the chosen method): until an amount is typed or the rows cover the part,
 * the box says what is still due, never "Paid in full".
 */
export function tenderBox(state: TenderState, typedEmpty: boolean): TenderBox {
  if (!state.covered) return { kind: 'due', amount: state.stillDue };
  if (typedEmpty && !isZero(state.remainder)) return { kind: 'due', amount: state.remainder };
  return isZero(state.change) ? { kind: 'paid' } : { kind: 'change', amount: state.change };
}

/** Whether "Add {amount}" may add the entered amount as a row. */
export function canAddRow(state: TenderState): boolean {
  return !state.covered && state.entered !== null && !state.refused && !isZero(state.entered);
}

export interface SettlePayments {
  payments: { modeOfPayment: string; amount: string; reference: string | null }[];
  /** The cash handed over: the cash rows before the cut. */
  tendered: string;
  change: string;
}

/**
 * The payments of a completed dialog: the rows plus the entered amount (when not zero and
 * typed or still needed); any excess over `due` comes off the cash rows from the last one
 * backwards, and rows cut to zero are dropped.
 */
export function settlePayments(due: string, rows: readonly TenderRow[], entered: TenderRow | null, typed: boolean): SettlePayments {
  const all = rows.map((r) => ({ ...r }));
  const remainder = max0(sub(due, sum(rows.map((r) => r.amount))));
  if (entered && !isZero(entered.amount) && (typed || !isZero(remainder))) all.push({ ...entered });
  const tendered = sum(all.filter((r) => r.cash).map((r) => r.amount));
  let excess = max0(sub(sum(all.map((r) => r.amount)), due));
  const change = excess;
  for (let i = all.length - 1; i >= 0 && !isZero(excess); i--) {
    const row = all[i]!;
    if (!row.cash) continue;
    const cut = compare(row.amount, excess) <= 0 ? row.amount : excess;
    row.amount = sub(row.amount, cut);
    excess = sub(excess, cut);
  }
  return {
    payments: all.filter((r) => !isZero(r.amount)).map((r) => ({ modeOfPayment: r.modeOfPayment, amount: r.amount, reference: r.reference })),
    tendered,
    change,
  };
}

/**
 * Quick cash amounts for `remainder`: for each note from the smallest, its smallest multiple
 * (at least one note) above the remainder; repeats skipped, four at most.
 */
export function quickCash(remainder: string, notes: readonly string[]): string[] {
  const sorted = notes.filter((n) => isDecimal(n) && compare(n, '0') > 0).sort(compare);
  const out: string[] = [];
  for (const note of sorted) {
    const times = (div(remainder, note, 12) ?? '0').split('.')[0] ?? '0';
    const amount = mul(note, add(times, '1'));
    if (!out.some((a) => compare(a, amount) === 0)) out.push(amount);
    if (out.length === MAX_QUICK_AMOUNTS) break;
  }
  return out;
}

/** The equal parts a split starts with: max(2, min(guests, 4)). */
export function equalStart(guests: unknown): number {
  const n = typeof guests === 'number' && Number.isFinite(guests) ? Math.trunc(guests) : 0;
  return Math.max(MIN_PARTS, Math.min(n, 4));
}

export function stepParts(n: number, step: 1 | -1): number {
  return Math.min(MAX_PARTS, Math.max(MIN_PARTS, n + step));
}

/** The bills chosen when the share dialog opens: the current share, else the first 20. */
export function sharePreselect(candidates: readonly number[], current: readonly number[] | undefined): number[] {
  if (current && current.length > 0) return current.filter((i) => candidates.includes(i));
  return candidates.slice(0, MAX_SHARE_BILLS);
}

/** Toggles one bill in the share choice; a 21st is not taken. */
export function toggleShare(chosen: readonly number[], index: number): number[] {
  if (chosen.includes(index)) return chosen.filter((i) => i !== index);
  if (chosen.length >= MAX_SHARE_BILLS) return [...chosen];
  return [...chosen, index].sort((a, b) => a - b);
}

export function canApplyShare(chosen: readonly number[]): boolean {
  return new Set(chosen).size >= 2;
}

/** A preset's tip: items total × percent / 100 at the currency's places and rounding. */
export function presetTip(itemsTotal: string, percent: string, places: number, mode: RoundingMode): string {
  return roundTo(div(mul(itemsTotal, percent), '100', places + 6) ?? '0', places, mode);
}

/** The preset shown as chosen: the one that gives `tip` (the zero preset when there is none). */
export function chosenPreset(tip: string | null | undefined, presets: readonly string[], itemsTotal: string, places: number, mode: RoundingMode): string | null {
  const current = tip && isDecimal(tip) ? tip : '0';
  for (const p of presets) {
    if (!isDecimal(p)) continue;
    if (isZero(current) ? isZero(p) : compare(presetTip(itemsTotal, p, places, mode), current) === 0) return p;
  }
  return null;
}

/** The "Other" field's tip: empty means 0; null (ignored) when unreadable. */
export function otherTip(parsed: string | null, typed: string, places: number, mode: RoundingMode): string | null {
  if (typed.trim() === '') return roundTo('0', places);
  return parsed === null ? null : roundTo(parsed, places, mode);
}

export interface Title {
  key: string;
  params?: Record<string, string | number>;
}

/** A part's title: "Seat {n}", "Shared", "One bill", else "Bill {n}" by position. */
export function partTitle(part: { id: string; seat: number | null }, position: number): Title {
  if (part.seat !== null && part.seat !== undefined) return { key: 'common.seat', params: { n: part.seat } };
  if (part.id === 'shared') return { key: 'bill.sharedPart' };
  if (part.id === 'all') return { key: 'bill.splitNone' };
  return { key: 'bill.part', params: { n: position + 1 } };
}

export function equalTitle(n: number, total: number): Title {
  return { key: 'bill.partOf', params: { n, total } };
}

/**
 * The title of the part another till holds, as the bill screen names it: by the part in the split
 * on the screen, else (the screen in another split, say one bill while that till pays Bill 2 of
 * its own) from the part's id ("bill-2" Bill 2, "seat-3" Seat 3, "shared", "all"); null for an
 * id the screen cannot name (an equal share of a split not on the screen).
 */
export function holdTitle(partId: string, view: Pick<BillView, 'parts' | 'equalAmounts'> | null): Title | null {
  const share = /^part-(\d+)$/.exec(partId);
  if (view?.equalAmounts && share) return equalTitle(Number(share[1]), view.equalAmounts.length);
  const i = view ? view.parts.findIndex((p) => p.id === partId) : -1;
  if (view && i >= 0) return partTitle(view.parts[i]!, i);
  const named = /^(bill|seat)-(\d+)$/.exec(partId);
  if (named) return named[1] === 'seat' ? { key: 'common.seat', params: { n: Number(named[2]) } } : { key: 'bill.part', params: { n: Number(named[2]) } };
  if (partId === 'shared' || partId === 'all') return partTitle({ id: partId, seat: null }, 0);
  return null;
}

const WHOLE_BILL = new Set(['all', 'equal']);

export function holdsWholeBill(h: BillHold): boolean {
  return WHOLE_BILL.has(h.partId);
}

/** Another till's hold that covers `partId` (a hold on "all" or "equal" covers every part). */
export function heldElsewhere(holds: readonly BillHold[], partId: string): BillHold | null {
  return holds.find((h) => !h.mine && (holdsWholeBill(h) || h.partId === partId)) ?? null;
}

/** What one Pay pays at once: the part, its amount due and its title. */
export interface PayTarget {
  partId: string;
  amount: string;
  title: Title;
}

/**
 * What Pay pays without choosing a part ("?pay=1", the order screen's Pay): the whole bill while
 * it is one bill with nothing paid; once a part is paid (the split is then fixed), the one part or
 * share still to pay, for what it asks. Null when nothing is due or several parts are left, one
 * of which the cashier picks on the bill screen.
 */
export function payTarget(view: BillView): PayTarget | null {
  if (!isDecimal(view.due) || isZero(view.due)) return null;
  if (!view.locked) return view.split.mode === 'none' ? { partId: 'all', amount: view.due, title: { key: 'bill.splitNone' } } : null;
  const paid = new Set(view.paidParts);
  if (view.equalAmounts) {
    const n = view.equalAmounts.length;
    const open = view.equalAmounts.map((amount, i) => ({ id: `part-${i + 1}`, amount, i })).filter((x) => !paid.has(x.id));
    const one = open.length === 1 ? open[0]! : null;
    return one ? { partId: one.id, amount: one.amount, title: equalTitle(one.i + 1, n) } : null;
  }
  const open = view.parts.map((p, i) => ({ p, i })).filter(({ p }) => !p.paid && !paid.has(p.id) && p.lines.length > 0);
  const one = open.length === 1 ? open[0]! : null;
  return one ? { partId: one.p.id, amount: one.p.quote.payable, title: partTitle(one.p, one.i) } : null;
}

/**
 * The split the bill screen opens in, when the core kept one: the split the bill's payments were
 * taken in, every one of them given back since (nothing is paid, so the cashier may still choose
 * another). Null while something is paid (the core's split holds then), without a kept split, or
 * for one bill.
 */
export function reopenedSplit(view: Pick<BillView, 'locked' | 'keptSplit'>): SplitRequest | null {
  if (view.locked || !view.keptSplit || view.keptSplit.mode === 'none') return null;
  return view.keptSplit;
}

/** Parts still to pay after this one: parts − paid − 1, never below 0. */
export function stillToPay(parts: number, paid: number): number {
  return Math.max(0, parts - paid - 1);
}

/** Whether a paid order is closed at once: anything but a delivery the own drivers still carry. */
export function closesWhenPaid(order: Readonly<Record<string, unknown>>): boolean {
  if (order.order_type !== 'delivery') return true;
  if (typeof order.source_platform === 'string' && order.source_platform.trim() !== '') return true;
  const status = (order.delivery as { status?: unknown } | null | undefined)?.status;
  return status === 'delivered' || status === 'returned';
}

/** Where the till goes after the last part: a new order for a counter order when `afterPay` says so. */
export function afterPayRoute(order: Readonly<Record<string, unknown>>, afterPay: 'order' | 'floor'): string {
  const counter = typeof order.table !== 'string' || order.table === '';
  return counter && afterPay === 'order' ? '/order/new' : '/floor';
}

/** Payment modes named in a sentence (kept with the other names: `shared/helpers/names`). */
export { modeList } from '../../shared/helpers/names';

/** Where the part a payment dialog pays stands on the bill as it is now: still due (for what it
 *  asks now), paid, on the bill with nothing to pay, or no longer on it (the bill was split anew). */
export type PartNow = { kind: 'due'; amount: string } | { kind: 'paid' } | { kind: 'empty' } | { kind: 'gone' };

/**
 * The part `partId` on the bill `view` as it stands: an equal part by its number among the equal
 * amounts, any other part by its id among the parts (its amount what it pays); paid once the bill
 * names it paid; empty when it has no dishes or nothing to pay; gone when the bill has no such part.
 * An equal part is one of `equalParts` (the split its dialog opened on): on a bill split into
 * another number of parts since, "Part 1" is another part, and the one being paid is gone.
 */
export function partNow(view: Pick<BillView, 'equalAmounts' | 'parts' | 'paidParts'>, partId: string, equalParts: number | null = null): PartNow {
  if (equalParts !== null && (view.equalAmounts?.length ?? null) !== equalParts) return { kind: 'gone' };
  if (view.paidParts.includes(partId)) return { kind: 'paid' };
  let amount: string;
  if (view.equalAmounts) {
    const m = /^part-(\d+)$/.exec(partId);
    const n = m ? Number(m[1]) : 0;
    if (n < 1 || n > view.equalAmounts.length) return { kind: 'gone' };
    amount = view.equalAmounts[n - 1]!;
  } else {
    const part = view.parts.find((p) => p.id === partId);
    if (!part) return { kind: 'gone' };
    if (part.paid) return { kind: 'paid' };
    if (part.lines.length === 0) return { kind: 'empty' };
    amount = part.quote.payable;
  }
  return !isDecimal(amount) || compare(amount, '0') <= 0 ? { kind: 'empty' } : { kind: 'due', amount };
}

/** The parts the bill `view` names paid, each by its title as the bill stands (an equal part as
 *  "Part n of m"), in the bill's order. */
export function paidTitles(view: Pick<BillView, 'equalAmounts' | 'parts' | 'paidParts'>): Title[] {
  const out: Title[] = [];
  if (view.equalAmounts) {
    for (let n = 1; n <= view.equalAmounts.length; n++) if (view.paidParts.includes(`part-${n}`)) out.push(equalTitle(n, view.equalAmounts.length));
    return out;
  }
  view.parts.forEach((p, i) => {
    if (p.paid || view.paidParts.includes(p.id)) out.push(partTitle(p, i));
  });
  return out;
}

/**
 * What the bill screen says once the part its payment dialog was paying (`part`, by its title)
 * is no longer due on the bill `view` as it stands (`left`): paid, emptied, or gone with the bill
 * split anew on another screen; then which parts were paid there and, for an equal split, into how
 * many parts it is split now. A dictionary key and its parameters; the paid parts' titles come
 * written by the caller's `title`.
 */
export function partLeftText(
  view: Pick<BillView, 'equalAmounts' | 'parts' | 'paidParts'>,
  left: Exclude<PartNow['kind'], 'due'>,
  part: string,
  title: (t: Title) => string,
  join: (names: string[]) => string,
): Title {
  if (left === 'paid') return { key: 'bill.changedPaid', params: { part } };
  if (left === 'empty') return { key: 'bill.changedEmpty', params: { part } };
  const paid = paidTitles(view).map(title);
  if (paid.length === 0) return { key: 'bill.changedSplit', params: { part } };
  if (view.equalAmounts) return { key: 'bill.changedSplitEqualPaid', params: { part, paid: join(paid), n: view.equalAmounts.length } };
  return { key: 'bill.changedSplitPaid', params: { part, paid: join(paid) } };
}

/**
 * The tender rows of a payment dialog once its part asks `due`: every cash row stays (cash beyond
 * what is due is change), and the other rows stay in order as long as they add up to no more than
 * `due`; a row that would take them past it is dropped, to be entered again.
 */
export function rowsWithin(rows: readonly TenderRow[], due: string): { kept: TenderRow[]; dropped: TenderRow[] } {
  const kept: TenderRow[] = [];
  const dropped: TenderRow[] = [];
  let other = '0';
  for (const r of rows) {
    if (r.cash) {
      kept.push(r);
      continue;
    }
    const next = add(other, r.amount);
    if (compare(next, due) <= 0) {
      kept.push(r);
      other = next;
    } else {
      dropped.push(r);
    }
  }
  return { kept, dropped };
}

/** The parts this till's other screens hold, as the bill answers a screen that names itself. */
export type OtherScreen = NonNullable<BillView['otherScreens']>[number];

/**
 * The bill as this screen shows it: the parts the till's other screens hold count as held, by
 * `name` ("the other screen"), as another till's holds do (Pay disabled, the part said held).
 * The same view when no other screen holds anything.
 */
export function withOtherScreens(view: BillView, name: string): BillView {
  const others = view.otherScreens ?? [];
  if (others.length === 0) return view;
  return { ...view, holds: [...view.holds, ...others.map((o) => ({ partId: o.partId, deviceName: name, cashierName: o.cashierName, mine: false, until: null }))] };
}

/** Whether `hold` is one of this till's other screens' (`name`): no manager releases it, its screen ends it. */
export function isOtherScreenHold(view: Pick<BillView, 'otherScreens'> | null, hold: Pick<BillHold, 'partId' | 'deviceName'>, name: string): boolean {
  return hold.deviceName === name && (view?.otherScreens ?? []).some((o) => o.partId === hold.partId);
}

/**
 * The split another screen of this till is paying a part in, for this screen to show the bill
 * in it (the part it pays is a part of that split): null while nothing is held there, when this
 * screen shows that split already, or once a paid part holds the bill's split.
 */
export function splitToFollow(view: Pick<BillView, 'locked' | 'otherScreens'> | null, current: SplitRequest): SplitRequest | null {
  if (!view || view.locked) return null;
  const other = (view.otherScreens ?? [])[0];
  if (!other) return null;
  return sameSplit(other.split, current) ? null : other.split;
}

/**
 * The split a part held or accepted on a device keeps (another till's, the hub's, or this till's
 * own once its payment started), for the screen to show it and offer no other: null once a paid
 * part holds the bill's split (`locked` says so then) or while no such hold stands.
 */
export function heldSplit(view: Pick<BillView, 'locked' | 'heldSplit'> | null): SplitRequest | null {
  if (!view || view.locked) return null;
  return view.heldSplit ?? null;
}

/** Whether the screen must move to `held` from the split it shows. */
export function followsHeld(held: SplitRequest | null, current: SplitRequest): boolean {
  return held !== null && !sameSplit(held, current);
}

export function sameSplit(a: SplitRequest, b: SplitRequest): boolean {
  const sorted = (v: unknown): unknown =>
    v && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v as Record<string, unknown>).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0)).map(([k, x]) => [k, sorted(x)]))
      : v;
  return JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
}
