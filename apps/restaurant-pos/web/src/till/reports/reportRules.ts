// The reports screen's rules: the chosen business dates and what they ask the core, the print
// outcome's text, each tab's table (columns, rows, total row) and its chart (bars or one share
// bar). Pure: names, words and amounts come through a small context, so the same rules serve
// the screen and the tests. Amounts are decimal texts; bar lengths are worked out in minor
// units with integers, never in floating point.
import { compare, isDecimal, isNegative, isZero, placesOf, sum, toMinor } from '../../shared/helpers/decimal';
import type { PrintOutcome } from '../../shared/helpers/printResult';
import { nonZero } from '../day/dayReport';
import { percentShares } from '../day/dayRules';
import type { DayCloseRow, SalesReport, SalesReportKind } from './reportTypes';

export const REPORT_KINDS: readonly SalesReportKind[] = ['daily', 'items', 'categories', 'providers', 'payments', 'cashiers'];

// ---------------------------------------------------------------------------------------------
// Dates

/** The first and last business date chosen on the screen; null is not chosen. */
export interface DateChoice {
  from: string | null;
  to: string | null;
}

export const NO_DATES: DateChoice = { from: null, to: null };

const DATE = /^\d{4}-\d{2}-\d{2}$/;

function dateOrNull(text: string): string | null {
  const t = text.trim();
  return DATE.test(t) ? t : null;
}

/** A first date typed or cleared: a first date after the chosen last date forgets the last one. */
export function chooseFrom(choice: DateChoice, typed: string): DateChoice {
  const from = dateOrNull(typed);
  if (from === null) return { ...choice, from: null };
  return { from, to: choice.to !== null && choice.to < from ? null : choice.to };
}

/** A last date typed or cleared. */
export function chooseTo(choice: DateChoice, typed: string): DateChoice {
  return { ...choice, to: dateOrNull(typed) };
}

/** What the two date inputs show and allow: the choices, else the core's range. */
export function dateInputs(choice: DateChoice, report: Pick<SalesReport, 'businessDateFrom' | 'businessDateTo' | 'today'> | null) {
  const today = report?.today ?? '';
  return {
    from: choice.from ?? report?.businessDateFrom ?? '',
    fromMax: today,
    to: choice.to ?? report?.businessDateTo ?? '',
    toMin: choice.from ?? '',
    toMax: today,
  };
}

/** The input of sales_report for these choices, printing `print` when given. */
export function reportInput(choice: DateChoice, print: SalesReportKind | null = null) {
  return { dateFrom: choice.from, dateTo: choice.to, print };
}

// ---------------------------------------------------------------------------------------------
// Printing

export type OutcomeLine = { tone: 'warning' | 'success' | 'error'; key: string; params?: Record<string, string> };

/** The line a print outcome shows beside the report: not confirmed (warning), printed, or its problem. */
export function outcomeLine(outcome: PrintOutcome): OutcomeLine {
  if (outcome.ok && outcome.unconfirmed) return { tone: 'warning', key: 'unconfirmed' };
  if (outcome.ok) return { tone: 'success', key: 'reports.printed', params: { printer: outcome.printer ?? '' } };
  return { tone: 'error', key: 'reports.notPrinted', params: { problem: outcome.problem ?? '' } };
}

/** The business dates of a day close: the first, and " - " and the last when they differ. */
export function closeDates(row: Pick<DayCloseRow, 'businessDateFrom' | 'businessDateTo'>, shown: (date: string) => string): string {
  const from = shown(row.businessDateFrom);
  return row.businessDateTo !== '' && row.businessDateTo !== row.businessDateFrom ? `${from} - ${shown(row.businessDateTo)}` : from;
}

// ---------------------------------------------------------------------------------------------
// Tables

