// Demo commands of the settings tabs for sync problems, updates and this device, as the core
// answers them: sync_problems, retry_sync_event, retry_all_sync_events, dismiss_sync_event,
// check_for_update, download_update, install_update, log_folder and open_log_folder. The
// problems follow the scenario ("refused": one refused sale; "refused-order": a refused order
// change with two changes held behind it, a bill waiting for its order and a refused sale;
// "many-refused": 1,500 refused sales) and the Simulate menu's refused changes; the hub
// status's blocked count follows them. The money of equal shares still held on a void order's
// bill ("held-void") is listed as the core lists it, one entry a device, until it is given back.
import type { SyncProblem, UpdateStatus } from '../../contract';
import type { DemoCommandTable, DemoContext } from '../command';
import type { DemoState } from '../state';
import { APP_VERSION, APPROVER_ROLES } from '../state';
import { demoEndHeld, demoHeldOnVoid } from './bill';

const PIN_NEEDED = 'Choose a manager and enter the PIN';

interface Problem extends SyncProblem {
  /** Blocked in the outbox (counted in the hub status). */
  blocked: boolean;
  /** The refused change it is held behind or waits for. */
  behind?: string;
}

interface Kept {
  problems: Problem[];
  made: number;
  update: UpdateStatus;
}

const kept = new WeakMap<DemoState, Kept>();

function problem(ctx: DemoContext, over: Partial<Problem> & Pick<Problem, 'eventId' | 'kind' | 'localId' | 'label'>): Problem {
  const paired = ctx.state.role === 'terminal';
  const base: Problem = {
    error: null,
    heldBack: false,
    dismissible: false,
    putOff: false,
    waitsForOrder: false,
    createdAt: new Date(ctx.state.now() - 20 * 60_000).toISOString(),
    retryable: !paired,
    refusedByHub: paired,
    cancelRefused: false,
    facilityRefused: false,
    blocked: true,
    ...over,
  };
  if (base.heldBack || base.waitsForOrder) {
    base.retryable = false;
    base.refusedByHub = false;
  }
  return base;
}

function refusedSale(ctx: DemoContext, n: number): Problem {
  return problem(ctx, { eventId: `ev-sale-${n}`, kind: 'sale', localId: `S-${n}`, label: `Sale ${1000 + n}`, error: `Customer CUST-${n} does not exist` });
}

function keptFor(ctx: DemoContext): Kept {
  let k = kept.get(ctx.state);
  if (!k) {
    k = { problems: [], made: 0, update: { currentVersion: APP_VERSION, state: 'idle', version: null, notes: null, pubDate: null, progress: 0, lastCheckedAt: null, error: null } };
    const s = ctx.state.scenario;
    if (s.has('refused')) k.problems.push(refusedSale(ctx, 1));
    if (s.has('refused-order')) {
      const order = 'demo-3';
      k.problems.push(
        problem(ctx, { eventId: 'ev-order-3c', kind: 'order', localId: order, label: 'Order 3 · add 2 items', error: 'An earlier change of this order was refused: Table T4 is not active', heldBack: true, dismissible: true, behind: 'ev-order-3a' }),
        problem(ctx, { eventId: 'ev-order-3b', kind: 'order', localId: order, label: 'Order 3 · fire', error: 'An earlier change of this order was refused: Table T4 is not active', heldBack: true, dismissible: true, behind: 'ev-order-3a' }),
        problem(ctx, { eventId: 'ev-bill-3', kind: 'sale', localId: 'S-3', label: 'Bill of order 3', waitsForOrder: true, blocked: false, behind: 'ev-order-3a' }),
        problem(ctx, { eventId: 'ev-order-3a', kind: 'order', localId: order, label: 'Order 3 · create', error: 'Table T4 is not active', dismissible: true }),
        refusedSale(ctx, 2),
      );
    }
    if (s.has('many-refused')) for (let i = 1; i <= 1500; i++) k.problems.push(refusedSale(ctx, i));
    kept.set(ctx.state, k);
  }
  // The Simulate menu's refused changes: one refused sale each.
  const blocked = k.problems.filter((p) => p.blocked).length;
  for (let n = blocked; n < ctx.state.blocked; n++) k.problems.unshift(refusedSale(ctx, 9000 + ++k.made));
  ctx.state.blocked = k.problems.filter((p) => p.blocked).length;
  return k;
}

