// What the on-screen keyboard types into and how: which fields it serves, the pad a field gets,
// the decimal rule of number pads, and the edits themselves (insert at the caret, delete before
// it), refused exactly where a real keyboard would be (maximum length) or where the amount would
// stop being one (a second separator, too many fraction digits). Pure, apart from reading and
// writing the field it is handed.
import { numberPattern, type CurrencyInfo } from '../helpers/money';

export type TypingField = HTMLInputElement | HTMLTextAreaElement;
export type PadKind = 'text' | 'decimal' | 'integer' | 'phone';

const TEXT_TYPES: ReadonlySet<string> = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

/** A text area, or an input of a typing kind, neither disabled nor read-only. */
export function isEligibleField(el: unknown): el is TypingField {
  if (el instanceof HTMLTextAreaElement) return !el.disabled && !el.readOnly;
  if (el instanceof HTMLInputElement) return TEXT_TYPES.has(el.type) && !el.disabled && !el.readOnly;
  return false;
}

/** The pad of a field, from its input mode (as the page set it) and its type. */
export function padKindOf(field: TypingField, inputMode: string | null = field.getAttribute('inputmode')): PadKind {
  const type = field instanceof HTMLInputElement ? field.type : 'textarea';
  if (inputMode === 'decimal' || type === 'number') return 'decimal';
  if (inputMode === 'tel' || type === 'tel') return 'phone';
  if (inputMode === 'numeric') return 'integer';
  return 'text';
}

export interface DecimalRule {
  separator: string;
  /** Fraction digits allowed; null for no limit. */
  places: number | null;
}

/** The `data-decimals` places of a field, or null when it carries no whole number there. */
export function fieldDecimals(field: TypingField): number | null {
  const raw = field.getAttribute('data-decimals');
  return raw !== null && /^\d+$/.test(raw.trim()) ? Number(raw.trim()) : null;
}

/**
 * A decimal pad uses "." and the field's `data-decimals` places when it has them, else the
 * currency's separator and places (no limit while the currency is unknown). Integer and phone
 * pads use the currency's separator (or ".") with no places.
 */
export function decimalRule(field: TypingField, pad: PadKind, currency: CurrencyInfo | null | undefined): DecimalRule {
  const separator = currency ? numberPattern(currency.numberFormat).decimal : '.';
  if (pad === 'decimal') {
    const own = fieldDecimals(field);
    if (own !== null) return { separator: '.', places: own };
    return { separator, places: currency ? Math.max(0, Math.trunc(currency.precision)) : null };
  }
  return { separator, places: 0 };
}

/** True when `text` keeps at most one separator and no more fraction digits than allowed. */
export function fitsDecimalRule(text: string, rule: DecimalRule): boolean {
  const parts = text.split(rule.separator);
  if (parts.length > 2) return false;
  return rule.places === null || parts.length < 2 || (parts[1] as string).length <= rule.places;
}

export interface Edit {
  value: string;
  /** Where the caret goes. */
  caret: number;
}

/** `text` in place of the selection from `start` to `end`. */
export function insertAt(value: string, start: number, end: number, text: string): Edit {
  return { value: value.slice(0, start) + text + value.slice(end), caret: start + text.length };
}

/** The selection removed, or else the one code point before the caret; null when nothing goes. */
export function deleteBefore(value: string, start: number, end: number): Edit | null {
  if (start !== end) return { value: value.slice(0, start) + value.slice(end), caret: start };
  if (start === 0) return null;
  const low = value.charCodeAt(start - 1);
  const high = start >= 2 ? value.charCodeAt(start - 2) : 0;
  const width = low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff ? 2 : 1;
  return { value: value.slice(0, start - width) + value.slice(start), caret: start - width };
}

/** Sets a field's value as an edit by the user would: the native setter, then a bubbling input event. */
export function setFieldValue(field: TypingField, value: string, inputType: string, data: string | null): void {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
  const init = { bubbles: true, cancelable: false, inputType, data };
  field.dispatchEvent(typeof InputEvent === 'function' ? new InputEvent('input', init) : new Event('input', { bubbles: true }));
}
