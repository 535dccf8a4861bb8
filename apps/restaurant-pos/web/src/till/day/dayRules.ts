// The business-day screens' rules: reading the opening cash, when an opening needs a manager,
// the reason check, the orders not paid yet, the counted rows and when a close may complete, the
// whole-number shares of the payment lines, bar widths, the average bill, colour tones and
// channel names. Pure; every amount is a decimal text.
import { abs as absText, compare, div, isDecimal, isNegative, isZero, placesOf, sub, sum, toMinor } from '../../shared/helpers/decimal';
import { parseAmount, type CurrencyInfo } from '../../shared/helpers/money';

// ---------------------------------------------------------------------------------------------
// Opening cash

export interface OpeningCash {
  /** The amount to send, or null when the text is invalid or too precise. */
  amount: string | null;
  invalid: boolean;
  tooPrecise: boolean;
}

/** The typed opening cash: empty is "0"; not a number of 0 or more is invalid; more decimals than the currency has is too precise. */
export function readOpeningCash(typed: string, currency: CurrencyInfo): OpeningCash {
  if (typed.trim() === '') return { amount: '0', invalid: false, tooPrecise: false };
  const value = parseAmount(typed, currency);
  if (value === null) return { amount: null, invalid: true, tooPrecise: false };
  const precision = Math.max(0, Math.trunc(currency.precision ?? 0));
  if (placesOf(value) > precision) return { amount: null, invalid: false, tooPrecise: true };
  return { amount: value, invalid: false, tooPrecise: false };
}

/** Why an opening needs a manager: the day was closed today, the till has no earlier count, or the amount differs from it. */
export type OpeningApproval = 'reopen' | 'first' | 'differs' | null;

export function openingApproval(amount: string | null, closedToday: boolean, lastCountedCash: string | null | undefined): OpeningApproval {
  if (amount === null) return null;
  if (closedToday) return 'reopen';
  if (isZero(amount)) return null;
  if (lastCountedCash === null || lastCountedCash === undefined || !isDecimal(lastCountedCash)) return 'first';
  return compare(amount, lastCountedCash) === 0 ? null : 'differs';
}

export const REASON_MIN = 3;
export const REASON_MAX = 140;

/** The reason with every run of white space made one blank and the ends trimmed. */
export function cleanReason(text: string): string {
  return text.replace(/\s+/gu, ' ').trim();
}

/** A reason of 3 to 140 code points once cleaned. */
export function reasonValid(text: string): boolean {
  const n = [...cleanReason(text)].length;
  return n >= REASON_MIN && n <= REASON_MAX;
}

/** Whether "Open day" may be pressed. */
export function canOpenDay(cash: OpeningCash, approval: OpeningApproval, reason: string, busy: boolean): boolean {
  return cash.amount !== null && !busy && (approval === null || reasonValid(reason));
}

/** What "Open day" still waits for, to say beside it: a valid amount, the reason the amount asks
 *  for, or a reason of the right length; null when nothing is missing. */
export function openDayMissing(cash: OpeningCash, approval: OpeningApproval, reason: string): 'cash' | 'reason' | 'reasonInvalid' | null {
  if (cash.amount === null) return 'cash';
  if (approval === null) return null;
  if (cleanReason(reason) === '') return 'reason';
  return reasonValid(reason) ? null : 'reasonInvalid';
}

// ---------------------------------------------------------------------------------------------
// Orders the day still has

const ACTIVE: ReadonlySet<string> = new Set(['draft', 'open', 'billed']);

/** A draft, open or billed order: not paid yet. */
export function isActiveStatus(status: string): boolean {
  return ACTIVE.has(status);
}

// ---------------------------------------------------------------------------------------------
// Counting at the close

export interface ExpectedAmount {
  modeOfPayment: string;
  amount: string;
}

export type CountState = { kind: 'none' } | { kind: 'equal' } | { kind: 'over'; amount: string } | { kind: 'short'; amount: string };

export interface CountedRow {
  mode: string;
  expected: string;
  raw: string;
  value: string | null;
  invalid: boolean;
  diff: string | null;
  state: CountState;
  cash: boolean;
  paidOutMore: boolean;
}

