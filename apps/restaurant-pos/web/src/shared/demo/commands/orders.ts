// Demo commands of order entry: the line operations of an order, sending lines to the
// kitchen (tickets per station, printed at once, by hand with "kot-manual" or not at all with
// "kot-off"), voids with the manager rule, the channel prices and a price change, and
// printing the tickets by hand. Amounts are exact decimal texts rounded to the currency.
import type { FireResult, KotRecord, OrderLineRecord, PrintedKot, PrintedOrder } from '../../contract';
import type { OrderRecord } from '../../frame/types';
import { add, compare, isDecimal, mul, roundTo, sum } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { demoStationOf } from '../menu';
import type { DemoState } from '../state';
import { isOn } from '../../helpers/checkField';
import { demoDelivery, demoKot, demoLine, demoLineAmount, demoModifier } from '../records';
import { managerFor } from './approvals';
import { demoBillGivenBack, demoBusyHold, demoPaidLines, demoSharesHeld, demoVoidRefunds } from './bill';
import { applyKitchenOp, KITCHEN_OPS } from './kitchenOps';

type Line = OrderLineRecord;
type Kot = KotRecord;

const KITCHEN_HAS = new Set(['sent', 'accepted', 'preparing', 'ready', 'served']);
const CHANGEABLE = new Set(['draft', 'open', 'billed']);

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

type Given = ReturnType<typeof demoVoidRefunds>[number];

/** Whether what a void's dialog showed going back is what the void gives back: summed by receipt, by
 *  account or mode, at the currency's places; a sum of zero is no row (as the core compares them). */
