// The day report and the Day Close status as the core answers them (the fields the screens
// read), and the small readings of them the screens share.
import { isDecimal, isZero } from '../../shared/helpers/decimal';
import type { PrintOutcome } from '../../shared/helpers/printResult';
import type { ExpectedAmount } from './dayRules';

export interface LabelAmount {
  label: string;
  amount: string;
}

export interface ProviderSale {
  provider: string;
  label: string;
  labelAr: string | null;
  bills: number;
  amount: string;
  commission: string;
  commissionType: 'fixed' | 'percent' | string;
}

export interface Channel {
  orderType: string | null;
  platform: string | null;
  bills: number;
  amount: string;
}

export interface ReportItem {
  key: string;
  name: string;
  nameAr: string | null;
  qty: string;
  amount: string;
}

export interface BillRow {
  invoiceLocalId: string;
  at: string;
  order: string | null;
  receiptNo: string;
  orderType: string | null;
  isReturn: boolean;
  modes: string[];
  total: string;
}

export interface CreditSummary {
  soldCount: number;
  sold: string;
  cancelledCount: number;
  cancelledToAccount: string;
  collected: LabelAmount[];
  collectedCount: number;
  collectedCash: string;
  refundedCash: string;
}

export interface ExpenseRow {
  localId: string;
  expenseNo: string | null;
  paidTo: string | null;
  billNo: string | null;
  /** The expense's categories, joined by the core ("Ice, Water"; in Arabic with "، "). */
  categories: string;
  categoriesAr: string;
  cash: boolean;
  modeOfPayment: string;
  amount: string;
}

export interface DayReport {
  shiftLocalId: string;
  shiftNumber: string;
  deviceName: string | null;
  openedBy: string | null;
  openedAt: string | null;
  businessDateFrom: string;
  businessDateTo: string;
  currency: string;
  precision: number;
  salesTotal: string;
  bills: number;
  serviceCharge: string;
  discounts: string;
  taxed: boolean;
  taxRows: LabelAmount[];
  taxTotal: string;
  refundsCount: number;
  refundsTotal: string;
  voidsCount: number;
  voidsAmount: string;
  payments: LabelAmount[];
  /** Sales the server refused: apart from the sales, their money in the payments and the drawer. */
  refusedCount?: number;
  refusedTotal?: string;
  /** Shares taken on bills paid in equal parts that have no invoice yet. */
  openBills?: number;
  openBillsTotal?: string;
  providerSales: ProviderSale[];
  providerSalesBills: number;
  providerSalesTotal: string;
  channels: Channel[];
  items: ReportItem[];
  billList: BillRow[];
  credit?: CreditSummary | null;
  cashMode: string;
  cashLabel: string;
  openingFloat: string;
  cashSales: string;
  expectedCash?: string | null;
  netCash: string;
  cashExpenses: string;
  expenses: ExpenseRow[];
  expensesTotal: string;
  expensesByMode: LabelAmount[];
  difference?: ExpectedAmount[] | null;
}

export interface DayReportResult {
  report: DayReport;
  print: PrintOutcome | null;
}

export interface OpenOrderView {
  localId: string;
  label: string;
  table: string | null;
  orderType: string;
  status: string;
  total: string;
  paid: string;
  heldBy?: string | null;
}

export interface DayStatus {
  shift: { localId: string; shiftNumber: string; openedAt: string; openingFloat: string; expected: ExpectedAmount[] } | null;
  report: DayReport | null;
  businessDate: string;
  businessDayStart: string;
  shiftBusinessDate: string | null;
  openOrders: OpenOrderView[];
  tablesToClear: unknown[];
  partPaid: { label: string }[];
  unsynced: number;
  refused: number;
  cashMode: string;
  lastClosed: { localId: string; shiftNumber: string } | null;
}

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

