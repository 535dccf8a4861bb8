// Demo commands of the business day: the Day Open status, opening the day and letting billing
// continue into an earlier day, the Day Close status, the close and the day reports (a running
// X report of the open shift built from the paid orders, a Z report kept with each closed shift).
// The rules and messages are the core's. The day's state lives beside the demo state, one book
// per demo backend.
import type { DayCloseRow, DayOpenStatus, DayReport, DayReportResult, DayStatus, ExpenseLine, OpenOrderView, ShiftView } from '../../contract';
import type { OrderRecord } from '../../frame/types';
import { add, compare, isDecimal, isNegative, isZero, mul, roundTo, sub, sum } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { COUNTRIES } from '../data';
import type { DemoState } from '../state';
import { managerFor } from './approvals';
import { demoInvoicesOf, demoPaymentsOf } from './bill';
import { demoOnAccountOf } from './credit';

interface Amount {
  modeOfPayment: string;
  amount: string;
}

/** An expense of a shift as the day's report lists it. */
export type DemoExpense = ExpenseLine;

interface DemoShift {
  localId: string;
  shiftNumber: string;
  businessDate: string;
  openedAt: string;
  openingFloat: string;
  openedBy: string;
  orders: Set<string>;
  expenses: DemoExpense[];
  closedAt: string | null;
  counted: Amount[] | null;
  report: DayReport | null;
}

interface DayBook {
  open: DemoShift | null;
  closed: DemoShift[];
  /** Business dates a manager let billing continue into the open shift for. */
  continuedFor: Set<string>;
  /** Orders already in a closed shift's sales. */
  reported: Set<string>;
  next: number;
}

const books = new WeakMap<DemoState, DayBook>();

/** "Simulate" switch: how many business days the demo clock runs ahead. */
export const DAY_AHEAD_SWITCH = 'dayAhead';

const NOTHING_TO_CLOSE = 'No bill since the last day close: there is nothing to close';
const NO_BILL = 'No bill since the last day close';
const GIVE_REASON = 'The count differs from what was expected: give the reason';
const REASON_LENGTH = 'Give the reason for the opening cash (3 to 140 characters)';
const NO_DAY_OPEN = 'No day is open on this till';
const DAY_IS_TODAY = "The open day is today's: billing goes on";
const OPEN_FIRST = 'Open the day first: enter the opening cash on Day Open';
const FIRST_DAY = "Opening this till's first day needs a manager's PIN and a reason";

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function precisionOf(state: DemoState): number {
  return state.snapshot.profile.currencyInfo.precision ?? 2;
}

function zoneOf(state: DemoState): string {
  return state.snapshot.profile.siteTimezone ?? 'UTC';
}

function aheadMs(state: DemoState): number {
  const days = Number(state.switches[DAY_AHEAD_SWITCH] ?? 0);
  return Number.isFinite(days) ? days * 86_400_000 : 0;
}

/** The demo clock in milliseconds, with the simulated days ahead. */
function nowMs(state: DemoState): number {
  return state.now() + aheadMs(state);
}

function localParts(ms: number, zone: string): { date: string; time: string } {
  const f = new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
  const p = Object.fromEntries(f.formatToParts(new Date(ms)).map((x) => [x.type, x.value]));
  return { date: `${p.year}-${p.month}-${p.day}`, time: `${p.hour}:${p.minute}:${p.second}` };
}

function businessDate(state: DemoState): string {
  return localParts(nowMs(state), zoneOf(state)).date;
}

/** "YYYY-MM-DD" as the core's messages show it, "DD-MM-YYYY". */
function shownDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  return m ? `${m[3]}-${m[2]}-${m[1]}` : date;
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

function scaled(state: DemoState, amount: string): string {
  return roundTo(mul(amount, COUNTRIES[state.scenario.country].priceFactor), precisionOf(state));
}

function paymentMethods(state: DemoState): { modeOfPayment: string; type: string }[] {
  const methods = (state.snapshot.profile as { paymentMethods?: unknown }).paymentMethods;
  return Array.isArray(methods) ? (methods as { modeOfPayment: string; type: string }[]) : [];
}

function cashMode(state: DemoState): string {
  return paymentMethods(state).find((m) => m.type === 'Cash')?.modeOfPayment ?? 'Cash';
}