/** One row per expected mode, in that order, with what was typed for it. */
export function countedRows(expected: readonly ExpectedAmount[], entered: Readonly<Record<string, string>>, cashMode: string, currency: CurrencyInfo): CountedRow[] {
  return expected.map((e) => {
    const raw = entered[e.modeOfPayment] ?? '';
    const value = raw.trim() === '' ? null : parseAmount(raw, currency);
    const diff = value === null ? null : sub(value, e.amount);
    let state: CountState = { kind: 'none' };
    if (diff !== null) {
      if (isZero(diff)) state = { kind: 'equal' };
      else if (isNegative(diff)) state = { kind: 'short', amount: absText(diff) };
      else state = { kind: 'over', amount: diff };
    }
    return {
      mode: e.modeOfPayment,
      expected: e.amount,
      raw,
      value,
      invalid: raw.trim() !== '' && value === null,
      diff,
      state,
      cash: e.modeOfPayment === cashMode,
      paidOutMore: isNegative(e.amount),
    };
  });
}

/** The outlet's rule for open orders at the close: "block" (trimmed, any case), else "carry". */
export function openOrdersRule(setting: unknown): 'block' | 'carry' {
  return typeof setting === 'string' && setting.trim().toLowerCase() === 'block' ? 'block' : 'carry';
}

export type Waiting = 'partPaid' | 'openOrders' | 'amounts' | 'note' | null;

export interface Completion {
  hasDifference: boolean;
  waiting: Waiting;
  canComplete: boolean;
}

export interface CompletionInput {
  rows: readonly CountedRow[];
  note: string;
  rule: 'block' | 'carry';
  openOrders: number;
  partPaid: number;
  hasShift: boolean;
  closing: boolean;
}

export function completion({ rows, note, rule, openOrders, partPaid, hasShift, closing }: CompletionInput): Completion {
  const allEntered = rows.every((r) => r.value !== null || (!r.cash && !r.invalid && r.raw.trim() === '' && isZero(r.expected)));
  const hasDifference = rows.some((r) => r.diff !== null && !isZero(r.diff));
  const blocked = rule === 'block' && openOrders > 0;
  let waiting: Waiting = null;
  if (partPaid > 0) waiting = 'partPaid';
  else if (blocked) waiting = 'openOrders';
  else if (!allEntered) waiting = 'amounts';
  else if (hasDifference && note.trim() === '') waiting = 'note';
  return { hasDifference, waiting, canComplete: hasShift && waiting === null && !closing };
}

/** What close_day counts: one entry per row, a blank row as "0". */
export function countedInput(rows: readonly CountedRow[]): ExpectedAmount[] {
  return rows.map((r) => ({ modeOfPayment: r.mode, amount: r.value ?? '0' }));
}

// ---------------------------------------------------------------------------------------------
// Shares, bars and the average bill

function amountOrZero(text: string | null | undefined): string {
  return typeof text === 'string' && isDecimal(text) && !isNegative(text) ? text : '0';
}

/** Whole per-cent shares that add up to 100 by the largest remainder (ties to the earlier line); a zero line never gets a point. */
export function percentShares(amounts: readonly (string | null | undefined)[]): number[] {
  const values = amounts.map(amountOrZero);
  const total = sum(values);
  if (isZero(total)) return values.map(() => 0);
  // Exact shares as hundredths of the total: floor and remainder over a common scale.
  const scale = Math.max(0, ...values.map(placesOf), placesOf(total));
  const t = toMinor(total, scale);
  const parts = values.map((v) => {
    const n = toMinor(v, scale) * 100n;
    return { floor: n / t, rest: n % t, zero: isZero(v) };
  });
  const floors = parts.map((p) => Number(p.floor));
  let missing = 100 - floors.reduce((a, b) => a + b, 0);
  const order = parts
    .map((p, i) => ({ i, rest: p.rest, zero: p.zero }))
    .filter((p) => !p.zero)
    .sort((a, b) => (a.rest === b.rest ? a.i - b.i : a.rest > b.rest ? -1 : 1));
  for (const p of order) {
    if (missing <= 0) break;
    floors[p.i]! += 1;
    missing -= 1;
  }
  return floors;
}

