// The labels every order screen of the till shows: a table's label, an order's number and
// label, and the order type texts. Pure; the type texts read the current language.
import type { MasterRecord, OrderRecord } from '../../shared/frame/types';
import { currentLang, languageOf, translate } from '../../shared/i18n';

export const ORDER_TYPES = ['dine_in', 'takeaway', 'delivery', 'quick_sale'] as const;
export type OrderType = (typeof ORDER_TYPES)[number];

function trimmed(v: unknown): string {
  return typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '';
}

/** The table's label trimmed, or its name when the label is blank; '' without a table. */
export function tableLabel(tablesByName: ReadonlyMap<string, MasterRecord> | undefined, table: unknown): string {
  if (typeof table !== 'string' || table === '') return '';
  return labelOfTable(tablesByName?.get(table), table);
}

/** The label of the table record `record` named `name`. */
export function labelOfTable(record: Readonly<Record<string, unknown>> | undefined, name: string): string {
  const label = trimmed(record?.table_label);
  return label !== '' ? label : name;
}

/** The order number trimmed, else the last four characters of the local id in upper case. */
export function orderNumber(order: { local_id: string; order_number?: unknown }): string {
  const n = trimmed(order.order_number);
  return n !== '' ? n : order.local_id.slice(-4).toUpperCase();
}

/**
 * "#" and an order's or ticket's number as one left-to-right piece: in right-to-left text
 * "#7D89" would otherwise be drawn "7D89#". Outside right-to-left languages it is plain.
 */
export function numberTag(no: string | number): string {
  const tag = `#${String(no)}`;
  return languageOf(currentLang()).dir === 'rtl' ? `\u2066${tag}\u2069` : tag;
}

/** The order's own table label, else its table's label, else "#" and its number. */
export function orderLabel(order: OrderRecord, tablesByName?: ReadonlyMap<string, MasterRecord>): string {
  const own = trimmed(order.table_order_label);
  if (own !== '') return own;
  const table = tableLabel(tablesByName, order.table);
  return table !== '' ? table : numberTag(orderNumber(order));
}

/**
 * The order's "#" number to show beside its label (`orderLabel`), or null when the label is that
 * number already (a takeaway or delivery is named by its number): the number is shown once.
 */
export function numberBeside(label: string, number: string): string | null {
  const tag = numberTag(number);
  return label === tag || label === `#${number}` ? null : tag;
}

/** A row of "Paid recently": the order's label and, beside it, its number when the label is its
 *  table's, else its guest's name (a takeaway or delivery is named by its number already). */
export function paidRowLabel(order: OrderRecord, tablesByName?: ReadonlyMap<string, MasterRecord>): [string, string] {
  const label = orderLabel(order, tablesByName);
  return [label, numberBeside(label, orderNumber(order)) ?? trimmed(order.customer_name)];
}

/** The text of an order type ("Dine-in", …); an unknown type shows as it is. */
export function orderTypeText(type: unknown): string {
  return (ORDER_TYPES as readonly unknown[]).includes(type) ? translate(`type.${type as string}`) : trimmed(type);
}
