// The field checks of the outlet settings pages (tables, menu items with their sizes, service
// providers), as the forms show them before anything is sent. Each check answers the dictionary
// key of its problem (with the key's values) or null; the core checks everything again.
import { compare, isDecimal, isNegative, normalise, placesOf } from '../../../shared/helpers/decimal';
import { type CurrencyInfo, parseAmount } from '../../../shared/helpers/money';

export interface Problem {
  key: string;
  values?: Record<string, string | number>;
}

export const MIN_SEATS = 1;
export const MAX_SEATS = 99;
export const MAX_NAME_CHARS = 133;
export const MIN_SIZES = 2;
export const MAX_SIZES = 6;

const WHOLE_FROM_ONE = /^[1-9]\d*$/;
const PERCENT = /^\d+(\.\d{1,2})?$/;

/** A table number: blank, or a whole number from 1 written without leading zeros. */
export function tableNumberProblem(typed: string): Problem | null {
  const t = typed.trim();
  if (t === '' || WHOLE_FROM_ONE.test(t)) return null;
  return { key: 'admin.table.badNumber' };
}

/** Seats: a whole number from 1 to 99 (blank is refused). */
export function seatsProblem(typed: string): Problem | null {
  const t = typed.trim();
  if (WHOLE_FROM_ONE.test(t) && Number(t) >= MIN_SEATS && Number(t) <= MAX_SEATS) return null;
  return { key: 'admin.table.badSeats', values: { min: MIN_SEATS, max: MAX_SEATS } };
}

/** One price as typed: blank is no price ("Required" when `required`); the checked decimal text otherwise. */
export function checkPrice(
  typed: string,
  currency: CurrencyInfo,
  required = false,
): { value: string | null; problem: Problem | null } {
  const t = typed.trim();
  if (t === '') return { value: null, problem: required ? { key: 'admin.required' } : null };
  if (t.startsWith('-')) return { value: null, problem: { key: 'admin.item.negative' } };
  const value = parseAmount(t, currency);
  if (value === null || /e/i.test(value)) return { value: null, problem: { key: 'admin.item.badPrice' } };
  if (placesOf(value) > currency.precision)
    return { value: null, problem: { key: 'admin.item.decimals', values: { n: currency.precision } } };
  return { value, problem: null };
}

/** A provider's name: required, at most 133 characters. */
export function providerNameProblem(typed: string): Problem | null {
  const t = typed.trim();
  if (t === '') return { key: 'admin.required' };
  if ([...t].length > MAX_NAME_CHARS) return { key: 'admin.provider.tooLong', values: { n: MAX_NAME_CHARS } };
  return null;
}

/** A commission percentage: blank, or digits with up to 2 decimals, not above 100. */
export function commissionProblem(typed: string): Problem | null {
  const t = typed.trim();
  if (t === '') return null;
  if (PERCENT.test(t) && compare(t, '100') <= 0) return null;
  return { key: 'admin.provider.badCommission' };
}

/** A fixed commission per order: blank, or digits with up to `precision` decimals. */
export function commissionAmountProblem(typed: string, precision: number): Problem | null {
  const t = typed.trim();
  if (t === '') return null;
  const digits = precision > 0 ? new RegExp(`^\\d+(\\.\\d{1,${precision}})?$`) : /^\d+$/;
  if (digits.test(t)) return null;
  return { key: 'admin.provider.badAmount', values: { n: precision } };
}

export interface SizeRow {
  name: string;
  price: string;
  isDefault: boolean;
}

// A size or default price as a decimal within the precision, else null.
function sizePrice(text: string, precision: number): string | null {
  const t = text.trim();
  if (!isDecimal(t) || /e/i.test(t)) return null;
  return placesOf(t) <= precision ? normalise(t) : null;
}

/** The first problem of an item's sizes, in the order the core checks them; null when fine or none. */
export function sizesProblem(rows: readonly SizeRow[], defaultPrice: string, precision: number): Problem | null {
  if (rows.length === 0) return null;
  const problem = (code: string): Problem => ({ key: `admin.sizes.problem.${code}` });
  if (rows.length < MIN_SIZES) return problem('too_few');
  if (rows.length > MAX_SIZES) return problem('too_many');
  const seen = new Set<string>();
  for (const r of rows) {
    const name = r.name.trim();
    if (name === '') return problem('name_required');
    const folded = name.toLocaleLowerCase('und');
    if (seen.has(folded)) return problem('duplicate_name');
    seen.add(folded);
  }
  if (rows.filter((r) => r.isDefault).length !== 1) return problem('one_default');
  for (const r of rows) {
    const price = sizePrice(r.price, precision);
    if (price === null) return problem('bad_price');
    if (isNegative(price)) return problem('negative_price');
  }
  const base = sizePrice(defaultPrice, precision);
  if (base === null) return problem('bad_price');
  const chosen = rows.find((r) => r.isDefault);
  if (chosen && compare(normalise(chosen.price.trim()), base) !== 0) return problem('default_price_mismatch');
  return null;
}
