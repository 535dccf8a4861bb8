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

