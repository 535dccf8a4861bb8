// Demo commands of billing: the bill view of a split (quote_bill), the payment holds of bill
// parts (reserve, release, a manager's override of another till's hold), the settlement of a
// part with its tender checks, invoice and receipt, and the receipt reprint. Checks and
// sentences follow the core's; the word "bill-held" starts with another till paying the
// billed table's bill, "shares-elsewhere" with another till (Terrace till, connected) holding
// T2's bill in two equal parts with the first taken there by card (shown paid here, its hold kept
// while it is connected), "held-void" with a share of a void order's bill held here and one held
// on Terrace till; "receipt-fail" and "receipt-unconfirmed" change what the printer says.
import type { OrderRecord } from '../../frame/types';
import { add, compare, isDecimal, roundTo, sub, sum } from '../../helpers/decimal';
import { roundingMode } from '../../helpers/money';
import { billView, partAmount, readSplit, unpaidParts, type BillProgress, type BillRequest, type BillSettings, type BillView, type HoldView, type TaxRow } from '../bill';
import type { DemoCommandTable, DemoContext } from '../command';
import type { DemoState } from '../state';
import { managerFor } from './approvals';
import { bookOnAccount, checkOnAccount, creditSoFarOf } from './credit';
import { requireDayOpen } from './day';

interface Hold {
  partId: string;
  deviceId: string;
  deviceName: string;
  cashierName: string | null;
  /** When it runs out (an instant), or null once its till started taking the bill. */
  until?: string | null;
}

/** Shares of an equal split another till of the outlet took and holds (money in its drawer). */
export interface DemoHeld {
  deviceName: string;
  amount: string;
  modes: string[];
}

interface Invoice {
  localId: string;
  receiptNo: string;
  orderLocalId: string;
  total: string;
  postedAt: string;
}

/** One payment taken for an order, as the day's report counts it. */
export interface DemoPayment {
  modeOfPayment: string;
  amount: string;
}

/** The billing state of one demo till: progress, holds and payments by order, the invoices and
 *  those given back in full. */
interface BillBook {
  progress: Map<string, BillProgress>;
  holds: Map<string, Hold[]>;
  invoices: Map<string, Invoice>;
  payments: Map<string, DemoPayment[]>;
  returned: Set<string>;
  elsewhere: Map<string, DemoHeld[]>;
}

const THIS_DEVICE = 'DEV-DEMO-0001';
const OTHER_DEVICE = { deviceId: 'DEV-DEMO-0002', deviceName: 'Bar till', cashierName: 'Bilal Karim' };
const SHARES_DEVICE = { deviceId: 'DEV-DEMO-0003', deviceName: 'Terrace till', cashierName: 'Maryam Qasim' };
const HOLD_MINUTES = 3;
const PRINTER = 'Counter printer';
const books = new WeakMap<DemoState, BillBook>();

export const SHARE_REFUSED = 'A dish cannot be shared as asked';

function book(state: DemoState): BillBook {
  let b = books.get(state);
  if (!b) {
    b = { progress: new Map(), holds: new Map(), invoices: new Map(), payments: new Map(), returned: new Set(), elsewhere: new Map() };
    if (state.scenario.has('bill-held')) b.holds.set('demo-3', [{ partId: 'all', ...OTHER_DEVICE, until: new Date(state.now() + HOLD_MINUTES * 60_000).toISOString() }]);
    if (state.scenario.has('shares-elsewhere')) sharesElsewhere(state, b, 'demo-1');
    if (state.scenario.has('held-void')) heldOnVoid(state, b);
    books.set(state, b);
  }
  return b;
}

/** `orderLocalId`'s bill in two equal parts, the first taken by card on Terrace till, which holds the bill. */
function sharesElsewhere(state: DemoState, b: BillBook, orderLocalId: string): void {
  const o = state.orders.get(orderLocalId);
  if (!o) return;
  const request: BillRequest = { orderLocalId, split: { mode: 'equal', parts: 2 }, serviceCharge: true, tips: {} };
  const amount = billView(o, request, null, [], settingsOf(state)).equalAmounts?.[0];
  if (!amount) return;
  b.progress.set(orderLocalId, { request, paid: new Map([['part-1', '']]), paidAmount: amount });
  b.holds.set(orderLocalId, [{ partId: 'equal', ...SHARES_DEVICE, until: null }]);
  b.elsewhere.set(orderLocalId, [{ deviceName: SHARES_DEVICE.deviceName, amount, modes: ['Card'] }]);
}

