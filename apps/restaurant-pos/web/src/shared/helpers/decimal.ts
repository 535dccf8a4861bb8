// Exact decimal arithmetic on decimal texts, for amounts, quantities and rates.
// A value is an arbitrary-size integer (BigInt) and a scale (fraction digits); nothing here
// ever goes through floating point. Results are decimal texts; a zero result never carries a
// minus sign. Parsing an invalid text throws an Error "Invalid decimal: "…"" (a programming
// fault in the caller: texts from the core are decimals, typed texts go through `isDecimal`
// or `parseAmount` first).

export type RoundingMode = 'half_even' | 'half_up';

interface Dec {
  /** The signed coefficient. */
  readonly int: bigint;
  /** Number of fraction digits. */
  readonly scale: number;
}

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

function tryParse(text: string): Dec | null {
  if (typeof text !== 'string') return null;
  const m = DECIMAL.exec(text.trim());
  if (!m) return null;
  const whole = m[2] ?? '';
  const frac = m[3] ?? '';
  if (whole.length + frac.length === 0) return null;
  const digits = BigInt((whole + frac) || '0');
  return { int: m[1] === '-' ? -digits : digits, scale: frac.length };
}

function parse(text: string): Dec {
  const d = tryParse(text);
  if (!d) throw new Error(`Invalid decimal: "${String(text)}"`);
  return d;
}

const TEN = 10n;
function pow10(n: number): bigint {
  return TEN ** BigInt(n);
}

function rescaleUp(d: Dec, scale: number): bigint {
  return d.int * pow10(scale - d.scale);
}

function abs(n: bigint): bigint {
  return n < 0n ? -n : n;
}

/** `n / d` (d > 0 or d < 0) rounded to an integer with `mode`. */
function roundDiv(n: bigint, d: bigint, mode: RoundingMode): bigint {
  if (d < 0n) {
    n = -n;
    d = -d;
  }
  const q = n / d; // truncates toward zero
  const r = n % d;
  if (r === 0n) return q;
  const twice = abs(r) * 2n;
  const away = n < 0n ? q - 1n : q + 1n;
  if (twice < d) return q;
  if (twice > d) return away;
  if (mode === 'half_up') return away;
  return q % 2n === 0n ? q : away;
}

function format(d: Dec): string {
  const negative = d.int < 0n;
  let digits = abs(d.int).toString();
  if (d.scale > 0) {
    digits = digits.padStart(d.scale + 1, '0');
    digits = `${digits.slice(0, -d.scale)}.${digits.slice(-d.scale)}`;
  }
  return negative && d.int !== 0n ? `-${digits}` : digits;
}

function align(a: Dec, b: Dec): [bigint, bigint, number] {
  const scale = Math.max(a.scale, b.scale);
  return [rescaleUp(a, scale), rescaleUp(b, scale), scale];
}

function checkPlaces(places: number): number {
  if (!Number.isInteger(places) || places < 0) throw new Error(`Invalid decimal places: ${places}`);
  return places;
}

/** True when `text` is a decimal text (blanks around it are ignored). */
export function isDecimal(text: unknown): text is string {
  return typeof text === 'string' && tryParse(text) !== null;
}

/** The text in canonical form (trimmed, no "+", no leading zeros, scale kept). */
export function canonical(text: string): string {
  return format(parse(text));
}

export function add(a: string, b: string): string {
  const [x, y, scale] = align(parse(a), parse(b));
  return format({ int: x + y, scale });
}

export function sub(a: string, b: string): string {
  const [x, y, scale] = align(parse(a), parse(b));
  return format({ int: x - y, scale });
}

/** The sum of `values`, starting from "0". */
export function sum(values: Iterable<string>): string {
  let total = '0';
  for (const v of values) total = add(total, v);
  return total;
}

/** The exact product; its scale is the sum of the scales. */
export function mul(a: string, b: string): string {
  const x = parse(a);
  const y = parse(b);
  return format({ int: x.int * y.int, scale: x.scale + y.scale });
}

/** `a / b` rounded to `places` fraction digits, or null when `b` is zero. */
export function div(a: string, b: string, places: number, mode: RoundingMode = 'half_even'): string | null {
  checkPlaces(places);
  const x = parse(a);
  const y = parse(b);
  if (y.int === 0n) return null;
  // a/b * 10^places = x.int * 10^(y.scale + places) / (y.int * 10^x.scale)
  const n = x.int * pow10(y.scale + places);
  const d = y.int * pow10(x.scale);
  return format({ int: roundDiv(n, d, mode), scale: places });
}

/** `text` rounded to exactly `places` fraction digits. */
export function roundTo(text: string, places: number, mode: RoundingMode = 'half_even'): string {
  checkPlaces(places);
  const d = parse(text);
  if (d.scale <= places) return format({ int: rescaleUp(d, places), scale: places });
  return format({ int: roundDiv(d.int, pow10(d.scale - places), mode), scale: places });
}

/** -1, 0 or 1 as `a` is below, equal to or above `b`. */
export function compare(a: string, b: string): -1 | 0 | 1 {
  const [x, y] = align(parse(a), parse(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

export function isZero(text: string): boolean {
  return parse(text).int === 0n;
}

export function isNegative(text: string): boolean {
  return parse(text).int < 0n;
}

export function negate(text: string): string {
  const d = parse(text);
  return format({ int: -d.int, scale: d.scale });
}

function absText(text: string): string {
  const d = parse(text);
  return format({ int: abs(d.int), scale: d.scale });
}
export { absText as abs };

function normalised(d: Dec): Dec {
  let { int, scale } = d;
  while (scale > 0 && int % TEN === 0n) {
    int /= TEN;
    scale -= 1;
  }
  return { int, scale };
}

/** The value with trailing fraction zeros (and a bare point) removed. */
export function normalise(text: string): string {
  return format(normalised(parse(text)));
}

export function isWhole(text: string): boolean {
  return normalised(parse(text)).scale === 0;
}

/** Fraction digits after normalising. */
export function placesOf(text: string): number {
  return normalised(parse(text)).scale;
}

/** The integer number of minor units at `places`; throws when digits would be lost. */
export function toMinor(text: string, places: number): bigint {
  checkPlaces(places);
  const d = normalised(parse(text));
  if (d.scale > places) throw new Error(`${text} has more than ${places} decimals`);
  return rescaleUp(d, places);
}

/** The decimal text of `minor` units at `places`. */
export function fromMinor(minor: bigint | number, places: number): string {
  checkPlaces(places);
  const int = typeof minor === 'bigint' ? minor : BigInt(minor);
  return format({ int, scale: places });
}
