// Demo commands of the kitchen print queue: the queue, reprinting one slip (here or on another
// printer) or all of them, and the outlet's kitchen printers. With the scenario word
// "kitchen-printers" the outlet has three kitchen printers, one of them ("Grill printer") not
// answering, with a ticket and a void slip waiting for it; a slip sent to it again stays, one
// sent to another printer prints. Without the word the queue is empty.
import type { KitchenQueueView, KotPrintJob } from '../../contract';
import { kitchenAddressOk } from '../../helpers/kitchenAddress';
import type { DemoCommandTable, DemoContext } from '../command';
import { demoKot } from '../records';
import type { DemoState } from '../state';
import { demoPrinters } from './printers';

export type DemoKotJob = KotPrintJob;

const PRINTERS = [
  { id: 'KP-GRILL', name: 'Grill printer', nameAr: 'طابعة الشواية', active: true, connection: 'network', address: '192.168.1.40:9100', addressRefused: false, paper: '80mm', setUpHere: true, itemCount: 12, groupCount: 2, lastPrintedAt: null },
  { id: 'KP-BAR', name: 'Bar printer', nameAr: 'طابعة المشروبات', active: true, connection: 'network', address: '192.168.1.41:9100', addressRefused: false, paper: '58mm', setUpHere: true, itemCount: 6, groupCount: 1, lastPrintedAt: null },
  { id: 'KP-PASS', name: '192.168.1.42', nameAr: null, active: true, connection: 'device', address: null, addressRefused: false, paper: '80mm', setUpHere: false, itemCount: 0, groupCount: 0, lastPrintedAt: null },
];
const DOWN = 'KP-GRILL';

interface KitchenState {
  jobs: DemoKotJob[];
}

const kitchens = new WeakMap<DemoState, KitchenState>();

function seeded(state: DemoState): DemoKotJob[] {
  if (!state.scenario.has('kitchen-printers')) return [];
  const order = state.orders.get('demo-2');
  if (order && Array.isArray(order.kots) && order.kots.length === 0) {
    order.kots = [demoKot({ local_id: 'KOT-12', kot_no: 12, printed_no: '12', station: 'Hot Kitchen', status: 'open', fired_at: order.opened_at })];
  }
  const created = new Date(state.now() - 4 * 60_000).toISOString();
  const job = (kotLocalId: string, kind: 'ticket' | 'void', orderLocalId: string, table: string, printedNo: string): DemoKotJob => ({
    kotLocalId, kind, orderLocalId, orderNumber: state.orders.get(orderLocalId)?.order_number ?? null, table, station: 'Hot Kitchen',
    printer: 'Grill printer', printedNo, attempts: 3, lastError: 'connection refused', createdAt: created, printerKey: DOWN, printerName: 'Grill printer',
    reason: null, lines: (state.orders.get(orderLocalId)?.lines ?? []).slice(0, 2).map((l) => l.line_id), nextTrySeconds: 14, onHub: false,
  });
  return [job('KOT-12', 'ticket', 'demo-2', 'T5', '12'), job('KOT-7', 'void', 'demo-1', 'T2', '7')];
}

function kitchen(state: DemoState): KitchenState {
  let k = kitchens.get(state);
  if (!k) kitchens.set(state, (k = { jobs: seeded(state) }));
  return k;
}

function hubWord(state: DemoState): 'none' | 'answered' | 'unreachable' {
  if (state.scenario.role !== 'terminal') return 'none';
  return state.network === 'hub-down' ? 'unreachable' : 'answered';
}

function text(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/**
 * The outlet's kitchen printers as the core answers them: a "device" printer is set up here when
 * this device has a printer of its name that the printing road sends to (installed, or on the
 * network at an address of the outlet's network).
 */
function kitchenPrinters(state: DemoState) {
  if (!state.scenario.has('kitchen-printers')) return [];
  const own = demoPrinters(state);
  return PRINTERS.map((p) =>
    p.connection !== 'device'
      ? p
      : { ...p, setUpHere: own.some((d) => d.name === p.name && (d.connection === 'installed' || kitchenAddressOk(d.host, d.port))) },
  );
}

function queue(ctx: DemoContext): KitchenQueueView {
  return { jobs: kitchen(ctx.state).jobs, hub: hubWord(ctx.state) };
}

export const kitchenCommands: DemoCommandTable = {
  kitchen_queue: { needs: 'unlocked', run: queue },
  kitchen_printers: { needs: 'configured', run: (ctx) => ({ supported: ctx.state.scenario.has('kitchen-printers'), defaultPrinter: null, printers: kitchenPrinters(ctx.state) }) },
  reprint_all_kot_slips: {
    needs: 'unlocked',
    run(ctx) {
      const k = kitchen(ctx.state);
      k.jobs = k.jobs.filter((j) => j.printerKey === DOWN).map((j) => ({ ...j, attempts: j.attempts + 1, nextTrySeconds: 20 }));
      return queue(ctx);
    },
  },
  reprint_kot_slip: {
    needs: 'unlocked',
    run(ctx, args) {
      const kot = text(args.kot);
      const kind = text(args.kind);
      if (!kot || !kind) return ctx.fail('validation', 'Choose a kitchen ticket');
      // As the core: the key is a text, empty for a whole ticket, never left out.
      if (typeof args.printerKey !== 'string') {
        return ctx.fail('validation', 'invalid args `printerKey` for command `reprint_kot_slip`: command reprint_kot_slip missing required key printerKey');
      }
      const to = text(args.to);
      const k = kitchen(ctx.state);
      const job = k.jobs.find((j) => j.kotLocalId === kot && j.kind === kind && (j.printerKey ?? '') === args.printerKey);
      if (!job) return k.jobs;
      if (to !== null && !PRINTERS.some((p) => p.name === to && p.active)) return ctx.fail('validation', `No active kitchen printer named ${to}`);
      const lands = to !== null ? PRINTERS.find((p) => p.name === to)?.id !== DOWN : job.printerKey !== DOWN;
      k.jobs = lands ? k.jobs.filter((j) => j !== job) : k.jobs.map((j) => (j === job ? { ...j, attempts: j.attempts + 1, nextTrySeconds: 20 } : j));
      ctx.emit('orders://changed', { localIds: [job.orderLocalId] });
      return k.jobs;
    },
  },
};