function sameRefunds(shown: readonly Record<string, unknown>[], given: readonly Given[], places: number): boolean {
  const sums = (rows: { receipt: string; account: boolean; mode: string; amount: string }[]): string => {
    const all = new Map<string, string>();
    for (const r of rows) {
      const key = JSON.stringify([r.receipt, r.account, r.account ? '' : r.mode]);
      all.set(key, add(all.get(key) ?? '0', isDecimal(r.amount) ? r.amount : '0'));
    }
    const kept = [...all].map(([k, v]): [string, string] => [k, roundTo(v, places)]).filter(([, v]) => compare(v, '0') !== 0);
    return JSON.stringify(kept.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
  };
  return (
    sums(shown.map((r) => ({ receipt: text(r.receipt_no), account: r.on_account === true, mode: text(r.mode), amount: text(r.amount) }))) ===
    sums(given.map((r) => ({ receipt: r.receiptNo ?? '', account: r.onAccount, mode: r.mode, amount: r.amount })))
  );
}

function payloadOf(ctx: DemoContext, args: Record<string, unknown>): Record<string, unknown> {
  const p = args.payload;
  if (typeof p !== 'object' || p === null || Array.isArray(p)) return ctx.fail('validation', 'payload must be an object');
  return p as Record<string, unknown>;
}

function orderOf(ctx: DemoContext, localId: unknown): OrderRecord {
  const order = ctx.state.orders.get(text(localId));
  if (!order) return ctx.fail('not_found', `order ${text(localId)} not found`);
  return order;
}

function linesOf(order: OrderRecord): Line[] {
  return order.lines;
}

function kotsOf(order: OrderRecord): Kot[] {
  return order.kots;
}

function precision(state: DemoState): number {
  return state.snapshot.profile.currencyInfo.precision;
}

/** The line's amount: (rate + modifier deltas × their qty) × qty, to the currency's places. */
function amountOf(state: DemoState, line: OrderLineRecord): string {
  return demoLineAmount(line.rate || '0', line.qty || '1', line.modifiers, precision(state));
}

function touch(ctx: DemoContext, order: OrderRecord): OrderRecord {
  const live = linesOf(order).filter((l) => l.status !== 'cancelled');
  order.subtotal = roundTo(sum(live.map((l) => text(l.amount) || '0')), precision(ctx.state));
  order.modified = new Date(ctx.state.now()).toISOString();
  ctx.emit('orders://changed', { localIds: [order.local_id] });
  return order;
}

function lineFrom(ctx: DemoContext, raw: unknown): Line {
  if (typeof raw !== 'object' || raw === null) return ctx.fail('validation', 'line must be an object');
  const l = raw as Record<string, unknown>;
  const id = text(l.line_id);
  if (id === '') ctx.fail('validation', 'line.line_id is required');
  if (text(l.item_code) === '') ctx.fail('validation', 'line.item_code is required');
  if (!isDecimal(l.qty) || compare(l.qty, '0') <= 0) ctx.fail('validation', 'line.qty must be positive');
  if (!isDecimal(l.rate)) ctx.fail('validation', 'line.rate must be a decimal text');
  const line: Line = demoLine({
    line_id: id, item_code: text(l.item_code), item_name: text(l.item_name) || text(l.item_code), qty: text(l.qty), uom: text(l.uom) || 'Nos',
    rate: text(l.rate), modifiers: Array.isArray(l.modifiers) ? (l.modifiers as Record<string, unknown>[]).map(demoModifier) : [],
    notes: text(l.notes).trim() || null, seat: typeof l.seat === 'number' ? l.seat : null, course: text(l.course) || null,
    station: text(l.station) || null, status: 'new', source: text(l.source) || 'pos',
  });
  line.amount = amountOf(ctx.state, line);
  return line;
}

/** The payload and its order, which must still take changes. */
function changeableOrder(ctx: DemoContext, args: Record<string, unknown>): { p: Record<string, unknown>; order: OrderRecord } {
  const p = payloadOf(ctx, args);
  const order = orderOf(ctx, p.local_id);
  if (!CHANGEABLE.has(order.status)) ctx.fail('conflict', `order ${order.local_id} is ${order.status}`);
  return { p, order };
}

/**
 * A whole-order void of an order already void: it changes nothing, unless money of its bill is
 * still held here (equal shares taken before another device voided it), which it gives back on a
 * manager's approval, as the void's dialog showed it. Null for any other void.
 */
function voidAgain(ctx: DemoContext, args: Record<string, unknown>): OrderRecord | null {
  const p = payloadOf(ctx, args);
  const order = orderOf(ctx, p.local_id);
  if (order.status !== 'void' || (Array.isArray(p.line_ids) && p.line_ids.length > 0)) return null;
  const given = demoVoidRefunds(ctx.state, order.local_id);
  if (given.length === 0) return order;
  if (text(p.reason).trim() === '') ctx.fail('validation', 'reason is required');
  const approvedBy = text(p.approved_by);
  if (!approvedBy) ctx.fail('validation', 'approved_by is required: money taken on the bill goes back with a manager PIN');
  managerFor(ctx, approvedBy, text(p.approver_pin), 'approve voids');
  if (!sameRefunds(Array.isArray(p.refunds) ? (p.refunds as Record<string, unknown>[]) : [], given, precision(ctx.state))) {
    ctx.fail('conflict', 'Conflict: Part of this order was paid since: look at the void again');
  }
  demoBillGivenBack(ctx.state, order.local_id);
  return touch(ctx, order);
}

function newLine(order: OrderRecord, ctx: DemoContext, id: string): Line {
  const line = linesOf(order).find((l) => l.line_id === id);
  if (!line) return ctx.fail('not_found', `item ${id} not found`);
  return line;
}

function unsent(ctx: DemoContext, line: Line, what: string): void {
  if (line.status !== 'new') ctx.fail('conflict', `item ${line.line_id} is with the kitchen (${line.status}); void it with a reason to change its ${what}`);
}

function applyOp(ctx: DemoContext, order: OrderRecord, op: Record<string, unknown>, at: string): void {
  if (applyKitchenOp(ctx, order, op, at)) return;
  switch (op.op) {
    case 'add': {
      const line = lineFrom(ctx, op.line);
      if (linesOf(order).some((l) => l.line_id === line.line_id)) ctx.fail('conflict', `item ${line.line_id} is already on the order`);
      linesOf(order).push(line);
      return;
    }
    case 'qty': {
      const line = newLine(order, ctx, text(op.line_id));
      unsent(ctx, line, 'qty');
      if (!isDecimal(op.qty) || compare(op.qty, '0') <= 0) ctx.fail('validation', 'qty must be positive; remove the item instead');
      line.qty = op.qty;
      line.amount = amountOf(ctx.state, line);
      return;
    }
    case 'remove': {
      const line = newLine(order, ctx, text(op.line_id));
      unsent(ctx, line, 'qty');
      order.lines = linesOf(order).filter((l) => l !== line);
      return;
    }
    case 'notes': {
      const line = newLine(order, ctx, text(op.line_id));
      unsent(ctx, line, 'notes');
      line.notes = text(op.notes).trim() || null;
      return;
    }
    case 'header':
      if (op.covers !== undefined) {
        if (typeof op.covers !== 'number' || !Number.isInteger(op.covers) || op.covers < 0) ctx.fail('validation', 'covers must be an integer');
        order.covers = op.covers;
      }
      if (op.customer_name !== undefined) order.customer_name = text(op.customer_name).trim() || null;
      if (op.customer_phone !== undefined) order.customer_phone = text(op.customer_phone).trim() || null;
      return;
    case 'delivery_driver': {
      if (order.order_type !== 'delivery') ctx.fail('validation', 'only a delivery order has a driver');
      const d = order.delivery ?? demoDelivery({});
      if (d.status === 'out_for_delivery' || d.status === 'delivered') ctx.fail('conflict', `order ${order.local_id} is ${text(d.status)}`);
      const name = text(op.driver) || null;
      const driver = name ? ctx.state.snapshot.drivers.find((x) => x.name === name) : null;
      if (name && !driver) ctx.fail('validation', `driver ${name}: is not a delivery driver of this outlet`);
      if (name && driver && !isOn(driver.active)) ctx.fail('validation', `driver ${name}: is no longer an active delivery driver`);
      // As the order engine: a driver taken off an assigned order leaves it not dispatched.
      const status = name ? (d.status ?? 'assigned') : d.status === 'assigned' ? null : (d.status ?? null);
      order.delivery = { ...d, driver: name, driver_name: name ? text(driver?.employee_name) || null : null, status, ...(status === null ? { assigned_at: null } : {}) };
      return;
    }
    case 'delivery_status': {
      const d = order.delivery ?? demoDelivery({});
      const from = text(d.status) || null;
      const to = text(op.status);
      const moves: Record<string, string[]> = { '': ['assigned', 'out_for_delivery'], assigned: ['out_for_delivery', 'delivered'], out_for_delivery: ['delivered', 'returned'], returned: ['assigned', 'out_for_delivery'] };
      if (!(moves[from ?? ''] ?? []).includes(to)) ctx.fail('conflict', `order ${order.local_id} is ${from ?? 'not dispatched'}`);
      if (to === 'out_for_delivery' && !d.driver) ctx.fail('validation', 'Choose a driver first');
      order.delivery = { ...d, status: to, [`${to}_at`]: at };
      return;
    }
    default:
      ctx.fail('validation', `unknown operation ${text(op.op)}`);
  }
}

let kotSeq = 40;

/** Tickets per station for `lines`, and what printing them answered. */
function fireLines(ctx: DemoContext, order: OrderRecord, lines: Line[], at: string) {
  const mode = ctx.state.printOptions.kotMode;
  const items = new Map(ctx.state.snapshot.items.map((i) => [i.itemCode, i]));
  const byStation = new Map<string, Line[]>();
  for (const l of lines) {
    const station = demoStationOf(items.get(text(l.item_code))?.itemGroup);
    byStation.set(station, [...(byStation.get(station) ?? []), l]);
  }
  const kots: Kot[] = [];
  const printed: PrintedKot[] = [];
  for (const [station, of] of byStation) {
    kotSeq += 1;
    const prints = mode === 'auto';
    const kot: Kot = demoKot({
      local_id: `KOT-${order.local_id}-${kotSeq}`, station, kot_no: kotSeq, printed_no: prints ? String(kotSeq) : null, print_count: prints ? 1 : 0,
      printed_at: prints ? at : null, status: 'open', fired_at: at,
    });
    for (const l of of) {
      l.status = 'sent';
      l.kot = kot.local_id;
      l.kot_no = kot.kot_no;
      l.station = station;
      l.sent_at = at;
    }
    kotsOf(order).push(kot);
    kots.push(kot);
    if (prints) printed.push({ kot: kot.local_id, station, printer: `${station} printer`, ok: true, unconfirmed: false, problem: null });
  }
  return { kots, printed };
}

function isPaid(order: OrderRecord): boolean {
  return order.status === 'paid' || order.prepaid === 1 || (isDecimal(order.invoiced_total) && compare(order.invoiced_total, '0') > 0);
}

/** Every order type costs the menu price; a service provider's list adds a tenth. */
function priceFor(ctx: DemoContext, itemCode: string, provider: string | null): string | null {
  const item = ctx.state.snapshot.items.find((i) => i.itemCode === itemCode);
  if (!item || item.rate === null) return null;
  return provider ? roundTo(mul(item.rate, '1.1'), precision(ctx.state)) : item.rate;
}

export const orderCommands: DemoCommandTable = {
  order_update: {
    needs: 'configured',
    run(ctx, args) {
      const p = payloadOf(ctx, args);
      const raw = Array.isArray(p.ops) ? (p.ops as Record<string, unknown>[]) : null;
      // The kitchen's own moves need no one signed in and pass on an order of any status but void.
      const kitchenOnly = raw !== null && raw.length > 0 && raw.every((op) => KITCHEN_OPS.has(text(op?.op)));
      if (!kitchenOnly && ctx.state.locked()) ctx.fail('locked', 'The till is locked');
      const ops = raw ?? ctx.fail('validation', 'ops must be a list');
      const order = orderOf(ctx, p.local_id);
      if (kitchenOnly ? order.status === 'void' : !CHANGEABLE.has(order.status)) ctx.fail('conflict', `order ${order.local_id} is ${order.status}`);
      // All or nothing: work on a copy.
      const copy = structuredClone(order);
      const at = new Date(ctx.state.now()).toISOString();
      for (const op of ops) applyOp(ctx, copy, op, at);
      Object.assign(order, copy);
      return touch(ctx, order);
    },
  },
  order_fire: {
    needs: 'unlocked',
    run(ctx, args): FireResult {
      const { p, order } = changeableOrder(ctx, args);
      const wanted = Array.isArray(p.line_ids) ? new Set(p.line_ids.map(text)) : null;
      const lines = linesOf(order).filter((l) => l.status === 'new' && (wanted === null || wanted.has(l.line_id)));
      if (order.status === 'draft') order.status = 'open';
      const at = text(p.fired_at) || new Date(ctx.state.now()).toISOString();
      const { kots, printed } = fireLines(ctx, order, lines, at);
      touch(ctx, order);
      return { order, kots, printed, alreadyPrinted: false };
    },
  },
  order_void: {
    needs: 'unlocked',
    run(ctx, args) {
      // A paid order goes back with a return; a void order voided whole again gives back what its
      // bill still holds here, else stays as it is.
      const p = payloadOf(ctx, args);
      const ids = Array.isArray(p.line_ids) && p.line_ids.length > 0 ? new Set(p.line_ids.map(text)) : null;
      const stored = orderOf(ctx, p.local_id);
      if (stored.status === 'paid' || stored.status === 'closed') ctx.fail('conflict', `Conflict: order ${stored.local_id} is ${stored.status}; refund it with a return invoice`);
      if (stored.status === 'void') {
        if (ids) ctx.fail('conflict', `Conflict: order ${stored.local_id} is void`);
        if (p.dry_run === true) return stored;
        return voidAgain(ctx, args) ?? stored;
      }
      const { order } = changeableOrder(ctx, args);
      const reason = text(p.reason).trim();
      // A dry run asks only whether the order's state lets the void go: no reason, PIN or refund rows.
      const dryRun = p.dry_run === true;
      if (reason === '' && !dryRun) ctx.fail('validation', 'reason is required');
      const lines = linesOf(order).filter((l) => l.status !== 'cancelled' && (ids === null || ids.has(l.line_id)));
      if (ids) for (const id of ids) newLine(order, ctx, id);
      // A dish a paid bill part holds goes back with a return, never a void.
      const paidLines = ids ? demoPaidLines(ctx.state, order) : new Set<string>();
      const held = compare(demoSharesHeld(ctx.state, order), '0') > 0;
      for (const l of lines) {
        if (!paidLines.has(l.line_id)) continue;
        if (held) ctx.fail('conflict', `Conflict: item ${l.line_id} is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives back the shares taken, or take the rest of the bill`);
        ctx.fail('conflict', `Conflict: item ${l.line_id} is on a bill part already paid: refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)`);
      }
      // While another device takes payment for the bill, nothing changes what it pays for.
      const busy = demoBusyHold(ctx.state, order.local_id);
      if (busy) ctx.fail('conflict', busy);
      if (dryRun) return order;
      const needsManager = isOn(ctx.state.snapshot.settings?.void_requires_manager_pin) && lines.some((l) => KITCHEN_HAS.has(l.status));
      const approvedBy = text(p.approved_by) || null;
      if (needsManager && !approvedBy) ctx.fail('validation', 'approved_by is required: items the kitchen has are voided with a manager PIN');
      // A named approver stands behind the void with the PIN the void carries, never by name alone.
      if (approvedBy) {
        const approver = ctx.state.staff.find((m) => m.user === approvedBy);
        if (!approver || approver.role !== 'manager') ctx.fail('permission', `${approvedBy} may not approve voids (needs the Restaurant Manager role)`);
        managerFor(ctx, approvedBy, text(p.approver_pin), 'approve voids');
      }
      // Only what the void's dialog showed goes back: the core refuses a void that would give back more, or otherwise.
      const given = ids === null ? demoVoidRefunds(ctx.state, order.local_id) : [];
      if (!sameRefunds(Array.isArray(p.refunds) ? (p.refunds as Record<string, unknown>[]) : [], given, precision(ctx.state))) {
        ctx.fail('conflict', 'Conflict: Part of this order was paid since: look at the void again');
      }
      for (const l of lines) {
        l.status = 'cancelled';
        l.void_reason = reason;
        l.voided_by = text(p.voided_by) || null;
        l.approved_by = approvedBy;
      }
      if (ids === null) order.status = 'void';
      if (ids === null && given.length > 0) demoBillGivenBack(ctx.state, order.local_id);
      return touch(ctx, order);
    },
  },
  menu_prices: {
    needs: 'unlocked',
    run(ctx, args) {
      const provider = text(args.provider) || null;
      return Object.fromEntries(ctx.state.snapshot.items.map((i) => [i.itemCode, priceFor(ctx, i.itemCode, provider)]));
    },
  },
  order_set_pricing: {
    needs: 'unlocked',
    run(ctx, args) {
      const order = orderOf(ctx, args.localId);
      if (!CHANGEABLE.has(order.status) || order.status === 'draft') ctx.fail('conflict', `order ${order.local_id} is ${order.status}`);
      if (isPaid(order)) ctx.fail('conflict', 'This order already has a payment; its prices cannot change');
      // A dry run asks only whether the order lets its prices change: no manager, nothing changed.
      if (args.dryRun === true) return order;
      if (order.status === 'billed' && !text(args.approvedBy)) ctx.fail('validation', 'A manager approves new prices on a billed order');
      if (text(args.approvedBy)) managerFor(ctx, text(args.approvedBy), text(args.approverPin), 'approve price changes');
      if (args.orderType !== undefined) order.order_type = text(args.orderType);
      if (args.provider !== undefined) order.source_platform = text(args.provider) || null;
      for (const l of linesOf(order)) {
        if (l.status === 'cancelled') continue;
        const rate = priceFor(ctx, text(l.item_code), (order.source_platform as string | null) ?? null);
        if (rate !== null) {
          l.rate = rate;
          l.amount = amountOf(ctx.state, l);
        }
      }
      if (order.status === 'billed') order.status = 'open';
      return touch(ctx, order);
    },
  },
  print_order_kots: {
    needs: 'unlocked',
    run(ctx, args): PrintedOrder {
      const order = orderOf(ctx, args.localId);
      const at = new Date(ctx.state.now()).toISOString();
      const printed: PrintedKot[] = [];
      for (const k of kotsOf(order)) {
        if (k.print_count > 0 || k.status === 'cancelled') continue;
        k.print_count = 1;
        k.printed_at = at;
        k.printed_no = String(k.kot_no);
        printed.push({ kot: k.local_id, station: text(k.station), printer: `${text(k.station)} printer`, ok: true, unconfirmed: false, problem: null });
      }
      touch(ctx, order);
      return { order, printed };
    },
  },
};
