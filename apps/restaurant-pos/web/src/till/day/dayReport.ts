// The day report and the Day Close status as the core answers them (the command schema's
// types, under the names the day screens use), and the small readings of them the screens share.
import type { Amount, ChannelTotal, CreditSection, DayReport, ItemTotal } from '../../shared/contract';
import { isDecimal, isZero } from '../../shared/helpers/decimal';
import { ON_ACCOUNT_MODE } from '../../shared/helpers/names';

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

/** One line of the voids and refunds: a dictionary key with its params, or (`own`) a payment
 *  mode's name as the page shows it. */
export interface RefundRow {
  key: string;
  label: string;
  params: Record<string, string | number>;
  own?: boolean;
  amount: string;
}

/** The voids and refunds as the X and the Z print them: voided items, the returns' refunds and
 *  the bill payments refunded on voided bills; then, under a line of their own ("All refunds by
 *  mode"), every refund by its mode, what returns credited back to a House Account among them,
 *  adding up to the refunds and the bill payments refunded above. */
export interface RefundBlock {
  lines: RefundRow[];
  byMode: RefundRow[];
}

export function refundBlock(
  report: Pick<DayReport, 'voidsCount' | 'voidsAmount' | 'refundsCount' | 'refundsTotal' | 'billRefunds' | 'billRefundsTotal' | 'refundsByMode'>,
  modeName: (mode: string) => string = (mode) => mode,
): RefundBlock {
  const lines: RefundRow[] = [];
  if (report.voidsCount > 0) lines.push({ key: 'voids', label: 'day.sales.voids', params: { n: report.voidsCount }, amount: report.voidsAmount });
  if (report.refundsCount > 0) lines.push({ key: 'refunds', label: 'day.sales.refunds', params: { n: report.refundsCount }, amount: report.refundsTotal });
  const n = report.billRefunds ?? 0;
  if (n > 0) lines.push({ key: 'bill-refunds', label: 'day.sales.billRefunds', params: { n }, amount: report.billRefundsTotal ?? '0' });
  const byMode = (report.refundsByMode ?? []).map((r): RefundRow =>
    r.label === ON_ACCOUNT_MODE
      ? { key: `refund-${r.label}`, label: 'credit.houseAccount', params: {}, amount: r.amount }
      : { key: `refund-${r.label}`, label: modeName(r.label), params: {}, own: true, amount: r.amount },
  );
  return { lines, byMode };
}

/** Whether the report has any line of the voids and refunds. */
export function hasRefunds(report: Parameters<typeof refundBlock>[0]): boolean {
  const block = refundBlock(report);
  return block.lines.length > 0 || block.byMode.length > 0;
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