function modes(state: DemoState): string[] {
  const list = paymentMethods(state).map((m) => m.modeOfPayment);
  return list.length > 0 ? list : ['Cash'];
}

function isPaid(o: OrderRecord): boolean {
  return o.status === 'paid' || o.status === 'closed';
}

function seedBook(state: DemoState): DayBook {
  const start = state.now();
  const zone = zoneOf(state);
  const yesterday = localParts(start - 86_400_000, zone).date;
  const paid = [...state.orders.values()].filter(isPaid).map((o) => o.local_id);
  const last: DemoShift = {
    localId: 'SHIFT-L-0041',
    shiftNumber: 'SH-0041',
    businessDate: yesterday,
    openedAt: iso(start - 30 * 3_600_000),
    openingFloat: scaled(state, '20'),
    openedBy: state.staff[0]!.fullName,
    orders: new Set(),
    expenses: [],
    closedAt: iso(start - 14 * 3_600_000),
    counted: [{ modeOfPayment: cashMode(state), amount: roundTo('50', precisionOf(state)) }],
    report: null,
  };
  // "first-day": a till that never closed a day, so its first opening cash asks a manager.
  const book: DayBook = { open: null, closed: state.scenario.has('first-day') ? [] : [last], continuedFor: new Set(), reported: new Set(), next: 42 };
  if (state.scenario.has('day-open')) {
    for (const id of paid) book.reported.add(id);
    return book;
  }
  book.open = {
    localId: `SHIFT-L-00${book.next}`,
    shiftNumber: `SH-00${book.next}`,
    businessDate: localParts(start, zone).date,
    openedAt: iso(start - 3 * 3_600_000),
    openingFloat: scaled(state, '20'),
    openedBy: state.staff[0]!.fullName,
    orders: new Set(),
    expenses: state.scenario.has('no-expenses')
      ? []
      : [{ localId: 'EXP-L-1', expenseNo: 'EXP-0007', paidTo: 'Fresh Ice Co.', billNo: 'B-118', categories: 'Ice', categoriesAr: 'ثلج', modeOfPayment: cashMode(state), cash: true, amount: scaled(state, '1.5'), hasPhoto: true }],
    closedAt: null,
    counted: null,
    report: null,
  };
  book.next += 1;
  return book;
}

function bookOf(state: DemoState): DayBook {
  let book = books.get(state);
  if (!book) books.set(state, (book = seedBook(state)));
  return book;
}

function required(state: DemoState): boolean {
  return state.snapshot.settings?.day_open_required === true;
}

function blockRule(state: DemoState): boolean {
  const v = state.snapshot.settings?.open_orders_at_day_close;
  return typeof v === 'string' && v.trim().toLowerCase() === 'block';
}

function behind(book: DayBook, today: string): boolean {
  return book.open !== null && book.open.businessDate < today;
}

function lastClosed(book: DayBook): DemoShift | null {
  return book.closed[book.closed.length - 1] ?? null;
}

/** The cash counted at the last close, or null before the first close. */
function lastCountedCash(state: DemoState, book: DayBook): string | null {
  return lastClosed(book)?.counted?.find((c) => c.modeOfPayment === cashMode(state))?.amount ?? null;
}

function closedOn(book: DayBook, date: string): boolean {
  return book.closed.some((s) => s.businessDate === date);
}

// ---- sales of a shift --------------------------------------------------------------------------

function saleTotal(o: OrderRecord): string {
  if (isDecimal(o.invoiced_total) && compare(o.invoiced_total, '0') > 0) return o.invoiced_total;
  return isDecimal(o.subtotal) ? (o.subtotal as string) : '0';
}

/** What an order was paid with: the payments taken on this till, else (a seeded order) all in cash. */
/** What the order's invoices put on House Accounts, as the core counts it. */
function onAccountOf(state: DemoState, o: OrderRecord): string {
  return demoOnAccountOf(state, demoInvoicesOf(state, o.local_id));
}

function paymentsOf(state: DemoState, o: OrderRecord): Amount[] {
  const taken = demoPaymentsOf(state, o.local_id).filter((r) => r.modeOfPayment !== '' && isDecimal(r.amount));
  if (taken.length > 0) return taken;
  // A demo order paid before payments were kept counts as cash; what went on an account does not.
  const rest = sub(saleTotal(o), onAccountOf(state, o));
  return isZero(rest) || isNegative(rest) ? [] : [{ modeOfPayment: cashMode(state), amount: rest }];
}

