// The delivery orders every demo outlet starts with (none when it is "empty"): one waiting for a
// driver, one given to a driver who has since left (so its choice shows that driver disabled), and
// one out for delivery, paid by its provider.
import type { OrderRecord } from '../frame/types';
import { line, subtotalOf, type DemoDish } from './floorData';
import { demoDelivery, demoKot, demoOrder } from './records';
import type { Scenario } from './scenario';

interface DeliverySeed {
  id: string;
  n: number;
  minutesAgo: number;
  customer: [name: string, phone: string, address: string];
  delivery: { status: string | null; driver: string | null };
  provider: string | null;
  lines: [dish: number, qty: string, status: string][];
}

const SEEDS: DeliverySeed[] = [
  { id: 'demo-dlv-1', n: 51, minutesAgo: 6, customer: ['Salma Al Harthy', '+968 9200 1111', 'Villa 12, Way 2345, Al Khuwair'], delivery: { status: null, driver: null }, provider: null,
    lines: [[2, '2', 'preparing'], [1, '1', 'ready']] },
  { id: 'demo-dlv-2', n: 52, minutesAgo: 14, customer: ['Khalid Rashid', '+968 9300 2222', 'Flat 4, Building 88, Qurum'], delivery: { status: 'assigned', driver: 'DRV-3' }, provider: null,
    lines: [[4, '1', 'ready']] },
  { id: 'demo-dlv-3', n: 53, minutesAgo: 25, customer: ['Noor Saif', '+968 9400 3333', 'House 7, Way 110, Madinat Sultan Qaboos'], delivery: { status: 'out_for_delivery', driver: 'DRV-1' }, provider: 'Talabat',
    lines: [[3, '1', 'served'], [5, '2', 'served']] },
];

/** The seeded delivery orders, fired to the kitchen, with their delivery details. */
export function demoDeliveryOrders(s: Scenario, now: number, dishes: readonly DemoDish[], precision: number): OrderRecord[] {
  if (s.has('empty')) return [];
  const at = (minutesAgo: number) => new Date(now - minutesAgo * 60_000).toISOString();
  return SEEDS.filter((seed) => seed.provider === null || !s.has('no-providers')).map((seed) => {
    const dish = (d: number) => dishes[d % dishes.length]!;
    const station = (d: number) => dish(d).station ?? 'Hot Kitchen';
    const lines = seed.lines.map(([d, qty, st], i) => line(`${seed.id}-L${i + 1}`, dish(d), qty, st, `KOT-${seed.n}-${station(d)}`, precision));
    const stations = [...new Set(seed.lines.map(([d]) => station(d)))];
    return demoOrder({
      local_id: seed.id,
      status: 'open',
      order_type: 'delivery',
      order_number: String(seed.n),
      covers: 1,
      opened_at: at(seed.minutesAgo),
      modified: at(seed.minutesAgo),
      subtotal: subtotalOf(lines, precision),
      prepaid: seed.provider !== null ? 1 : 0,
      source_platform: seed.provider,
      customer_name: seed.customer[0],
      customer_phone: seed.customer[1],
      delivery: demoDelivery({ status: seed.delivery.status, driver: seed.delivery.driver, address_text: seed.customer[2] }),
      lines,
      kots: stations.map((st, i) =>
        demoKot({ local_id: `KOT-${seed.n}-${st}`, station: st, kot_no: seed.n * 10 + i, printed_no: String(seed.n * 10 + i), print_count: 1, printed_at: at(seed.minutesAgo), status: 'open', fired_at: at(seed.minutesAgo) }),
      ),
    });
  });
}
