// What the sync problems tab says about each problem the core lists, and what a manager may do
// about it: among them the money of equal shares left on a void order's bill ("held"), said from
// its fields in the screen's words, with the void that gives it back on the till that holds it,
// and on the hub a sale it accepted from a till that went away before it arrived ("accepted").
// Each text is a dictionary key with its parameters; the screen translates. Pure.
import type { ChargeGap, SyncProblem } from '../../shared/frame/syncProblem';
import type { Params } from '../../shared/i18n';

export type { ChargeGap, SyncProblem };

export interface Text {
  key: string;
  params?: Params;
}

const KINDS = new Set(['order', 'sale', 'shift', 'customer', 'charge', 'held', 'accepted']);

/** The kind's dictionary key: "Cancel" for a refused cancel, "Document" for any other kind. */
export function kindKey(p: SyncProblem): string {
  if (p.cancelRefused) return 'sync.kind.cancel';
  return `sync.kind.${KINDS.has(p.kind) ? p.kind : 'other'}`;
}

/** A quiet frame for what needs nobody (held, waiting, the two refusals), else a red one. */
export function quiet(p: SyncProblem): boolean {
  return p.heldBack || p.waitsForOrder || p.cancelRefused || p.facilityRefused;
}

/** How many problems "Retry all" sends: the retryable ones that are no bill check. */
export function retryAllCount(list: readonly SyncProblem[]): number {
  return list.filter((p) => p.retryable && !p.charge).length;
}

/** Retry all is offered only for more than one retryable change. */
export function showRetryAll(list: readonly SyncProblem[]): boolean {
  return retryAllCount(list) > 1;
}

/** The order statuses a sale can find its order in when it reaches the hub too late. */
const TAKEN_AFTER = new Set(['void', 'paid', 'closed']);

/** The bill check's text, given the items and the amount already written out in the interface language. */
export function chargeText(charge: ChargeGap, items: string, amount: string): Text {
  const bill = charge.receiptNo ?? '';
  if (charge.mergedInto) return { key: 'sync.charge.merged', params: { order: charge.mergedInto, bill } };
  if (charge.orderStatus && TAKEN_AFTER.has(charge.orderStatus)) return { key: `sync.charge.after.${charge.orderStatus}`, params: { bill, amount } };
  return { key: 'sync.charge.short', params: { bill, items, amount } };
}

/** The red text: the bill check's text or the refusal's own, never for a refused cancel or a held change. */
export function refusalShown(p: SyncProblem): boolean {
  if (p.cancelRefused || p.heldBack) return false;
  return Boolean(p.charge) || Boolean(p.error);
}

/**
 * Whether the manager's dialog repeats the refusal: a held or accepted
 * entry's dialog already says in its own words, in the cashier's language,
 * what the core's text says in English.
 */
export function refusalInDialog(p: SyncProblem): boolean {
  return refusalShown(p) && !p.held && !p.accepted;
}

/** The explanations under a problem, in order. */
export function notes(p: SyncProblem): Text[] {
  const out: Text[] = [];
  if (p.heldBack) out.push({ key: 'sync.heldBack' });
  if (p.putOff) out.push({ key: 'sync.putOff' });
  if (p.refusedByHub) out.push({ key: 'sync.retry.onHub' });
  if (p.waitsForOrder) out.push({ key: 'sync.waitsForOrder' });
  if (p.facilityRefused) out.push({ key: 'sync.enableRefused' });
  if (p.cancelRefused) out.push({ key: 'sync.cancelRefused' });
  // Money held on a till is given back there, not in ERPNext.
  if (!p.dismissible && !p.putOff && !p.waitsForOrder && !p.cancelRefused && !p.facilityRefused && !p.held && !p.accepted) out.push({ key: 'sync.fixInErp' });
  return out;
}

export interface Actions {
  retry: boolean;
  dismiss: boolean;
}

export function actions(p: SyncProblem): Actions {
  return { retry: p.retryable, dismiss: p.dismissible && !p.heldBack };
}

/** The money a "held" entry names, and where it is: this till, or the till named. */
export type Held = NonNullable<SyncProblem['held']>;

/**
 * The text of money left on a void order's bill, or on the bill of an order paid without it, from
 * the entry's fields (never its English): held here, void the order (again) to give it back; held
 * on another till, given back there. `amount` and `modes` are the screen's writing of them.
 */