/** The paid orders of the open shift: paid and not in a closed shift's sales. */
function shiftOrders(state: DemoState, book: DayBook, shift: DemoShift): OrderRecord[] {
  if (shift !== book.open) return [...shift.orders].map((id) => state.orders.get(id)).filter((o): o is OrderRecord => o !== undefined);
  return [...state.orders.values()].filter((o) => isPaid(o) && !book.reported.has(o.local_id));
}

function grouped<K>(entries: Iterable<[K, string]>): Map<K, string> {
  const m = new Map<K, string>();
  for (const [k, v] of entries) m.set(k, add(m.get(k) ?? '0', v));
  return m;
}

/** The shift's expenses paid from the drawer. */
function cashOut(shift: DemoShift): string {
  return sum(shift.expenses.filter((e) => e.cash).map((e) => e.amount));
}

function expectedOf(state: DemoState, shift: DemoShift, orders: readonly OrderRecord[]): Amount[] {
  const byMode = grouped(orders.flatMap((o) => paymentsOf(state, o).map((p): [string, string] => [p.modeOfPayment, p.amount])));
  const cash = cashMode(state);
  const p = precisionOf(state);
  return modes(state).map((mode) => {
    const sales = byMode.get(mode) ?? '0';
    return { modeOfPayment: mode, amount: roundTo(mode === cash ? sub(add(shift.openingFloat, sales), cashOut(shift)) : sales, p) };
  });
}

