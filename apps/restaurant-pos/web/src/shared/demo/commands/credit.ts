// Demo commands of house accounts: the customer search, an account with its open bills, payments
// on account (allocated to the ticked bills or the oldest first, the excess kept as advance only
// when confirmed), the shift's payments, a manager's credit approval, enabling a customer, the
// bills of the last 30 days with the cancel quote, the cancel by a whole return and the slips.
// A bill part put on the account (settle_bill's `credit` tender) is checked here: the customer,
// the amount, the manager's approval over the limit or of every sale ("credit_over_limit" /
// "credit_sale" with the subject "credit <customer> <total on account>"); the bill joins the
// customer's open bills once invoiced. New customers are made with create_credit_customer (a
// House Account only with a manager's "credit_facility" approval), and bill_credit_customer
// suggests the customer of an order's earlier House Account parts.
// A repeated request id answers the first result, as the core does. The word "credit" switches
// house accounts on, "credit-cancels" makes the sample bills cancellable; "cancel-refused" and
// "enable-refused" (switches "cancelRefused", "enableRefused") make the core refuse, and the
// switch "creditDays" is the credit days a newly enabled customer gets.
import type {
  Approval as CoreApproval, CancelQuote, CancelView, CreditAccount, CreditBill, CreditView, CustomerView, PrintOutcome, ReceiptLine, ReceiptView,
} from '../../contract';
import { add, compare, isDecimal, isZero, normalise, roundTo, sub, sum, toMinor } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { COUNTRIES } from '../data';
import type { DemoState } from '../state';
import { managerFor } from './approvals';
import { demoInvoiceReturned } from './bill';
import { openShiftOf } from './day';

export const CANCEL_REFUSED_SWITCH = 'cancelRefused';
export const ENABLE_REFUSED_SWITCH = 'enableRefused';
export const CREDIT_DAYS_SWITCH = 'creditDays';

const OFF = 'House Account is switched off for this outlet';
const NOT_ENABLED = 'This customer is not enabled for House Account';
const CANCELLED = 'This bill is already cancelled';
const PRINTER = 'Counter printer';

interface Customer {
  localId: string;
  erpName: string | null;
  customerName: string;
  mobileNo: string;
  location: string | null;
  creditEnabled: boolean;
  creditLimit: string | null;
  creditDays: number | null;
  advance: string;
}

interface Bill {
  key: string;
  customer: string;
  localId: string;
  name: string | null;
  number: string;
  postingDate: string;
  total: string;
  onAccount: string;
  outstanding: string;
  paidMode: string | null;
  cancelled: boolean;
}

type Receipt = ReceiptView;

/** An approval given and not used yet, and the approver's name. */
interface Approval {
  given: CoreApproval;
  approverName: string;
}

interface CreditBook {
  customers: Customer[];
  bills: Bill[];
  receipts: Receipt[];
  /** By approvalKey. */
  approvals: Map<string, Approval>;
  kept: Map<string, unknown>;
  cancels: Map<string, CancelView>;
  /** Order local id → the customer and amount its earlier parts put on the account. */
  soFar: Map<string, { customer: string; amount: string }>;
  next: number;
}

const books = new WeakMap<DemoState, CreditBook>();

function places(state: DemoState): number {
  return COUNTRIES[state.scenario.country].precision;
}

function money(state: DemoState, v: string): string {
  return roundTo(v, places(state));
}

function daysAgo(state: DemoState, days: number): string {
  return new Date(state.now() - days * 86400000).toISOString().slice(0, 10);
}

