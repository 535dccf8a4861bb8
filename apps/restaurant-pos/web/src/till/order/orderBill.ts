// What the order screen reads of the order's bill (the core's bill view of the whole order, as
// `quote_bill` answers it for one bill; once a part is paid the core keeps the split it was paid
// in): the rows of its totals, the whole order's figures over every part with what is paid and
// still due, and which paid bill holds a line. Figures are the core's: nothing is added up here.
// Pure.
import { compare, isDecimal, isZero } from '../../shared/helpers/decimal';
import type { BillTax, BillView } from '../bill/billTypes';
import type { HeldShares } from '../bill/heldShares';
import { partTitle, type Title } from '../bill/payRules';

export type TotalRow =
  | { kind: 'subtotal'; amount: string }
  | { kind: 'service'; rate: string; amount: string }
  | { kind: 'tax'; tax: BillTax; amount: string }
  | { kind: 'tip'; amount: string }
  | { kind: 'rounding'; amount: string }
  | { kind: 'total'; amount: string }
  | { kind: 'paid'; amount: string }
  | { kind: 'due'; amount: string }
  | { kind: 'elsewhere'; shares: HeldShares };

function nonZero(amount: string | null | undefined): amount is string {
  return isDecimal(amount) && !isZero(amount);
}

/**
 * The ticket's totals: the whole order's items total, service charge, taxes (service-charge
 * tax rows are the service charge's), tip and rounding when not zero, and the total the bills
 * add up to; once anything is paid, what is paid and what is still due, then one row for each
 * other till that took shares of the bill (counted in what is paid).
 */
export function totalRows(view: BillView): TotalRow[] {
  const q = view.whole;
  const rows: TotalRow[] = [{ kind: 'subtotal', amount: q.itemsTotal }];
  if (q.serviceCharge && nonZero(q.serviceCharge.amount)) rows.push({ kind: 'service', rate: q.serviceCharge.percent, amount: q.serviceCharge.amount });
  for (const tax of q.totals.taxes) if (tax.serviceCharge !== true) rows.push({ kind: 'tax', tax, amount: tax.amount });
  if (nonZero(q.tip)) rows.push({ kind: 'tip', amount: q.tip });
  if (nonZero(q.totals.roundingAdjustment)) rows.push({ kind: 'rounding', amount: q.totals.roundingAdjustment });
  rows.push({ kind: 'total', amount: view.total });
  if (nonZero(view.paid)) {
    rows.push({ kind: 'paid', amount: view.paid });
    rows.push({ kind: 'due', amount: view.due });
  }
  for (const shares of view.heldElsewhere) rows.push({ kind: 'elsewhere', shares });
  return rows;
}

/** The statuses of an order that is still being billed: only these are paid. */
const BILLED = new Set(['draft', 'open', 'billed']);

/**
 * Whether Pay has anything to pay: the order is still being billed (not paid, closed or void) and
 * the bill has something due.
 */
export function canPay(status: string, view: BillView | null): boolean {
  return BILLED.has(status) && view !== null && isDecimal(view.due) && compare(view.due, '0') > 0;
}

/**
 * Whether the paid parts of the bill are shares of an equal split held before its one invoice: the
 * bill is split equally, some shares are paid and some is still due. No return gives such a share
 * back; the whole order's void does, or the rest of the bill is taken.
 */
export function sharesHeld(view: BillView | null): boolean {
  return view !== null && view.equalAmounts !== null && view.paidParts.length > 0 && isDecimal(view.due) && compare(view.due, '0') > 0;
}

/**
 * The paid bills that hold a line (the whole line or a share of it), by their titles on the
 * bill screen: "Bill 1", "Seat 2", …; an equal split's paid shares hold every line, and no share
 * pays a dish: the bill is named by how many of its parts are paid ("1 of 3 parts paid"), never
 * as if a part had paid the dish. Empty when no paid bill holds it.
 */
export function paidBillsOf(view: BillView | null, lineId: string): Title[] {
  if (!view) return [];
  if (view.equalAmounts) {
    const total = view.equalAmounts.length;
    const n = new Set(view.paidParts.filter((id) => /^part-\d+$/.test(id))).size;
    return n > 0 ? [{ key: 'order.partsPaid', params: { n, total } }] : [];
  }
  const out: Title[] = [];
  view.parts.forEach((p, i) => {
    if (p.paid && p.lines.some((l) => l.lineId === lineId)) out.push(partTitle(p, i));
  });
  return out;
}
