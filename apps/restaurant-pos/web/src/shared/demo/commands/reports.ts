// Demo commands of the reports screen: the sales report of a range of business dates (built
// from a made-up history of this till's bills on the last 14 business dates, with refunds,
// voided items, a service provider and three cashiers; none with the word "empty"; with the word
// "cash-rounding" the bills paid in cash are rounded to 0.05 of the currency), printing one
// of its kinds on the bill printer, and the list of day closes. The checks and messages are the core's: a manager
// only, dates "YYYY-MM-DD", the first not after the last, at most 92 business dates.
import type { PrintOutcome, SalesReport } from '../../contract';
import { add, fromMinor, isZero, mul, negate, roundTo, sub, sum, toMinor } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { COUNTRIES } from '../data';
import { APPROVER_ROLES, type DemoState } from '../state';
import { dayCloseRows } from './day';
import { demoPrinters } from './printers';

const KINDS = ['daily', 'items', 'categories', 'providers', 'payments', 'cashiers'] as const;
const MAX_DATES = 92;
const DAY_MS = 86_400_000;

interface DemoLine {
  code: string;
  name: string;
  nameAr: string | null;
  group: string;
  qty: string;
  amount: string;
}

interface DemoInvoice {
  date: string;
  isReturn: boolean;
  cashier: string;
  cashierName: string;
  orderType: string;
  platform: string | null;
  lines: DemoLine[];
  net: string;
  tax: string;
  /** What the cash rounding added to net and tax (signed as the invoice). */
  rounding: string;
  total: string;
  payments: { mode: string; provider: string | null; amount: string }[];
  /** The part put on a House Account (signed as the invoice). */
  onAccount: string;
}

interface DemoVoid {
  date: string;
  amount: string;
}

/** A share of a voided bill given back before any invoice held it. */
interface DemoBillRefund {
  date: string;
  cashier: string;
  cashierName: string;
  mode: string;
  amount: string;
}

interface History {
  invoices: DemoInvoice[];
  voids: DemoVoid[];
  billRefunds: DemoBillRefund[];
}

const histories = new WeakMap<DemoState, History>();

/** `amount` rounded half up to the nearest 0.05 of the currency, at `places`. */
function cashRounded(amount: string, places: number): string {
  const step = 5n * 10n ** BigInt(Math.max(0, places - 2));
  const m = toMinor(amount, places);
  return fromMinor(((m + step / 2n) / step) * step, places);
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function zoneOf(state: DemoState): string {
  return state.snapshot.profile.siteTimezone ?? 'UTC';
}

function dateIn(ms: number, zone: string): string {
  return new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date(ms));
}

function precisionOf(state: DemoState): number {
  return state.snapshot.profile.currencyInfo.precision ?? 2;
}

function taxRate(state: DemoState): string {
  return state.scenario.has('no-tax') ? '0' : COUNTRIES[state.scenario.country].taxRate;
}

/** Bills of the word "big-reports": a busy quarter, spread evenly over its business dates. */
const BIG_BILLS = 20_000;
const BIG_DATES = 92;

/**
 * The made-up bills: a few a day on the last 14 business dates (today among them); with the
 * word "big-reports", 20,000 bills over the last 92 business dates (for the screen's paint bench).
 */