/** The core's "held" entries: money of shares on a void order's bill, on this till or another. */
function heldProblems(ctx: DemoContext): SyncProblem[] {
  const modes = (list: readonly string[]) => (list.length <= 1 ? (list[0] ?? '') : `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`);
  return demoHeldOnVoid(ctx.state).map((h) => {
    const number = String(ctx.state.orders.get(h.orderLocalId)?.order_number ?? h.orderLocalId);
    const error = h.here
      ? `This till holds ${h.amount} by ${modes(h.modes)} of this order's bill, which was voided on another device: void the order again on this till to give it back`
      : `${h.deviceName} took ${h.amount} by ${modes(h.modes)} of this order's bill before it was voided: it is given back on ${h.deviceName}`;
    return {
      eventId: `held:${h.orderLocalId}:${h.deviceId}`, kind: 'held', localId: h.orderLocalId, label: `Order ${number}`, error,
      heldBack: false, dismissible: !h.here, putOff: false, waitsForOrder: false, createdAt: new Date(ctx.state.now() - 30 * 60_000).toISOString(),
      held: { deviceName: h.deviceName, amount: h.amount, modes: h.modes, here: h.here },
      retryable: false, refusedByHub: false, cancelRefused: false, facilityRefused: false,
    };
  });
}

function publicProblem(p: Problem): SyncProblem {
  const { blocked: _b, behind: _h, ...view } = p;
  return view;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The core's approval checks: the texts, the caller, the approver's role, then the PIN. */
function approve(ctx: DemoContext, args: Record<string, unknown>, verb: string, more: () => void = () => {}): void {
  const user = text(args.approver).trim();
  const pin = text(args.pin);
  if (user === '' || pin.length === 0 || new TextEncoder().encode(pin).length > 32) ctx.fail('validation', PIN_NEEDED);
  const member = ctx.state.staff.find((m) => m.user === user);
  if (!member) ctx.fail('auth', 'Unknown user');
  if (!member.roles.some((r) => APPROVER_ROLES.includes(r))) {
    ctx.fail('permission', `${member.fullName} may not ${verb} (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
  more();
  if (member.pin !== pin) ctx.fail('auth', 'Wrong PIN');
}

function changed(ctx: DemoContext, k: Kept): void {
  ctx.state.blocked = k.problems.filter((p) => p.blocked).length;
  ctx.emit('hub://status', ctx.state.hubStatus());
}

/** Sends a refused change and what waits behind it: the demo's server takes them at once. */
function requeue(k: Kept, id: string): string[] {
  const group = [id, ...k.problems.filter((p) => p.behind === id && p.heldBack).map((p) => p.eventId)];
  const gone = new Set([...group, ...k.problems.filter((p) => p.behind === id).map((p) => p.eventId)]);
  k.problems = k.problems.filter((p) => !gone.has(p.eventId));
  return group;
}

function setUpdate(ctx: DemoContext, k: Kept, next: Partial<UpdateStatus>): UpdateStatus {
  k.update = { ...k.update, ...next };
  ctx.emit('update://status', k.update);
  return k.update;
}

export const syncProblemCommands: DemoCommandTable = {
  // The status counts the problems, so they are made before it is first read.
  app_status: { needs: 'none', run: (ctx) => (keptFor(ctx), ctx.state.appStatus()) },
  hub_status: { needs: 'none', run: (ctx) => (keptFor(ctx), ctx.state.hubStatus()) },
  sync_problems: {
    needs: 'unlocked',
    run: (ctx) => [...keptFor(ctx).problems.map(publicProblem), ...heldProblems(ctx)],
  },
  retry_sync_event: {
    needs: 'unlocked',
    run(ctx, args) {
      const k = keptFor(ctx);
      const id = text(args.eventId);
      approve(ctx, args, 'retry refused changes', () => {
        const p = k.problems.find((x) => x.eventId === id);
        if (ctx.state.role === 'terminal') {
          ctx.fail('validation', 'The outlet hub refused this change and its tickets were cancelled: dismiss it here; a change ERPNext refused is retried on the outlet hub');
        }
        if (!p || !p.retryable) ctx.fail('validation', 'Only a refused change is retried (a held one goes with the change it follows)');
      });
      const retried = requeue(k, id);
      changed(ctx, k);
      return { retried };
    },
  },
  retry_all_sync_events: {
    needs: 'unlocked',
    run(ctx, args) {
      const k = keptFor(ctx);
      const ids = k.problems.filter((p) => p.retryable).map((p) => p.eventId);
      approve(ctx, args, 'retry refused changes', () => {
        if (ids.length === 0) ctx.fail('validation', 'No refused change can be sent again');
      });
      const retried = ids.flatMap((id) => requeue(k, id));
      changed(ctx, k);
      return { retried };
    },
  },
  dismiss_sync_event: {
    needs: 'unlocked',
    run(ctx, args) {
      const k = keptFor(ctx);
      const id = text(args.eventId);
      const reason = text(args.reason).trim();
      // Another till's money on a void order's bill: a manager ends the hub's record of it.
      if (id.startsWith('held:')) {
        const at = id.lastIndexOf(':');
        const order = id.slice('held:'.length, at);
        const device = id.slice(at + 1);
        approve(ctx, args, 'dismiss refused changes', () => {
          if (reason === '') ctx.fail('validation', 'Say why the change is dismissed');
          if (at <= 'held:'.length || !demoHeldOnVoid(ctx.state).some((h) => !h.here && h.orderLocalId === order && h.deviceId === device))
            ctx.fail('validation', 'Invalid event id');
        });
        demoEndHeld(ctx.state, order, device);
        changed(ctx, k);
        return { dismissed: [id], sent: [], queued: 0 };
      }
      approve(ctx, args, 'dismiss refused changes', () => {
        if (reason === '') ctx.fail('validation', 'Say why the change is dismissed');
        if ([...reason].length > 140) ctx.fail('validation', 'Reason is limited to 140 characters');
        const p = k.problems.find((x) => x.eventId === id);
        if (!p) return ctx.fail('not_found', 'Sync event not found');
        if (!p.blocked || !p.dismissible) ctx.fail('validation', 'Only a refused (blocked) change can be dismissed');
      });
      const first = k.problems.find((x) => x.eventId === id)!;
      const later = k.problems.filter((p) => p.behind === id && p.localId === first.localId).map((p) => p.eventId);
      const sent = k.problems.filter((p) => p.behind === id && p.localId !== first.localId).map((p) => p.eventId);
      const gone = new Set([id, ...later, ...sent]);
      k.problems = k.problems.filter((p) => !gone.has(p.eventId));
      changed(ctx, k);
      return { dismissed: [id, ...later], sent, queued: 0 };
    },
  },
  update_status: { needs: 'none', run: (ctx) => keptFor(ctx).update },
  check_for_update: {
    needs: 'none',
    run(ctx) {
      const k = keptFor(ctx);
      const at = new Date(ctx.state.now()).toISOString();
      if (ctx.state.scenario.has('update')) {
        return setUpdate(ctx, k, { state: 'available', version: '0.12.0', notes: 'Faster kitchen tickets.\nArabic receipts print sharper.', pubDate: '2026-12-20T08:00:00Z', lastCheckedAt: at, error: null });
      }
      return setUpdate(ctx, k, { state: 'up_to_date', lastCheckedAt: at, error: null });
    },
  },
  download_update: {
    needs: 'none',
    run(ctx) {
      const k = keptFor(ctx);
      if (k.update.state !== 'available' && k.update.state !== 'error') ctx.fail('validation', 'No update is available to download');
      return setUpdate(ctx, k, { state: 'ready', progress: 100 });
    },
  },
  install_update: {
    needs: 'none',
    run(ctx) {
      const k = keptFor(ctx);
      if (k.update.state !== 'ready') ctx.fail('validation', 'No update is ready to install');
      return null;
    },
  },
  log_folder: { needs: 'none', run: () => '/home/till/.local/state/com.tavelo.restaurant/logs' },
  open_log_folder: { needs: 'none', run: () => null },
};
