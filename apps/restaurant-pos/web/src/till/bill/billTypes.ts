// The bill request the screen sends and the bill view the core answers, as the bill screens
// read them.
import type { OrderRecord } from '../../shared/frame/types';
import type { PrintOutcome } from '../../shared/helpers/printResult';
import type { CreditCustomer } from '../houseAccount/creditTypes';

export type SplitMode = 'none' | 'equal' | 'item' | 'seat';

export type SplitRequest = {
  mode: SplitMode;
  parts?: number;
  bills?: number;
  assign?: Record<string, number>;
  shares?: Record<string, number[]>;
};

export type BillRequest = {
  orderLocalId: string;
  split: SplitRequest;
  serviceCharge: boolean;
  tips: Record<string, string>;
};

export interface BillLineView {
  lineId: string;
  itemCode: string;
  itemName: string;
  qty: string;
  amount: string;
  share: { index: number; count: number } | null;
}

export interface BillTax {
  accountHead: string;
  description: string;
  descriptionAr: string | null;
  rate: string;
  inclusive: boolean;
  serviceCharge: boolean;
  amount: string;
}

export interface BillQuote {
  itemsTotal: string;
  serviceCharge: { percent: string; amount: string; mode: 'line_item' | 'tax_row'; taxable?: boolean } | null;
  totals: { taxes: BillTax[]; roundingAdjustment: string };
  tip: string | null;
  payable: string;
}

export interface BillPart {
  id: string;
  seat: number | null;
  paid: boolean;
  lines: BillLineView[];
  quote: BillQuote;
  invoiceLocalId?: string | null;
}

export interface BillHold {
  partId: string;
  mine: boolean;
  deviceName: string;
  cashierName: string | null;
}

export interface BillView {
  orderLocalId: string;
  parts: BillPart[];
  due: string;
  total: string;
  paid: string;
  locked: boolean;
  split: SplitRequest;
  holds: BillHold[];
  equalAmounts: string[] | null;
  paidParts: string[];
  shareErrors: Record<string, string>;
  /** The customer and amount earlier parts of this bill put on a House Account. */
  creditSoFar?: { customer: CreditCustomer; amount: string } | null;
  /** The money taken on the bill, row by row: what a void of the order gives back. */
  taken?: TakenRow[];
}

/** One payment row taken on a bill: a share held on it (no invoice yet) or a receipt's row. */
export interface TakenRow {
  mode: string;
  amount: string;
  reference: string | null;
  cash: boolean;
  invoiceLocalId: string | null;
  receiptNo: string | null;
}

export interface PaymentMethod {
  modeOfPayment: string;
  type: string;
  isDefault?: boolean;
  labelAr?: string | null;
}

export interface SettleReply {
  settled: boolean;
  order: OrderRecord;
  change: string;
  receipt: PrintOutcome | null;
  receiptNo: string;
  invoiceLocalId: string;
}

/** What the bill screen is paying: one part, its amount due and its title. */
export interface Paying {
  partId: string;
  amount: string;
  title: string;
  hubDown: boolean;
}