function bookOf(state: DemoState): CreditBook {
  let b = books.get(state);
  if (b) return b;
  const m = (v: string) => money(state, v);
  const bill = (key: string, customer: string, number: string, ago: number, total: string, onAccount: string, outstanding: string, paidMode: string | null): Bill => ({
    key, customer, localId: `SINV-L-${number}`, name: key.startsWith('local:') ? null : key, number, postingDate: daysAgo(state, ago),
    total: m(total), onAccount: m(onAccount), outstanding: m(outstanding), paidMode, cancelled: false,
  });
  b = {
    customers: [
      { localId: 'CUS-L-1', erpName: 'CUST-0001', customerName: 'Hamad Al Balushi', mobileNo: '96891234567', location: null, creditEnabled: true, creditLimit: m('50'), creditDays: 30, advance: m('0') },
      { localId: 'CUS-L-2', erpName: 'CUST-0002', customerName: 'نورة سالم', mobileNo: '96899887766', location: null, creditEnabled: true, creditLimit: null, creditDays: 15, advance: m('2') },
      { localId: 'CUS-L-3', erpName: 'CUST-0003', customerName: 'Khalid Rashid', mobileNo: '96892223344', location: null, creditEnabled: false, creditLimit: null, creditDays: null, advance: m('0') },
      { localId: 'CUS-L-4', erpName: 'CUST-0004', customerName: 'Salim Al Harthy', mobileNo: '96893334455', location: null, creditEnabled: true, creditLimit: m('1'), creditDays: 30, advance: m('0') },
    ],
    bills: [
      bill('SINV-0101', 'CUST-0001', 'A-101', 20, '10', '10', '10', null),
      bill('local:SINV-L-A-102', 'CUST-0001', 'A-102', 6, '15', '15', '15', null),
      bill('SINV-0103', 'CUST-0001', 'A-103', 3, '12', '7.5', '7.5', 'Card'),
    ],
    receipts: [],
    approvals: new Map(),
    kept: new Map(),
    cancels: new Map(),
    soFar: new Map(),
    next: 1,
  };
  books.set(state, b);
  return b;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

function on(state: DemoState, word: string, sw: string): boolean {
  const s = state.switches[sw];
  return s === undefined ? state.scenario.has(word) : s === true;
}

function requireOn(ctx: DemoContext): CreditBook {
  const profile = ctx.state.snapshot.profile as { creditOn?: boolean };
  if (profile.creditOn !== true) ctx.fail('credit_off', OFF);
  return bookOf(ctx.state);
}

function keyOf(c: Customer): string {
  return c.erpName ?? c.localId;
}

function customerView(state: DemoState, c: Customer, book: CreditBook): CustomerView {
  const due = c.creditDays === null ? null : daysAgo(state, c.creditDays);
  const late = book.bills.filter((b) => b.customer === keyOf(c) && !b.cancelled && !isZero(b.outstanding) && due !== null && b.postingDate < due);
  const oldest = late.map((b) => b.postingDate).sort()[0] ?? null;
  const overdue = late.length > 0 ? sum(late.map((b) => b.outstanding)) : null;
  return {
    localId: c.localId, erpName: c.erpName, customerName: c.customerName, mobileNo: c.mobileNo, taxId: null, syncState: c.erpName ? 'synced' : 'queued',
    creditEnabled: c.creditEnabled, location: c.location, overdue, oldestUnpaid: overdue === null ? null : oldest,
  };
}

/** What tells one approval from another: the same four members the core keeps it by. */
function approvalKey(a: { action?: unknown; subject?: unknown; approver?: unknown; at?: unknown }): string {
  return JSON.stringify([a.action, a.subject ?? null, a.approver, a.at]);
}

function findCustomer(ctx: DemoContext, book: CreditBook, key: string): Customer {
  const c = book.customers.find((x) => keyOf(x) === key || x.localId === key);
  if (!c) return ctx.fail('not_found', 'Customer not found');
  if (!c.creditEnabled) ctx.fail('customer_not_enabled', NOT_ENABLED);
  return c;
}

function openBills(book: CreditBook, key: string): Bill[] {
  return book.bills.filter((b) => b.customer === key && !b.cancelled && !isZero(b.outstanding)).sort((a, b) => a.postingDate.localeCompare(b.postingDate));
}

function search(state: DemoState, book: CreditBook, query: string, enabled: boolean) {
  const q = query.toLowerCase();
  const digits = query.replace(/\D/g, '');
  return book.customers
    .filter((c) => c.creditEnabled === enabled)
    .filter((c) => q === '' || c.customerName.toLowerCase().includes(q) || (digits.length >= 3 && c.mobileNo.includes(digits)))
    .map((c) => customerView(state, c, book));
}

function approvalFor(book: CreditBook, list: unknown, action: string, subject: string): Approval | null {
  const given = Array.isArray(list) ? list : list ? [list] : [];
  for (const g of given) {
    const key = typeof g === 'object' && g !== null ? approvalKey(g) : '';
    const a = book.approvals.get(key);
    if (a && a.given.action === action && (a.given.subject === null || a.given.subject === subject)) {
      book.approvals.delete(key);
      return a;
    }
  }
  return null;
}

function printOutcome(): PrintOutcome {
  return { ok: true, unconfirmed: false, printer: PRINTER, problem: null };
}

function quoteOf(state: DemoState, bill: Bill): CancelQuote {
  const paidAtSale = money(state, sub(bill.total, bill.onAccount));
  const settled = money(state, sub(bill.onAccount, bill.outstanding));
  const offline = state.network !== 'online';
  return {
    billKey: bill.key,
    number: bill.number,
    total: bill.total,
    offline,
    creditToAccount: offline ? bill.total : bill.onAccount,
    refund: offline ? money(state, '0') : paidAtSale,
    refundMode: offline ? null : bill.paidMode,
    paidAtSale: offline ? money(state, '0') : paidAtSale,
    settled: offline ? null : settled,
    settledRefund: offline || isZero(settled) ? null : { creditToAccount: bill.outstanding, refund: money(state, add(paidAtSale, settled)), cashAllowed: false },
    // The demo's House Account bills are of no order.
    dueAgain: null,
    closedOrder: null,
  };
}

/** The account's standing as credit_account answers it; offline the balance is the last known. */
function standingOf(state: DemoState, book: CreditBook, c: Customer): CreditView {
  const p = places(state);
  const view = customerView(state, c, book);
  const outstanding = roundTo(sum(openBills(book, keyOf(c)).map((b) => b.outstanding)), p);
  return {
    customerKey: keyOf(c),
    limit: c.creditLimit,
    outstanding,
    available: c.creditLimit === null ? null : roundTo(sub(c.creditLimit, outstanding), p),
    asOf: new Date(state.now()).toISOString(),
    offline: state.network !== 'online',
    unknown: false,
    creditEnabled: c.creditEnabled,
    ...(view.overdue ? { overdue: view.overdue } : {}),
    ...(view.oldestUnpaid ? { oldestUnpaid: view.oldestUnpaid } : {}),
    ...(c.creditDays !== null ? { creditDays: c.creditDays } : {}),
  };
}

/** What settle_bill puts on the account for one part, once its checks and approvals passed. */
export interface OnAccount {
  customer: string;
  amount: string;
}

/**
 * The checks of a `credit` tender for a part of `due` on order `orderLocalId`: House Account
 * on, an enabled customer (the same as earlier parts'), an amount above zero and not above
 * what is due, and the approvals the sale needs, each used up once taken.
 */
export function checkOnAccount(ctx: DemoContext, orderLocalId: string, raw: unknown, approvals: unknown, due: string): OnAccount {
  const book = requireOn(ctx);
  const credit = (raw ?? {}) as Record<string, unknown>;
  const key = text(credit.customerKey);
  if (key === '') ctx.fail('validation', 'Choose the customer who buys on account');
  const c = findCustomer(ctx, book, key);
  const amount = text(credit.amount);
  if (!isDecimal(amount) || compare(amount, '0') <= 0) ctx.fail('validation', 'The House Account amount must be more than zero');
  if (compare(amount, due) > 0) ctx.fail('validation', 'The amount on account is more than is due');
  const earlier = book.soFar.get(orderLocalId);
  if (earlier && earlier.customer !== keyOf(c)) ctx.fail('validation', 'One bill goes on one customer\'s House Account');
  const total = add(earlier?.amount ?? '0', amount);
  const subject = `credit ${keyOf(c)} ${normalise(total)}`;
  const s = standingOf(ctx.state, book, c);
  const over = s.limit !== null && compare(s.limit, '0') > 0 && (s.available === null || compare(total, s.available) > 0);
  const actions = [...(over ? ['credit_over_limit'] : []), ...(((ctx.state.snapshot.profile as { creditApprovals?: string[] }).creditApprovals ?? []).includes('credit_sale') ? ['credit_sale'] : [])];
  const held = Array.isArray(approvals) ? [...approvals] : [];
  for (const action of actions) {
    if (!approvalFor(book, held, action, subject)) ctx.fail('approval_required', `${action}@${subject}`);
  }
  return { customer: keyOf(c), amount: money(ctx.state, amount) };
}

/**
 * Books a part on the account: an earlier equal part is kept for the bill's later parts; an
 * invoiced bill joins the customer's open bills with everything its parts put on the account.
 */
export function bookOnAccount(state: DemoState, orderLocalId: string, on: OnAccount, invoice: { localId: string; number: string; total: string } | null): void {
  const book = bookOf(state);
  const earlier = book.soFar.get(orderLocalId);
  const amount = money(state, add(earlier?.amount ?? '0', on.amount));
  if (invoice === null) {
    book.soFar.set(orderLocalId, { customer: on.customer, amount });
    return;
  }
  book.soFar.delete(orderLocalId);
  book.bills.push({
    key: `local:${invoice.localId}`, customer: on.customer, localId: invoice.localId, name: null, number: invoice.number,
    postingDate: new Date(state.now()).toISOString().slice(0, 10), total: money(state, invoice.total), onAccount: amount, outstanding: amount, paidMode: null, cancelled: false,
  });
}

/** What these invoices put on House Accounts. */
export function demoOnAccountOf(state: DemoState, invoiceLocalIds: readonly string[]): string {
  return sum(bookOf(state).bills.filter((b) => invoiceLocalIds.includes(b.localId)).map((b) => b.onAccount));
}

/** The customer and amount earlier parts of an order put on the account, as the bill view shows them. */
export function creditSoFarOf(state: DemoState, orderLocalId: string): { customer: CustomerView; amount: string } | null {
  const book = bookOf(state);
  const earlier = book.soFar.get(orderLocalId);
  const c = earlier ? book.customers.find((x) => keyOf(x) === earlier.customer) : undefined;
  return earlier && c ? { customer: customerView(state, c, book), amount: earlier.amount } : null;
}

function findBill(ctx: DemoContext, book: CreditBook, key: string): Bill {
  if (key === '' || key.length > 140) ctx.fail('validation', 'The bill is missing');
  const bill = book.bills.find((b) => b.key === key);
  if (!bill) return ctx.fail('not_found', 'Bill not found');
  return bill;
}

/** A payment on account as the core's receipt view shows it, with the lines its slip prints. */
function receiptView(
  state: DemoState,
  r: {
    localId: string; customer: Customer; mode: { modeOfPayment: string; type: string }; amount: string; previousBalance: string; balance: string | null;
    advance: string | null; reference: string | null; note: string | null; invoices: string[]; planned: ReceiptView['planned'];
  },
): ReceiptView {
  const line = (kind: ReceiptLine['kind'], en: string, ar: string, value: string): ReceiptLine => ({ kind, en, ar, value });
  const lines = [
    line('customer', 'Customer', 'العميل', r.customer.customerName),
    line('previous_balance', 'Previous balance', 'الرصيد السابق', r.previousBalance),
    line('received', 'Received', 'المبلغ المستلم', r.amount),
    ...(r.balance !== null ? [line('balance', 'Balance', 'الرصيد', r.balance)] : []),
    ...(r.advance !== null ? [line('advance', 'Advance', 'دفعة مقدمة', r.advance)] : []),
    line('mode', 'Paid by', 'طريقة الدفع', r.mode.modeOfPayment),
    ...(r.reference ? [line('reference', 'Reference', 'المرجع', r.reference)] : []),
  ];
  return {
    localId: r.localId,
    shiftLocalId: openShiftOf(state)?.localId ?? '',
    customerKey: keyOf(r.customer),
    customerName: r.customer.customerName,
    modeOfPayment: r.mode.modeOfPayment,
    cash: r.mode.type === 'Cash',
    currency: COUNTRIES[state.scenario.country].currency,
    amount: r.amount,
    previousBalance: r.previousBalance,
    balance: r.balance,
    advance: r.advance,
    reference: r.reference,
    note: r.note,
    createdAt: new Date(state.now()).toISOString(),
    syncState: state.network === 'online' ? 'synced' : 'queued',
    syncError: null,
    titleEn: 'PAYMENT RECEIVED',
    titleAr: 'سند قبض',
    lines,
    ...(r.invoices.length > 0 ? { invoices: r.invoices } : {}),
    planned: r.planned,
    allocation: null,
  };
}

function digitsOf(mobile: string): string {
  return mobile.replace(/\D/g, '');
}

export const creditCommands: DemoCommandTable = {
  bill_credit_customer: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const earlier = book.soFar.get(text(args.orderLocalId));
      const c = earlier ? book.customers.find((x) => keyOf(x) === earlier.customer) : undefined;
      return c ? customerView(ctx.state, c, book) : null;
    },
  },
  create_credit_customer: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const input = (args.input ?? {}) as Record<string, unknown>;
      const name = text(input.customerName);
      const mobile = text(input.mobileNo);
      if (name === '') ctx.fail('validation', "Enter the customer's name");
      if (mobile === '') ctx.fail('validation', "Enter the customer's mobile number");
      if (digitsOf(mobile).length < 6) ctx.fail('validation', 'Enter a mobile number of at least 6 digits');
      if ([...text(input.location)].length > 140) ctx.fail('validation', 'The location is longer than 140 characters');
      const same = book.customers.find((c) => digitsOf(c.mobileNo) === digitsOf(mobile));
      if (same && input.allowDuplicateMobile !== true) return { outcome: 'duplicate_mobile', customer: customerView(ctx.state, same, book) };
      const wantsFacility = input.creditFacility !== undefined && input.creditFacility !== null;
      if (wantsFacility && !approvalFor(book, input.creditFacility, 'credit_facility', `new_customer:${name}|${digitsOf(mobile)}`)) {
        ctx.fail('approval_required', `credit_facility@new_customer:${name}|${digitsOf(mobile)}`);
      }
      const n = book.next++;
      const limit = typeof input.creditLimit === 'string' && isDecimal(input.creditLimit) ? money(ctx.state, input.creditLimit) : null;
      const c: Customer = {
        localId: `CUS-L-N${n}`, erpName: ctx.state.network === 'online' ? `CUST-N${String(n).padStart(4, '0')}` : null, customerName: name, mobileNo: mobile,
        location: text(input.location) || null, creditEnabled: wantsFacility, creditLimit: limit,
        creditDays: typeof input.creditDays === 'number' ? input.creditDays : null, advance: money(ctx.state, '0'),
      };
      book.customers.push(c);
      return { outcome: 'created', customer: customerView(ctx.state, c, book) };
    },
  },
  credit_customers: {
    needs: 'unlocked',
    run(ctx, args) {
      return search(ctx.state, requireOn(ctx), text(args.query), true);
    },
  },
  credit_candidates: {
    needs: 'unlocked',
    run(ctx, args) {
      return search(ctx.state, requireOn(ctx), text(args.query), false);
    },
  },
  credit_account: {
    needs: 'unlocked',
    run(ctx, args): CreditAccount {
      const book = requireOn(ctx);
      const c = findCustomer(ctx, book, text(args.customerKey));
      const limit = typeof args.limit === 'number' ? args.limit : 50;
      const open = openBills(book, keyOf(c));
      const offline = ctx.state.network !== 'online';
      const outstanding = sum(open.map((b) => b.outstanding));
      const p = places(ctx.state);
      return {
        credit: standingOf(ctx.state, book, c),
        bills: {
          customerKey: keyOf(c),
          outstanding: offline ? null : roundTo(outstanding, p),
          advance: c.advance,
          more: open.length > limit,
          offline,
          asOf: offline ? new Date(ctx.state.now()).toISOString() : null,
          bills: open.slice(0, limit).map((b) => ({
            key: b.key, offlineNumber: b.number, name: b.name, localId: b.localId, postingDate: b.postingDate, pending: b.name === null, outlet: null, grandTotal: b.total, outstanding: b.outstanding,
          })),
        },
        settleTicks: true,
      };
    },
  },
  receive_credit_payment: {
    needs: 'unlocked',
    run(ctx, args): ReceiptView {
      const book = requireOn(ctx);
      const input = (args.input ?? {}) as Record<string, unknown>;
      const clientRef = text(input.clientRef);
      if (clientRef === '' || clientRef.length > 140) ctx.fail('validation', 'The payment is missing its reference');
      const kept = book.kept.get(`pay:${clientRef}`);
      if (kept) return structuredClone(kept) as ReceiptView;
      const c = findCustomer(ctx, book, text(input.customerKey));
      const amount = text(input.amount);
      if (!isDecimal(amount) || compare(amount, '0') <= 0) ctx.fail('validation', 'Enter an amount above zero');
      const p = places(ctx.state);
      const methods = (ctx.state.snapshot.profile as { paymentMethods?: { modeOfPayment: string; type: string }[] }).paymentMethods ?? [];
      const mode = methods.find((m) => m.modeOfPayment === text(input.modeOfPayment));
      if (!mode) ctx.fail('validation', 'Choose how the payment was made');
      const open = openBills(book, keyOf(c));
      const before = roundTo(sum(open.map((b) => b.outstanding)), p);
      const ticked = Array.isArray(input.invoices) ? input.invoices.map(text) : [];
      const targets = ticked.length > 0 ? ticked.map((k) => open.find((b) => b.key === k)).filter((b): b is Bill => b !== undefined) : open;
      const clears = sum(targets.map((b) => b.outstanding));
      const excess = compare(amount, clears) > 0 ? roundTo(sub(amount, clears), p) : null;
      if (excess !== null && input.advanceConfirmed !== true) {
        ctx.fail('advance_unconfirmed', `${excess} is more than the selected bills. Keep it as advance on the account?`);
      }
      let left = amount;
      const planned: { key: string; amount: string }[] = [];
      for (const b of targets) {
        if (compare(left, '0') <= 0) break;
        const part = compare(left, b.outstanding) >= 0 ? b.outstanding : left;
        b.outstanding = roundTo(sub(b.outstanding, part), p);
        left = sub(left, part);
        planned.push({ key: b.key, amount: roundTo(part, p) });
      }
      if (excess !== null) c.advance = roundTo(add(c.advance, excess), p);
      const after = roundTo(sum(openBills(book, keyOf(c)).map((b) => b.outstanding)), p);
      const receipt = receiptView(ctx.state, {
        localId: `CRCPT-L-${book.next++}`,
        customer: c,
        mode: mode!,
        amount: roundTo(amount, p),
        previousBalance: before,
        balance: excess === null ? after : null,
        advance: excess,
        reference: mode!.type === 'Cash' ? null : text(input.reference) || null,
        note: text(input.note) || null,
        invoices: planned.map((x) => x.key),
        planned: {
          // Each bill keeps the number the list shows for it, as the core's plan does.
          rows: planned.map((x) => {
            const bill = book.bills.find((b) => b.key === x.key);
            return { key: x.key, allocatedMinor: Number(toMinor(x.amount, p)), leftMinor: Number(toMinor(bill?.outstanding ?? "0", p)), ...(bill && bill.number !== '' ? { number: bill.number } : {}) };
          }),
          advanceMinor: excess === null ? 0 : Number(toMinor(excess, p)),
          skipped: [],
        },
      });
      book.receipts.push(receipt);
      book.kept.set(`pay:${clientRef}`, structuredClone(receipt));
      return structuredClone(receipt);
    },
  },
  credit_receipts: {
    needs: 'unlocked',
    run(ctx, args) {
      const shift = text(args.shiftLocalId) || openShiftOf(ctx.state)?.localId || null;
      return structuredClone(requireOn(ctx).receipts.filter((r) => shift === null || r.shiftLocalId === shift));
    },
  },
  print_credit_receipt: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const id = text(args.localId);
      if (id === '') ctx.fail('validation', 'The receipt is missing');
      if (!book.receipts.some((r) => r.localId === id)) ctx.fail('not_found', 'Receipt not found');
      return printOutcome();
    },
  },
  approve_credit: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const action = text(args.action);
      const member = managerFor(ctx, text(args.approver), typeof args.pin === 'string' ? args.pin : '', 'approve House Account');
      const customer = (args.customer ?? null) as Record<string, unknown> | null;
      const subject = action === 'credit_facility' && customer
        ? `new_customer:${text(customer.customerName)}|${digitsOf(text(customer.mobileNo))}`
        : text(args.subject) || null;
      const given = { action, subject, approver: member.user, at: new Date(ctx.state.now() + book.next++).toISOString() } as CoreApproval;
      book.approvals.set(approvalKey(given), { given, approverName: member.fullName });
      return given;
    },
  },
  enable_credit_customer: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const input = (args.input ?? {}) as Record<string, unknown>;
      const key = text(input.customerKey);
      const c = book.customers.find((x) => keyOf(x) === key);
      if (!c) return ctx.fail('not_found', 'Customer not found');
      if (!approvalFor(book, args.approval, 'credit_facility', key)) ctx.fail('approval_required', `credit_facility@${key}`);
      if (on(ctx.state, 'enable-refused', ENABLE_REFUSED_SWITCH)) ctx.fail('server', 'The server refused to switch on House Account for this customer');
      const daysSwitch = ctx.state.switches[CREDIT_DAYS_SWITCH];
      c.creditEnabled = true;
      if (typeof input.creditLimit === 'string' && input.creditLimit !== '') c.creditLimit = money(ctx.state, input.creditLimit);
      c.creditDays = typeof input.creditDays === 'number' ? input.creditDays : typeof daysSwitch === 'number' ? daysSwitch : 30;
      return customerView(ctx.state, c, book);
    },
  },
  credit_bills: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const c = findCustomer(ctx, book, text(args.customerKey));
      const since = daysAgo(ctx.state, 30);
      const cancels = ctx.state.scenario.has('credit-cancels');
      const offline = ctx.state.network !== 'online';
      return book.bills
        .filter((b) => b.customer === keyOf(c) && b.postingDate >= since)
        .sort((a, b) => b.postingDate.localeCompare(a.postingDate))
        .map((b): CreditBill => ({
          key: b.key, localId: b.localId, name: b.name, number: b.number, postingDate: b.postingDate, total: b.total, onAccount: b.onAccount,
          outstanding: offline ? null : b.outstanding, cancellable: cancels && !b.cancelled, cancelled: b.cancelled,
        }));
    },
  },
  quote_credit_cancel: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const bill = findBill(ctx, book, text(args.billKey));
      if (bill.cancelled) ctx.fail('already_cancelled', CANCELLED);
      return quoteOf(ctx.state, bill);
    },
  },
  cancel_credit_bill: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const input = (args.input ?? {}) as Record<string, unknown>;
      const clientRef = text(input.clientRef);
      if (clientRef === '' || clientRef.length > 140) ctx.fail('validation', 'The cancel is missing its reference');
      const kept = book.kept.get(`cancel:${clientRef}`);
      if (kept) return { ...(structuredClone(kept) as CancelView), print: null };
      const bill = findBill(ctx, book, text(input.billKey));
      const reason = text(input.reason);
      if (reason === '') ctx.fail('reason_required', 'Give a reason for the cancel');
      if ([...reason].length > 140) ctx.fail('reason_required', 'Keep the reason to 140 characters');
      if (bill.cancelled) ctx.fail('already_cancelled', CANCELLED);
      // Cash goes back only for what was paid in cash: the sample bills were paid by card.
      const modes = (ctx.state.snapshot.profile as { paymentMethods?: { modeOfPayment: string; type: string }[] }).paymentMethods ?? [];
      const asked = modes.find((m) => m.modeOfPayment === text(input.refundMode));
      const paidIn = modes.find((m) => m.modeOfPayment === bill.paidMode);
      if (!isZero(quoteOf(ctx.state, bill).refund) && asked?.type === 'Cash' && paidIn?.type !== 'Cash') {
        ctx.fail('validation', 'Cash goes back only for a part settled in cash at a till: refund it in another mode, or credit it to the House Account');
      }
      const subject = `invoice ${bill.name ?? bill.localId}`;
      const approval = approvalFor(book, input.approvals, 'return', subject);
      if (!approval) ctx.fail('approval_required', `return@${subject}`);
      if (on(ctx.state, 'cancel-refused', CANCEL_REFUSED_SWITCH)) ctx.fail('needs_connection', 'This bill is of another till: connect to the server to cancel it');
      const q = quoteOf(ctx.state, bill);
      const settled = input.refundSettled === true && q.settledRefund !== null;
      const p = places(ctx.state);
      bill.cancelled = true;
      bill.outstanding = roundTo('0', p);
      // A bill of an order still to pay is due again there.
      const order = demoInvoiceReturned(ctx.state, bill.localId);
      if (order !== null) ctx.emit('orders://changed', { localIds: [order] });
      const newOutstanding = sum(openBills(book, bill.customer).map((b) => b.outstanding));
      const view: CancelView = {
        returnLocalId: `SINV-L-R${book.next++}`,
        creditedToAccount: settled ? q.settledRefund!.creditToAccount : q.creditToAccount,
        refunded: settled ? q.settledRefund!.refund : q.refund,
        refundMode: isZero(settled ? q.settledRefund!.refund : q.refund) ? null : text(input.refundMode) || q.refundMode,
        offline: q.offline,
        approver: approval!.approverName,
        reason,
        newOutstanding: q.offline ? null : roundTo(newOutstanding, p),
        asOf: new Date(ctx.state.now()).toISOString(),
        print: printOutcome(),
      };
      book.cancels.set(bill.key, view);
      book.kept.set(`cancel:${clientRef}`, structuredClone(view));
      return structuredClone(view);
    },
  },
  print_credit_cancel: {
    needs: 'unlocked',
    run(ctx, args) {
      const book = requireOn(ctx);
      const bill = findBill(ctx, book, text(args.billKey));
      if (!book.cancels.has(bill.key)) ctx.fail('not_found', 'No cancel of this bill');
      return printOutcome();
    },
  },
};
