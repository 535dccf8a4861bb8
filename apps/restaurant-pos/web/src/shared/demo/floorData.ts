// The demo outlet's floors, sections and tables, the floor settings its scenario words pick, and
// the seeded orders that show every table state. "big-floor" makes 200 tables on two floors with
// 150 open orders; "inactive-seated" leaves an order on a table that was switched off.
import type { OrderLineRecord } from '../contract';
import type { MasterRecord, OrderRecord } from '../frame/types';
import { mul, roundTo, sum } from '../helpers/decimal';
import { demoKot, demoLine, demoOrder } from './records';
import type { Scenario } from './scenario';

export const DEMO_WAITER = 'chitra@demo.tavelo';

/** Floor settings from the scenario words. */
export function floorSettings(s: Scenario): Record<string, unknown> {
  return {
    floor_view: s.has('plan') ? 'plan' : 'grid',
    waiter_sees: s.has('all-tables') ? 'all' : s.has('section') ? 'section' : 'section_first',
    multi_order_tables: s.has('shared-tables'),
  };
}

export function demoFloors(): MasterRecord[] {
  return [
    { name: 'Ground', floor_name: 'Ground', floor_name_ar: 'الأرضي', disabled: false, sort_order: 1 },
    { name: 'Terrace', floor_name: 'Terrace', floor_name_ar: 'التراس', disabled: false, sort_order: 2 },
  ];
}

export function demoSections(): MasterRecord[] {
  return [
    { name: 'Window', section_name: 'Window', section_name_ar: 'النافذة', floor: 'Ground', waiters: [DEMO_WAITER], disabled: false, sort_order: 1 },
    { name: 'Hall', section_name: 'Main hall', section_name_ar: 'الصالة', floor: 'Ground', waiters: [], disabled: false, sort_order: 2 },
    { name: 'Garden', section_name: 'Garden', section_name_ar: 'الحديقة', floor: 'Terrace', waiters: [DEMO_WAITER], disabled: false, sort_order: 1 },
  ];
}

const SEATS = [2, 4, 4, 6];

function demoTable(n: number, floor: string, section: string | null, col: number, row: number, active = true): MasterRecord {
  const seats = SEATS[n % SEATS.length]!;
  return {
    name: `T${n}`,
    table_label: `T${n}`,
    floor,
    section,
    seats,
    active,
    shape: seats > 4 ? 'rectangle' : seats > 2 ? 'square' : 'round',
    x: 40 + col * 150,
    y: 40 + row * 130,
    w: seats > 4 ? 130 : 110,
    h: 100,
  };
}

/** 12 tables (T1–T8 on the ground floor, T9–T12 on the terrace), or 200 with "big-floor". */
export function demoTables(s: Scenario): MasterRecord[] {
  if (s.has('big-floor')) {
    return Array.from({ length: 200 }, (_, i) => {
      const ground = i < 120;
      const k = ground ? i : i - 120;
      const section = ground ? (k < 60 ? 'Window' : 'Hall') : 'Garden';
      return demoTable(i + 1, ground ? 'Ground' : 'Terrace', section, k % 12, Math.floor(k / 12));
    });
  }
  return [
    ...[1, 2, 3, 4].map((n, i) => demoTable(n, 'Ground', 'Window', i, 0)),
    ...[5, 6, 7, 8].map((n, i) => demoTable(n, 'Ground', 'Hall', i, 1)),
    ...[9, 10, 11].map((n, i) => demoTable(n, 'Terrace', 'Garden', i, 0)),
    demoTable(12, 'Terrace', null, 3, 0, !s.has('inactive-seated')),
  ];
}

export interface DemoDish {
  code: string;
  name: string;
  rate: string;
  course: string;
  station: string | null;
}

export function line(id: string, dish: DemoDish, qty: string, status: string, kot: string | null, precision: number): OrderLineRecord {
  return demoLine({
    line_id: id,
    item_code: dish.code,
    item_name: dish.name,
    qty,
    uom: 'Nos',
    rate: dish.rate,
    amount: roundTo(mul(dish.rate, qty), precision),
    course: dish.course,
    station: dish.station,
    status,
    kot,
    source: 'pos',
  });
}

export function subtotalOf(lines: readonly Record<string, unknown>[], precision: number): string {
  const amounts = lines.filter((l) => l.status !== 'cancelled').map((l) => (typeof l.amount === 'string' ? l.amount : '0'));
  return roundTo(sum(amounts), precision);
}

export interface SeedOrder {
  n: number;
  table: string | null;
  status: OrderRecord['status'];
  minutesAgo: number;
  covers: number;
  lines: [dish: number, qty: string, status: string][];
  type?: string;
}