export function heldText(held: Held, amount: (amount: string) => string, modes: (modes: readonly string[]) => string): Text {
  const params = { amount: amount(held.amount), modes: modes(held.modes) };
  // A sale of this till the hub removed it before it received: given back here.
  if (held.unsent) return { key: 'sync.held.unsent.here', params: { ...params, bill: held.unsent.receiptNo } };
  // A sale the hub refused as its part was paid there: both sales named, the guest paid twice.
  const refused = held.refused;
  if (refused) {
    const both = { ...params, bill: refused.receiptNo, paidBy: refused.deviceName, paidAmount: amount(refused.amount), paidModes: modes(refused.modes) };
    return held.here ? { key: 'sync.held.refused.here', params: both } : { key: 'sync.held.refused.there', params: { ...both, device: held.deviceName } };
  }
  // A till this hub removed holding it, on a bill still open here: given back there, or ended here.
  if (held.removed === true && !held.here) return { key: 'sync.held.removed.there', params: { ...params, device: held.deviceName } };
  const kind = held.paidElsewhere === true ? 'sync.held.paid' : 'sync.held';
  return held.here ? { key: `${kind}.here`, params } : { key: `${kind}.there`, params: { ...params, device: held.deviceName } };
}

/**
 * Whether the entry names its order as the order screens do (its table, its number), from the
 * order read for it: money held on an order's bill and a sale the hub accepted for it. The core's
 * label of those may name the order by its local id, which nobody at the till reads.
 */
export function namesItsOrder(p: SyncProblem): boolean {
  return (p.kind === 'held' && Boolean(p.held)) || (p.kind === 'accepted' && Boolean(p.accepted));
}

/**
 * Whether the order of the entry is read to name it: the entries above, and a change of an order
 * (refused, held back or waiting), whose core label names the order by its local id when the
 * change carried no number ("Order ORD-… · void").
 */
export function readsItsOrder(p: SyncProblem): boolean {
  return namesItsOrder(p) || p.kind === 'order';
}

/** The order as the order screens name it: its label (table, else "#" and number) and the number shown beside it. */
export interface OrderName {
  label: string;
  beside: string | null;
}

/**
 * What the entry's head shows: the order's name and the entry's label. An entry whose order was
 * read shows the order as the floor names it and no core label; without the order read, an order
 * change keeps the table known from the active orders (`activeTable`) and the core's label, and
 * an entry that names its order from the read shows nothing until it is read.
 */
export function headNames(p: SyncProblem, order: OrderName | null, activeTable: string | null): { order: string | null; label: string | null } {
  if (order && readsItsOrder(p)) return { order: order.label, label: order.beside };
  if (namesItsOrder(p)) return { order: null, label: p.label };
  return { order: activeTable, label: p.label };
}

/** How the dialog names the entry: the order as the floor names it once read, else the core's label. */
export function dialogLabel(p: SyncProblem, order: OrderName | null): string {
  if (!order || !readsItsOrder(p)) return p.label;
  return order.beside ? `${order.label} ${order.beside}` : order.label;
}

/** Whether the entry offers the void that gives the money back: only on the till that holds it. */
export function givesBack(p: SyncProblem): boolean {
  return p.kind === 'held' && p.held?.here === true;
}

/** A sale the hub accepted from a till that went away before it arrived: the till, part, amount and modes. */
export type Accepted = NonNullable<SyncProblem['accepted']>;

/** How the screen writes an amount, a list of modes and a bill part. */
export interface Words {
  amount: (amount: string) => string;
  modes: (modes: readonly string[]) => string;
  part?: (partId: string) => string;
}

/** A bill part's name from its id ("bill-2" is Bill 2, "part-1" share 1, "seat-3" seat 3), else the id itself. */
export function partName(partId: string): Text {
  const m = /^(bill|part|seat)-(\d+)$/.exec(partId);
  if (m) {
    const n = Number(m[2]);
    if (m[1] === 'bill') return { key: 'bill.part', params: { n } };
    if (m[1] === 'seat') return { key: 'common.seat', params: { n } };
    return { key: 'sync.accepted.share', params: { n } };
  }
  if (partId === 'all') return { key: 'bill.splitNone' };
  if (partId === 'shared') return { key: 'bill.sharedPart' };
  return { key: 'sync.accepted.partId', params: { id: partId } };
}

function acceptedParams(a: Accepted, words?: Words) {
  return {
    device: a.deviceName,
    amount: words ? words.amount(a.amount) : a.amount,
    modes: words ? words.modes(a.modes) : a.modes.join(', '),
    part: words?.part ? words.part(a.partId) : a.partId,
  };
}

/** The text of a sale the hub accepted and never received: what that till may have taken, from the entry's fields. */
export function acceptedText(a: Accepted, words: Words): Text {
  return { key: 'sync.accepted', params: acceptedParams(a, words) };
}