/** What the tables need from the screen: words, names in the current language, amounts and dates. */
export interface TableContext {
  t(key: string, params?: Record<string, string | number>): string;
  /** The Arabic name in Arabic when there is one. */
  pick(en: string, ar: string | null | undefined): string;
  /** A payment mode as the outlet names it in the current language. */
  mode(name: string): string;
  amount(text: string): string;
  date(text: string): string;
  /** The company's tax name in the current language ("Tax" when it has none). */
  taxName: string;
  /** The outlet's service providers: name and display names. */
  providers: readonly { name: string; providerName: string; providerNameAr: string | null }[];
}

export interface Cell {
  text: string;
  /** A number: written left to right and aligned to the end. */
  num: boolean;
}

export interface Table {
  columns: string[];
  rows: Cell[][];
  /** The bold total row, or null. */
  total: Cell[] | null;
}

const txt = (text: string): Cell => ({ text, num: false });
const num = (text: string | number): Cell => ({ text: String(text), num: true });
const DASH = '-';

function counted(ctx: TableContext, amount: string, n: number): Cell {
  return num(`${ctx.amount(amount)} (${n})`);
}

function amountsSum(values: readonly string[]): string {
  return sum(values.filter((v) => isDecimal(v)));
}

const ORDER_TYPE_KEYS = new Set(['dine_in', 'takeaway', 'delivery', 'quick_sale']);

function orderTypeName(ctx: TableContext, type: string): string {
  return ORDER_TYPE_KEYS.has(type) ? ctx.t(`type.${type}`) : type !== '' ? type : ctx.t('reports.other');
}

/** The name of a sales channel: "QR", the platform, else the order type's name. */
export function channelLabel(ctx: TableContext, c: { key: string; platform: string | null }): string {
  if (c.platform === 'QR') return ctx.t('day.channel.qr');
  if (c.platform) return c.platform;
  return orderTypeName(ctx, c.key);
}

/** A payment row's mode: the House Account line "On account", a provider's row by the provider's
 *  display name, "{name} (service provider)". */
export function paymentLabel(ctx: TableContext, p: { modeOfPayment: string; serviceProvider: string | null; onAccount?: boolean }): string {
  if (p.onAccount) return ctx.t('common.onAccount');
  if (p.serviceProvider === null) return ctx.mode(p.modeOfPayment);
  const known = ctx.providers.find((x) => x.name === p.serviceProvider);
  const name = known ? ctx.pick(known.providerName, known.providerNameAr) : ctx.mode(p.modeOfPayment);
  return ctx.t('reports.providerRow', { name });
}

/** Whether the range gave back shares of voided bills: their column is shown then. */
function billRefundsShown(r: SalesReport): boolean {
  return r.total.billRefunds > 0 || !isZeroText(r.total.billRefundsTotal);
}

function isZeroText(text: string): boolean {
  return !isDecimal(text) || isZero(text);
}

/** Whether the range's bills were rounded (cash rounding): its column is shown then, as the X
 *  shows its line. The figures are the core's, each date's and the total's. */
function roundingShown(r: SalesReport): boolean {
  return nonZero(r.total.rounding) || r.days.some((d) => nonZero(d.rounding));
}

/** Daily sales in the layout's order: business date, bills, sales, the net before tax, the tax and
 *  the rounding (which make the net sales again; the rounding only when the range has any),
 *  discounts, refunds, voided items, the shares of voided bills given back (in no sale; only when
 *  the range has any) and the net sales (sales less refunds). */
