// The kitchen's moves inside the demo's `order_update`, as the order engine makes them: a line
// status moves only along the engine's transitions, a ticket is bumped (its lines still in the
// kitchen become ready) and recalled (its ready lines go back to preparing), a rush flag is set,
// and a ticket follows its lines (bumped once every live line is ready or served, open again
// when one goes back). Operations that only the kitchen sends pass on an order of any status.
import type { OrderRecord } from '../../frame/types';
import type { DemoContext } from '../command';

type Rec = Record<string, unknown>;

/** The operations a kitchen display sends. */
export const KITCHEN_OPS: ReadonlySet<string> = new Set(['status', 'kot_bump', 'kot_recall', 'kot_rush', 'kot_printed']);

const MOVES: Readonly<Record<string, readonly string[]>> = {
  sent: ['accepted', 'preparing', 'ready', 'served'],
  accepted: ['preparing', 'ready', 'served'],
  preparing: ['accepted', 'ready', 'served'],
  ready: ['preparing', 'served'],
};
const IN_KITCHEN = new Set(['sent', 'accepted', 'preparing']);

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function kotsOf(order: OrderRecord): Rec[] {
  if (!Array.isArray(order.kots)) order.kots = [];
  return order.kots as Rec[];
}

function ticketOf(ctx: DemoContext, order: OrderRecord, op: Rec): Rec {
  const id = text(op.kot);
  const kot = kotsOf(order).find((k) => k.local_id === id);
  if (!kot) return ctx.fail('not_found', `kitchen ticket ${id} of order ${order.local_id} has not synced yet`);
  return kot;
}

/** A ticket follows its live lines: all ready or served → bumped, one back in the kitchen → open. */
function refreshTicket(order: OrderRecord, kot: Rec, at: string): void {
  if (kot.status === 'cancelled') return;
  const live = (order.lines as Rec[]).filter((l) => l.kot === kot.local_id && l.status !== 'cancelled');
  if (live.length === 0) {
    kot.status = 'cancelled';
  } else if (live.every((l) => l.status === 'ready' || l.status === 'served')) {
    kot.status = 'bumped';
    kot.bumped_at ??= at;
  } else if (kot.status === 'bumped') {
    kot.status = 'open';
  }
}

/** Applies one kitchen operation; false when `op` is none of them. */
export function applyKitchenOp(ctx: DemoContext, order: OrderRecord, op: Rec, at: string): boolean {
  const when = text(op.at) || at;
  switch (op.op) {
    case 'status': {
      const to = text(op.status);
      const ids = Array.isArray(op.line_ids) ? op.line_ids.map(text) : [];
      for (const id of ids) {
        const line = (order.lines as Rec[]).find((l) => l.line_id === id);
        if (!line) return ctx.fail('not_found', `item ${id} not found`);
        const from = text(line.status);
        if (from === to) continue;
        // Serving passes over what has not reached the kitchen or was voided, as the till expects.
        if (to === 'served' && (from === 'new' || from === 'cancelled')) continue;
        if (to !== 'served' && !(MOVES[from] ?? []).includes(to)) return ctx.fail('conflict', `item ${id} is ${from}; it cannot become ${to}`);
        line.status = to;
        const kot = kotsOf(order).find((k) => k.local_id === line.kot);
        if (kot) refreshTicket(order, kot, when);
      }
      return true;
    }
    case 'kot_bump':
    case 'kot_recall': {
      const kot = ticketOf(ctx, order, op);
      if (kot.status === 'cancelled') ctx.fail('conflict', `kitchen ticket ${text(kot.local_id)} is void`);
      const bump = op.op === 'kot_bump';
      for (const l of order.lines as Rec[]) {
        if (l.kot !== kot.local_id) continue;
        if (bump && IN_KITCHEN.has(text(l.status))) l.status = 'ready';
        if (!bump && l.status === 'ready') l.status = 'preparing';
      }
      kot.status = bump ? 'bumped' : 'open';
      if (bump) kot.bumped_at ??= when;
      return true;
    }
    case 'kot_rush':
      ticketOf(ctx, order, op).rush = op.rush !== false;
      return true;
    case 'kot_printed': {
      const kot = ticketOf(ctx, order, op);
      kot.printed_at ??= when;
      kot.print_count = (Number(kot.print_count) || 0) + 1;
      return true;
    }
    default:
      return false;
  }
}
