// The QR orders the word "qr-confirm-paid" seeds: one placed from the table's QR menu to pay at
// the table, waiting as a draft for staff to confirm and send (nothing in the kitchen yet), and one
// the guest paid online, sent to the kitchen at once, with its drink ready.
import type { OrderRecord } from '../frame/types';
import { line, subtotalOf, type DemoDish } from './floorData';
import { demoKot, demoModifier, demoOrder } from './records';
import type { Scenario } from './scenario';

interface QrSeed {
  id: string;
  n: number;
  table: string;
  status: OrderRecord['status'];
  prepaid: boolean;
  minutesAgo: number;
  guest: [name: string, phone: string];
  lines: [dish: number, qty: string, status: string][];
  /** The guest's choices and note on one line, by its index. */
  extras?: Record<number, { modifiers: Record<string, unknown>[]; notes: string | null }>;
}

const SEEDS: QrSeed[] = [
  { id: 'demo-qr-1', n: 41, table: 'T8', status: 'draft', prepaid: false, minutesAgo: 3, guest: ['Maya', '+968 9123 4567'], lines: [[3, '2', 'new'], [1, '1', 'new'], [5, '1', 'new']],
    extras: { 2: { modifiers: [{ group: 'Spice level', option: 'spice-hot', name: 'Hot', price_delta: '0', qty: '1' }], notes: 'No onion' } } },
  { id: 'demo-qr-2', n: 42, table: 'T9', status: 'open', prepaid: true, minutesAgo: 9, guest: ['Omar', '+968 9876 5432'], lines: [[5, '1', 'preparing'], [1, '2', 'ready']] },
];

/** The seeded QR orders (none without the word, or in an empty outlet). */
export function demoQrOrders(s: Scenario, now: number, dishes: readonly DemoDish[], precision: number): OrderRecord[] {
  if (!s.has('qr-confirm-paid') || s.has('empty')) return [];
  const at = (minutesAgo: number) => new Date(now - minutesAgo * 60_000).toISOString();
  return SEEDS.map((seed) => {
    const dish = (d: number) => dishes[d % dishes.length]!;
    const kotOf = (d: number) => (seed.status === 'draft' ? null : `KOT-${seed.n}-${dish(d).station ?? 'Hot Kitchen'}`);
    const lines = seed.lines.map(([d, qty, st], i) => {
      const extras = seed.extras?.[i];
      return {
        ...line(`${seed.id}-L${i + 1}`, dish(d), qty, st, kotOf(d), precision),
        source: 'qr',
        ...(extras ? { modifiers: extras.modifiers.map(demoModifier), notes: extras.notes } : {}),
      };
    });
    const stations = [...new Set(seed.lines.map(([d]) => dish(d).station ?? 'Hot Kitchen'))];
    return demoOrder({
      local_id: seed.id,
      status: seed.status,
      source: 'qr',
      order_type: 'dine_in',
      order_number: String(seed.n),
      table: seed.table,
      covers: 2,
      opened_at: at(seed.minutesAgo),
      modified: at(seed.minutesAgo),
      subtotal: subtotalOf(lines, precision),
      prepaid: seed.prepaid ? 1 : 0,
      customer_name: seed.guest[0],
      customer_phone: seed.guest[1],
      lines,
      kots:
        seed.status === 'draft'
          ? []
          : stations.map((station, i) =>
              demoKot({ local_id: `KOT-${seed.n}-${station}`, station, kot_no: seed.n * 10 + i, printed_no: String(seed.n * 10 + i), print_count: 1, printed_at: at(seed.minutesAgo), status: 'open', fired_at: at(seed.minutesAgo) }),
            ),
    });
  });
}