function dailyTable(r: SalesReport, ctx: TableContext): Table {
  const taxed = r.taxed;
  const rounded = roundingShown(r);
  const billRefunds = billRefundsShown(r);
  const columns = [
    ctx.t('reports.col.date'), ctx.t('reports.col.bills'), ctx.t('reports.col.sales'),
    ...(taxed ? [ctx.t('reports.col.netSales'), ctx.taxName] : []),
    ...(rounded ? [ctx.t('common.rounding')] : []),
    ctx.t('reports.col.discounts'), ctx.t('reports.col.refunds'), ctx.t('reports.col.voids'),
    ...(billRefunds ? [ctx.t('reports.col.billRefunds')] : []),
    ctx.t('reports.col.net'),
  ];
  const row = (first: Cell, d: SalesReport['total']): Cell[] => [
    first, num(d.bills), num(ctx.amount(d.salesTotal)),
    ...(taxed ? [num(ctx.amount(d.netSales)), num(ctx.amount(d.taxTotal))] : []),
    ...(rounded ? [num(ctx.amount(d.rounding))] : []),
    num(ctx.amount(d.discounts)), counted(ctx, d.refundsTotal, d.refundsCount), counted(ctx, d.voidsAmount, d.voidsCount),
    ...(billRefunds ? [counted(ctx, d.billRefundsTotal, d.billRefunds)] : []),
    num(ctx.amount(d.netTotal)),
  ];
  return {
    columns,
    rows: r.days.map((d) => row(num(ctx.date(d.date)), d)),
    total: r.days.length > 0 ? row(txt(ctx.t('reports.total')), r.total) : null,
  };
}

function itemsTable(r: SalesReport, ctx: TableContext): Table {
  return {
    columns: [ctx.t('reports.col.item'), ctx.t('reports.col.category'), ctx.t('reports.col.qty'), ctx.t('reports.col.amount')],
    rows: r.items.map((i) => [txt(ctx.pick(i.name, i.nameAr)), txt(i.itemGroup ?? ''), num(i.qty), num(ctx.amount(i.amount))]),
    total: r.items.length > 0 ? [txt(ctx.t('reports.total')), txt(DASH), num(DASH), num(ctx.amount(amountsSum(r.items.map((i) => i.amount))))] : null,
  };
}

function categoriesTable(r: SalesReport, ctx: TableContext): Table {
  return {
    columns: [ctx.t('reports.col.category'), ctx.t('reports.col.itemCount'), ctx.t('reports.col.qty'), ctx.t('reports.col.amount')],
    rows: r.categories.map((c) => [txt(c.key === '' ? ctx.t('reports.noCategory') : ctx.pick(c.key, c.nameAr)), num(c.items), num(c.qty), num(ctx.amount(c.amount))]),
    total: r.categories.length > 0 ? [txt(ctx.t('reports.total')), num(DASH), num(DASH), num(ctx.amount(amountsSum(r.categories.map((c) => c.amount))))] : null,
  };
}

function providersTable(r: SalesReport, ctx: TableContext): Table {
  return {
    columns: [ctx.t('reports.col.provider'), ctx.t('reports.col.orderTypes'), ctx.t('reports.col.bills'), ctx.t('reports.col.refunds'), ctx.t('reports.col.amount')],
    rows: r.providers.map((p) => [
      txt(channelLabel(ctx, p)), txt(p.orderTypes.map((o) => orderTypeName(ctx, o)).join(', ')), num(p.bills), num(p.refundsCount), num(ctx.amount(p.amount)),
    ]),
    total: r.providers.length > 0 ? [txt(ctx.t('reports.total')), txt(DASH), num(r.total.bills), num(r.total.refundsCount), num(ctx.amount(r.total.netTotal))] : null,
  };
}

/** The second table of the providers tab: the service providers' sales and commissions. */
export function commissionsTable(r: SalesReport, ctx: TableContext): Table | null {
  if (r.providerSales.length === 0) return null;
  return {
    columns: [ctx.t('reports.col.provider'), ctx.t('reports.col.bills'), ctx.t('reports.col.amount'), ctx.t('reports.col.commissionType'), ctx.t('reports.col.commission')],
    rows: r.providerSales.map((p) => [
      txt(ctx.pick(p.label, p.labelAr)), num(p.bills), num(ctx.amount(p.amount)),
      txt(ctx.t(p.commissionType === 'fixed' ? 'admin.provider.typeFixed' : 'admin.provider.typePercent')), num(ctx.amount(p.commission)),
    ]),
    total: [
      txt(ctx.t('reports.total')), num(r.providerSales.reduce((n, p) => n + p.bills, 0)), num(ctx.amount(amountsSum(r.providerSales.map((p) => p.amount)))),
      txt(''), num(ctx.amount(amountsSum(r.providerSales.map((p) => p.commission)))),
    ],
  };
}

