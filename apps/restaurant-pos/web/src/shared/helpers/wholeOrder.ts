// An order record whole, as the core writes one: every member there, with the value the core
// gives a member nothing has set (null, "0", 0 or an empty list), and the fields given over them.
import type { OrderRecord } from '../contract';

export function wholeOrder(fields: Partial<OrderRecord>): OrderRecord {
  const localId = fields.local_id ?? '';
  return {
    name: localId,
    local_id: localId,
    status: 'open',
    source: 'pos',
    order_type: 'dine_in',
    order_number: null,
    table: null,
    covers: 0,
    table_seq: null,
    table_order_label: null,
    customer: null,
    customer_name: null,
    customer_phone: null,
    waiter: null,
    notes: null,
    opened_at: null,
    billed_at: null,
    paid_at: null,
    closed_at: null,
    subtotal: '0',
    invoiced_total: '0',
    sales_invoice: null,
    merged_into: null,
    device: null,
    prepaid: 0,
    source_platform: null,
    external_order_id: null,
    qr_request: null,
    void_reason: null,
    voided_by: null,
    removed_line_ids: [],
    delivery: null,
    modified: '',
    lines: [],
    kots: [],
    ...fields,
  };
}