export type DialogMode = { kind: 'retryAll' } | { kind: 'retry'; problem: SyncProblem } | { kind: 'dismiss'; problem: SyncProblem };

export interface DialogText {
  title: Text;
  subtitle: Text;
  managerHint: Text;
  /** The reason field's placeholder; none when no reason is asked. */
  reasonPlaceholder: Text | null;
  cascade: boolean;
  okKey: string;
}

/**
 * The dialog of a retry or a dismiss. The end of another till's "held" money (`words` formats its
 * amount and modes) says what that till may still hold: ending it clears only the hub's record, and
 * of a till this hub removed, that till's hold of a bill still open too, the part due here again.
 */
export function dialogText(mode: DialogMode, words?: Words, order: OrderName | null = null): DialogText {
  if (mode.kind === 'retryAll') {
    return { title: { key: 'sync.retryAll.title' }, subtitle: { key: 'sync.retryAll.subtitle' }, managerHint: { key: 'sync.retry.managerHint' }, reasonPlaceholder: null, cascade: false, okKey: 'sync.retry' };
  }
  const label = dialogLabel(mode.problem, order);
  if (mode.kind === 'retry') {
    return { title: { key: 'sync.retry.title' }, subtitle: { key: 'sync.retry.subtitle', params: { label } }, managerHint: { key: 'sync.retry.managerHint' }, reasonPlaceholder: null, cascade: false, okKey: 'sync.retry' };
  }
  const dismissHint = { key: 'sync.dismiss.managerHint' };
  const held = mode.problem.held;
  if (mode.problem.kind === 'held' && held && !held.here) {
    const params = {
      device: held.deviceName,
      amount: words ? words.amount(held.amount) : held.amount,
      modes: words ? words.modes(held.modes) : held.modes.join(', '),
    };
    // A removed till's share of a bill still open: its end also ends that till's hold, and the part is due here again.
    const subtitle = held.refused ? 'sync.held.refused.endSubtitle' : held.removed === true ? 'sync.held.removed.endSubtitle' : 'sync.held.endSubtitle';
    return { title: { key: 'sync.held.endTitle', params }, subtitle: { key: subtitle, params }, managerHint: { key: 'sync.held.endHint', params }, reasonPlaceholder: { key: 'sync.held.reasonPh' }, cascade: false, okKey: 'sync.held.end' };
  }
  // The end of a sale the hub accepted says what that till may have taken, and that the part is free here after.
  const accepted = mode.problem.accepted;
  if (mode.problem.kind === 'accepted' && accepted) {
    const params = acceptedParams(accepted, words);
    return { title: { key: 'sync.accepted.endTitle', params }, subtitle: { key: 'sync.accepted.endSubtitle', params }, managerHint: { key: 'sync.accepted.endHint', params }, reasonPlaceholder: { key: 'sync.accepted.reasonPh' }, cascade: false, okKey: 'sync.accepted.end' };
  }
  if (mode.problem.charge || mode.problem.kind === 'charge') {
    return { title: { key: 'sync.charge.dismissTitle' }, subtitle: { key: 'sync.charge.dismissSubtitle', params: { label } }, managerHint: dismissHint, reasonPlaceholder: { key: 'sync.charge.reasonPh' }, cascade: false, okKey: 'sync.dismiss' };
  }
  if (mode.problem.kind === 'order') {
    return { title: { key: 'sync.dismiss.title' }, subtitle: { key: 'sync.dismiss.subtitle', params: { label } }, managerHint: dismissHint, reasonPlaceholder: { key: 'sync.dismiss.reasonPh' }, cascade: true, okKey: 'sync.dismiss' };
  }
  return { title: { key: 'sync.dismiss.title' }, subtitle: { key: 'sync.dismiss.docSubtitle', params: { label } }, managerHint: dismissHint, reasonPlaceholder: { key: 'sync.dismiss.reasonPh' }, cascade: false, okKey: 'sync.dismiss' };
}

export const REASON_LIMIT = 140;

/** Characters as people count them (code points), for the reason's counter. */
export function reasonLength(text: string): number {
  return [...text].length;
}

/** How many problems are shown at first and added by each "Show more". */
export const PAGE_SIZE = 50;

/** The progress percentage shown while downloading: rounded and held within 0 to 100. */
export function progressPercent(progress: unknown): number {
  const n = typeof progress === 'number' && Number.isFinite(progress) ? Math.round(progress) : 0;
  return Math.min(100, Math.max(0, n));
}