/** One row per mode as the core counts it, the House Account line among them: the amounts add up
 *  to the net sales. What went back in each mode (returns and shares of voided bills) shows in its
 *  own column when anything went back; its total is the core's own figures summed. */
function paymentsTable(r: SalesReport, ctx: TableContext): Table {
  const refunded = r.payments.some((p) => !isZeroText(p.refunded));
  return {
    columns: [ctx.t('reports.col.mode'), ctx.t('reports.col.bills'), ...(refunded ? [ctx.t('reports.col.refunded')] : []), ctx.t('reports.col.amount')],
    rows: r.payments.map((p) => [txt(paymentLabel(ctx, p)), num(p.bills), ...(refunded ? [num(ctx.amount(p.refunded))] : []), num(ctx.amount(p.amount))]),
    total: r.payments.length > 0
      ? [txt(ctx.t('reports.total')), num(DASH), ...(refunded ? [num(ctx.amount(amountsSum(r.payments.map((p) => p.refunded))))] : []), num(ctx.amount(r.total.netTotal))]
      : null,
  };
}

function cashiersTable(r: SalesReport, ctx: TableContext): Table {
  const billRefunds = billRefundsShown(r);
  return {
    columns: [
      ctx.t('reports.col.cashier'), ctx.t('reports.col.bills'), ctx.t('reports.col.sales'), ctx.t('reports.col.refunds'), ctx.t('reports.col.net'),
      ...(billRefunds ? [ctx.t('reports.col.billRefunds')] : []),
    ],
    rows: r.cashiers.map((c) => [
      txt(c.name), num(c.bills), num(ctx.amount(c.sales)), counted(ctx, c.refunds, c.refundsCount), num(ctx.amount(c.net)),
      ...(billRefunds ? [counted(ctx, c.billRefundsTotal, c.billRefunds)] : []),
    ]),
    total: r.cashiers.length > 0
      ? [
          txt(ctx.t('reports.total')), num(r.total.bills), num(ctx.amount(r.total.salesTotal)), counted(ctx, r.total.refundsTotal, r.total.refundsCount), num(ctx.amount(r.total.netTotal)),
          ...(billRefunds ? [counted(ctx, r.total.billRefundsTotal, r.total.billRefunds)] : []),
        ]
      : null,
  };
}

/** The table of a report tab; no rows means "No bills on this till for these business dates.". */
export function tableOf(kind: SalesReportKind, r: SalesReport, ctx: TableContext): Table {
  switch (kind) {
    case 'daily':
      return dailyTable(r, ctx);
    case 'items':
      return itemsTable(r, ctx);
    case 'categories':
      return categoriesTable(r, ctx);
    case 'providers':
      return providersTable(r, ctx);
    case 'payments':
      return paymentsTable(r, ctx);
    case 'cashiers':
      return cashiersTable(r, ctx);
  }
}

// ---------------------------------------------------------------------------------------------
// Charts

/** Hundredths of a per cent in a whole bar. */
export const FULL = 10_000;
const MIN_BAR = 200;

function minorOf(text: string, places: number): bigint {
  return isDecimal(text) && !isNegative(text) ? toMinor(text, places) : 0n;
}

/**
 * Bar lengths in hundredths of a per cent of the largest amount: integers worked out in minor
 * units; a bar above zero is at least 2 % long; zero or negative amounts draw nothing.
 */
export function barLengths(amounts: readonly string[]): number[] {
  const places = Math.max(0, ...amounts.filter((a) => isDecimal(a)).map(placesOf));
  const minors = amounts.map((a) => minorOf(a, places));
  const top = minors.reduce((m, v) => (v > m ? v : m), 0n);
  if (top === 0n) return minors.map(() => 0);
  return minors.map((v) => (v === 0n ? 0 : Math.max(MIN_BAR, Number((v * BigInt(FULL)) / top))));
}

