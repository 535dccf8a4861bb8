import { describe, expect, it } from 'vitest';
import type { CurrencyInfo } from '../../shared/helpers/money';
import { base64Bytes, fitSize, shrinkLoop } from '../../shared/helpers/shrinkPicture';
import {
  categoriesOf,
  chipsOf,
  chipTitle,
  detailsOpen,
  drawerTotal,
  expensesState,
  initialForm,
  inputOf,
  paidTo,
  problemsOf,
  reasonValid,
  splitByDay,
  taxLabel,
  timeOf,
  type ExpenseForm,
  type ExpenseSetup,
  type ExpenseLineView,
  type ExpenseView,
} from './expenseRules';

const SAR: CurrencyInfo = { code: 'SAR', symbol: 'SAR', symbolOnRight: false, numberFormat: '#,###.##', precision: 2, smallestFraction: null, rounding: 'half_even' };

const SETUP: ExpenseSetup = {
  modes: [{ modeOfPayment: 'Card' }, { modeOfPayment: 'Cash' }],
  cashMode: 'Cash',
  tax: { rows: [{ description: 'VAT 15%', rate: '15' }] },
  categories: [{ id: 'FOOD', name: 'Food', nameAr: 'طعام', active: true }],
  suppliers: [{ id: 'FF', name: 'Fresh Foods' }],
  needsPinToAdd: false,
};

/** An expense line as the core's view has it: the net share `amount` taken as what was paid. */
function ln(l: Pick<ExpenseLineView, 'category' | 'categoryName' | 'paid'> & Partial<ExpenseLineView>): ExpenseLineView {
  return { categoryNameAr: null, description: null, amount: l.paid, ...l };
}

function expense(over: Partial<ExpenseView> = {}): ExpenseView {
  return {
    localId: 'EXP-1', shiftLocalId: 'SHIFT-L-1', businessDate: '2026-05-10', user: 'sara@demo.tavelo', userName: 'Sara', approvedBy: null, supplier: null,
    supplierName: null, payeeName: null, billNo: null, billDate: null, modeOfPayment: 'Cash', cash: true, currency: 'SAR', net: '86.96', tax: '13.04',
    total: '100.00', withVat: true, lines: [ln({ category: 'FOOD', categoryName: 'Food', categoryNameAr: 'طعام', paid: '100.00' })], notes: null, status: 'live',
    photo: 'none', photoError: null, booking: null, bookingError: null, erpName: null, syncState: 'queued', syncError: null, dayOpen: true, editable: true,
    createdAt: '2026-05-10 09:41', ...over,
  };
}

const FORM: ExpenseForm = { ...initialForm(SETUP, null), category: 'FOOD', amount: '100' };

describe('why expenses are off', () => {
  it.each([
    ['no settings', null, { on: false, block: false, reason: 'server' }],
    ['no block', { enabled: 1 }, { on: false, block: false, reason: 'server' }],
    ['on', { expenses: { enabled: true } }, { on: true, block: true, reason: null }],
    ['module', { expenses: { enabled: false, reason: 'This site has no Expenses Module installed' } }, { on: false, block: true, reason: 'module' }],
    ['cash supplier', { expenses: { enabled: false, reason: 'Set the Cash Supplier first' } }, { on: false, block: true, reason: 'cashSupplier' }],
    ['switched off', { expenses: { enabled: 1, reason: null } }, { on: false, block: true, reason: 'switchedOff' }],
  ])('%s', (_, settings, expected) => {
    expect(expensesState(settings as Record<string, unknown> | null)).toEqual(expected);
  });
});

