import { describe, expect, it } from 'vitest';
import { normalise } from '../../shared/helpers/decimal';
import {
  RequestIds, billLabel, cancelIdentity, clearable, excessFromMessage, excessOf, openBillsHint, payModeProblem,
  paymentIdentity, readPayAmount, returnApprovalSubject, tickedAmount, type OpenBill, type OpenBills,
} from './houseAccountRules';

const bill = (key: string, outstanding: string, extra: Partial<OpenBill> = {}): OpenBill => ({
  key, grandTotal: outstanding, outstanding, ...extra,
});
const sar = { code: 'SAR', precision: 2 };
const kwd = { code: 'KWD', precision: 3 };

describe('account sums in minor units', () => {
  const bills = [bill('A', '10'), bill('B', '15'), bill('C', '0.1'), bill('D', '0.2')];
  it.each([
    [['A', 'B'], 2, '25.00'],
    [['C', 'D'], 2, '0.30'],
    [[], 2, '0.00'],
    [['A', 'C'], 3, '10.100'],
  ] as const)('ticks %j at precision %d fill %s', (ticked, places, want) => {
    expect(tickedAmount(bills, new Set(ticked), places)).toBe(want);
  });

  const account = (more: boolean, outstanding: string | null): OpenBills => ({
    outstanding, advance: '0', more, offline: false, bills: [bill('A', '10'), bill('B', '15')],
  });
  it.each([
    ['ticked', account(false, '40'), ['A'], '10.00'],
    ['none ticked, all listed', account(false, '40'), [], '25.00'],
    ['none ticked, more than listed', account(true, '40'), [], '40'],
    ['none ticked, more and unknown', account(true, null), [], null],
  ] as const)('a payment may clear: %s', (_, acc, ticked, want) => {
    expect(clearable(acc, new Set(ticked), 2)).toBe(want);
  });

  it.each([
    ['30', '25.00', '5'],
    ['25', '25.00', null],
    ['30', null, null],
  ] as const)('%s over %s is an excess of %s', (amount, limit, want) => {
    const got = excessOf(amount, limit);
    expect(got === null ? null : normalise(got)).toBe(want);
  });

  it.each([
    ['Keep 5.50 as advance on the account?', '5.50'],
    ['The payment is 12 more than the bills', '12'],
    ['No figure here', null],
  ] as const)('the core says "%s"', (message, want) => {
    expect(excessFromMessage(message)).toBe(want);
  });
});

describe('reading the payment', () => {
  it.each([
    ['', sar, 'Enter the amount.'],
    ['ten', sar, 'Enter the amount.'],
    ['-5', sar, 'Enter the amount.'],
    ['1.234', sar, 'The amount has more than 2 decimals.'],
    ['1.2345', kwd, 'The amount has more than 3 decimals.'],
    ['0', sar, 'The amount must be more than 0.'],
  ] as const)('"%s" is refused', (typed, currency, problem) => {
    expect(readPayAmount(typed, currency)).toEqual({ ok: false, problem });
  });
  it('reads the amount and its minor units', () => {
    expect(readPayAmount(' 12.5 ', sar)).toEqual({ ok: true, amount: '12.5', minor: 1250n });
    expect(readPayAmount('1.234,5', { code: 'EUR', precision: 2, numberFormat: '#.###,##' }))
      .toEqual({ ok: true, amount: '1234.5', minor: 123450n });
  });
  it.each([
    [null, '', 'Choose how the customer paid.'],
    [{ type: 'Bank' }, '  ', 'Enter the reference (slip or transfer number).'],
    [{ type: 'Bank' }, 'SLIP-1', null],
    [{ type: 'Cash' }, '', null],
  ] as const)('mode %j with reference "%s"', (mode, reference, want) => {
    expect(payModeProblem(mode, reference)).toBe(want);
  });
});

describe('request ids', () => {
  it('keeps the id while the same request is retried and makes a new one when it changes', () => {
    let n = 0;
    const ids = new RequestIds(() => `ref-${++n}`);
    const first = ids.idFor(paymentIdentity('CUST-A', '25', 'Cash', true, 'ignored', ['A', 'B']));
    expect(first).toEqual({ id: 'ref-1', fresh: true });
    // A cash payment carries no reference: a changed one is the same request.
    expect(ids.idFor(paymentIdentity('CUST-A', '25', 'Cash', true, 'other', ['A', 'B']))).toEqual({ id: 'ref-1', fresh: false });
    expect(ids.idFor(paymentIdentity('CUST-A', '30', 'Cash', true, '', ['A', 'B'])).id).toBe('ref-2');
    expect(ids.idFor(paymentIdentity('CUST-A', '30', 'Card', false, 'S1', ['A', 'B'])).id).toBe('ref-3');
    expect(ids.idFor(paymentIdentity('CUST-A', '30', 'Card', false, ' S1 ', ['A', 'B'])).id).toBe('ref-3');
    ids.forget();
    expect(ids.idFor(paymentIdentity('CUST-A', '30', 'Card', false, 'S1', ['A', 'B'])).id).toBe('ref-4');
  });
  it('a cancel is the same request while bill, reason, settled choice and mode stay', () => {
    let n = 0;
    const ids = new RequestIds(() => `c-${++n}`);
    expect(ids.idFor(cancelIdentity('local:s-1', ' Wrong ', false, null)).id).toBe('c-1');
    expect(ids.idFor(cancelIdentity('local:s-1', 'Wrong', false, null)).fresh).toBe(false);
    expect(ids.idFor(cancelIdentity('local:s-1', 'Wrong', true, 'Card')).fresh).toBe(true);
  });
  it.each([
    ['return@invoice s-1', 'invoice s-1'],
    ['credit_sale@invoice s-1', null],
    ['no subject', null],
  ] as const)('approval_required "%s"', (message, want) => {
    expect(returnApprovalSubject(message)).toBe(want);
  });
});

describe('labels and hints', () => {
  it.each([
    [{ key: 'k', offlineNumber: 'T1-7', name: 'SINV-1', localId: 'l' }, 'T1-7'],
    [{ key: 'k', offlineNumber: ' ', name: 'SINV-1' }, 'SINV-1'],
    [{ key: 'k', localId: 'l' }, 'l'],
    [{ key: 'k' }, 'k'],
  ] as const)('bill %j shows as %s', (b, want) => {
    expect(billLabel(b)).toBe(want);
  });
  it.each([
    [false, true, true, 'The payment clears the oldest bills first.'],
    [true, true, false, 'The payment clears the ticked bills in the order shown.'],
    [true, false, true, 'More bills than are listed: with none ticked, the payment clears the oldest first.'],
    [true, false, false, 'With no bill ticked, the payment clears the oldest bills first.'],
  ] as const)('ticks %s, ticked %s, more %s', (ticks, any, more, want) => {
    expect(openBillsHint(ticks, any, more)).toBe(want);
  });
});
