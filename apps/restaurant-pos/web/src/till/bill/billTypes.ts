// The bill request the screen sends and the bill view the core answers, under the names the
// bill screens use (the types are the command schema's: shared/contract).
import type {
  BillQuote, BillRequestInput, BillView as ContractBillView, ProfileView, SettleResult, SplitRequestInput,
} from '../../shared/contract';

export type { BillQuote };

export type SplitMode = SplitRequestInput['mode'];

/** A split as the screen sends it. */
export type SplitRequest = SplitRequestInput;

/** The bill request the screen sends. */
export type BillRequest = BillRequestInput;

export type BillView = ContractBillView;
export type BillPart = BillView['parts'][number];
export type BillLineView = BillPart['lines'][number];
export type BillTax = BillQuote['totals']['taxes'][number];
export type BillHold = BillView['holds'][number];
/** One payment row taken on a bill: a share held on it (no invoice yet) or a receipt's row. */
export type TakenRow = BillView['taken'][number];
export type PaymentMethod = ProfileView['paymentMethods'][number];
export type SettleReply = SettleResult;

/** What the bill screen is paying: one part, its amount due and its title; for a part of an
 *  equal split, into how many parts the bill was split as its dialog opened. */
export interface Paying {
  partId: string;
  amount: string;
  title: string;
  hubDown: boolean;
  equalParts?: number | null;
}