describe('the list', () => {
  it('splits by the open day and sums the live cash expenses exactly', () => {
    const list = [
      expense({ localId: 'a', total: '0.10' }),
      expense({ localId: 'b', total: '0.20' }),
      expense({ localId: 'c', total: '5.00', cash: false }),
      expense({ localId: 'd', total: '7.00', status: 'cancelled' }),
      expense({ localId: 'e', total: '9.00', dayOpen: false }),
    ];
    const { today, earlier } = splitByDay(list);
    expect(today.map((e) => e.localId)).toEqual(['a', 'b', 'c', 'd']);
    expect(earlier.map((e) => e.localId)).toEqual(['e']);
    expect(drawerTotal(today)).toBe('0.30');
  });

  it.each([
    ['2026-05-10 09:41', '09:41'],
    ['09:41', '09:41'],
  ])('time of %s', (text, shown) => expect(timeOf(text)).toBe(shown));

  it.each([
    [{ supplierName: 'Fresh Foods', payeeName: 'Ali', billNo: 'B-7' }, 'Fresh Foods · B-7'],
    [{ supplierName: null, payeeName: 'Ali', billNo: null }, 'Ali'],
    [{ supplierName: '', payeeName: '', billNo: 'B-7' }, '— · B-7'],
  ])('paid to %j', (e, shown) => expect(paidTo(e)).toBe(shown));

  it('names the categories in the page language', () => {
    const lines = [
      ln({ category: 'FOOD', categoryName: 'Food', categoryNameAr: 'طعام', paid: '1' }),
      ln({ category: 'GAS', categoryName: 'Gas', categoryNameAr: null, paid: '1' }),
    ];
    expect(categoriesOf(lines, false)).toBe('Food, Gas');
    expect(categoriesOf(lines, true)).toBe('طعام, Gas');
  });

  it.each([
    ['cancelled wins', { status: 'cancelled', syncState: 'blocked', photo: 'failed' }, ['exp.deleted', 'exp.photoFailed']],
    ['refused', { syncState: 'error' }, ['exp.status.refused']],
    ['blocked', { syncState: 'blocked', photo: 'pending' }, ['exp.status.refused', 'exp.photoPending']],
    ['at the hub', { syncState: 'at_hub' }, ['exp.status.atHub']],
    ['not booked', { syncState: 'synced', booking: 'Not booked' }, ['exp.booking.notBooked']],
    ['booked', { syncState: 'synced', booking: 'Booked', photo: 'sent' }, ['exp.booking.booked']],
    ['sent', { syncState: 'synced', booking: 'Pending' }, ['exp.status.synced']],
    ['waiting', { syncState: 'queued' }, ['exp.status.queued']],
  ])('chips: %s', (_, over, keys) => {
    expect(chipsOf({ ...expense(), ...(over as Partial<ExpenseView>) }).map((c) => c.key)).toEqual(keys);
  });

  it('hover text: the sync error, else the booking error, else the photo error', () => {
    expect(chipTitle({ syncError: 's', bookingError: 'b', photoError: 'p' })).toBe('s');
    expect(chipTitle({ syncError: null, bookingError: 'b', photoError: 'p' })).toBe('b');
    expect(chipTitle({ syncError: null, bookingError: null, photoError: 'p' })).toBe('p');
    expect(chipTitle({ syncError: null, bookingError: null, photoError: null })).toBeUndefined();
  });
});

