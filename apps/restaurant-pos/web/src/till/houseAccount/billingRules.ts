// The rules of the House Account at billing: the new customer's form (mobile prefill from the
// search text, mobile, limit and days checks), the account sums of a bill part in minor units,
// the over-limit test, the subject of an early approval and when an approval still belongs to
// what it was given for. Amounts are decimal texts; sums are made in minor units of the
// currency's precision, never in floating point. Pure.
import { compare, fromMinor, isDecimal, normalise, placesOf, toMinor } from '../../shared/helpers/decimal';
import { parseAmount, type CurrencyInfo } from '../../shared/helpers/money';

export const MIN_MOBILE_DIGITS = 6;
export const MAX_CREDIT_DAYS = 365;

/** What the customer search text prefills in the new customer form. */
export function prefillFromSearch(text: string): { name: string; mobile: string } {
  const t = text.trim();
  if (/^[+\d][\d\s-]*$/.test(t)) return { name: '', mobile: t };
  return { name: t, mobile: '' };
}

/** The digits of a mobile number as typed. */
export function mobileDigits(mobile: string): string {
  return mobile.replace(/\D/g, '');
}

/** What is wrong with the typed mobile number, or null. */
export function mobileProblem(mobile: string): string | null {
  if (mobile.trim() === '') return "Enter the customer's mobile number.";
  if (mobileDigits(mobile).length < MIN_MOBILE_DIGITS)
    return `Enter a mobile number of at least ${MIN_MOBILE_DIGITS} digits.`;
  return null;
}

export type Read<T> = { ok: true; value: T } | { ok: false; problem: string };

/** The credit limit: empty is none; else an amount with at most the currency's decimals. */
export function readCreditLimit(typed: string, currency: CurrencyInfo): Read<string | null> {
  if (typed.trim() === '') return { ok: true, value: null };
  const p = Math.max(0, Math.trunc(currency.precision ?? 0));
  const text = parseAmount(typed, currency);
  if (text === null || placesOf(text) > p) return { ok: false, problem: `Enter the limit with at most ${p} decimals` };
  return { ok: true, value: text };
}

/** The credit days: empty is none; else 1 to 4 digits of at most 365. */
export function readCreditDays(typed: string): Read<number | null> {
  const t = typed.trim();
  if (t === '') return { ok: true, value: null };
  if (!/^\d{1,4}$/.test(t) || Number(t) > MAX_CREDIT_DAYS) return { ok: false, problem: 'Credit days are 0 to 365' };
  return { ok: true, value: Number(t) };
}

export interface AccountSums {
  /** Earlier parts of this bill on the account plus this part's remainder. */
  current: string;
  /** What the customer owes already; null when unknown. */
  existing: string | null;
  /** existing + current; null when existing is unknown. */
  after: string | null;
}

function minor(text: string, places: number): bigint {
  return toMinor(text, Math.max(places, placesOf(text)));
}

/** The account sums of a bill part, in minor units of `places`. */
export function accountSums(soFar: string, remainder: string, outstanding: string | null, places: number): AccountSums {
  const widest = Math.max(places, placesOf(soFar), placesOf(remainder), outstanding ? placesOf(outstanding) : 0);
  const current = minor(soFar, widest) + minor(remainder, widest);
  const existing = outstanding !== null && isDecimal(outstanding) ? minor(outstanding, widest) : null;
  return {
    current: fromMinor(current, widest),
    existing: existing === null ? null : fromMinor(existing, widest),
    after: existing === null ? null : fromMinor(existing + current, widest),
  };
}

/**
 * Over the limit: something goes on the account, there is a limit above 0, and the available
 * amount is unknown or smaller than what goes on the account.
 */
export function overLimit(current: string, limit: string | null, unknown: boolean, available: string | null): boolean {
  if (compare(current, '0') <= 0) return false;
  if (limit === null || !isDecimal(limit) || compare(limit, '0') <= 0) return false;
  if (unknown || available === null || !isDecimal(available)) return true;
  return compare(current, available) > 0;
}

/** The subject of an approval asked before an earlier equal part is sent. */
export function earlyApprovalSubject(customerKey: string, onAccount: string): string {
  return `credit ${customerKey} ${normalise(onAccount)}`;
}

/** What a new customer's House Account approval was given for; a change drops it. */
export function facilityIdentity(name: string, mobile: string, limit: string | null, days: number | null,
                                 terms: boolean): string {
  return JSON.stringify([name.trim(), mobileDigits(mobile), terms ? limit : null, terms ? days : null]);
}
