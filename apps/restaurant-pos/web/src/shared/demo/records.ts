// The demo's order records whole, as the core writes them: every member there, with the value
// the core gives a member nothing has set (null, "0", 0 or an empty list). Seeds, commands and
// tests name only what they set; an order's lines and tickets are made whole too.
import type { DeliveryRecord, KotRecord, LineModifierRecord, OrderLineRecord, OrderRecord } from '../contract';
import { add, isDecimal, mul, roundTo, sum } from '../helpers/decimal';
import { wholeOrder } from '../helpers/wholeOrder';

export type DemoOrderFields = Partial<Omit<OrderRecord, 'lines' | 'kots'>> & { lines?: Partial<OrderLineRecord>[]; kots?: Partial<KotRecord>[] };

export function demoOrder(o: DemoOrderFields): OrderRecord {
  const { lines, kots, ...fields } = o;
  return {
    ...wholeOrder(fields),
    lines: (lines ?? []).map(demoLine),
    kots: (kots ?? []).map(demoKot),
  };
}

export function demoLine(l: Partial<OrderLineRecord>): OrderLineRecord {
  return {
    line_id: '',
    item_code: '',
    qty: '1',
    rate: '0',
    status: 'new',
    item_name: null,
    uom: null,
    amount: '0',
    modifiers: [],
    notes: null,
    seat: null,
    course: null,
    station: null,
    kot: null,
    kot_no: null,
    refired: 0,
    sent_at: null,
    ready_at: null,
    served_at: null,
    voided_at: null,
    void_reason: null,
    voided_by: null,
    approved_by: null,
    source: null,
    share_count: 0,
    shares: [],
    ...l,
  };
}

export function demoKot(k: Partial<KotRecord>): KotRecord {
  return {
    local_id: '',
    kot_no: 0,
    status: 'open',
    station: null,
    printed_no: null,
    rush: 0,
    refire: 0,
    fired_at: null,
    bumped_at: null,
    printed_at: null,
    print_count: 0,
    ...k,
  };
}

export function demoDelivery(d: Partial<DeliveryRecord>): DeliveryRecord {
  return {
    address: null,
    address_text: null,
    driver: null,
    driver_name: null,
    status: null,
    assigned_at: null,
    out_for_delivery_at: null,
    delivered_at: null,
    returned_at: null,
    ...d,
  };
}

/** A line's choice as the core keeps it, from what a page or seed gives. */
/** A line's amount as the core prices it: (rate + each choice's price × its qty) × qty, to `places`. */
export function demoLineAmount(rate: string, qty: string, modifiers: readonly { price_delta?: unknown; qty?: unknown }[], places: number): string {
  const deltas = modifiers.map((m) => mul(isDecimal(m.price_delta) ? m.price_delta : '0', isDecimal(m.qty) ? m.qty : '1'));
  return roundTo(mul(add(rate, sum(deltas)), qty), places);
}

export function demoModifier(m: Record<string, unknown>): LineModifierRecord {
  const text = (v: unknown) => (typeof v === 'string' ? v : null);
  return {
    group: text(m.group) ?? '',
    option: text(m.option) ?? '',
    name: text(m.name),
    price_delta: text(m.price_delta) ?? '0',
    item_code: text(m.item_code),
    qty: text(m.qty) ?? '1',
  };
}
