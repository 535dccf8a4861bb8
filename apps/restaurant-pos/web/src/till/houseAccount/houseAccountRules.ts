// The rules of the House Account screen: the amount the ticks fill in, reading the typed
// payment, what a payment may clear before it asks about an advance, the excess the core names
// in its advance message, the request ids kept while the same request is retried, the subject of
// a cancel's approval and the labels of bills. Amounts are decimal texts; sums are made in minor
// units of the currency's precision, never in floating point. Pure, but for `newClientRef`.
import { compare, fromMinor, isDecimal, placesOf, sub, toMinor } from '../../shared/helpers/decimal';
import { parseAmount, type CurrencyInfo } from '../../shared/helpers/money';

/** One open bill of the account (credit_account's `bills.bills`). */
export interface OpenBill {
  key: string;
  offlineNumber?: string | null;
  name?: string | null;
  localId?: string | null;
  postingDate?: string | null;
  pending?: boolean;
  outlet?: string | null;
  grandTotal: string;
  outstanding: string;
}

/** credit_account's `bills`. */
export interface OpenBills {
  outstanding: string | null;
  /** Null when there is neither a fresh answer of the server nor a kept one. */
  advance: string | null;
  more: boolean;
  offline: boolean;
  asOf?: string | null;
  bills: OpenBill[];
}

/** The name a bill is shown under: its offline number, else name, else local id, else key. */
export function billLabel(bill: Pick<OpenBill, 'key' | 'offlineNumber' | 'name' | 'localId'>): string {
  for (const t of [bill.offlineNumber, bill.name, bill.localId])
    if (t != null && t.trim() !== '') return t;
  return bill.key;
}

// Added in minor units of the currency's places (or of the most places an amount has).
function minorSum(amounts: readonly string[], places: number): string {
  const real = amounts.filter(isDecimal);
  const widest = Math.max(places, ...real.map(placesOf));
  let total = 0n;
  for (const a of real) total += toMinor(a, widest);
  return fromMinor(total, widest);
}

/** The amount the ticked bills fill in: their outstanding amounts, in list order, added. */
export function tickedAmount(bills: readonly OpenBill[], ticked: ReadonlySet<string>, places: number): string {
  return minorSum(bills.filter((b) => ticked.has(b.key)).map((b) => b.outstanding), places);
}

export type AmountRead = { ok: true; amount: string; minor: bigint } | { ok: false; problem: string };

/** Reads the typed payment in the currency's number format. */
export function readPayAmount(typed: string, currency: CurrencyInfo): AmountRead {
  const places = Math.max(0, Math.trunc(currency.precision ?? 0));
  const text = typed.trim() === '' ? null : parseAmount(typed, currency);
  if (text === null) return { ok: false, problem: 'Enter the amount.' };
  if (placesOf(text) > places) return { ok: false, problem: `The amount has more than ${places} decimals.` };
  if (compare(text, '0') <= 0) return { ok: false, problem: 'The amount must be more than 0.' };
  return { ok: true, amount: text, minor: toMinor(text, places) };
}

/** What is wrong with the mode and reference of a payment, or null. */
export function payModeProblem(mode: { type: string } | null, reference: string): string | null {
  if (!mode) return 'Choose how the customer paid.';
  if (mode.type !== 'Cash' && reference.trim() === '') return 'Enter the reference (slip or transfer number).';
  return null;
}

/**
 * What the payment may clear: with ticks, the ticked bills' outstanding; without, the
 * account's outstanding when more bills exist than are listed (null when unknown), else the
 * listed bills' outstanding added.
 */
export function clearable(account: OpenBills, ticked: ReadonlySet<string>, places: number): string | null {
  if (ticked.size > 0) return tickedAmount(account.bills, ticked, places);
  if (account.more) return account.outstanding;
  return minorSum(account.bills.map((b) => b.outstanding), places);
}

/** The part of `amount` over `limit`, or null when it is not over it (or the limit is unknown). */
export function excessOf(amount: string, limit: string | null): string | null {
  if (limit === null || !isDecimal(limit)) return null;
  return compare(amount, limit) > 0 ? sub(amount, limit) : null;
}

/** The first number in the core's advance message (digits with an optional decimal part). */
export function excessFromMessage(message: string): string | null {
  const m = /\d+(?:\.\d+)?/.exec(message);
  return m ? m[0] : null;
}

/** The subject of an approval_required "return@<subject>" message, or null for another action. */
export function returnApprovalSubject(message: string): string | null {
  const at = message.indexOf('@');
  if (at < 0 || message.slice(0, at) !== 'return') return null;
  return message.slice(at + 1);
}

/** A fresh request id: a random UUID, else the time in milliseconds, "-" and a random text. */
export function newClientRef(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c?.randomUUID) return c.randomUUID();
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/**
 * Keeps one request id while the same request is retried: `idFor(identity)` answers the id
 * made for that identity, a new one when the identity changed; `forget()` drops it after a
 * success.
 */
export class RequestIds {
  private identity: string | null = null;
  private id: string | null = null;
  constructor(private readonly make: () => string = newClientRef) {}

  idFor(identity: readonly unknown[]): { id: string; fresh: boolean } {
    const key = JSON.stringify(identity);
    if (this.id !== null && key === this.identity) return { id: this.id, fresh: false };
    this.identity = key;
    this.id = this.make();
    return { id: this.id, fresh: true };
  }

  forget(): void {
    this.identity = null;
    this.id = null;
  }
}

/** The payment's request identity: customer, amount text, mode, reference (non-cash) and ticks. */
export function paymentIdentity(customerKey: string, amount: string, mode: string, cash: boolean, reference: string,
                                ticked: readonly string[]): unknown[] {
  return [customerKey, amount, mode, cash ? null : reference.trim().slice(0, 140), [...ticked]];
}

/** The cancel's request identity: bill, trimmed reason, settled part refunded, mode when refunded. */
export function cancelIdentity(billKey: string, reason: string, refundSettled: boolean,
                               refundMode: string | null): unknown[] {
  return [billKey, reason.trim(), refundSettled, refundMode];
}

/** The open-bills hint under the list. */
export function openBillsHint(settleTicks: boolean, anyTicked: boolean, more: boolean): string {
  if (!settleTicks) return 'The payment clears the oldest bills first.';
  if (anyTicked) return 'The payment clears the ticked bills in the order shown.';
  if (more) return 'More bills than are listed: with none ticked, the payment clears the oldest first.';
  return 'With no bill ticked, the payment clears the oldest bills first.';
}