/** Share widths in whole per cent: the largest-remainder shares, a share above zero drawn at least 2 % wide. */
export function shareWidths(amounts: readonly string[]): { share: number; width: number }[] {
  const shares = percentShares(amounts);
  return shares.map((share, i) => {
    const a = amounts[i] ?? '0';
    const nonZero = isDecimal(a) && !isNegative(a) && !isZero(a);
    return { share, width: nonZero ? Math.max(2, share) : 0 };
  });
}

export interface ChartBar {
  label: string;
  /** The amount as the core sent it. */
  amount: string;
  /** Hundredths of a per cent of the longest bar. */
  length: number;
  /** Counts marked on the bar (refunds, voided items), already worded. */
  marks: string[];
}

export interface ChartShare {
  label: string;
  amount: string;
  share: number;
  width: number;
}

export type Chart =
  | { kind: 'bars'; bars: ChartBar[] }
  | { kind: 'shares'; shares: ChartShare[]; side: { label: string; amount: string }[] };

function bars(list: readonly { label: string; amount: string; marks?: string[] }[]): Chart {
  const lengths = barLengths(list.map((b) => b.amount));
  return { kind: 'bars', bars: list.map((b, i) => ({ label: b.label, amount: b.amount, length: lengths[i]!, marks: b.marks ?? [] })) };
}

function shares(list: readonly { label: string; amount: string }[], side: { label: string; amount: string }[] = []): Chart {
  const widths = shareWidths(list.map((s) => s.amount));
  return { kind: 'shares', shares: list.map((s, i) => ({ ...s, ...widths[i]! })), side };
}

/** The first `n` items by amount, largest first (equal amounts keep their order). */
export function topItems<T extends { amount: string }>(items: readonly T[], n = 10): T[] {
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => compare(b.item.amount, a.item.amount) || a.i - b.i)
    .slice(0, n)
    .map((x) => x.item);
}

/**
 * The chart above a tab's table: daily net sales per date (refunds and voided items marked),
 * the payment and channel shares of the whole (with the commissions beside), the top 10 items,
 * the categories and the cashiers by amount. Null for an empty range.
 */
export function chartOf(kind: SalesReportKind, r: SalesReport, ctx: TableContext): Chart | null {
  switch (kind) {
    case 'daily':
      if (r.days.length === 0) return null;
      return bars(r.days.map((d) => ({
        label: ctx.date(d.date),
        amount: d.netTotal,
        marks: [
          ...(d.refundsCount > 0 ? [`${ctx.t('reports.col.refunds')} (${d.refundsCount})`] : []),
          ...(d.voidsCount > 0 ? [`${ctx.t('reports.col.voids')} (${d.voidsCount})`] : []),
          ...(d.billRefunds > 0 ? [`${ctx.t('reports.col.billRefunds')} (${d.billRefunds})`] : []),
        ],
      })));
    case 'items':
      return r.items.length === 0 ? null : bars(topItems(r.items).map((i) => ({ label: ctx.pick(i.name, i.nameAr), amount: i.amount })));
    case 'categories':
      return r.categories.length === 0 ? null : bars(r.categories.map((c) => ({ label: c.key === '' ? ctx.t('reports.noCategory') : ctx.pick(c.key, c.nameAr), amount: c.amount })));
    case 'cashiers':
      return r.cashiers.length === 0 ? null : bars(r.cashiers.map((c) => ({ label: c.name, amount: c.net })));
    case 'payments':
      return r.payments.length === 0 ? null : shares(r.payments.map((p) => ({ label: paymentLabel(ctx, p), amount: p.amount })));
    case 'providers':
      return r.providers.length === 0
        ? null
        : shares(
            r.providers.map((p) => ({ label: channelLabel(ctx, p), amount: p.amount })),
            r.providerSales.map((p) => ({ label: `${ctx.pick(p.label, p.labelAr)} · ${ctx.t('reports.col.commission')}`, amount: p.commission })),
          );
  }
}

/** A length in hundredths of a per cent as a CSS width. */
export function cssPercent(hundredths: number): string {
  return `${Math.trunc(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}%`;
}
