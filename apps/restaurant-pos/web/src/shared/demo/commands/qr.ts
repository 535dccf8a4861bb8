// Demo commands of guest QR requests: the list of whole request views, what an approval would
// charge (as the core's `qr_quote`: what the order's bill grows by with the dishes it still lacks,
// or a new order's bill of them), approving an order into
// the dine-in order "qr-" + its name (new, or added to an open order of the table) fired at once,
// rejecting it with a reason the guest sees, and marking a call done. The rules are the core's:
// quantities within the greater of the outlet's "max_qty" and the guest's own, at least one dish,
// reasons of 3 to 140 characters, one decision per request.
import type { FireResult, OrderLineInput } from '../../contract';
import type { OrderRecord } from '../../frame/types';
import { add, compare, isDecimal, isWhole, isZero, normalise, roundTo, mul, sub, sum } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import type { DemoQrRequest } from '../state';
import { billView } from '../bill';
import { demoLineAmount } from '../records';
import { demoOrderBill, settingsOf } from './bill';
import { floorCommands } from './floor';
import { orderCommands } from './orders';

const OPEN = new Set(['draft', 'open', 'billed']);

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function requestOf(ctx: DemoContext, name: string): DemoQrRequest {
  const r = ctx.state.qrRequests.find((q) => q.name === name);
  if (!r) return ctx.fail('not_found', `QR request ${name} is not on this device`);
  return r;
}

function decisionProblem(r: DemoQrRequest, action: 'approve' | 'reject' | 'done'): string | null {
  const order = r.kind === 'order';
  if (action === 'done' && order) return `${r.name} is an order: approve or reject it`;
  if (action !== 'done' && !order) return `${r.name} is a call, not an order`;
  if (r.status !== 'pending') return `${order ? 'QR order' : 'Request'} #${r.requestNo} is already ${r.status}${r.decidedBy ? ` by ${r.decidedBy}` : ''}`;
  return null;
}

function qrSettings(ctx: DemoContext): { enabled?: boolean; max_qty?: number } {
  return (ctx.state.snapshot.settings?.qr ?? {}) as { enabled?: boolean; max_qty?: number };
}

function decide(ctx: DemoContext, name: string, action: 'approve' | 'reject' | 'done'): DemoQrRequest {
  if (qrSettings(ctx).enabled !== true) ctx.fail('validation', 'QR ordering is not available on this outlet');
  const r = requestOf(ctx, name);
  const problem = decisionProblem(r, action);
  if (problem) ctx.fail('conflict', `Conflict: ${problem}`);
  return r;
}

/** The guest's reason with its white space collapsed, or the core's refusal. */
export function demoReason(ctx: DemoContext, raw: string): string {
  const reason = raw.split(/\s+/u).filter((p) => p !== '').join(' ');
  const n = [...reason].length;
  if (n < 3 || n > 140) ctx.fail('validation', 'Give the guest a reason of 3 to 140 characters');
  return reason;
}

type Choice = DemoQrRequest['lines'][number]['modifiers'][number];

function flag(v: unknown): boolean {
  return v === true || v === 1 || v === '1';
}

function whole(v: unknown): number {
  const n = typeof v === 'string' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
}

/** The groups each dish must have a choice of, as the core reads the outlet's records. */
function requiredChoices(ctx: DemoContext): Map<string, { group: string; label: string; min: number }[]> {
  return requiredOf(ctx.state);
}

type RequiredGroup = { group: string; label: string; min: number; options: Record<string, unknown>[] };

function requiredOf(state: DemoContext['state']): Map<string, RequiredGroup[]> {
  const groups = new Map<string, RequiredGroup>();
  for (const g of (state.snapshot.modifierGroups ?? []) as Record<string, unknown>[]) {
    if (flag(g.disabled) || typeof g.name !== 'string' || g.name === '') continue;
    const options = Array.isArray(g.options) ? (g.options as Record<string, unknown>[]) : [];
    if (!options.some((o) => !flag(o.disabled) && (text(o.id) !== '' || text(o.name) !== ''))) continue;
    let min = whole(g.min ?? g.min_select);
    if (flag(g.required) && min === 0) min = 1;
    if (min < 1) continue;
    groups.set(g.name, { group: g.name, label: text(g.group_name) || g.name, min, options: options.filter((o) => !flag(o.disabled)) });
  }
  const out = new Map<string, RequiredGroup[]>();
  for (const r of (state.snapshot.itemModifiers ?? []) as Record<string, unknown>[]) {
    const code = text(r.item_code);
    if (code === '') continue;
    const names = Array.isArray(r.modifier_groups) ? r.modifier_groups : [r.modifier_group];
    const dish: RequiredGroup[] = out.get(code) ?? [];
    for (const n of names) {
      const g = typeof n === 'string' ? groups.get(n) : undefined;
      if (g && !dish.some((d) => d.group === g.group)) dish.push(g);
    }
    if (dish.length > 0) out.set(code, dish);
  }
  return out;
}

/** What a guest's page asks of a dish before it sends it: a choice of each group it requires (the
 *  group's default, else its first option), in the request's form. */