/** The seeded orders: one of each table state, a takeaway, and an order on the inactive table. */
export function seedOrders(s: Scenario): SeedOrder[] {
  if (s.has('big-floor')) {
    const statuses: [string, OrderRecord['status']][] = [['sent', 'open'], ['ready', 'open'], ['new', 'open'], ['served', 'billed'], ['sent', 'open']];
    return Array.from({ length: 150 }, (_, i) => {
      const [lineStatus, status] = statuses[i % statuses.length]!;
      return { n: i + 1, table: `T${i + 1 + Math.floor(i / 3)}`, status, minutesAgo: 5 + (i % 90), covers: 1 + (i % 4), lines: [[i % 6, '1', lineStatus], [(i + 3) % 6, '2', lineStatus]] };
    });
  }
  const seeds: SeedOrder[] = [
    { n: 1, table: 'T2', status: 'open', minutesAgo: 95, covers: 3, lines: [[0, '2', 'sent'], [3, '1', 'sent']] },
    { n: 2, table: 'T5', status: 'open', minutesAgo: 40, covers: 2, lines: [[1, '1', 'ready'], [4, '1', 'sent'], [2, '2', 'served']] },
    { n: 3, table: 'T7', status: 'billed', minutesAgo: 20, covers: 4, lines: [[5, '2', 'served'], [2, '2', 'served']] },
    { n: 4, table: 'T3', status: 'open', minutesAgo: 6, covers: 2, lines: [] },
    { n: 5, table: 'T10', status: 'paid', minutesAgo: 70, covers: 2, lines: [[3, '1', 'served']] },
    { n: 6, table: null, status: 'open', minutesAgo: 12, covers: 1, lines: [[0, '1', 'sent']], type: 'takeaway' },
  ];
  if (s.has('inactive-seated')) seeds.push({ n: 7, table: 'T12', status: 'open', minutesAgo: 30, covers: 2, lines: [[4, '1', 'sent']] });
  // Two orders voided on another device while equal shares of their bills were held (the money is
  // on the bill book of "held-void").
  if (s.has('held-void')) {
    seeds.push(
      { n: 8, table: null, status: 'void', minutesAgo: 50, covers: 2, lines: [[0, '2', 'cancelled']], type: 'takeaway' },
      { n: 9, table: null, status: 'void', minutesAgo: 45, covers: 2, lines: [[3, '2', 'cancelled']], type: 'takeaway' },
    );
  }
  return seeds;
}

// The kitchen queue's demo slips name these tickets.
const KOT_NUMBERS: Record<number, number> = { 1: 7, 2: 12 };

/** Orders made from the seeds, with their kitchen tickets. */
export function demoFloorOrders(s: Scenario, now: number, dishes: readonly DemoDish[], precision: number): OrderRecord[] {
  if (s.has('empty')) return [];
  const at = (minutesAgo: number) => new Date(now - minutesAgo * 60_000).toISOString();
  return seedOrders(s).map((seed) => {
    const id = `demo-${seed.n}`;
    const sent = seed.lines.some(([, , st]) => st !== 'new');
    const kotNo = KOT_NUMBERS[seed.n] ?? seed.n + 20;
    const kot = sent ? `KOT-${kotNo}` : null;
    const lines = seed.lines.map(([d, qty, st], i) => line(`${id}-L${i + 1}`, dishes[d % dishes.length]!, qty, st, st === 'new' ? null : kot, precision));
    return demoOrder({
      local_id: id,
      status: seed.status,
      order_type: seed.type ?? 'dine_in',
      order_number: String(seed.n),
      table: seed.table,
      covers: seed.covers,
      waiter: DEMO_WAITER,
      opened_at: at(seed.minutesAgo),
      paid_at: seed.status === 'paid' ? at(Math.max(0, seed.minutesAgo - 2)) : null,
      modified: at(Math.max(0, seed.minutesAgo - 2)),
      subtotal: subtotalOf(lines, precision),
      invoiced_total: seed.status === 'paid' ? subtotalOf(lines, precision) : '0',
      sales_invoice: seed.status === 'paid' ? `ACC-SINV-DEMO-${seed.n}` : null,
      customer_name: seed.type ? 'Walk-in guest' : null,
      lines,
      kots: kot
        ? [demoKot({ local_id: kot, station: 'Hot Kitchen', kot_no: kotNo, printed_no: String(kotNo), print_count: 1, printed_at: at(seed.minutesAgo - 1), status: 'open', fired_at: at(seed.minutesAgo - 1) })]
        : [],
    });
  });
}
