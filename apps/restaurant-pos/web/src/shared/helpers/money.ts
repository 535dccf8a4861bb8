// Showing and reading amounts in the outlet's currency.
// `numberPattern` reads the currency's number pattern ("#,###.##", "#,##,###.##", "#.###,##");
// `moneyFormat` builds the formatter every screen uses; `parseAmount` reads what a user typed.
// All exact (decimal texts, never floating point) and pure, but for the label, which follows the
// language of the moment; safe to share between screens.
import { isDecimal, normalise, roundTo, type RoundingMode } from './decimal';
import { currentLang } from '../i18n';

/** The profile's `currencyInfo` as the snapshot carries it. */
export interface CurrencyInfo {
  code: string;
  symbol?: string | null;
  /** The symbol written in Arabic, shown in Arabic. */
  symbolAr?: string | null;
  symbolOnRight?: boolean;
  precision: number;
  rounding?: string | null;
  numberFormat?: string | null;
  smallestFraction?: string | null;
}

export interface NumberPattern {
  /** Decimal separator. */
  decimal: string;
  /** Grouping separator, or "" for none. */
  group: string;
  /** Size of the last group before the decimal separator. */
  primary: number;
  /** Size of the groups further left. */
  secondary: number;
}

export const DEFAULT_PATTERN: NumberPattern = Object.freeze({ decimal: '.', group: '', primary: 3, secondary: 3 });

/** Reads a number pattern; anything that is not a proper run of "#" and separators gives the default. */
export function numberPattern(pattern: string | null | undefined): NumberPattern {
  const text = (pattern ?? '').trim();
  // Tokens alternate: a run of "#", one separator character, a run of "#", …, ending on "#".
  const tokens = text.match(/#+|[^#]/g) ?? [];
  if (tokens.length < 3 || tokens.length % 2 === 0) return DEFAULT_PATTERN;
  const runs: number[] = [];
  const seps: string[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i] as string;
    const isRun = t.startsWith('#');
    if (isRun !== (i % 2 === 0)) return DEFAULT_PATTERN;
    if (isRun) runs.push(t.length);
    else seps.push(t);
  }
  if (seps.length === 1) {
    const sep = seps[0] as string;
    if (runs[1] === 3) return { decimal: sep === '.' ? ',' : '.', group: sep, primary: 3, secondary: 3 };
    return { decimal: sep, group: '', primary: 3, secondary: 3 };
  }
  const before = runs.slice(0, -1); // the runs before the decimal separator
  const primary = before[before.length - 1] as number;
  const secondary = before.length >= 3 ? (before[before.length - 2] as number) : primary;
  return { decimal: seps[seps.length - 1] as string, group: seps[0] as string, primary, secondary };
}

/** The digits of a non-negative integer text grouped by `p`. */
export function groupDigits(digits: string, p: NumberPattern): string {
  if (p.group === '' || digits.length <= p.primary) return digits;
  const parts = [digits.slice(-p.primary)];
  let rest = digits.slice(0, -p.primary);
  while (rest.length > 0) {
    parts.unshift(rest.slice(-p.secondary));
    rest = rest.slice(0, -p.secondary);
  }
  return parts.join(p.group);
}

function layout(text: string, p: NumberPattern): string {
  const negative = text.startsWith('-');
  const body = negative ? text.slice(1) : text;
  const [whole = '0', frac] = body.split('.');
  const shown = groupDigits(whole, p) + (frac !== undefined && frac !== '' ? p.decimal + frac : '');
  return negative ? `-${shown}` : shown;
}

export function roundingMode(text: string | null | undefined): RoundingMode {
  return text === 'half_up' ? 'half_up' : 'half_even';
}

const RTL_SCRIPT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
const NBSP = '\u00A0';

export interface MoneyFormat {
  code: string;
  /** The trimmed symbol (in Arabic its Arabic one when there is one), else the code. */
  readonly label: string;
  /** Whether the label is written after the amount (`format`'s order). */
  readonly labelAfter: boolean;
  precision: number;
  pattern: NumberPattern;
  /** The amount rounded to the currency's places and laid out; a non-decimal text unchanged. */
  amount(text: string): string;
  /** The amount with its label; an empty amount stays empty. */
  format(text: string): string;
  /** A quantity, normalised (no fixed places). */
  qty(text: string): string;
}

export function moneyFormat(currency: CurrencyInfo): MoneyFormat {
  const pattern = numberPattern(currency.numberFormat);
  const precision = Math.max(0, Math.trunc(currency.precision ?? 0));
  const mode = roundingMode(currency.rounding);
  const symbol = (currency.symbol ?? '').trim();
  const symbolAr = (currency.symbolAr ?? '').trim();
  // The language of the moment decides, so a switch of language needs no new format.
  const labelNow = (): string => (currentLang() === 'ar' && symbolAr !== '' ? symbolAr : symbol !== '' ? symbol : currency.code);
  const amount = (text: string): string => {
    if (!isDecimal(text)) return text;
    return layout(roundTo(text, precision, mode), pattern);
  };
  return {
    code: currency.code,
    get label() {
      return labelNow();
    },
    labelAfter: Boolean(currency.symbolOnRight),
    precision,
    pattern,
    amount,
    format(text: string): string {
      const shown = amount(text);
      if (shown === '') return '';
      const label = labelNow();
      const shownLabel = RTL_SCRIPT.test(label) ? `\u2068${label}\u2069` : label;
      return currency.symbolOnRight ? shown + NBSP + shownLabel : shownLabel + NBSP + shown;
    },
    qty(text: string): string {
      if (!isDecimal(text)) return text;
      return layout(normalise(text), pattern);
    },
  };
}

/** The decimal text of a typed amount, or null when it is not a non-negative amount. */
export function parseAmount(typed: string, currency: CurrencyInfo): string | null {
  const p = numberPattern(currency.numberFormat);
  let text = typed.replace(/[\s\u00A0\u202F]/g, '');
  if (p.group.trim() !== '' && p.group !== p.decimal) text = text.split(p.group).join('');
  if (p.decimal !== '.') text = text.split(p.decimal).join('.');
  if (text.startsWith('-') || !isDecimal(text)) return null;
  return text;
}