/** A bar's width in per cent of `whole`: at least 2 when above zero, at most 100. */
export function barPercent(amount: string | null | undefined, whole: string | null | undefined): number {
  const a = amountOrZero(amount);
  const w = amountOrZero(whole);
  if (isZero(a) || isZero(w)) return 0;
  const exact = div(a, w, 4);
  const pct = Number(div(exact ?? '0', '0.01', 2) ?? '0');
  return Math.min(100, Math.max(2, pct));
}

/** The total divided by the bills, half to even at the report's places; null without bills. */
export function averageBill(total: string, bills: number, precision: number): string | null {
  if (!Number.isInteger(bills) || bills <= 0 || !isDecimal(total)) return null;
  return div(total, String(bills), Math.max(0, Math.trunc(precision)), 'half_even');
}

// ---------------------------------------------------------------------------------------------
// Tones and channel names

export type Tone = 'teal' | 'amber' | 'indigo' | 'rose' | 'sky' | 'slate';
const CYCLE: readonly Tone[] = ['indigo', 'rose', 'sky', 'slate'];

/** One page's colours: cash names teal, provider names amber, every other name the next of the cycle by first appearance. */
export function toneAssigner(cashNames: Iterable<string> = [], providerNames: Iterable<string> = []): (name: string) => Tone {
  const cash = new Set(cashNames);
  const providers = new Set(providerNames);
  const given = new Map<string, Tone>();
  return (name) => {
    if (cash.has(name)) return 'teal';
    if (providers.has(name)) return 'amber';
    let tone = given.get(name);
    if (!tone) {
      tone = CYCLE[given.size % CYCLE.length]!;
      given.set(name, tone);
    }
    return tone;
  };
}

/** The cash mode names of a report: its cash label split at " + ", else the cash mode. */
export function cashNames(cashLabel: string | null | undefined, cashMode: string | null | undefined): string[] {
  const label = (cashLabel ?? '').trim() !== '' ? cashLabel! : (cashMode ?? '');
  return label.split(' + ').map((s) => s.trim()).filter((s) => s !== '');
}

export interface ChannelLike {
  orderType: string | null;
  platform: string | null;
}

export interface ProviderLike {
  provider: string;
  label: string;
  labelAr?: string | null;
}

/** A channel's key for its colour: non-QR platforms amber, dine-in teal, others the cycle. */
export function channelToneAssigner(): (c: ChannelLike) => Tone {
  const next = toneAssigner();
  return (c) => {
    if (c.platform && c.platform !== 'QR') return 'amber';
    if (!c.platform && c.orderType === 'dine_in') return 'teal';
    return next(`${c.orderType ?? ''}|${c.platform ?? ''}`);
  };
}

export type ChannelName = { kind: 'text'; text: string } | { kind: 'key'; key: string };

const CHANNEL_TYPES = new Set(['dine_in', 'takeaway', 'delivery', 'quick_sale']);

/** A channel's name: the provider's label, "QR", the platform, or the order type's name. */
export function channelName(c: ChannelLike, providers: readonly ProviderLike[], arabic: boolean): ChannelName {
  if (c.platform) {
    const p = providers.find((x) => x.provider === c.platform);
    if (p) return { kind: 'text', text: arabic && p.labelAr ? p.labelAr : p.label };
    if (c.platform === 'QR') return { kind: 'key', key: 'day.channel.qr' };
    return { kind: 'text', text: c.platform };
  }
  if (c.orderType && CHANNEL_TYPES.has(c.orderType)) return { kind: 'key', key: `day.channel.${c.orderType}` };
  return { kind: 'key', key: 'day.channel.other' };
}

/** A signed amount for the screen: a negative one as "−" and its absolute value. */
export function signed(text: string, shown: (t: string) => string): string {
  return isDecimal(text) && isNegative(text) ? `\u2212${shown(absText(text))}` : shown(text);
}
