// Demo commands of expenses: the form's set-up and quote, the list, and adding, changing and
// deleting an expense as the core answers them (the outlet's switch, the day rule, the manager's
// PIN, the tax split to the last minor unit, the bill photo's checks). Live cash expenses of the
// open shift count in Day Close. The words "no-expenses" (switched off) and "expense-pin" (a PIN
// to add), and the switch "expensesOn", set the outlet's rules.
import type { ExpenseSetup, ExpenseView } from '../../contract';
import { add, compare, div, isDecimal, isNegative, isZero, mul, roundTo, sub, sum } from '../../helpers/decimal';
import type { DemoCommandTable, DemoContext } from '../command';
import { COUNTRIES } from '../data';
import type { DemoState } from '../state';
import { managerFor } from './approvals';
import { keepShiftExpense, openShiftOf, requireDayOpen } from './day';

export const EXPENSES_SWITCH = 'expensesOn';

const VERB = 'approve expenses';
const OFF = 'Expenses are switched off for this outlet';
const PIN_TO_ADD = "A manager's PIN is needed to add an expense on this outlet";
const PIN_TO_CHANGE = "A manager's PIN is needed to change or delete an expense";
const NOT_FOUND = 'Expense not found';
const TAX_RANGE = 'The tax must be 0 or more and less than the amount paid';
const REASON = 'Give the reason for deleting the expense (3 to 140 characters)';
const MAX_PHOTO = 1048576;

/** An expense as the core's view shows it (each line's `amount` its net share, `paid` as entered), and what the demo keeps beside it. */
interface Expense extends ExpenseView {
  status: 'live' | 'cancelled';
  photo: 'none' | 'pending' | 'sent' | 'failed';
  photoBytes: number;
  deleteReason: string | null;
}

interface Book {
  list: Expense[];
  next: number;
}

const books = new WeakMap<DemoState, Book>();

function bookOf(state: DemoState): Book {
  let b = books.get(state);
  if (!b) books.set(state, (b = { list: [], next: 1 }));
  return b;
}

const CATEGORIES = [
  { id: 'FOOD', name: 'Food supplies', nameAr: 'مواد غذائية', active: true },
  { id: 'ICE', name: 'Ice', nameAr: 'ثلج', active: true },
  { id: 'GAS', name: 'Gas cylinders', nameAr: 'أسطوانات غاز', active: true },
  { id: 'CLEAN', name: 'Cleaning', nameAr: 'تنظيف', active: true },
];

const SUPPLIERS = [
  { id: 'SUP-FRESH', name: 'Fresh Foods', isCashSupplier: false },
  { id: 'SUP-ICE', name: 'Fresh Ice Co.', isCashSupplier: false },
  { id: 'SUP-CASH', name: 'Cash Purchases', isCashSupplier: true },
];

function text(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const t = v.trim();
  return t === '' ? null : t;
}

function precisionOf(state: DemoState): number {
  return COUNTRIES[state.scenario.country].precision;
}

function modes(state: DemoState): { modeOfPayment: string; cash: boolean }[] {
  const methods = (state.snapshot.profile as { paymentMethods?: { modeOfPayment: string; type: string }[] }).paymentMethods ?? [];
  return methods.map((m) => ({ modeOfPayment: m.modeOfPayment, cash: m.type === 'Cash' }));
}

function taxRows(state: DemoState): { accountHead: string; description: string; rate: string }[] {
  if (state.scenario.has('no-tax')) return [];
  const c = COUNTRIES[state.scenario.country];
  return [{ accountHead: `Input ${c.taxName} - SLF`, description: `${c.taxName} ${c.taxRate}%`, rate: c.taxRate }];
}

/** Whether the outlet records expenses now. */
export function expensesOn(state: DemoState): boolean {
  const s = state.switches[EXPENSES_SWITCH];
  return s === undefined ? !state.scenario.has('no-expenses') : s !== false;
}

/** The switch also changes what the snapshot's settings say. */
/** An expense's categories as the core's day report joins them: each name once, in line order. */
function joinedCategories(names: string[], separator: string): string {
  return [...new Set(names)].join(separator);
}

export function switchExpenses(state: DemoState, on: boolean): void {
  const settings = (state.snapshot.settings ??= {});
  settings.expenses = { enabled: on, reason: on ? null : OFF };
  state.outletVersion += 1;
}

/** Spreads `total` over the weights by cumulative shares, so the parts add up exactly. */
function spread(total: string, weights: readonly string[], places: number): string[] {
  const whole = sum(weights);
  const out: string[] = [];
  let running = '0';
  let before = roundTo('0', places);
  weights.forEach((w, i) => {
    running = add(running, w);
    const upTo = i === weights.length - 1 || isZero(whole) ? roundTo(total, places) : roundTo(div(mul(total, running), whole, 12) ?? '0', places);
    out.push(sub(upTo, before));
    before = upTo;
  });
  return out;
}

interface Split {
  total: string;
  tax: string;
  net: string;
  taxes: { description: string; rate: string; amount: string }[];
}

