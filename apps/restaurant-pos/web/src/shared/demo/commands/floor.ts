// Demo commands of the floor: creating an order (dine-in at a table or a counter order, with or
// without its first items), moving it to another table, merging it into another order, handing
// it to another waiter, closing it, and printing or marking its bill. Each follows the core's
// checks and sentences (tables that are taken or full, paid bill parts, unpaid items) and
// announces the changed orders with "orders://changed".
import type { OrderLineRecord } from '../../contract';
import type { OrderRecord } from '../../frame/types';
import { compare, isDecimal, roundTo } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { subtotalOf } from '../floorData';
import { demoDelivery, demoLine, demoLineAmount, demoModifier, demoOrder } from '../records';
import { demoInvoicedLines, demoSharesHeld, demoStandingPaid } from './bill';

const ORDER_TYPES = new Set(['dine_in', 'takeaway', 'delivery', 'quick_sale']);
const EDITABLE = new Set(['draft', 'open', 'billed']);

type Payload = Record<string, unknown>;

function payloadOf(ctx: DemoContext, args: Record<string, unknown>): Payload {
  const p = args.payload;
  if (typeof p !== 'object' || p === null || Array.isArray(p)) return ctx.fail('validation', 'payload is required');
  return p as Payload;
}

function text(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

function requiredId(ctx: DemoContext, p: Payload, key: string): string {
  return text(p[key]) ?? ctx.fail('validation', `${key} is required`);
}

function precision(ctx: DemoContext): number {
  return ctx.state.snapshot.profile.currencyInfo.precision;
}

function load(ctx: DemoContext, id: string): OrderRecord {
  return ctx.state.orders.get(id) ?? ctx.fail('not_found', `Order ${id} not found`);
}

function requireEditable(ctx: DemoContext, o: OrderRecord, action: string): void {
  if (EDITABLE.has(o.status)) return;
  if (o.status === 'paid') ctx.fail('conflict', `order ${o.local_id} is paid; ${action} on a new order`);
  ctx.fail('conflict', `order ${o.local_id} is ${o.status}; it cannot be changed`);
}

function covers(o: OrderRecord): number {
  const n = Math.trunc(Number(o.covers));
  return Number.isFinite(n) && n > 1 ? n : 1;
}

function shared(ctx: DemoContext): boolean {
  return ctx.state.snapshot.settings?.multi_order_tables === true;
}

function tableOf(ctx: DemoContext, name: string) {
  return ctx.state.snapshot.tables.find((t) => t.name === name) ?? ctx.fail('validation', `table ${name} is not a table of this outlet`);
}

function othersAt(ctx: DemoContext, table: string, ownId: string): OrderRecord[] {
  return [...ctx.state.orders.values()].filter((o) => o.table === table && o.local_id !== ownId && EDITABLE.has(o.status));
}

/** The core's check that a table takes an order of `guests`. */
function checkTableFree(ctx: DemoContext, table: string, ownId: string, guests: number, hint: string): void {
  const others = othersAt(ctx, table, ownId);
  if (others.length === 0) return;
  const names = others.map((o) => o.local_id).join(', ');
  if (!shared(ctx)) ctx.fail('conflict', `table ${table} already has order ${others[0]!.local_id}; ${hint}`);
  const seats = Math.trunc(Number(tableOf(ctx, table).seats)) || 0;
  const total = others.reduce((n, o) => n + covers(o), Math.max(guests, 1));
  if (total > seats) ctx.fail('conflict', `table ${table} has no free seats: ${total} guests on ${seats} seats with order(s) ${names}; ${hint}`);
}

const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** Places the order at `table`: its sequence and label on shared tables. */
function seatAt(ctx: DemoContext, o: OrderRecord, table: string): void {
  o.table = table;
  o.table_seq = null;
  o.table_order_label = null;
  if (!shared(ctx)) return;
  const taken = new Set(othersAt(ctx, table, o.local_id).map((x) => Number(x.table_seq) || 0));
  let seq = 0;
  while (taken.has(seq)) seq += 1;
  o.table_seq = seq;
  const label = text(tableOf(ctx, table).table_label) ?? table;
  if (seq > 0) o.table_order_label = `${label}-${LETTERS[seq % LETTERS.length]}`;
}

function changed(ctx: DemoContext, ...orders: OrderRecord[]): void {
  const at = new Date(ctx.state.now()).toISOString();
  for (const o of orders) o.modified = at;
  ctx.emit('orders://changed', { localIds: orders.map((o) => o.local_id) });
}

function newLine(ctx: DemoContext, raw: unknown, i: number): OrderLineRecord {
  const l = (typeof raw === 'object' && raw !== null ? raw : {}) as Payload;
  const code = text(l.item_code) ?? ctx.fail('validation', `items[${i}].item_code is required`);
  const qty = isDecimal(l.qty) ? l.qty : '1';
  const rate = isDecimal(l.rate) ? l.rate : '0';
  const item = ctx.state.snapshot.items.find((it) => it.itemCode === code);
  const modifiers = Array.isArray(l.modifiers) ? (l.modifiers as Payload[]).map(demoModifier) : [];
  return demoLine({
    line_id: text(l.line_id) ?? ctx.fail('validation', `items[${i}].line_id is required`),
    item_code: code,
    item_name: text(l.item_name) ?? item?.itemName ?? code,
    qty,
    uom: text(l.uom) ?? item?.uom ?? 'Nos',
    rate,
    amount: demoLineAmount(rate, qty, modifiers, precision(ctx)),
    modifiers,
    notes: text(l.notes),
    seat: typeof l.seat === 'number' ? l.seat : null,
    course: text(l.course),
    station: text(l.station),
    status: 'new',
    source: text(l.source) ?? 'pos',
  });
}

export const floorCommands: DemoCommandTable = {
  order_create: {
    needs: 'unlocked',
    run(ctx, args) {
      const p = payloadOf(ctx, args);
      const id = requiredId(ctx, p, 'local_id');
      const existing = ctx.state.orders.get(id);
      if (existing) return existing;
      const type = text(p.order_type) ?? 'dine_in';
      if (!ORDER_TYPES.has(type)) ctx.fail('validation', `unknown order_type ${type}`);
      const table = text(p.table);
      if (type === 'dine_in' && table === null) ctx.fail('validation', 'a dine-in order needs a table');
      const guests = Math.trunc(Number(p.covers ?? 1));
      if (!Number.isFinite(guests) || guests < 0 || guests > 999) ctx.fail('validation', 'covers must be a whole number from 0 to 999');
      const waiter = text(p.waiter);
      if (waiter !== null && !ctx.state.staff.some((m) => m.user === waiter)) ctx.fail('validation', `waiter ${waiter} is not an enabled user`);
      const provider = text(p.source_platform);
      if (provider !== null && !ctx.state.snapshot.providers.some((x) => x.name === provider)) ctx.fail('validation', `unknown service provider ${provider}`);
      if (table !== null) {
        tableOf(ctx, table);
        checkTableFree(ctx, table, id, guests, 'seat the guests at another table');
      }
      const lines = (Array.isArray(p.items) ? p.items : []).map((raw, i) => newLine(ctx, raw, i));
      const number = Math.max(0, ...[...ctx.state.orders.values()].map((o) => Number(o.order_number) || 0)) + 1;
      const order = demoOrder({
        local_id: id,
        status: 'open',
        source: text(p.source) ?? 'pos',
        order_type: type,
        order_number: text(p.order_number) ?? String(number),
        covers: guests,
        customer: text(p.customer),
        waiter: waiter ?? ctx.state.user,
        opened_at: text(p.opened_at) ?? new Date(ctx.state.now()).toISOString(),
        subtotal: subtotalOf(lines, precision(ctx)),
        prepaid: p.prepaid === true ? 1 : 0,
        source_platform: provider,
        external_order_id: text(p.external_order_id),
        qr_request: text(p.qr_request),
        customer_name: text(p.customer_name),
        customer_phone: text(p.customer_phone),
        delivery: type === 'delivery' ? demoDelivery({ address: text(p.delivery_address), address_text: text(p.delivery_address_text) }) : null,
        notes: text(p.notes),
        lines,
      });
      if (table !== null) seatAt(ctx, order, table);
      ctx.state.orders.set(id, order);
      changed(ctx, order);
      return order;
    },
  },
  order_transfer: {
    needs: 'unlocked',
    run(ctx, args) {
      const p = payloadOf(ctx, args);
      const id = requiredId(ctx, p, 'local_id');
      const table = text(p.table);
      const waiter = text(p.waiter);
      const into = text(p.merge_into);
      if (!table && !waiter && !into) ctx.fail('validation', 'transfer needs a table, a waiter or merge_into');
      if (into === id) ctx.fail('validation', 'an order cannot be merged into itself');
      const source = load(ctx, id);
      const paidSentence = `order ${id} has a paid bill part; its items cannot be merged or moved to another order (take the rest of its bill on this order)`;
      // What stands paid holds the items: a bill given back in full pays nothing any more.
      if (into && compare(demoStandingPaid(ctx.state, source), '0') > 0) ctx.fail('conflict', paidSentence);
      requireEditable(ctx, source, 'move it');
      if (table && table !== source.table) {
        const t = tableOf(ctx, table);
        if (t.active === false) ctx.fail('validation', `table ${table} is not active`);
        checkTableFree(ctx, table, id, covers(source), 'merge the orders instead');
        seatAt(ctx, source, table);
        source.order_type = 'dine_in';
      }
      if (waiter && waiter !== source.waiter) {
        if (!ctx.state.staff.some((m) => m.user === waiter)) ctx.fail('validation', `waiter ${waiter} is not an enabled user`);
        source.waiter = waiter;
      }
      if (!into) {
        changed(ctx, source);
        return source;
      }
      const target = ctx.state.orders.get(into) ?? ctx.fail('not_found', `order ${into} has not synced yet`);
      if (!EDITABLE.has(target.status)) ctx.fail('conflict', `order ${into} is ${target.status}; items cannot be moved to it`);
      const guests = (Math.trunc(Number(target.covers)) || 0) + (Math.trunc(Number(source.covers)) || 0);
      if (shared(ctx) && typeof target.table === 'string' && target.table !== source.table) {
        const others = othersAt(ctx, target.table, target.local_id).filter((o) => o.local_id !== id);
        const seats = Math.trunc(Number(tableOf(ctx, target.table).seats)) || 0;
        const total = others.reduce((n, o) => n + covers(o), Math.max(guests, 1));
        if (total > seats) {
          ctx.fail('conflict', `table ${target.table} has no free seats: ${total} guests on ${seats} seats with order(s) ${others.map((o) => o.local_id).join(', ')}`);
        }
      }
      target.lines = [...target.lines, ...source.lines];
      target.covers = guests;
      target.subtotal = subtotalOf(target.lines, precision(ctx));
      if (target.status === 'billed' && source.lines.length > 0) target.status = 'open';
      source.lines = [];
      source.status = 'void';
      source.void_reason = `Merged into ${into}`;
      source.merged_into = into;
      source.closed_at = new Date(ctx.state.now()).toISOString();
      changed(ctx, target, source);
      return target;
    },
  },
  order_close: {
    needs: 'unlocked',
    run(ctx, args) {
      const p = payloadOf(ctx, args);
      const o = load(ctx, requiredId(ctx, p, 'local_id'));
      const at = text(p.at) ?? new Date(ctx.state.now()).toISOString();
      if (o.status === 'paid') {
        o.status = 'closed';
        o.closed_at = at;
      } else if (o.status !== 'closed' && o.status !== 'void') {
        // As the core closes it: not while shares are held on the bill, and only once its invoices
        // pay for every line still on it (the refusal counts those they do not).
        const held = demoSharesHeld(ctx.state, o);
        if (compare(held, '0') > 0) {
          ctx.fail('conflict', `Conflict: order ${o.local_id} has ${roundTo(held, precision(ctx))} taken on its bill: take the rest of the bill, or a manager voids it to refund it`);
        }
        const paid = demoInvoicedLines(ctx.state, o);
        const unpaid = o.lines.filter((l) => l.status !== 'cancelled' && !paid.has(l.line_id)).length;
        if (unpaid > 0) ctx.fail('conflict', `Conflict: order ${o.local_id} has ${unpaid} unpaid item(s); take payment or void them first`);
        o.status = 'closed';
        o.closed_at = at;
      }
      changed(ctx, o);
      return o;
    },
  },
  print_bill: {
    needs: 'unlocked',
    run(ctx, args) {
      const request = (typeof args.request === 'object' && args.request !== null ? args.request : {}) as Payload;
      const o = load(ctx, text(request.orderLocalId) ?? ctx.fail('validation', 'request.orderLocalId is required'));
      if (o.status !== 'open' && o.status !== 'billed') ctx.fail('conflict', `order ${o.local_id} is ${o.status}; its bill cannot be printed`);
      if (o.lines.filter((l) => l.status !== 'cancelled').length === 0) ctx.fail('validation', `order ${o.local_id} has no items to bill`);
      o.status = 'billed';
      changed(ctx, o);
      const mode = ctx.state.printOptions.billMode;
      const prints = mode === 'always' || (mode === 'ask' && args.print === true);
      return { order: o, print: prints ? { ok: true, unconfirmed: false, printer: 'Counter printer', problem: null } : null };
    },
  },
};
