// The sales report and the day closes as the core answers them (the command schema's types,
// under the names the reports screen uses). Amounts and quantities are decimal texts.
import type { SalesReportInput } from '../../shared/contract';

export type {
  CashierSales, CategorySales, DayCloseRow, DaySales, ItemSales, PaymentSales, SalesReport, SalesReportResult,
} from '../../shared/contract';
export type { ProviderSales as ChannelSales, ProviderSale as ProviderCommission } from '../../shared/contract';

export type SalesReportKind = NonNullable<SalesReportInput['print']>;