/** The refusal of a change to `orderLocalId` while another device holds a part of its bill for
 *  payment (its busy sentence, as the core words it), or null. */
export function demoBusyHold(state: DemoState, orderLocalId: string): string | null {
  const other = (book(state).holds.get(orderLocalId) ?? []).find((h) => h.deviceId !== THIS_DEVICE && (h.until === null || h.until === undefined || Date.parse(h.until) > state.now()));
  return other ? `Conflict: ${busyMessage(other)}` : null;
}

/** The void orders of "held-void": #8's share of its bill held here by card, #9's on Terrace till in cash. */
function heldOnVoid(state: DemoState, b: BillBook): void {
  const places = settingsOf(state).places;
  if (state.orders.has('demo-8')) b.payments.set('demo-8', [{ modeOfPayment: 'Card', amount: roundTo('4.2', places) }]);
  if (state.orders.has('demo-9')) b.elsewhere.set('demo-9', [{ deviceName: SHARES_DEVICE.deviceName, amount: roundTo('3.15', places), modes: ['Cash'] }]);
}

/** The shares other tills took of an order's bill and hold. */
export function demoHeldElsewhere(state: DemoState, orderLocalId: string): DemoHeld[] {
  return book(state).elsewhere.get(orderLocalId) ?? [];
}

/** Money of equal shares still held on the bill of a void order, one entry a device: this till's
 *  (`here`, its payments) and each other till's, amounts at the currency's places. */
export interface DemoHeldOnVoid {
  orderLocalId: string;
  deviceId: string;
  deviceName: string;
  amount: string;
  modes: string[];
  here: boolean;
}

export function demoHeldOnVoid(state: DemoState): DemoHeldOnVoid[] {
  const b = book(state);
  const places = settingsOf(state).places;
  const out: DemoHeldOnVoid[] = [];
  for (const o of state.orders.values()) {
    if (o.status !== 'void') continue;
    const mine = b.payments.get(o.local_id) ?? [];
    if (mine.length > 0) {
      const modes = [...new Set(mine.map((p) => p.modeOfPayment))];
      out.push({ orderLocalId: o.local_id, deviceId: THIS_DEVICE, deviceName: state.deviceName, amount: roundTo(sum(mine.map((p) => p.amount)), places), modes, here: true });
    }
    b.elsewhere.get(o.local_id)?.forEach((h, i) =>
      out.push({ orderLocalId: o.local_id, deviceId: `${SHARES_DEVICE.deviceId}-${i}`, deviceName: h.deviceName, amount: roundTo(h.amount, places), modes: [...h.modes], here: false }),
    );
  }
  return out;
}

/** A manager's end of the hub's record of another till's shares on a void order (the `held:` entry
 *  of that device); false when there is none. */
export function demoEndHeld(state: DemoState, orderLocalId: string, deviceId: string): boolean {
  const list = book(state).elsewhere.get(orderLocalId) ?? [];
  const i = list.findIndex((_, n) => `${SHARES_DEVICE.deviceId}-${n}` === deviceId);
  if (i < 0 || state.orders.get(orderLocalId)?.status !== 'void') return false;
  list.splice(i, 1);
  return true;
}

/** A whole-order void gave back what was taken for the order on this till: its bill keeps nothing
 *  that reads as paid. */
export function demoBillGivenBack(state: DemoState, orderLocalId: string): void {
  const b = book(state);
  b.payments.delete(orderLocalId);
  b.progress.delete(orderLocalId);
}

/** The payments taken for an order on this till (none for a seeded one). */
export function demoPaymentsOf(state: DemoState, orderLocalId: string): DemoPayment[] {
  return book(state).payments.get(orderLocalId) ?? [];
}

/** The lines a paid part of an order's bill holds (every line once an equal share is paid), as the
 *  core's order engine reads them from the bill progress. */