export function demoGuestChoices(state: DemoContext['state'], itemCode: string): Choice[] {
  return (requiredOf(state).get(itemCode) ?? []).map((g) => {
    const o = g.options.find((x) => flag(x.is_default)) ?? g.options[0]!;
    const option = text(o.id) || text(o.name);
    return { group: g.group, option, name: text(o.name) || option, priceDelta: isDecimal(o.price_delta) ? o.price_delta : isDecimal(o.price) ? String(o.price) : '0', itemCode: null, qty: '1' };
  });
}

/** The approved lines as order lines, with the staff's quantity edits and choices; a dish kept
 *  without a choice its group asks for is refused, naming the dish and the group. */
function approvedLines(ctx: DemoContext, r: DemoQrRequest, edits: unknown): OrderLineInput[] {
  const byLine = new Map<number, string>();
  const picked = new Map<number, Choice[]>();
  if (Array.isArray(edits))
    for (const e of edits as Record<string, unknown>[]) {
      if (typeof e.lineNo === 'number' && typeof e.qty === 'string') byLine.set(e.lineNo, e.qty);
      if (typeof e.lineNo === 'number' && Array.isArray(e.modifiers)) picked.set(e.lineNo, e.modifiers as Choice[]);
    }
  const required = requiredChoices(ctx);
  const limit = String(qrSettings(ctx).max_qty ?? 0);
  const out: OrderLineInput[] = [];
  for (const l of r.lines) {
    const guest = isDecimal(l.qty) ? l.qty : '0';
    const edit = byLine.get(l.lineNo);
    const qty = edit === undefined ? guest : edit.trim();
    if (!isDecimal(qty)) ctx.fail('validation', `line ${l.lineNo}: ${edit} is not a quantity`);
    if (isZero(qty)) continue;
    if (compare(qty, '0') < 0 || !isWhole(qty)) ctx.fail('validation', `line ${l.lineNo}: the quantity must be a whole number`);
    const cap = compare(limit, guest) > 0 ? limit : guest;
    if (!isZero(cap) && compare(qty, cap) > 0) ctx.fail('validation', `line ${l.lineNo}: at most ${cap} of one dish`);
    const choices = picked.get(l.lineNo) ?? l.modifiers;
    const line: OrderLineInput = {
      line_id: `qr-${r.name}-${l.lineNo}`, item_code: l.itemCode, item_name: l.itemName, qty: normalise(qty), rate: l.rate,
      modifiers: choices.map((m) => ({ group: m.group, option: m.option, name: m.name, price_delta: m.priceDelta, item_code: m.itemCode, qty: m.qty })),
      source: 'qr', seat: null, course: null,
    };
    for (const g of required.get(l.itemCode) ?? []) {
      if (choices.filter((m) => m.group === g.group).length >= g.min) continue;
      const what = g.min > 1 ? `${g.min} choices of ${g.label}` : `a choice of ${g.label}`;
      ctx.fail('validation', `line ${l.lineNo} (${l.itemName}) needs ${what}: choose it with the guest, or set the dish to 0`);
    }
    if (l.notes) line.notes = l.notes;
    out.push(line);
  }
  if (out.length === 0) ctx.fail('validation', 'Keep at least one dish, or reject the order with a reason');
  return out;
}

