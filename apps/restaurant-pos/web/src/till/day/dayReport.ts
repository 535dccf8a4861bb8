// The day report and the Day Close status as the core answers them (the command schema's
// types, under the names the day screens use), and the small readings of them the screens share.
import type { Amount, ChannelTotal, CreditSection, DayReport, ItemTotal } from '../../shared/contract';
import { isDecimal, isZero } from '../../shared/helpers/decimal';

export type {
  BillRow, DayReport, DayReportResult, DayStatus, OpenOrderView, ProviderSale,
} from '../../shared/contract';
export type LabelAmount = Amount;
export type Channel = ChannelTotal;
export type ReportItem = ItemTotal;
export type CreditSummary = CreditSection;
export type ExpenseRow = DayReport['expenses'][number];

/** True for a decimal text other than zero. */
/** One line under the refunds: the net sales, then what it is made of on a taxed outlet. */
export interface NetRow {
  key: string;
  /** A dictionary key, or the tax row's own label when `own`. */
  label: string;
  own?: boolean;
  amount: string;
}

/** Net sales (total sales and refunds together), then the net before tax, each tax and the
 *  rounding, so that the lines add up as they are read. None from an answer without the net. */
export function netRows(report: Pick<DayReport, 'netTotal' | 'netSales' | 'taxed' | 'taxRows' | 'taxTotal' | 'rounding'>): NetRow[] {
  if (report.netTotal === undefined) return [];
  const rows: NetRow[] = [{ key: 'net', label: 'day.sales.net', amount: report.netTotal }];
  if (report.taxed) {
    if (report.netSales !== undefined) rows.push({ key: 'before-tax', label: 'day.sales.beforeTax', amount: report.netSales });
    if (report.taxRows.length > 0) report.taxRows.forEach((r, i) => rows.push({ key: `tax-${i}`, label: r.label, own: true, amount: r.amount }));
    else rows.push({ key: 'tax', label: 'day.sales.tax', amount: report.taxTotal });
  }
  if (nonZero(report.rounding)) rows.push({ key: 'rounding', label: 'common.rounding', amount: report.rounding });
  return rows;
}

/** One line of what went back on voided bills: the count and sum, then each mode's refunds (the
 *  returns' and the voided bills' together), as the X and Z print them. */
export interface RefundRow {
  key: string;
  label: string;
  params: Record<string, string | number>;
  amount: string;
}

export function billRefundRows(
  report: Pick<DayReport, 'billRefunds' | 'billRefundsTotal' | 'refundsByMode'>,
  modeName: (mode: string) => string = (mode) => mode,
): RefundRow[] {
  const rows: RefundRow[] = [];
  const n = report.billRefunds ?? 0;
  if (n > 0) rows.push({ key: 'bill-refunds', label: 'day.sales.billRefunds', params: { n }, amount: report.billRefundsTotal ?? '0' });
  for (const r of report.refundsByMode ?? []) rows.push({ key: `refund-${r.label}`, label: 'day.sales.refundedBy', params: { mode: modeName(r.label) }, amount: r.amount });
  return rows;
}

/** The House Account line among the payment modes: what went on accounts, as the core counts it;
 *  none when nothing did. */
export function onAccountLine(report: Pick<DayReport, 'onAccount' | 'onAccountBills'>): { amount: string; bills: number } | null {
  const bills = report.onAccountBills ?? 0;
  if (bills === 0 && !nonZero(report.onAccount)) return null;
  return { amount: report.onAccount ?? '0', bills };
}

export function nonZero(text: string | null | undefined): text is string {
  return typeof text === 'string' && isDecimal(text) && !isZero(text);
}

/** The first group of the house-account section shows: anything sold, cancelled or collected. */
export function creditShown(c: CreditSummary | null | undefined): c is CreditSummary {
  if (!c) return false;
  return c.soldCount > 0 || nonZero(c.sold) || nonZero(c.cancelledToAccount) || c.collected.length > 0;
}

/** "HH:MM…" from a bill's time text (its part from the 12th character), or "—". */
export function billTime(at: string | null | undefined): string {
  return typeof at === 'string' && at.length > 11 ? at.slice(11, 16) : '—';
}