export function demoPaidLines(state: DemoState, o: OrderRecord): Set<string> {
  const progress = book(state).progress.get(o.local_id);
  if (!progress || progress.paid.size === 0) return new Set();
  const view = billView(o, progress.request, progress, [], settingsOf(state));
  if (view.equalAmounts) return new Set(view.parts.flatMap((p) => p.lines.map((l) => l.lineId)));
  return new Set(view.parts.filter((p) => p.paid).flatMap((p) => p.lines.map((l) => l.lineId)));
}

/** What equal shares paid ahead of the bill's one invoice hold on an order's bill ("0" when none). */
export function demoSharesHeld(state: DemoState, o: OrderRecord): string {
  const progress = book(state).progress.get(o.local_id);
  if (!progress || progress.paid.size === 0 || [...progress.paid.values()].some((by) => by !== '')) return '0';
  return progress.paidAmount;
}

/** The lines the parts an invoice paid hold (none while equal shares are only held), as the core's
 *  close counts the lines its invoices pay for. */
export function demoInvoicedLines(state: DemoState, o: OrderRecord): Set<string> {
  return compare(demoSharesHeld(state, o), '0') > 0 ? new Set() : demoPaidLines(state, o);
}

/**
 * An invoice of this till given back in full (a House Account bill cancelled): as the core reads
 * the bill as it stands, the parts it paid are due again and what it took is paid no more; a paid
 * order waiting for its table is billed again (a closed one stays closed). Gives the order it
 * paid a part of, or null.
 */
export function demoInvoiceReturned(state: DemoState, invoiceLocalId: string): string | null {
  const b = book(state);
  const invoice = b.invoices.get(invoiceLocalId);
  if (!invoice) return null;
  b.returned.add(invoiceLocalId);
  const progress = b.progress.get(invoice.orderLocalId);
  if (progress && [...progress.paid.values()].includes(invoiceLocalId)) {
    for (const [part, by] of [...progress.paid]) if (by === invoiceLocalId) progress.paid.delete(part);
    const left = sub(progress.paidAmount, invoice.total);
    progress.paidAmount = compare(left, '0') > 0 ? left : '0';
    // Nothing paid stands: the bill may be split anew, as the core lets it; it opens in the split
    // it had (the progress keeps its request).
  }
  const o = state.orders.get(invoice.orderLocalId);
  if (o && o.status === 'paid') {
    o.status = 'billed';
    o.paid_at = null;
  }
  return invoice.orderLocalId;
}

/** What stands paid on an order, as the core counts it: its bill's paid amount while it keeps
 *  one, else what its invoices took less those given back in full. */
export function demoStandingPaid(state: DemoState, o: OrderRecord): string {
  const b = book(state);
  const progress = b.progress.get(o.local_id);
  if (progress) return progress.paidAmount;
  const invoiced = isDecimal(o.invoiced_total) ? o.invoiced_total : '0';
  const back = sum([...b.invoices.values()].filter((i) => i.orderLocalId === o.local_id && b.returned.has(i.localId)).map((i) => i.total));
  const left = sub(invoiced, back);
  return compare(left, '0') > 0 ? left : '0';
}

/**
 * What the guest pays for an order, taxes included, as the core's order lists answer it: a paid or
 * closed order what stands paid of it, any other but a void one as its bill prices it (the kept
 * request's bill, else the whole bill with the service charge).
 */
export function demoGrandTotal(state: DemoState, o: OrderRecord): string | undefined {
  if (o.status === 'void') return undefined;
  const s = settingsOf(state);
  const paid = o.status === 'paid' || o.status === 'closed' ? demoStandingPaid(state, o) : '0';
  if (compare(paid, '0') > 0) return roundTo(paid, s.places);
  return demoOrderBill(state, o).total;
}

/** The bill of an order that the order lists price (the kept request's bill, else the whole bill
 *  with the service charge), for `o` as stored or as a change would leave it (the kept request is
 *  the stored order's). */
export function demoOrderBill(state: DemoState, o: OrderRecord): BillView {
  const progress = book(state).progress.get(o.local_id) ?? null;
  const request: BillRequest = progress?.request ?? { orderLocalId: o.local_id, split: { mode: 'none' }, serviceCharge: true, tips: {} };
  return billView(o, request, progress, [], settingsOf(state));
}