function makeHistory(state: DemoState): History {
  const history: History = { invoices: [], voids: [], billRefunds: [] };
  if (state.scenario.has('empty')) return history;
  const p = precisionOf(state);
  const zone = zoneOf(state);
  const menu = state.snapshot.items.filter((i) => i.rate !== null);
  const cashiers = state.staff.slice(0, 3);
  const provider = (state.snapshot.providers[0] as { name?: string; providerName?: string } | undefined) ?? null;
  const rate = taxRate(state);
  const big = state.scenario.has('big-reports');
  const dates = big ? BIG_DATES : 14;
  for (let k = dates - 1; k >= 0; k -= 1) {
    const date = dateIn(state.now() - k * DAY_MS, zone);
    const bills = big ? Math.floor(BIG_BILLS / BIG_DATES) + (k < BIG_BILLS % BIG_DATES ? 1 : 0) : 3 + ((k * 7) % 5);
    const day: DemoInvoice[] = [];
    for (let j = 0; j < bills; j += 1) {
      const lines = [0, 1].map((x) => {
        const item = menu[(k * 5 + j * 3 + x * 7) % menu.length]!;
        const qty = String(1 + ((j + x + k) % 2));
        return { code: item.itemCode, name: item.itemName, nameAr: item.itemNameAr, group: item.itemGroup, qty, amount: roundTo(mul(item.rate!, qty), p) };
      });
      const net = sum(lines.map((l) => l.amount));
      const tax = roundTo(mul(net, mul(rate, '0.01')), p);
      const kind = (k + j) % 4;
      const viaProvider = kind === 3 && provider !== null;
      // Now and then a dine-in bill goes on a House Account whole.
      const onAccount = !big && kind === 2 && j === 1;
      const inCash = !viaProvider && !onAccount && j % 2 === 0;
      const exact = add(net, tax);
      const total = inCash && state.scenario.has('cash-rounding') ? cashRounded(exact, p) : exact;
      const cashier = cashiers[(k + j) % cashiers.length]!;
      day.push({
        date, isReturn: false, cashier: cashier.user, cashierName: cashier.fullName,
        orderType: kind === 0 ? 'takeaway' : kind === 3 ? 'delivery' : 'dine_in',
        platform: viaProvider ? provider!.name ?? null : null,
        lines, net, tax, rounding: sub(total, exact), total,
        payments: onAccount ? [] : [{ mode: viaProvider ? provider!.providerName ?? 'Provider' : (inCash ? 'Cash' : 'Card'), provider: viaProvider ? provider!.name ?? null : null, amount: total }],
        onAccount: onAccount ? total : '0',
      });
    }
    // Now and then a bill paid in halves is voided with one half taken: the half is given back.
    if (!big && k % 5 === 3) {
      const cashier = cashiers[k % cashiers.length]!;
      history.billRefunds.push({ date, cashier: cashier.user, cashierName: cashier.fullName, mode: 'Card', amount: menu[k % menu.length]!.rate! });
    }
    if (k % 4 === 1) {
      const first = day[0]!;
      day.push({
        ...first, isReturn: true, lines: first.lines.map((l) => ({ ...l, qty: negate(l.qty), amount: negate(l.amount) })),
        net: negate(first.net), tax: negate(first.tax), rounding: negate(first.rounding), total: negate(first.total), payments: first.payments.map((x) => ({ ...x, amount: negate(x.amount) })),
        onAccount: negate(first.onAccount),
      });
    }
    if (k % 3 === 2) history.voids.push({ date, amount: menu[k % menu.length]!.rate! });
    history.invoices.push(...day);
  }
  return history;
}

function historyOf(state: DemoState): History {
  let h = histories.get(state);
  if (!h) histories.set(state, (h = makeHistory(state)));
  return h;
}

function parseDate(ctx: DemoContext, v: unknown): string | null {
  const t = text(v).trim();
  if (t === '') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  const ok = m !== null && (() => {
    const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
    return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
  })();
  if (!ok) ctx.fail('validation', `${t}: not a date (YYYY-MM-DD)`);
  return t;
}

function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / DAY_MS);
}