export const qrCommands: DemoCommandTable = {
  qr_list: {
    needs: 'unlocked',
    run: (ctx) => (qrSettings(ctx).enabled === true ? ctx.state.qrRequests.map((r) => structuredClone(r)) : []),
  },
  qr_quote: {
    needs: 'unlocked',
    run(ctx, args) {
      const input = (args.input ?? {}) as Record<string, unknown>;
      if (qrSettings(ctx).enabled !== true) ctx.fail('validation', 'QR ordering is not available on this outlet');
      const r = requestOf(ctx, text(input.request));
      const lines = approvedLines(ctx, r, input.lines);
      const s = settingsOf(ctx.state);
      // The order the dishes go to: the chosen one, else the request's own (an approval cut off
      // before its decision made it).
      const target = ctx.state.orders.get(text(input.targetOrder).trim() ? text(input.targetOrder) : `qr-${r.name}`);
      const dishes = lines
        .filter((l) => !target?.lines.some((have) => have.line_id === l.line_id))
        .map((l) => ({ ...l, status: 'new', amount: demoLineAmount(String(l.rate || '0'), String(l.qty), l.modifiers ?? [], s.places) }));
      if (target) {
        // What the order's bill grows by: its tax rounded with the rest of the bill.
        const before = demoOrderBill(ctx.state, target).whole;
        const after = demoOrderBill(ctx.state, { ...target, lines: [...target.lines, ...dishes] } as unknown as OrderRecord).whole;
        const grown = (was: string, is: string) => roundTo(sub(is, was), s.places);
        return { itemsTotal: grown(before.itemsTotal, after.itemsTotal), taxes: grown(before.totals.totalTaxes, after.totals.totalTaxes), total: grown(before.payable, after.payable) };
      }
      // A new order's: the dishes as a bill of their own.
      const order = { local_id: `qr-${r.name}`, order_type: 'dine_in', status: 'open', lines: dishes } as unknown as OrderRecord;
      const view = billView(order, { orderLocalId: order.local_id, split: { mode: 'none' }, serviceCharge: true, tips: {} }, null, [], s);
      return { itemsTotal: view.whole.itemsTotal, taxes: view.whole.totals.totalTaxes, total: view.total };
    },
  },
  qr_approve: {
    needs: 'unlocked',
    run(ctx, args) {
      const input = (args.input ?? {}) as Record<string, unknown>;
      const r = decide(ctx, text(input.request), 'approve');
      const lines = approvedLines(ctx, r, input.lines);
      if (r.table === null) ctx.fail('validation', 'This QR order has no table');
      const target = text(input.targetOrder).trim() ? text(input.targetOrder) : null;
      let orderId: string;
      if (target === null) {
        orderId = `qr-${r.name}`;
        const covers = typeof input.covers === 'number' && input.covers > 1 ? input.covers : 1;
        floorCommands.order_create!.run(ctx, {
          payload: {
            local_id: orderId, source: 'qr', order_type: 'dine_in', table: r.table, covers, qr_request: r.name, items: lines,
            customer_name: r.guestName || null, customer_phone: r.guestPhone || null,
          },
        });
      } else {
        orderId = target;
        const order = ctx.state.orders.get(target);
        if (!order) return ctx.fail('not_found', `Order ${target} not found`);
        if (order.table !== r.table || !OPEN.has(order.status)) ctx.fail('validation', `Choose an open order of table ${r.tableLabel ?? r.table}`);
        const have = new Set(order.lines.map((l) => l.line_id));
        const ops = lines.filter((l) => !have.has(l.line_id)).map((line) => ({ op: 'add' as const, line }));
        if (ops.length > 0) orderCommands.order_update!.run(ctx, { payload: { local_id: target, ops } });
      }
      const fired = orderCommands.order_fire!.run(ctx, { payload: { local_id: orderId, line_ids: lines.map((l) => l.line_id) } }) as FireResult;
      r.status = 'approved';
      r.decidedBy = ctx.state.user;
      r.orderLocalId = orderId;
      r.pendingSync = true;
      ctx.emit('qr://changed', {});
      return { request: structuredClone(r), order: fired.order, printed: fired.printed, fireError: null };
    },
  },
  qr_reject: {
    needs: 'unlocked',
    run(ctx, args) {
      const reason = demoReason(ctx, text(args.reason));
      const r = decide(ctx, text(args.request), 'reject');
      r.status = 'rejected';
      r.rejectReason = reason;
      r.decidedBy = ctx.state.user;
      r.pendingSync = true;
      ctx.emit('qr://changed', {});
      return structuredClone(r);
    },
  },
  qr_done: {
    needs: 'unlocked',
    run(ctx, args) {
      const r = decide(ctx, text(args.request), 'done');
      r.status = 'done';
      r.decidedBy = ctx.state.user;
      r.pendingSync = true;
      ctx.emit('qr://changed', {});
      return structuredClone(r);
    },
  },
};

/** The demo's guest request of a kind: a two-dish order, a waiter call or a bill request. */
export function demoQrRequest(n: number, kind: 'order' | 'call' | 'bill', table: string, at: string,
  menu: readonly { itemCode: string; itemName: string; itemNameAr: string | null; rate: string | null }[], places: number, taxRate = '0',
  choicesOf: (itemCode: string) => Choice[] = () => []): DemoQrRequest {
  const picks = kind === 'order' ? menu.filter((i) => i.rate !== null).slice(0, 2) : [];
  const lines = picks.map((item, i) => {
    const qty = i === 0 ? '2' : '1';
    const rate = item.rate ?? '0';
    const modifiers = choicesOf(item.itemCode);
    const each = add(rate, sum(modifiers.map((m) => mul(m.priceDelta, m.qty))));
    return {
      lineNo: i + 1, itemCode: item.itemCode, itemName: item.itemName, itemNameAr: item.itemNameAr, qty, uom: null, rate,
      amount: roundTo(mul(each, qty), places), modifiers, notes: i === 0 ? 'No sugar' : null,
    };
  });
  const subtotal = roundTo(sum(lines.map((l) => l.amount)), places);
  // What the guest pays: the outlet's tax on top of the dishes, as the site's request carries it.
  const total = roundTo(add(subtotal, roundTo(mul(subtotal, mul(taxRate, '0.01')), places)), places);
  return {
    name: `QR-${String(n).padStart(4, '0')}`, kind: kind === 'order' ? 'order' : kind === 'call' ? 'call_waiter' : 'request_bill',
    status: 'pending', requestNo: n, table, tableLabel: table, guestName: kind === 'order' ? 'Lina' : null,
    guestPhone: kind === 'order' ? '0500000001' : null, language: 'en', lines, subtotal, total, receivedAt: at,
    decidedBy: null, rejectReason: null, orderLocalId: null, pendingSync: false,
  };
}