/** The invoices an order's settlement made. */
export function demoInvoicesOf(state: DemoState, orderLocalId: string): string[] {
  return [...book(state).invoices.values()].filter((i) => i.orderLocalId === orderLocalId).map((i) => i.localId);
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function obj(v: unknown): Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

export function settingsOf(state: DemoState): BillSettings {
  const profile = state.snapshot.profile;
  const info = profile.currencyInfo;
  const settings = state.snapshot.settings ?? {};
  const sc = obj(settings.service_charge);
  const percent = isDecimal(sc.percent) ? sc.percent : '0';
  const template = (profile.taxTemplates as { isDefault: boolean; rows: TaxRow[] }[] | undefined)?.find((t) => t.isDefault);
  const items = new Map(state.snapshot.items.map((i) => [i.itemCode, i.uomWholeNumber]));
  return {
    places: info.precision,
    rounding: roundingMode(info.rounding),
    service: compare(percent, '0') > 0
      ? { percent, mode: sc.mode === 'tax_row' ? 'tax_row' : 'line_item', taxable: sc.taxable === true, dineInOnly: sc.dine_in_only === true }
      : null,
    taxes: (template?.rows ?? []).map((r) => ({ ...r, descriptionAr: r.descriptionAr ?? null })),
    wholeUnit: (code) => items.get(code) ?? true,
  };
}

function readRequest(ctx: DemoContext, raw: unknown): BillRequest {
  const r = obj(raw);
  const orderLocalId = text(r.orderLocalId);
  if (orderLocalId === '') ctx.fail('validation', 'missing field `orderLocalId`');
  if (r.split === undefined) ctx.fail('validation', 'missing field `split`');
  const split = readSplit(r.split) ?? ctx.fail('validation', `unknown variant \`${String(obj(r.split).mode)}\`, expected one of \`none\`, \`equal\`, \`item\`, \`seat\``);
  if (r.serviceCharge !== undefined && typeof r.serviceCharge !== 'boolean') ctx.fail('validation', 'invalid type: expected a boolean');
  const tips: Record<string, string> = {};
  for (const [k, v] of Object.entries(obj(r.tips))) {
    if (typeof v !== 'string') ctx.fail('validation', 'invalid type: expected a string');
    tips[k] = v;
  }
  return { orderLocalId, split, serviceCharge: r.serviceCharge === true, tips };
}

function order(ctx: DemoContext, id: string): OrderRecord {
  return ctx.state.orders.get(id) ?? ctx.fail('not_found', `Order ${id} not found`);
}

function holdViews(b: BillBook, orderLocalId: string): HoldView[] {
  return (b.holds.get(orderLocalId) ?? []).map((h) => ({ partId: h.partId, deviceName: h.deviceName, cashierName: h.cashierName, mine: h.deviceId === THIS_DEVICE, until: h.until ?? null }));
}

function view(ctx: DemoContext, request: BillRequest): { view: BillView; order: OrderRecord } {
  const o = order(ctx, request.orderLocalId);
  const b = book(ctx.state);
  const v = billView(o, request, b.progress.get(o.local_id) ?? null, holdViews(b, o.local_id), settingsOf(ctx.state));
  const heldElsewhere = (b.elsewhere.get(o.local_id) ?? []).map((h) => ({ ...h, modes: [...h.modes] }));
  return { view: { ...v, heldElsewhere, creditSoFar: creditSoFarOf(ctx.state, o.local_id), taken: demoVoidRefunds(ctx.state, o.local_id) }, order: o };
}

/** What a void of the whole order gives back, row by row: the money taken for it on this till (the
 *  demo keeps no receipt numbers, references or accounts for it). */
export function demoVoidRefunds(state: DemoState, orderLocalId: string): BillView['taken'] {
  const methods = (state.snapshot.profile as { paymentMethods?: { modeOfPayment: string; type: string }[] }).paymentMethods ?? [];
  return demoPaymentsOf(state, orderLocalId).map((p) => ({
    mode: p.modeOfPayment, amount: p.amount, reference: null, cash: methods.some((m) => m.modeOfPayment === p.modeOfPayment && m.type === 'Cash'),
    invoiceLocalId: null, receiptNo: null, onAccount: false, customer: null,
  }));
}

const WHOLE = new Set(['all', 'equal']);

/** Modes named in the core's English sentence: "Card", "Card and Cash", "A, B and C". */
function modesSaid(modes: readonly string[]): string {
  return modes.length <= 1 ? (modes[0] ?? '') : `${modes.slice(0, -1).join(', ')} and ${modes[modes.length - 1]}`;
}

function holdPart(v: BillView, partId: string): string {
  return v.equalAmounts ? 'equal' : partId;
}

function busyMessage(h: Hold): string {
  const by = h.cashierName ? ` by ${h.cashierName}` : '';
  return WHOLE.has(h.partId) ? `This bill is being paid on ${h.deviceName}${by}` : `${h.partId} is being paid on ${h.deviceName}${by}`;
}

/** Holds `part` for this till, refusing when another till holds it or the whole bill. */
function reserve(ctx: DemoContext, orderLocalId: string, part: string): void {
  const b = book(ctx.state);
  const list = b.holds.get(orderLocalId) ?? [];
  for (const h of list) {
    if (h.deviceId !== THIS_DEVICE && (WHOLE.has(h.partId) || WHOLE.has(part) || h.partId === part)) ctx.fail('conflict', busyMessage(h));
  }
  if (!list.some((h) => h.deviceId === THIS_DEVICE && h.partId === part)) {
    list.push({ partId: part, deviceId: THIS_DEVICE, deviceName: ctx.state.deviceName, cashierName: ctx.state.signedIn()?.fullName ?? null });
  }
  b.holds.set(orderLocalId, list);
}

function release(ctx: DemoContext, orderLocalId: string, part: string, mine: boolean): void {
  const b = book(ctx.state);
  const list = (b.holds.get(orderLocalId) ?? []).filter((h) => !(h.partId === part && (h.deviceId === THIS_DEVICE) === mine));
  b.holds.set(orderLocalId, list);
}

function receiptOutcome(state: DemoState) {
  if (state.scenario.has('receipt-fail')) return { ok: false, unconfirmed: false, printer: PRINTER, problem: 'The printer did not answer' };
  if (state.scenario.has('receipt-unconfirmed')) return { ok: true, unconfirmed: true, printer: PRINTER, problem: null };
  return { ok: true, unconfirmed: false, printer: PRINTER, problem: null };
}

interface Payment {
  modeOfPayment: string;
  amount: string;
  reference: string | null;
}

/** The tender checks of the core: modes, amounts, the sum against the amount due, cash handed over. */
function checkTender(ctx: DemoContext, payments: Payment[], tenderedRaw: unknown, due: string, places: number): { change: string; cash: string } {
  const methods = (ctx.state.snapshot.profile.paymentMethods as { modeOfPayment: string; type: string }[] | undefined) ?? [];
  let cash = '0';
  for (const p of payments) {
    const m = methods.find((x) => x.modeOfPayment === p.modeOfPayment);
    if (!m) ctx.fail('validation', `${p.modeOfPayment} is not a payment mode of this outlet`);
    if (!isDecimal(p.amount) || compare(p.amount, '0') <= 0) ctx.fail('validation', 'A payment must be more than zero');
    if (m!.type === 'Cash') cash = add(cash, p.amount);
  }
  const total = sum(payments.map((p) => p.amount));
  if (compare(total, due) !== 0) ctx.fail('validation', `Payments ${roundTo(total, places)} do not match the amount due ${roundTo(due, places)}`);
  const tendered = isDecimal(tenderedRaw) ? tenderedRaw : cash;
  if (compare(tendered, cash) < 0) ctx.fail('validation', 'Cash handed over is less than the cash payment');
  if (compare(tendered, '0') > 0 && compare(cash, '0') === 0) ctx.fail('validation', 'Change can only be given when paying with cash');
  return { change: roundTo(sub(tendered, cash), places), cash };
}

function readPayments(ctx: DemoContext, raw: unknown): Payment[] {
  if (!Array.isArray(raw)) return ctx.fail('validation', 'missing field `payments`');
  return raw.map((p) => {
    const r = obj(p);
    const reference = typeof r.reference === 'string' && r.reference.trim() !== '' ? r.reference.trim() : null;
    if (reference !== null && reference.length > 140) ctx.fail('validation', 'A payment reference is at most 140 characters of text');
    return { modeOfPayment: text(r.modeOfPayment), amount: text(r.amount), reference };
  });
}

function changed(ctx: DemoContext, o: OrderRecord): void {
  o.modified = new Date(ctx.state.now()).toISOString();
  ctx.emit('orders://changed', { localIds: [o.local_id] });
}

/** The bill request and part id of a hold command, with the bill view they name. */
function partArgs(ctx: DemoContext, args: Record<string, unknown>): { request: BillRequest; partId: string; view: BillView } {
  const request = readRequest(ctx, args.request);
  const partId = text(args.partId) || ctx.fail('validation', 'missing field `partId`');
  return { request, partId, view: view(ctx, request).view };
}

export const billCommands: DemoCommandTable = {
  quote_bill: {
    needs: 'unlocked',
    run: (ctx, args) => view(ctx, readRequest(ctx, args.request)).view,
  },
  reserve_bill_part: {
    needs: 'unlocked',
    run(ctx, args) {
      const { request, partId, view: v } = partArgs(ctx, args);
      reserve(ctx, request.orderLocalId, holdPart(v, partId));
      const hubUnreachable = ctx.state.role === 'terminal' && ctx.state.network === 'hub-down';
      return { orderLocalId: request.orderLocalId, partId: holdPart(v, partId), until: null, hubUnreachable };
    },
  },
  release_bill_part: {
    needs: 'unlocked',
    run(ctx, args) {
      const { request, partId, view: v } = partArgs(ctx, args);
      const b = book(ctx.state);
      // Equal parts paid here keep the hold: the rest of the bill is finished on this till.
      if (!(v.equalAmounts && (b.progress.get(request.orderLocalId)?.paid.size ?? 0) > 0)) release(ctx, request.orderLocalId, holdPart(v, partId), true);
      return null;
    },
  },
  override_bill_hold: {
    needs: 'unlocked',
    run(ctx, args) {
      const orderLocalId = text(args.orderLocalId) || ctx.fail('validation', 'missing field `orderLocalId`');
      const partId = text(args.partId) || ctx.fail('validation', 'missing field `partId`');
      // An order with no hold of that part (none at all, or no such order) has nothing to release:
      // the release goes, as the core's does.
      // A dry run, asked before any PIN, checks no manager and releases nothing; on a paired till
      // the hub decides the release, so it goes.
      const dryRun = args.dryRun === true;
      if (dryRun && ctx.state.scenario.role === 'terminal') return null;
      if (!dryRun) managerFor(ctx, text(args.approver).trim(), text(args.pin), 'approve voids');
      const b = book(ctx.state);
      const released = (h: Hold) => h.deviceId !== THIS_DEVICE && (h.partId === partId || WHOLE.has(h.partId) || WHOLE.has(partId));
      // A till that took shares of the bill keeps its hold while it is connected (the demo's always
      // is): the money is in its drawer.
      for (const h of (b.holds.get(orderLocalId) ?? []).filter((x) => released(x) && !x.until)) {
        const took = (b.elsewhere.get(orderLocalId) ?? []).find((e) => e.deviceName === h.deviceName);
        if (took) ctx.fail('conflict', `${took.deviceName} took ${took.amount} by ${modesSaid(took.modes)} on this bill and is still connected: take the rest of the bill on ${took.deviceName}`);
      }
      if (dryRun) return null;
      b.holds.set(orderLocalId, (b.holds.get(orderLocalId) ?? []).filter((h) => !released(h)));
      return null;
    },
  },
  settle_bill: {
    needs: 'unlocked',
    run(ctx, args) {
      const input = obj(args.input);
      const request = readRequest(ctx, input.request);
      const partId = text(input.partId) || ctx.fail('validation', 'missing field `partId`');
      requireDayOpen(ctx);
      const { view: v, order: o } = view(ctx, request);
      const places = ctx.state.snapshot.profile.currencyInfo.precision;
      if (o.status !== 'open' && o.status !== 'billed' && o.status !== 'draft') ctx.fail('conflict', `Conflict: order ${o.local_id} is ${o.status}`);
      if (Object.keys(v.shareErrors).length > 0) ctx.fail('validation', SHARE_REFUSED);
      if (v.paidParts.includes(partId)) ctx.fail('conflict', `Conflict: ${partId} is already paid`);
      const due = partAmount(v, partId) ?? ctx.fail('not_found', `Bill part ${partId} not found`);
      const provider = input.completeForProvider === true;
      const onAccount = input.credit !== undefined && input.credit !== null && !provider ? checkOnAccount(ctx, o.local_id, input.credit, input.approvals, due) : null;
      let change = roundTo('0', places);
      let taken: Payment[] = [];
      if (provider) {
        if (text(o.source_platform).trim() === '') ctx.fail('validation', 'This order has no service provider');
        if (ctx.state.scenario.has('no-provider-mode')) {
          ctx.fail('validation', 'This outlet cannot complete service provider orders yet: ERPNext needs its Service Provider mode of payment');
        }
      } else {
        taken = readPayments(ctx, input.payments);
        change = checkTender(ctx, taken, input.tendered, onAccount ? sub(due, onAccount.amount) : due, places).change;
      }
      reserve(ctx, o.local_id, holdPart(v, partId));

      const b = book(ctx.state);
      const unpaid = unpaidParts(v);
      const last = unpaid.length < 2;
      // Kept under the split it was taken in: a bill nothing of which stands paid starts anew.
      const kept = b.progress.get(o.local_id);
      const progress = kept && kept.paid.size > 0 ? kept : { request: { ...request, tips: {} }, paid: new Map<string, string>(), paidAmount: '0' };
      b.progress.set(o.local_id, progress);
      progress.paidAmount = add(progress.paidAmount, due);
      // What the day's report counts per mode of payment.
      b.payments.set(o.local_id, [...(b.payments.get(o.local_id) ?? []), ...taken.map((p) => ({ modeOfPayment: p.modeOfPayment, amount: p.amount }))]);
      if (v.equalAmounts && !last) {
        if (onAccount) bookOnAccount(ctx.state, o.local_id, onAccount, null);
        progress.paid.set(partId, '');
        changed(ctx, o);
        return { invoiceLocalId: '', receiptNo: '', change, settled: false, order: o, receipt: null };
      }
      const n = b.invoices.size + 1;
      const invoice: Invoice = {
        localId: `INV-DEMO-${n}`, receiptNo: `R-${String(1000 + n)}`, orderLocalId: o.local_id,
        total: roundTo(v.equalAmounts ? progress.paidAmount : due, places), postedAt: new Date(ctx.state.now()).toISOString(),
      };
      b.invoices.set(invoice.localId, invoice);
      if (onAccount) bookOnAccount(ctx.state, o.local_id, onAccount, { localId: invoice.localId, number: invoice.receiptNo, total: invoice.total });
      for (const id of v.equalAmounts ? unpaid : [partId]) progress.paid.set(id, invoice.localId);
      o.invoiced_total = roundTo(add(isDecimal(o.invoiced_total) ? o.invoiced_total : '0', v.equalAmounts ? progress.paidAmount : due), places);
      if (last) {
        o.status = 'paid';
        o.paid_at = new Date(ctx.state.now()).toISOString();
        o.sales_invoice = invoice.localId;
        b.holds.delete(o.local_id);
      } else {
        release(ctx, o.local_id, holdPart(v, partId), true);
      }
      changed(ctx, o);
      const receipt = input.printReceipt === true ? receiptOutcome(ctx.state) : null;
      return { invoiceLocalId: invoice.localId, receiptNo: invoice.receiptNo, change, settled: last, order: o, receipt };
    },
  },
  order_receipts: {
    needs: 'unlocked',
    run(ctx, args) {
      const id = text(args.orderLocalId);
      return [...book(ctx.state).invoices.values()].filter((i) => i.orderLocalId === id).map((i) => ({ invoiceLocalId: i.localId, receiptNo: i.receiptNo, total: i.total, postedAt: i.postedAt }));
    },
  },
  print_receipt: {
    needs: 'unlocked',
    run(ctx, args) {
      const id = text(args.invoiceLocalId) || ctx.fail('validation', 'missing field `invoiceLocalId`');
      if (!book(ctx.state).invoices.has(id)) ctx.fail('not_found', `Invoice ${id} not found`);
      return receiptOutcome(ctx.state);
    },
  },
};