function requireManager(ctx: DemoContext): void {
  if (!ctx.state.managerAccess().granted) {
    ctx.fail('permission', `Only a manager can change this device's settings (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
}

interface DayTotals {
  date: string; bills: number; gross: string; discounts: string; serviceCharge: string; tips: string; netSales: string; taxTotal: string;
  rounding: string; salesTotal: string; refundsCount: number; refundsTotal: string; netTotal: string; voidsCount: number; voidsAmount: string;
  billRefunds: number; billRefundsTotal: string;
}

function emptyDay(date: string): DayTotals {
  return { date, bills: 0, gross: '0', discounts: '0', serviceCharge: '0', tips: '0', netSales: '0', taxTotal: '0', rounding: '0', salesTotal: '0', refundsCount: 0, refundsTotal: '0', netTotal: '0', voidsCount: 0, voidsAmount: '0', billRefunds: 0, billRefundsTotal: '0' };
}

function addDay(a: DayTotals, b: DayTotals): void {
  a.bills += b.bills;
  a.refundsCount += b.refundsCount;
  a.voidsCount += b.voidsCount;
  a.billRefunds += b.billRefunds;
  for (const k of ['gross', 'discounts', 'serviceCharge', 'tips', 'netSales', 'taxTotal', 'rounding', 'salesTotal', 'refundsTotal', 'netTotal', 'voidsAmount', 'billRefundsTotal'] as const) a[k] = add(a[k], b[k]);
}

function money(d: DayTotals, p: number): DayTotals {
  const r = (x: string) => roundTo(x, p);
  return { ...d, gross: r(d.gross), discounts: r(d.discounts), serviceCharge: r(d.serviceCharge), tips: r(d.tips), netSales: r(d.netSales), taxTotal: r(d.taxTotal), rounding: r(d.rounding), salesTotal: r(d.salesTotal), refundsTotal: r(d.refundsTotal), netTotal: r(d.netTotal), voidsAmount: r(d.voidsAmount), billRefundsTotal: r(d.billRefundsTotal) };
}

/** The sales report of `from`..`to` as the core builds it from the till's bills. */
export function demoSalesReport(state: DemoState, from: string, to: string, today: string): SalesReport {
  const p = precisionOf(state);
  const r = (x: string) => roundTo(x, p);
  const h = historyOf(state);
  const invoices = h.invoices.filter((i) => i.date >= from && i.date <= to);
  const voids = h.voids.filter((v) => v.date >= from && v.date <= to);
  const billRefunds = h.billRefunds.filter((v) => v.date >= from && v.date <= to);
  const days = new Map<string, DayTotals>();
  const dayOf = (date: string) => {
    let d = days.get(date);
    if (!d) days.set(date, (d = emptyDay(date)));
    return d;
  };
  const items = new Map<string, { key: string; name: string; nameAr: string | null; itemGroup: string | null; qty: string; amount: string }>();
  const channels = new Map<string, { key: string; platform: string | null; orderTypes: string[]; bills: number; refundsCount: number; amount: string }>();
  type PaymentRow = { modeOfPayment: string; serviceProvider: string | null; bills: number; amount: string; refunded: string; onAccount: boolean };
  const payments = new Map<string, PaymentRow>();
  const paymentRow = (key: string, row: () => PaymentRow): PaymentRow => {
    let found = payments.get(key);
    if (!found) payments.set(key, (found = row()));
    return found;
  };
  type CashierRow = { user: string; name: string; bills: number; sales: string; refundsCount: number; refunds: string; net: string; billRefunds: number; billRefundsTotal: string };
  const cashiers = new Map<string, CashierRow>();
  const cashierRow = (user: string, name: string): CashierRow => {
    let found = cashiers.get(user);
    if (!found) cashiers.set(user, (found = { user, name, bills: 0, sales: '0', refundsCount: 0, refunds: '0', net: '0', billRefunds: 0, billRefundsTotal: '0' }));
    return found;
  };
  const providerSales = new Map<string, { provider: string; label: string; labelAr: string | null; bills: number; refundsCount: number; amount: string; netSales: string; commissionType: 'percent' | 'fixed'; commission: string }>();
  for (const inv of invoices) {
    const d = dayOf(inv.date);
    if (inv.isReturn) {
      d.refundsCount += 1;
      d.refundsTotal = add(d.refundsTotal, inv.total);
    } else {
      d.bills += 1;
      d.salesTotal = add(d.salesTotal, inv.total);
      d.gross = add(d.gross, inv.net);
    }
    d.netSales = add(d.netSales, inv.net);
    d.taxTotal = add(d.taxTotal, inv.tax);
    d.rounding = add(d.rounding, inv.rounding);
    for (const l of inv.lines) {
      const it = items.get(l.code) ?? { key: l.code, name: l.name, nameAr: l.nameAr, itemGroup: l.group, qty: '0', amount: '0' };
      it.qty = add(it.qty, l.qty);
      it.amount = add(it.amount, l.amount);
      items.set(l.code, it);
    }
    const key = inv.platform ?? inv.orderType;
    const c = channels.get(key) ?? { key, platform: inv.platform, orderTypes: [], bills: 0, refundsCount: 0, amount: '0' };
    if (!c.orderTypes.includes(inv.orderType)) c.orderTypes.push(inv.orderType);
    if (inv.isReturn) c.refundsCount += 1;
    else c.bills += 1;
    c.amount = add(c.amount, inv.total);
    channels.set(key, c);
    if (!isZero(inv.onAccount)) {
      const row = paymentRow('|on-account', () => ({ modeOfPayment: 'On account', serviceProvider: null, bills: 0, amount: '0', refunded: '0', onAccount: true }));
      // The bills put on account, as the X and Z count them: sales, not returns to the account.
      if (!inv.isReturn) row.bills += 1;
      row.amount = add(row.amount, inv.onAccount);
      if (inv.isReturn) row.refunded = add(row.refunded, negate(inv.onAccount));
    }
    for (const pay of inv.payments) {
      const pk = `${pay.mode}|${pay.provider ?? ''}`;
      const row = paymentRow(pk, () => ({ modeOfPayment: pay.mode, serviceProvider: pay.provider, bills: 0, amount: '0', refunded: '0', onAccount: false }));
      row.bills += 1;
      row.amount = add(row.amount, pay.amount);
      if (inv.isReturn) row.refunded = add(row.refunded, negate(pay.amount));
      if (pay.provider) {
        const ps = providerSales.get(pay.provider) ?? { provider: pay.provider, label: pay.mode, labelAr: null, bills: 0, refundsCount: 0, amount: '0', netSales: '0', commissionType: 'percent' as const, commission: '0' };
        if (inv.isReturn) ps.refundsCount += 1;
        else ps.bills += 1;
        ps.amount = add(ps.amount, pay.amount);
        ps.netSales = add(ps.netSales, inv.net);
        ps.commission = roundTo(mul(ps.amount, '0.2'), p);
        providerSales.set(pay.provider, ps);
      }
    }
    const ca = cashierRow(inv.cashier, inv.cashierName);
    if (inv.isReturn) {
      ca.refundsCount += 1;
      ca.refunds = add(ca.refunds, inv.total);
    } else {
      ca.bills += 1;
      ca.sales = add(ca.sales, inv.total);
    }
    ca.net = add(ca.sales, ca.refunds);
  }
  // The shares of voided bills given back: by their date, for who gave them back, in their mode.
  for (const b of billRefunds) {
    const d = dayOf(b.date);
    d.billRefunds += 1;
    d.billRefundsTotal = add(d.billRefundsTotal, b.amount);
    const ca = cashierRow(b.cashier, b.cashierName);
    ca.billRefunds += 1;
    ca.billRefundsTotal = add(ca.billRefundsTotal, b.amount);
    const row = paymentRow(`${b.mode}|`, () => ({ modeOfPayment: b.mode, serviceProvider: null, bills: 0, amount: '0', refunded: '0', onAccount: false }));
    row.refunded = add(row.refunded, b.amount);
  }
  for (const v of voids) {
    const d = dayOf(v.date);
    d.voidsCount += 1;
    d.voidsAmount = add(d.voidsAmount, v.amount);
  }
  const total = emptyDay('');
  const dayList = [...days.values()].sort((a, b) => (a.date < b.date ? -1 : 1));
  for (const d of dayList) d.netTotal = add(d.salesTotal, d.refundsTotal);
  for (const d of dayList) addDay(total, d);
  const groups = new Map<string, { key: string; nameAr: string | null; items: number; qty: string; amount: string }>();
  for (const it of items.values()) {
    const g = groups.get(it.itemGroup ?? '') ?? { key: it.itemGroup ?? '', nameAr: state.snapshot.itemGroups.find((x) => x.name === it.itemGroup)?.itemGroupNameAr ?? null, items: 0, qty: '0', amount: '0' };
    g.items += 1;
    g.qty = add(g.qty, it.qty);
    g.amount = add(g.amount, it.amount);
    groups.set(g.key, g);
  }
  const byKey = <T extends { key: string }>(list: Iterable<T>) => [...list].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return {
    businessDateFrom: from,
    businessDateTo: to,
    businessDayStart: '00:00',
    today,
    printedAt: `${today} 12:00`,
    profileName: state.snapshot.profile.name,
    deviceName: state.deviceName,
    deviceShort: '0001',
    currency: state.snapshot.profile.currency,
    precision: p,
    taxed: !state.scenario.has('no-tax') || !isZero(total.taxTotal),
    days: dayList.map((d) => money(d, p)),
    total: money(total, p),
    items: byKey(items.values()).map((i) => ({ ...i, amount: r(i.amount) })),
    categories: byKey(groups.values()).map((g) => ({ ...g, amount: r(g.amount) })),
    providers: [...channels.values()].map((c) => ({ ...c, amount: r(c.amount) })),
    payments: [...payments.values()].map((x) => ({ ...x, amount: r(x.amount), refunded: r(x.refunded) })),
    cashiers: [...cashiers.values()].sort((a, b) => (a.user < b.user ? -1 : 1)).map((c) => ({ ...c, sales: r(c.sales), refunds: r(c.refunds), net: r(c.net), billRefundsTotal: r(c.billRefundsTotal) })),
    providerSales: [...providerSales.values()].map((x) => ({ ...x, amount: r(x.amount), netSales: r(x.netSales), commission: r(x.commission) })),
  };
}

function printOutcome(state: DemoState): PrintOutcome {
  const printer = demoPrinters(state).find((p) => p.receipt)?.name ?? null;
  if (printer === null) return { ok: false, unconfirmed: false, printer: null, problem: 'No bill printer is set up on this device' };
  if (state.scenario.has('receipt-fail')) return { ok: false, unconfirmed: false, printer, problem: 'The printer did not answer' };
  if (state.scenario.has('receipt-unconfirmed')) return { ok: true, unconfirmed: true, printer, problem: null };
  return { ok: true, unconfirmed: false, printer, problem: null };
}

export const reportCommands: DemoCommandTable = {
  sales_report: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      requireManager(ctx);
      const input = (typeof args.input === 'object' && args.input !== null ? args.input : null) as Record<string, unknown> | null;
      if (!input) return ctx.fail('validation', 'invalid args `input` for command `sales_report`: command sales_report missing required key input');
      const print = input.print ?? null;
      if (print !== null && !(KINDS as readonly unknown[]).includes(print)) {
        return ctx.fail('validation', `invalid args \`input\` for command \`sales_report\`: unknown variant \`${String(print)}\`, expected one of ${KINDS.map((k) => `\`${k}\``).join(', ')}`);
      }
      const dateFrom = parseDate(ctx, input.dateFrom);
      const dateTo = parseDate(ctx, input.dateTo);
      const today = dateIn(state.now(), zoneOf(state));
      const from = dateFrom ?? dateTo ?? today;
      const to = dateTo ?? from;
      if (to < from) ctx.fail('validation', 'The first business date is after the last');
      if (daysBetween(from, to) >= MAX_DATES) ctx.fail('validation', `A report covers at most ${MAX_DATES} business dates`);
      const report = demoSalesReport(state, from, to, today);
      return { report, print: print === null ? null : printOutcome(state) };
    },
  },
  day_closes: {
    needs: 'unlocked',
    run(ctx, args) {
      requireManager(ctx);
      if (typeof args.limit !== 'number' || !Number.isInteger(args.limit) || args.limit < 0) {
        return ctx.fail('validation', 'invalid args `limit` for command `day_closes`: command day_closes missing required key limit');
      }
      return dayCloseRows(ctx.state, args.limit);
    },
  },
};

/** The net total of the made-up bills of `date` (tests). */
export function demoNetOf(state: DemoState, date: string): string {
  return sum(historyOf(state).invoices.filter((i) => i.date === date).map((i) => i.total));
}