function buildReport(state: DemoState, book: DayBook, shift: DemoShift): DayReport {
  const p = precisionOf(state);
  const r = (t: string) => roundTo(t, p);
  const zone = zoneOf(state);
  const orders = shiftOrders(state, book, shift);
  const cash = cashMode(state);
  const totals = orders.map(saleTotal);
  const salesTotal = r(sum(totals));
  const taxed = !state.scenario.has('no-tax');
  // The demo's sales are booked without their tax rows.
  const taxTotal = r('0');
  const payments = grouped(orders.flatMap((o) => paymentsOf(state, o).map((x): [string, string] => [x.modeOfPayment, x.amount])));
  const channels = new Map<string, { orderType: string; platform: string | null; bills: number; amount: string }>();
  for (const o of orders) {
    const orderType = text(o.order_type) || 'dine_in';
    const platform = text(o.source_platform) || (o.source === 'qr' ? 'QR' : null);
    const key = `${orderType}|${platform ?? ''}`;
    const c = channels.get(key) ?? { orderType, platform, bills: 0, amount: '0' };
    c.bills += 1;
    c.amount = r(add(c.amount, saleTotal(o)));
    channels.set(key, c);
  }
  const items = new Map<string, { key: string; name: string; nameAr: string | null; qty: string; amount: string }>();
  let voidsCount = 0;
  let voidsQty = '0';
  let voidsAmount = '0';
  for (const o of orders) {
    for (const l of o.lines) {
      const code = l.item_code;
      const qty = isDecimal(l.qty) ? l.qty : '0';
      const amount = isDecimal(l.amount) ? l.amount : '0';
      if (l.status === 'cancelled') {
        voidsCount += 1;
        voidsQty = add(voidsQty, qty);
        voidsAmount = add(voidsAmount, amount);
        continue;
      }
      const menu = state.snapshot.items.find((i) => i.itemCode === code);
      const it = items.get(code) ?? { key: code, name: l.item_name || code, nameAr: menu?.itemNameAr ?? null, qty: '0', amount: '0' };
      it.qty = add(it.qty, qty);
      it.amount = r(add(it.amount, amount));
      items.set(code, it);
    }
  }
  const billList = orders.map((o, i) => {
    const at = localParts(Date.parse(text(o.modified)) || nowMs(state), zone);
    return {
      invoiceLocalId: `INV-L-${o.local_id}`, receiptNo: text(o.sales_invoice) || `R-${String(i + 1).padStart(4, '0')}`,
      at: `${at.date} ${at.time}`, businessDate: shift.businessDate, order: o.order_number != null ? `#${String(o.order_number)}` : null,
      orderType: text(o.order_type) || null, total: r(saleTotal(o)), isReturn: false, modes: paymentsOf(state, o).map((x) => x.modeOfPayment),
      onAccount: !isZero(onAccountOf(state, o)),
    };
  });
  const cashSales = r(payments.get(cash) ?? '0');
  const cashExpenses = r(cashOut(shift));
  const expected = expectedOf(state, shift, orders);
  const expectedCash = expected.find((e) => e.modeOfPayment === cash)?.amount ?? r(shift.openingFloat);
  const counted = shift.counted;
  const difference = counted ? expected.map((e) => ({ modeOfPayment: e.modeOfPayment, amount: r(sub(counted.find((c) => c.modeOfPayment === e.modeOfPayment)?.amount ?? '0', e.amount)) })) : null;
  const printed = localParts(nowMs(state), zone);
  const opened = localParts(Date.parse(shift.openedAt), zone);
  return {
    kind: shift.closedAt ? 'Z' : 'X',
    shiftLocalId: shift.localId,
    shiftNumber: shift.shiftNumber,
    businessDateFrom: shift.businessDate,
    businessDateTo: shift.businessDate,
    businessDayStart: '00:00',
    openedAt: `${opened.date} ${opened.time.slice(0, 5)}`,
    closedAt: shift.closedAt,
    printedAt: `${printed.date} ${printed.time.slice(0, 5)}`,
    profileName: state.snapshot.profile.name,
    deviceName: state.deviceName,
    deviceShort: '0001',
    openedBy: shift.openedBy,
    closedBy: shift.closedAt ? (state.signedIn()?.fullName ?? null) : null,
    approvedBy: null,
    currency: state.snapshot.profile.currency,
    precision: p,
    taxed,
    bills: orders.length,
    gross: salesTotal,
    discounts: r('0'),
    serviceCharge: r('0'),
    tips: r('0'),
    netSales: r(sub(salesTotal, taxTotal)),
    taxRows: taxed && !isZero(taxTotal) ? [{ label: state.snapshot.profile.taxesAndCharges ?? 'Tax', amount: taxTotal }] : [],
    taxTotal,
    rounding: r('0'),
    salesTotal,
    refundsCount: 0,
    refundsTotal: r('0'),
    netTotal: salesTotal,
    payments: [...payments].map(([label, amount]) => ({ label, amount: r(amount) })),
    providerSales: [],
    providerSalesBills: 0,
    providerSalesTotal: r('0'),
    voidsCount,
    voidsQty,
    voidsAmount: r(voidsAmount),
    overrides: [],
    channels: [...channels.values()],
    items: [...items.values()].sort((a, b) => compare(b.amount, a.amount)),
    itemSalesShown: true,
    billList,
    businessDays: [{ date: shift.businessDate, bills: orders.length, total: salesTotal }],
    cashMode: cash,
    openingFloat: r(shift.openingFloat),
    expected,
    counted,
    difference,
    carriedOrders: 0,
    carriedAmount: r('0'),
    notes: null,
    expenses: shift.expenses,
    expensesTotal: r(sum(shift.expenses.map((e) => e.amount))),
    expensesByMode: [...grouped(shift.expenses.map((e): [string, string] => [e.modeOfPayment, e.amount]))].map(([label, amount]) => ({ label, amount: r(amount) })),
    expectedCash,
    cashSales,
    cashExpenses,
    netCash: r(sub(cashSales, cashExpenses)),
    cashLabel: cash,
    refusedCount: 0,
    refusedTotal: r('0'),
    openBills: 0,
    openBillsTotal: r('0'),
    refundsByMode: [],
    billRefunds: 0,
    billRefundsTotal: r('0'),
    onAccount: r(sum(orders.map((o) => onAccountOf(state, o)))),
    onAccountBills: orders.filter((o) => !isZero(onAccountOf(state, o))).length,
  };
}