describe('the form', () => {
  it('starts with the cash mode and the VAT switch on when there are tax rows', () => {
    const f = initialForm(SETUP, null);
    expect([f.mode, f.withVat, f.category, f.amount]).toEqual(['Cash', true, '', '']);
    expect(initialForm({ ...SETUP, cashMode: 'Bank', tax: null }, null)).toMatchObject({ mode: 'Card', withVat: false });
  });

  it.each([
    ['one line: its paid amount', expense({ total: '100.00', lines: [ln({ category: 'FOOD', categoryName: 'Food', paid: '86.96', description: 'ice' })] }), '86.96', 'ice'],
    ['two lines: the total', expense({ total: '100.00', lines: [ln({ category: 'FOOD', categoryName: 'Food', paid: '30.00' }), ln({ category: 'GAS', categoryName: 'Gas', paid: '70.00' })] }), '100.00', ''],
  ])('an edit starts from the expense (%s)', (_, e, amount, description) => {
    const f = initialForm(SETUP, e);
    expect([f.category, f.amount, f.description, f.tax, f.photoChanged]).toEqual(['FOOD', amount, description, '', false]);
  });

  it.each([
    [null, false],
    [expense(), false],
    [expense({ billNo: 'B-1' }), true],
    [expense({ notes: 'x' }), true],
  ])('details open for %#', (e, open) => expect(detailsOpen(e)).toBe(open));

  it.each([
    ['nothing chosen', { category: '', amount: '' }, { category: 'exp.problem.category', amount: 'exp.problem.amount' }],
    ['zero', { amount: '0' }, { amount: 'exp.problem.amount' }],
    ['negative', { amount: '-5' }, { amount: 'exp.problem.amount' }],
    ['not money', { amount: '1.2.3' }, { amount: 'exp.problem.amount' }],
    ['tax equal to the amount', { tax: '100' }, { tax: 'exp.problem.tax' }],
    ['tax negative', { tax: '-1' }, { tax: 'exp.problem.tax' }],
    ['tax below the amount', { tax: '13.04' }, {}],
    ['empty tax with VAT', { tax: '' }, {}],
    ['tax ignored without VAT', { withVat: false, tax: '500' }, {}],
    ['grouped amount', { amount: '1,250.50' }, {}],
  ])('problems: %s', (_, over, expected) => {
    expect(problemsOf({ ...FORM, ...(over as Partial<ExpenseForm>) }, SAR)).toEqual(expected);
  });

  it('sends trimmed texts, blanks as null, the photo only when a new one was chosen', () => {
    const form: ExpenseForm = { ...FORM, amount: ' 1,250.5 ', supplier: 'FF', payeeName: '  ', billNo: ' B-7 ', notes: 'a\nb', photo: { base64: '/9j/AA==', dataUrl: '' }, photoChanged: false };
    expect(inputOf(form, SAR)).toEqual({
      supplier: 'FF', payeeName: null, billNo: 'B-7', billDate: null, modeOfPayment: 'Cash', withVat: true, tax: null, notes: 'a\nb',
      lines: [{ category: 'FOOD', description: null, amount: '1250.5' }],
    });
    expect(inputOf({ ...form, photoChanged: true, withVat: false, tax: '3' }, SAR)).toMatchObject({ photo: '/9j/AA==', withVat: false, tax: null });
    expect(inputOf({ ...form, tax: ' 13.04 ' }, SAR)).toMatchObject({ tax: '13.04' });
  });

  it.each([
    [{ rows: [{ description: 'VAT 15%', rate: '15' }] }, 'VAT 15%'],
    [{ rows: [{ description: '', rate: '10' }, { description: null, rate: '5' }] }, '10% + 5%'],
    [null, ''],
  ])('tax label %#', (tax, label) => expect(taxLabel({ ...SETUP, tax })).toBe(label));
  it("names the purchase tax by the outlet's wording of it", () => {
    const ar = (d: string) => (d === 'VAT 15%' ? 'ضريبة القيمة المضافة 15%' : d);
    expect(taxLabel({ ...SETUP, tax: { rows: [{ description: 'VAT 15%', rate: '15' }, { description: '', rate: '5' }] } as never }, ar)).toBe('ضريبة القيمة المضافة 15% + 5%');
  });

  it.each([
    ['ab', false],
    ['  a   b ', true],
    ['x'.repeat(140), true],
    ['x'.repeat(141), false],
  ])('delete reason %j: %s', (text, ok) => expect(reasonValid(text)).toBe(ok));
});

describe('picture shrinking', () => {
  it.each([
    ['AAAA', 3],
    ['AAA=', 2],
    ['AA==', 1],
    ['', 0],
  ])('%j stands for %i bytes', (text, n) => expect(base64Bytes(text)).toBe(n));

  it.each([
    [4000, 3000, 1600, { width: 1600, height: 1200 }],
    [3000, 4000, 1600, { width: 1200, height: 1600 }],
    [640, 480, 1600, { width: 640, height: 480 }],
    [10000, 1, 800, { width: 800, height: 1 }],
  ])('%ix%i at %i', (w, h, side, size) => expect(fitSize(w, h, side)).toEqual(size));

  it('tries the qualities in turn and takes the first within the limit', () => {
    const qualities: number[] = [];
    // Bytes shrink with the quality: 0.85 → 850, 0.55 → 550.
    const done = shrinkLoop(4000, 3000, (w, h, q) => { qualities.push(q); return 'A'.repeat(Math.round(q * 1000) * 4 / 3); }, 1600, 600);
    expect(qualities).toEqual([0.85, 0.75, 0.65, 0.55]);
    expect([done.width, done.height, done.quality]).toEqual([1600, 1200, 0.55]);
  });

  it('steps the side down by three quarters and stops at 200 pixels or less', () => {
    // Never small enough: every side is tried, then the 0.85 encoding at ≤ 200 is taken.
    const done = shrinkLoop(4000, 3000, (w, h, q) => `${w}x${h}@${q}`.padEnd(1000, 'A'), 1600, 10);
    expect(done.tried).toEqual([1600, 1200, 900, 675, 506, 380, 285, 214, 161]);
    expect(done.base64.startsWith('161x121@0.85')).toBe(true);
    expect(done.quality).toBe(0.85);
  });
});

