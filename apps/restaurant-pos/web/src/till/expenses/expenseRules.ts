// The Expenses screen's rules: why expenses are off, the day's split and the drawer total, the
// status chips, the add/edit form (its start, its problems, the input it sends), the tax label,
// the delete reason and the picture shrinking loop. Amounts are exact decimal texts. Pure.
import { compare, isDecimal, isNegative, isZero, sum } from '../../shared/helpers/decimal';
import { parseAmount, type CurrencyInfo } from '../../shared/helpers/money';
import type { ExpenseInput, ExpenseView } from '../../shared/contract';

export type { ExpenseView } from '../../shared/contract';
export type ExpenseLineView = ExpenseView['lines'][number];

export interface ExpenseSetup {
  modes: { modeOfPayment: string; cash?: boolean }[];
  cashMode?: string | null;
  tax?: { rows: { description?: string | null; rate: string }[] } | null;
  categories: { id: string; name: string; nameAr?: string | null; active: boolean }[];
  suppliers: { id: string; name: string; isCashSupplier?: boolean }[];
  needsPinToAdd: boolean;
}

export type OffReason = 'server' | 'module' | 'cashSupplier' | 'switchedOff';

/** Whether expenses are on, and why not, from the snapshot settings' "expenses" block. */
export function expensesState(settings: Record<string, unknown> | null | undefined): { on: boolean; block: boolean; reason: OffReason | null } {
  const block = settings?.expenses;
  if (block === undefined || block === null || typeof block !== 'object') return { on: false, block: false, reason: 'server' };
  const b = block as { enabled?: unknown; reason?: unknown };
  if (b.enabled === true) return { on: true, block: true, reason: null };
  const reason = typeof b.reason === 'string' ? b.reason.toLowerCase() : '';
  if (reason.includes('expenses module')) return { on: false, block: true, reason: 'module' };
  if (reason.includes('cash supplier')) return { on: false, block: true, reason: 'cashSupplier' };
  return { on: false, block: true, reason: 'switchedOff' };
}

/** "This day" and "Earlier days", in the list's order. */
export function splitByDay(list: readonly ExpenseView[]): { today: ExpenseView[]; earlier: ExpenseView[] } {
  return { today: list.filter((e) => e.dayOpen), earlier: list.filter((e) => !e.dayOpen) };
}

/** The live cash expenses' sum. */
export function drawerTotal(list: readonly ExpenseView[]): string {
  return sum(list.filter((e) => e.cash && e.status === 'live').map((e) => e.total));
}

/** The time part of a timestamp text (from its 12th character), or the whole text. */
export function timeOf(createdAt: string): string {
  return createdAt.length > 11 ? createdAt.slice(11) : createdAt;
}

export type ChipTone = 'neutral' | 'danger' | 'accent' | 'warning' | 'success';
export interface Chip {
  key: string;
  tone: ChipTone;
}

/** The status chip, then the photo chip when there is one. */
export function chipsOf(e: Pick<ExpenseView, 'status' | 'syncState' | 'booking' | 'photo'>): Chip[] {
  const out: Chip[] = [];
  if (e.status === 'cancelled') out.push({ key: 'exp.deleted', tone: 'neutral' });
  else if (e.syncState === 'blocked' || e.syncState === 'error') out.push({ key: 'exp.status.refused', tone: 'danger' });
  else if (e.syncState === 'at_hub') out.push({ key: 'exp.status.atHub', tone: 'accent' });
  else if (e.syncState === 'synced') {
    if (e.booking === 'Not booked') out.push({ key: 'exp.booking.notBooked', tone: 'warning' });
    else if (e.booking === 'Booked') out.push({ key: 'exp.booking.booked', tone: 'success' });
    else out.push({ key: 'exp.status.synced', tone: 'success' });
  } else out.push({ key: 'exp.status.queued', tone: 'accent' });
  if (e.photo === 'pending') out.push({ key: 'exp.photoPending', tone: 'neutral' });
  else if (e.photo === 'failed') out.push({ key: 'exp.photoFailed', tone: 'warning' });
  return out;
}

/** The chips' hover text. */
export function chipTitle(e: Pick<ExpenseView, 'syncError' | 'bookingError' | 'photoError'>): string | undefined {
  return e.syncError || e.bookingError || e.photoError || undefined;
}

/** "Paid to": the supplier's name, else the payee, else "—", then " · " and the bill number. */
export function paidTo(e: Pick<ExpenseView, 'supplierName' | 'payeeName' | 'billNo'>): string {
  const who = e.supplierName || e.payeeName || '—';
  return e.billNo ? `${who} · ${e.billNo}` : who;
}

/** "For": the lines' category names (Arabic when there is one and the page is in Arabic). */
export function categoriesOf(lines: readonly ExpenseLineView[], arabic: boolean): string {
  return lines.map((l) => (arabic && l.categoryNameAr ? l.categoryNameAr : l.categoryName)).join(', ');
}