function shiftView(state: DemoState, book: DayBook, shift: DemoShift): ShiftView {
  const orders = shiftOrders(state, book, shift);
  const total = roundTo(sum(orders.map(saleTotal)), precisionOf(state));
  const expected = expectedOf(state, shift, orders);
  return {
    localId: shift.localId, shiftNumber: shift.shiftNumber, cashier: state.staff[0]!.user, status: shift.closedAt ? 'closed' : 'open',
    openedAt: shift.openedAt, closedAt: shift.closedAt, openingFloat: shift.openingFloat, salesCount: orders.length, returnsCount: 0,
    salesTotal: total, returnsTotal: '0', netTotal: total, taxTotal: '0', expected, counted: shift.counted,
    difference: shift.counted ? ((shift.report ?? buildReport(state, book, shift)).difference ?? null) : null, paidOut: [], expenseCount: shift.expenses.length,
    notes: null, syncState: 'local', erpName: null, tillName: state.deviceName,
  };
}

// ---- the floor at the close ----------------------------------------------------------------------

const ACTIVE = new Set(['draft', 'open', 'billed']);

function openOrderView(state: DemoState, o: OrderRecord): OpenOrderView {
  const paid = sum(demoPaymentsOf(state, o.local_id).map((p) => (isDecimal(p.amount) ? p.amount : '0')));
  return {
    localId: o.local_id,
    label: text(o.table_order_label) || text(o.table) || `#${String(o.order_number ?? o.local_id.slice(-4))}`,
    table: o.table ?? null,
    orderType: text(o.order_type) || 'dine_in',
    status: o.status,
    lines: o.lines.filter((l) => l.status !== 'cancelled').length,
    total: isDecimal(o.subtotal) ? o.subtotal : '0',
    paid,
    heldBy: null,
  };
}

function floor(state: DemoState) {
  const orders = [...state.orders.values()];
  return {
    openOrders: orders.filter((o) => ACTIVE.has(o.status)).map((o) => openOrderView(state, o)),
    tablesToClear: orders.filter((o) => o.status === 'paid' && o.table).map((o) => openOrderView(state, o)),
    partPaid: [] as OpenOrderView[],
  };
}

// ---- the answers ------------------------------------------------------------------------------

function dayOpenStatus(state: DemoState): DayOpenStatus {
  const book = bookOf(state);
  const today = businessDate(state);
  const last = lastClosed(book);
  const open = book.open;
  return {
    required: required(state),
    shift: open ? shiftView(state, book, open) : null,
    businessDate: today,
    businessDayStart: '00:00',
    shiftBusinessDate: open?.businessDate ?? null,
    cashMode: cashMode(state),
    lastClosed: last ? shiftView(state, book, last) : null,
    lastCountedCash: lastCountedCash(state, book),
    behind: behind(book, today),
    continued: open !== null && book.continuedFor.has(today),
    counterName: state.deviceName,
    closedToday: closedOn(book, today),
  };
}

function reportResult(state: DemoState, report: DayReport, print: boolean): DayReportResult {
  const printer = state.snapshot.printers?.[0] as { name?: string } | undefined;
  return {
    report,
    print: print ? (printer?.name ? { ok: true, unconfirmed: false, printer: printer.name, problem: null } : { ok: false, unconfirmed: false, printer: null, problem: 'No report printer is set up' }) : null,
  };
}

/** The open shift's id and business day, or null when no day is open. */
export function openShiftOf(state: DemoState): { localId: string; businessDate: string } | null {
  const shift = bookOf(state).open;
  return shift ? { localId: shift.localId, businessDate: shift.businessDate } : null;
}

/** An expense of the open shift as Day Close counts it: kept (replacing one of the same local id) or dropped. */
export function keepShiftExpense(state: DemoState, expense: DemoExpense, live: boolean): void {
  const shift = bookOf(state).open;
  if (!shift) return;
  shift.expenses = shift.expenses.filter((e) => e.localId !== expense.localId);
  if (live) shift.expenses.push(expense);
}

/** The core's guard before a bill is settled: with Day Open required, an open day that billing may use. */
export function requireDayOpen(ctx: DemoContext): void {
  const state = ctx.state;
  if (!required(state)) return;
  const book = bookOf(state);
  const today = businessDate(state);
  if (!book.open) ctx.fail('validation', OPEN_FIRST);
  if (behind(book, today) && !book.continuedFor.has(today)) {
    ctx.fail('validation', `Close the earlier day in Day Close first, or a manager lets billing continue into it: ${book.open!.businessDate}`);
  }
}