/** The tax inside `total` (typed, or worked out from the rates) and the net. */
function split(ctx: DemoContext, total: string, withVat: boolean, typedTax: string | null): Split {
  const places = precisionOf(ctx.state);
  const rows = withVat ? taxRows(ctx.state) : [];
  const t = roundTo(total, places);
  if (rows.length === 0) return { total: t, tax: roundTo('0', places), net: t, taxes: [] };
  const rate = sum(rows.map((r) => r.rate));
  let tax: string;
  if (typedTax !== null) {
    if (!isDecimal(typedTax) || isNegative(typedTax) || compare(typedTax, t) >= 0) ctx.fail('validation', TAX_RANGE);
    tax = roundTo(typedTax, places);
  } else {
    tax = roundTo(div(mul(t, rate), add('100', rate), 12) ?? '0', places);
  }
  const amounts = spread(tax, rows.map((r) => r.rate), places);
  return { total: t, tax, net: sub(t, tax), taxes: rows.map((r, i) => ({ description: r.description, rate: r.rate, amount: amounts[i]! })) };
}

function view(e: Expense): ExpenseView {
  const { photoBytes: _bytes, deleteReason: _reason, ...shown } = e;
  return shown;
}

function photoBytes(ctx: DemoContext, photo: unknown): number {
  if (photo === undefined || photo === null) return 0;
  const t = typeof photo === 'string' ? photo.trim() : '';
  if (t.length > Math.ceil(MAX_PHOTO / 3) * 4) ctx.fail('validation', 'The bill photo is too big (1024 KB at most)');
  let bytes: string;
  try {
    bytes = atob(t);
  } catch {
    return ctx.fail('validation', 'The bill photo does not read as a picture');
  }
  if (t.length % 4 !== 0) ctx.fail('validation', 'The bill photo does not read as a picture');
  if (bytes.length > MAX_PHOTO) ctx.fail('validation', 'The bill photo is too big (1024 KB at most)');
  if (bytes.length < 3 || bytes.charCodeAt(0) !== 0xff || bytes.charCodeAt(1) !== 0xd8 || bytes.charCodeAt(2) !== 0xff) {
    ctx.fail('validation', 'The bill photo must be a JPEG picture');
  }
  return bytes.length;
}

/** The approving manager, or the refusal `needed` when there is no approval. */
function approver(ctx: DemoContext, approval: unknown, needed: string): string {
  const a = approval && typeof approval === 'object' ? (approval as { approver?: unknown; pin?: unknown }) : null;
  const user = a && typeof a.approver === 'string' ? a.approver : '';
  const pin = a && typeof a.pin === 'string' ? a.pin : '';
  if (!a || user === '') ctx.fail('permission', needed);
  return managerFor(ctx, user, pin, VERB).user;
}