export interface PhotoChoice {
  base64: string;
  dataUrl: string;
}

export interface ExpenseForm {
  category: string;
  amount: string;
  mode: string;
  withVat: boolean;
  tax: string;
  supplier: string;
  payeeName: string;
  billNo: string;
  billDate: string;
  description: string;
  notes: string;
  photo: PhotoChoice | null;
  photoChanged: boolean;
}

function hasTaxRows(setup: ExpenseSetup): boolean {
  return (setup.tax?.rows.length ?? 0) > 0;
}

/** A new form, or the form of the expense being changed. */
export function initialForm(setup: ExpenseSetup, editing: ExpenseView | null): ExpenseForm {
  if (!editing) {
    const mode = setup.modes.find((m) => m.modeOfPayment === setup.cashMode)?.modeOfPayment ?? setup.modes[0]?.modeOfPayment ?? '';
    return { category: '', amount: '', mode, withVat: hasTaxRows(setup), tax: '', supplier: '', payeeName: '', billNo: '', billDate: '', description: '', notes: '', photo: null, photoChanged: false };
  }
  const first = editing.lines[0];
  const amount = editing.lines.length > 1 ? editing.total : (first?.paid ?? editing.total);
  return {
    category: first?.category ?? '',
    amount,
    mode: editing.modeOfPayment,
    withVat: editing.withVat,
    tax: '',
    supplier: editing.supplier ?? '',
    payeeName: editing.payeeName ?? '',
    billNo: editing.billNo ?? '',
    billDate: editing.billDate ?? '',
    description: first?.description ?? '',
    notes: editing.notes ?? '',
    photo: null,
    photoChanged: false,
  };
}

/** Whether the details part starts open. */
export function detailsOpen(editing: ExpenseView | null): boolean {
  return !!editing && !!(editing.supplier || editing.billNo || editing.payeeName || editing.notes);
}

/** The typed amount as a decimal above zero, or null. */
export function amountOf(typed: string, currency: CurrencyInfo): string | null {
  if (typed.trim() === '') return null;
  const a = parseAmount(typed, currency);
  if (a === null || isZero(a) || isNegative(a)) return null;
  return a;
}

export interface FormProblems {
  category?: string;
  amount?: string;
  tax?: string;
}

/** The form's problems (dictionary keys), in the order they are tested. */
export function problemsOf(form: ExpenseForm, currency: CurrencyInfo): FormProblems {
  const out: FormProblems = {};
  if (form.category === '') out.category = 'exp.problem.category';
  const amount = amountOf(form.amount, currency);
  if (amount === null) out.amount = 'exp.problem.amount';
  if (form.withVat && form.tax.trim() !== '') {
    const tax = parseAmount(form.tax, currency);
    if (tax === null || (amount !== null && compare(tax, amount) >= 0)) out.tax = 'exp.problem.tax';
  }
  return out;
}

export function hasProblems(p: FormProblems): boolean {
  return p.category !== undefined || p.amount !== undefined || p.tax !== undefined;
}

function blankToNull(text: string): string | null {
  const t = text.trim();
  return t === '' ? null : t;
}

/** The `input` of expense_add and expense_edit; the photo only when a new one was chosen. */
export function inputOf(form: ExpenseForm, currency: CurrencyInfo): ExpenseInput {
  const amount = amountOf(form.amount, currency) ?? form.amount.trim();
  const input: ExpenseInput = {
    supplier: blankToNull(form.supplier),
    payeeName: blankToNull(form.payeeName),
    billNo: blankToNull(form.billNo),
    billDate: blankToNull(form.billDate),
    modeOfPayment: form.mode,
    withVat: form.withVat,
    tax: form.withVat ? (blankToNull(form.tax) === null ? null : (parseAmount(form.tax, currency) ?? form.tax.trim())) : null,
    notes: blankToNull(form.notes),
    lines: [{ category: form.category, description: blankToNull(form.description), amount }],
  };
  if (form.photoChanged && form.photo) input.photo = form.photo.base64;
  return input;
}

/**
 * The VAT switch's tax name: the rows' descriptions (each named by `named`, the outlet's wording of
 * a tax row in the page's language), or their rates with "%", joined by " + ".
 */
export function taxLabel(setup: ExpenseSetup, named: (description: string) => string = (d) => d): string {
  return (setup.tax?.rows ?? []).map((r) => (r.description && r.description.trim() !== '' ? named(r.description) : `${r.rate}%`)).join(' + ');
}

/** Every run of white space one blank, the ends trimmed. */
export function cleanReason(typed: string): string {
  return typed.replace(/\s+/g, ' ').trim();
}

export const REASON_MAX = 140;

export function reasonValid(typed: string): boolean {
  const n = [...cleanReason(typed)].length;
  return n >= 3 && n <= REASON_MAX;
}

/** Whether a text reads as a money amount ≥ 0 (the demo's and the form's tax check). */
export function isAmountText(text: string): boolean {
  return isDecimal(text) && !isNegative(text);
}
