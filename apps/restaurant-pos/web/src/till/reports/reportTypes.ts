// The sales report and the day closes as the core answers them: the fields the reports screen
// reads. Amounts and quantities are decimal texts.
import type { PrintOutcome } from '../../shared/helpers/printResult';

export type SalesReportKind = 'daily' | 'items' | 'categories' | 'providers' | 'payments' | 'cashiers';

export interface DaySales {
  date: string;
  bills: number;
  gross?: string;
  discounts: string;
  serviceCharge?: string;
  tips?: string;
  netSales: string;
  taxTotal: string;
  rounding?: string;
  salesTotal: string;
  refundsCount: number;
  refundsTotal: string;
  netTotal: string;
  voidsCount: number;
  voidsAmount: string;
}

export interface ItemSales {
  key?: string;
  name: string;
  nameAr: string | null;
  itemGroup: string | null;
  qty: string;
  amount: string;
}

export interface CategorySales {
  key: string;
  nameAr: string | null;
  items: number;
  qty: string;
  amount: string;
}

export interface ChannelSales {
  key: string;
  platform: string | null;
  orderTypes: string[];
  bills: number;
  refundsCount: number;
  amount: string;
}

export interface PaymentSales {
  modeOfPayment: string;
  serviceProvider: string | null;
  bills: number;
  amount: string;
}

export interface CashierSales {
  user?: string;
  name: string;
  bills: number;
  sales: string;
  refundsCount: number;
  refunds: string;
  net: string;
}

export interface ProviderCommission {
  provider?: string;
  label: string;
  labelAr: string | null;
  bills: number;
  amount: string;
  commissionType: 'fixed' | 'percent' | string;
  commission: string;
}

export interface SalesReport {
  businessDateFrom: string;
  businessDateTo: string;
  businessDayStart: string;
  today: string;
  precision: number;
  currency?: string;
  taxed: boolean;
  days: DaySales[];
  total: DaySales;
  items: ItemSales[];
  categories: CategorySales[];
  providers: ChannelSales[];
  payments: PaymentSales[];
  cashiers: CashierSales[];
  providerSales: ProviderCommission[];
}

export interface SalesReportResult {
  report: SalesReport;
  print: PrintOutcome | null;
}

export interface DayCloseRow {
  businessDateFrom: string;
  businessDateTo: string;
  shift: { localId: string; shiftNumber: string; salesCount: number; netTotal: string };
  openedAt?: string;
  closedAt: string | null;
  approvedBy: string | null;
}