function stamp(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** The expense the input describes (its checks in the core's order), over `base` when changing. */
function fromInput(ctx: DemoContext, input: unknown, base: Expense | null): Expense {
  if (!input || typeof input !== 'object') ctx.fail('validation', 'missing field "input"');
  const i = input as Record<string, unknown>;
  const mode = modes(ctx.state).find((m) => m.modeOfPayment === i.modeOfPayment);
  if (!mode) ctx.fail('validation', 'Choose how the expense was paid');
  const lines = Array.isArray(i.lines) ? (i.lines as Record<string, unknown>[]) : [];
  if (lines.length === 0) ctx.fail('validation', 'Add at least one line');
  const places = precisionOf(ctx.state);
  const typed = lines.map((l, n) => {
    const category = CATEGORIES.find((c) => c.id === l.category);
    if (!category) ctx.fail('validation', `Line ${n + 1}: choose a category`);
    const amount = typeof l.amount === 'string' ? l.amount.trim() : '';
    if (!isDecimal(amount) || isNegative(amount) || isZero(amount)) ctx.fail('validation', `Line ${n + 1}: not an amount`);
    return { category: category!, description: text(l.description), amount };
  });
  const withVat = i.withVat === true;
  const parts = split(ctx, sum(typed.map((l) => l.amount)), withVat, withVat ? text(i.tax) : null);
  const nets = spread(parts.net, typed.map((l) => l.amount), places);
  const supplier = text(i.supplier);
  const found = supplier === null ? null : SUPPLIERS.find((s) => s.id === supplier);
  if (supplier !== null && !found) ctx.fail('validation', 'Supplier not found');
  const bytes = photoBytes(ctx, i.photo);
  const now = ctx.state.now();
  const shift = openShiftOf(ctx.state);
  const user = ctx.state.signedIn();
  const e: Expense = {
    localId: base?.localId ?? `EXP-DEMO-${String(bookOf(ctx.state).next++).padStart(4, '0')}`,
    shiftLocalId: base?.shiftLocalId ?? shift?.localId ?? '',
    businessDate: base?.businessDate ?? shift?.businessDate ?? stamp(now).slice(0, 10),
    user: base?.user ?? user?.user ?? ctx.state.user ?? '',
    userName: base?.userName ?? user?.fullName ?? '',
    currency: COUNTRIES[ctx.state.scenario.country].currency,
    erpName: base?.erpName ?? null,
    createdAt: base?.createdAt ?? stamp(now),
    dayOpen: true,
    cash: mode!.cash,
    status: 'live',
    editable: true,
    total: parts.total,
    net: parts.net,
    tax: parts.tax,
    modeOfPayment: mode!.modeOfPayment,
    withVat,
    supplier: found?.id ?? null,
    supplierName: found?.name ?? null,
    payeeName: text(i.payeeName),
    billNo: text(i.billNo),
    billDate: text(i.billDate),
    notes: text(i.notes),
    lines: typed.map((l, n) => ({ category: l.category.id, categoryName: l.category.name, categoryNameAr: l.category.nameAr, description: l.description, amount: nets[n]!, paid: roundTo(l.amount, places) })),
    syncState: 'queued',
    syncError: null,
    booking: null,
    bookingError: null,
    photo: bytes > 0 ? 'pending' : (base?.photo ?? 'none'),
    photoError: bytes > 0 ? null : (base?.photoError ?? null),
    photoBytes: bytes > 0 ? bytes : (base?.photoBytes ?? 0),
    approvedBy: null,
    deleteReason: null,
  };
  return e;
}

function countInDay(state: DemoState, e: Expense): void {
  keepShiftExpense(
    state,
    {
      localId: e.localId, expenseNo: e.localId, paidTo: e.supplierName ?? e.payeeName, billNo: e.billNo,
      categories: joinedCategories(e.lines.map((l) => l.categoryName), ', '), categoriesAr: joinedCategories(e.lines.map((l) => l.categoryNameAr ?? l.categoryName), '، '),
      modeOfPayment: e.modeOfPayment, cash: e.cash, amount: e.total, hasPhoto: e.photo !== 'none',
    },
    e.status === 'live',
  );
}

function requireOn(ctx: DemoContext): void {
  if (!expensesOn(ctx.state)) ctx.fail('not_configured', OFF);
}

function find(ctx: DemoContext, localId: unknown): Expense {
  const e = bookOf(ctx.state).list.find((x) => x.localId === localId);
  if (!e) return ctx.fail('not_found', NOT_FOUND);
  if (!e.editable) ctx.fail('validation', 'This expense can no longer be changed');
  return e;
}

export const expenseCommands: DemoCommandTable = {
  expense_setup: {
    needs: 'unlocked',
    run(ctx): ExpenseSetup {
      requireOn(ctx);
      const ms = modes(ctx.state);
      const rows = taxRows(ctx.state);
      return {
        onServer: true,
        enabled: true,
        reason: null,
        needsPinToAdd: ctx.state.scenario.has('expense-pin'),
        cashSupplier: SUPPLIERS.find((s) => s.isCashSupplier)?.id ?? null,
        tax: rows.length > 0 ? { template: 'Purchase VAT', rows } : null,
        photo: { maxSide: 1600, maxBytes: MAX_PHOTO },
        categories: CATEGORIES,
        suppliers: SUPPLIERS,
        modes: ms,
        cashMode: ms.find((m) => m.cash)?.modeOfPayment ?? '',
      };
    },
  },
  expense_quote: {
    needs: 'unlocked',
    run(ctx, args) {
      const total = typeof args.total === 'string' ? args.total.trim() : '';
      if (!isDecimal(total) || isNegative(total) || isZero(total)) ctx.fail('validation', 'The amount: not an amount');
      const s = split(ctx, total, args.withVat === true, text(args.tax));
      return { net: s.net, tax: s.tax, total: s.total, taxes: s.taxes };
    },
  },
  expense_list: {
    needs: 'unlocked',
    run(ctx) {
      return bookOf(ctx.state).list.slice().reverse().map(view);
    },
  },
  expense_add: {
    needs: 'unlocked',
    run(ctx, args) {
      requireOn(ctx);
      requireDayOpen(ctx);
      const e = fromInput(ctx, args.input, null);
      const needsPin = ctx.state.scenario.has('expense-pin');
      if (needsPin || args.approval) e.approvedBy = approver(ctx, args.approval, PIN_TO_ADD);
      bookOf(ctx.state).list.push(e);
      countInDay(ctx.state, e);
      return view(e);
    },
  },
  expense_edit: {
    needs: 'unlocked',
    run(ctx, args) {
      requireOn(ctx);
      const old = find(ctx, args.localId);
      const approvedBy = approver(ctx, args.approval, PIN_TO_CHANGE);
      const e = fromInput(ctx, args.input, old);
      e.approvedBy = approvedBy;
      const book = bookOf(ctx.state);
      book.list[book.list.indexOf(old)] = e;
      countInDay(ctx.state, e);
      return view(e);
    },
  },
  expense_delete: {
    needs: 'unlocked',
    run(ctx, args) {
      const e = find(ctx, args.localId);
      const reason = typeof args.reason === 'string' ? args.reason.replace(/\s+/g, ' ').trim() : '';
      const n = [...reason].length;
      if (n < 3 || n > 140) ctx.fail('validation', REASON);
      e.approvedBy = approver(ctx, args.approval, PIN_TO_CHANGE);
      e.status = 'cancelled';
      e.editable = false;
      e.deleteReason = reason;
      countInDay(ctx.state, e);
      return view(e);
    },
  },
};