function openShift(state: DemoState, book: DayBook, opening: string): DemoShift {
  const n = book.next++;
  const shift: DemoShift = {
    localId: `SHIFT-L-00${n}`, shiftNumber: `SH-00${n}`, businessDate: businessDate(state), openedAt: iso(nowMs(state)), openingFloat: opening,
    openedBy: state.signedIn()?.fullName ?? '', orders: new Set(), expenses: [], closedAt: null, counted: null, report: null,
  };
  book.open = shift;
  book.continuedFor.clear();
  return shift;
}

function cleanOpenReason(ctx: DemoContext, reason: unknown): string {
  const cleaned = text(reason).replace(/\s+/gu, ' ').trim();
  const n = [...cleaned].length;
  if (n < 3 || n > 140) ctx.fail('validation', REASON_LENGTH);
  return cleaned;
}

function approvalOf(args: Record<string, unknown>): Record<string, unknown> | null {
  const a = args.approval;
  return typeof a === 'object' && a !== null && !Array.isArray(a) ? (a as Record<string, unknown>) : null;
}

export const dayCommands: DemoCommandTable = {
  day_open_status: { needs: 'unlocked', run: (ctx) => dayOpenStatus(ctx.state) },
  open_day: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      const book = bookOf(state);
      let opening = text(args.openingFloat).trim();
      if (opening === '') opening = '0';
      if (!isDecimal(opening)) ctx.fail('validation', 'Opening cash: not an amount');
      if (isNegative(opening)) ctx.fail('validation', 'Opening cash cannot be negative');
      const today = businessDate(state);
      if (book.open) {
        ctx.fail('validation', behind(book, today)
          ? `The day of ${shownDate(book.open.businessDate)} is still open on ${state.deviceName}: close it in Day Close first`
          : `Day already opened for ${state.deviceName} on ${shownDate(today)}`);
      }
      if (!required(state)) {
        if (!state.managerAccess().granted) ctx.fail('permission', 'A manager opens the day');
        return shiftView(state, book, openShift(state, book, opening));
      }
      const last = lastCountedCash(state, book);
      const closedToday = closedOn(book, today);
      const needed = closedToday || (!isZero(opening) && (last === null || compare(last, opening) !== 0));
      if (needed) {
        const approval = approvalOf(args);
        if (!approval) {
          ctx.fail('permission', closedToday
            ? `Day already opened and closed for ${state.deviceName} on ${shownDate(today)}: opening it again needs a manager's PIN and a reason`
            : last === null ? FIRST_DAY
              : `Opening the day with ${opening} instead of the ${last} counted at the last close needs a manager's PIN and a reason`);
        }
        cleanOpenReason(ctx, approval!.reason);
        managerFor(ctx, text(approval!.approver).trim(), text(approval!.pin), 'approve the opening cash');
      }
      const shift = openShift(state, book, opening);
      ctx.emit('orders://changed', null);
      return shiftView(state, book, shift);
    },
  },
  continue_open_day: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      const book = bookOf(state);
      const approval = approvalOf(args);
      if (!approval) return ctx.fail('validation', 'approval: expected struct DayOpenApproval');
      const today = businessDate(state);
      if (!book.open) ctx.fail('validation', NO_DAY_OPEN);
      if (!behind(book, today)) ctx.fail('validation', DAY_IS_TODAY);
      managerFor(ctx, text(approval.approver).trim(), text(approval.pin), 'let billing continue into a day not closed');
      book.continuedFor.add(today);
      return dayOpenStatus(state);
    },
  },
  day_status: {
    needs: 'unlocked',
    run(ctx): DayStatus {
      const state = ctx.state;
      const book = bookOf(state);
      const open = book.open;
      const last = lastClosed(book);
      return {
        shift: open ? shiftView(state, book, open) : null,
        report: open ? buildReport(state, book, open) : null,
        businessDate: businessDate(state),
        businessDayStart: '00:00',
        shiftBusinessDate: open?.businessDate ?? null,
        ...floor(state),
        unsynced: state.pending,
        refused: state.blocked,
        cashMode: cashMode(state),
        lastClosed: last ? shiftView(state, book, last) : null,
      };
    },
  },
  close_day: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      const book = bookOf(state);
      if (!state.managerAccess().granted) ctx.fail('permission', 'A manager closes the day: open the settings with a manager’s PIN');
      const input = (typeof args.input === 'object' && args.input !== null ? args.input : {}) as Record<string, unknown>;
      const shift = book.open;
      if (!shift) return ctx.fail('validation', NOTHING_TO_CLOSE);
      const { openOrders, partPaid } = floor(state);
      if (partPaid.length > 0) ctx.fail('conflict', `Finish the bill paid in equal parts first: ${partPaid.map((o) => o.label).join(', ')}`);
      const block = blockRule(state);
      if (openOrders.length > 0 && (block || input.carryOver !== true)) {
        ctx.fail('conflict', `${openOrders.length} orders are still open: ${openOrders.map((o) => o.label).join(', ')}${block ? '. Void or tender them to continue' : '. Bill them, or carry them to the next day'}`);
      }
      const reasonText = text(input.reason).replace(/\s+/gu, ' ').trim();
      if (reasonText.length > 300) ctx.fail('validation', 'The reason is too long (at most 300 characters)');
      const rows = Array.isArray(input.counted) ? (input.counted as Record<string, unknown>[]) : [];
      const counted: Amount[] = [];
      for (const row of rows) {
        const amount = text(row.amount).trim();
        if (!isDecimal(amount)) return ctx.fail('validation', `${text(row.modeOfPayment)}: not an amount`);
        counted.push({ modeOfPayment: text(row.modeOfPayment).trim(), amount });
      }
      const orders = shiftOrders(state, book, shift);
      const expected = expectedOf(state, shift, orders);
      const differs = expected.some((e) => compare(counted.find((c) => c.modeOfPayment === e.modeOfPayment)?.amount ?? '0', e.amount) !== 0);
      if (differs && reasonText === '') ctx.fail('validation', GIVE_REASON);
      for (const o of orders) {
        shift.orders.add(o.local_id);
        book.reported.add(o.local_id);
      }
      shift.counted = expected.map((e) => ({ modeOfPayment: e.modeOfPayment, amount: counted.find((c) => c.modeOfPayment === e.modeOfPayment)?.amount ?? '0' }));
      shift.closedAt = iso(nowMs(state));
      book.open = null;
      book.continuedFor.clear();
      book.closed.push(shift);
      shift.report = { ...buildReport(state, book, shift), notes: reasonText === '' ? null : reasonText };
      ctx.emit('orders://changed', null);
      return reportResult(state, shift.report, input.print === true);
    },
  },
  day_report: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      const book = bookOf(state);
      const wanted = args.shiftLocalId === null || args.shiftLocalId === undefined ? null : text(args.shiftLocalId);
      const print = args.print === true;
      if (wanted === null) {
        if (!book.open || shiftOrders(state, book, book.open).length === 0) return ctx.fail('validation', NO_BILL);
        return reportResult(state, buildReport(state, book, book.open), print);
      }
      const shift = book.closed.find((s) => s.localId === wanted) ?? (book.open?.localId === wanted ? book.open : null);
      if (!shift) return ctx.fail('not_found', `Shift ${wanted} not found`);
      return reportResult(state, shift.report ?? buildReport(state, book, shift), print);
    },
  },
};

/** The day closes of the demo till as day_closes lists them, newest first, at most `limit` (1 to 200). */
export function dayCloseRows(state: DemoState, limit: number): DayCloseRow[] {
  const book = bookOf(state);
  const zone = zoneOf(state);
  const n = Math.min(200, Math.max(1, Math.trunc(limit)));
  const shown = (at: string) => {
    const p = localParts(Date.parse(at), zone);
    return `${p.date} ${p.time.slice(0, 5)}`;
  };
  return [...book.closed]
    .reverse()
    .slice(0, n)
    .map((shift) => {
      const closedDate = shift.closedAt ? localParts(Date.parse(shift.closedAt), zone).date : null;
      return {
        shift: shiftView(state, book, shift),
        businessDateFrom: shift.businessDate,
        businessDateTo: closedDate !== null && closedDate > shift.businessDate ? closedDate : shift.businessDate,
        openedAt: shown(shift.openedAt),
        closedAt: shift.closedAt ? shown(shift.closedAt) : null,
        approvedBy: shift.openedBy || null,
      };
    });
}
