import { describe, expect, it } from 'vitest';
import { sum } from '../../shared/helpers/decimal';
import type { CurrencyInfo } from '../../shared/helpers/money';
import { netRows } from './dayReport';
import { openDayMissing, type OpeningApproval, type OpeningCash } from './dayRules';
import {
  averageBill,
  barPercent,
  canOpenDay,
  channelName,
  channelToneAssigner,
  cashNames,
  completion,
  countedInput,
  countedRows,
  openingApproval,
  openOrdersRule,
  percentShares,
  readOpeningCash,
  reasonValid,
  toneAssigner,
} from './dayRules';

const OMR: CurrencyInfo = { code: 'OMR', symbol: 'OMR', symbolOnRight: false, numberFormat: '#,###.###', precision: 3, smallestFraction: null, rounding: 'half_even' };
const AED: CurrencyInfo = { ...OMR, code: 'AED', symbol: 'AED', numberFormat: '#,###.##', precision: 2 };

describe('opening cash', () => {
  it.each([
    ['', OMR, '0', false, false],
    ['   ', AED, '0', false, false],
    ['12.345', OMR, '12.345', false, false],
    ['12.345', AED, null, false, true],
    ['12.340', AED, '12.340', false, false],
    ['1,250.5', AED, '1250.5', false, false],
    ['-5', AED, null, true, false],
    ['abc', AED, null, true, false],
    ['0', AED, '0', false, false],
  ])('%j in %s reads as %j', (typed, currency, amount, invalid, tooPrecise) => {
    expect(readOpeningCash(typed, currency as CurrencyInfo)).toEqual({ amount, invalid, tooPrecise });
  });

  it.each([
    ['0 after a close counted 50 needs none', '0', false, '50', null],
    ['50 after a close counted 50 needs none', '50', false, '50', null],
    ['50.000 after a close counted 50 needs none', '50.000', false, '50', null],
    ['opening 40 after a close counted 50 asks for a manager and a reason', '40', false, '50', 'differs'],
    ['the first day any non-zero needs one', '0.1', false, null, 'first'],
    ['the first day zero needs none', '0', false, null, null],
    ['closed today zero needs one', '0', true, '50', 'reopen'],
    ['closed today the same amount needs one', '50', true, '50', 'reopen'],
    ['an unknown amount needs nothing yet', null, true, '50', null],
  ])('%s', (_, amount, closedToday, last, expected) => {
    expect(openingApproval(amount, closedToday as boolean, last)).toBe(expected);
  });

  it.each([
    ['ab', false],
    ['ab   ', false],
    ['a   b', true],
    ['  a \t\n b  ', true],
    ['abc', true],
    ['x'.repeat(140), true],
    ['x'.repeat(141), false],
    ['🙂'.repeat(140), true],
    ['🙂'.repeat(141), false],
  ])('reason %j valid: %s', (text, ok) => {
    expect(reasonValid(text)).toBe(ok);
  });

  it.each([
    ['an unknown amount', { amount: null, invalid: true, tooPrecise: false }, null, '', false, false],
    ['while sending', { amount: '0', invalid: false, tooPrecise: false }, null, '', true, false],
    ['no approval needed', { amount: '0', invalid: false, tooPrecise: false }, null, '', false, true],
    ['approval without a valid reason', { amount: '40', invalid: false, tooPrecise: false }, 'differs', 'ok ', false, false],
    ['approval with a reason', { amount: '40', invalid: false, tooPrecise: false }, 'differs', 'float short', false, true],
  ] as const)('Open day with %s: %s', (_, cash, approval, reason, busy, ok) => {
    expect(canOpenDay(cash, approval, reason, busy)).toBe(ok);
  });
});

describe('counting at the close', () => {
  const expected = [
    { modeOfPayment: 'Cash', amount: '50' },
    { modeOfPayment: 'Card', amount: '0' },
    { modeOfPayment: 'Bank', amount: '12.5' },
  ];

  it('reads what was typed per row', () => {
    const rows = countedRows(expected, { Cash: '48.5', Bank: 'x' }, 'Cash', OMR);
    expect(rows.map((r) => [r.mode, r.value, r.invalid, r.state, r.cash])).toEqual([
      ['Cash', '48.5', false, { kind: 'short', amount: '1.5' }, true],
      ['Card', null, false, { kind: 'none' }, false],
      ['Bank', null, true, { kind: 'none' }, false],
    ]);
    expect(countedRows([{ modeOfPayment: 'Cash', amount: '-3' }], { Cash: '1' }, 'Cash', OMR)[0]).toMatchObject({ paidOutMore: true, state: { kind: 'over', amount: '4' } });
    expect(countedRows(expected, { Cash: '50.000' }, 'Cash', OMR)[0]!.state).toEqual({ kind: 'equal' });
  });

  const base = { rule: 'carry' as const, openOrders: 0, partPaid: 0, hasShift: true, closing: false, note: '' };
  it.each([
    ['a blank non-cash row with expected 0 is allowed', { Cash: '50', Bank: '12.5' }, {}, null],
    ['a blank cash row never', { Card: '0', Bank: '12.5' }, {}, 'amounts'],
    ['a blank cash row with expected 0 never', { Bank: '12.5' }, { cashZero: true }, 'amounts'],
    ['a blank non-cash row with an expected amount', { Cash: '50' }, {}, 'amounts'],
    ['an invalid row', { Cash: '50', Card: 'abc', Bank: '12.5' }, {}, 'amounts'],
    ['a difference needs a note', { Cash: '49', Bank: '12.5' }, {}, 'note'],
    ['a blank note does not count', { Cash: '49', Bank: '12.5' }, { note: '   ' }, 'note'],
    ['a difference with a note', { Cash: '49', Bank: '12.5' }, { note: 'short change' }, null],
    ['under the block rule an open order disables Complete', { Cash: '50', Bank: '12.5' }, { rule: 'block', openOrders: 1 }, 'openOrders'],
    ['the carry rule lets open orders through', { Cash: '50', Bank: '12.5' }, { openOrders: 2 }, null],
    ['part-paid bills come first', { Cash: '49' }, { rule: 'block', openOrders: 1, partPaid: 1 }, 'partPaid'],
  ] as const)('%s', (_, entered, extra, waiting) => {
    const list = 'cashZero' in extra ? [{ modeOfPayment: 'Cash', amount: '0' }, ...expected.slice(1)] : expected;
    const rows = countedRows(list, entered, 'Cash', OMR);
    const c = completion({ ...base, ...extra, rows });
    expect(c.waiting).toBe(waiting);
    expect(c.canComplete).toBe(waiting === null);
  });

  it('needs a shift and no close running', () => {
    const rows = countedRows(expected, { Cash: '50', Bank: '12.5' }, 'Cash', OMR);
    expect(completion({ ...base, rows, hasShift: false }).canComplete).toBe(false);
    expect(completion({ ...base, rows, closing: true }).canComplete).toBe(false);
  });

  it('sends a blank row as "0"', () => {
    expect(countedInput(countedRows(expected, { Cash: '50', Bank: '12.5' }, 'Cash', OMR))).toEqual([
      { modeOfPayment: 'Cash', amount: '50' },
      { modeOfPayment: 'Card', amount: '0' },
      { modeOfPayment: 'Bank', amount: '12.5' },
    ]);
  });

  it.each([
    ['block', 'block'],
    ['  BLOCK ', 'block'],
    ['carry', 'carry'],
    ['', 'carry'],
    [null, 'carry'],
    ['blocked', 'carry'],
  ])('open-orders rule %j is %s', (setting, rule) => {
    expect(openOrdersRule(setting)).toBe(rule);
  });
});

describe('shares and bars', () => {
  it.each([
    ['Payment shares of 1, 1, 1 show 34 %, 33 %, 33 %', ['1', '1', '1'], [34, 33, 33]],
    ['zero never gets a point', ['1', '0', '1', '1'], [34, 0, 33, 33]],
    ['an exact split', ['1', '3'], [25, 75]],
    ['largest remainder wins', ['0.125', '0.125', '0.750'], [13, 12, 75]],
    ['all zero', ['0', '0'], [0, 0]],
    ['negative and missing count as 0', ['-5', null, '2'], [0, 0, 100]],
    ['one tiny line', ['0.001', '999.999'], [0, 100]],
    ['two thirds', ['2', '1'], [67, 33]],
  ])('%s', (_, amounts, shares) => {
    expect(percentShares(amounts as string[])).toEqual(shares);
  });

  it.each([
    ['a channel of 0.5 % shows a bar of 2 %', '0.5', '100', 2],
    ['zero shows none', '0', '100', 0],
    ['half', '50', '100', 50],
    ['never above 100', '120', '100', 100],
    ['no total', '5', '0', 0],
  ])('%s', (_, amount, whole, pct) => {
    expect(barPercent(amount, whole)).toBe(pct);
  });

  it.each([
    ['10.000', 4, 3, '2.500'],
    ['0.005', 2, 3, '0.002'],
    ['0.015', 2, 3, '0.008'],
    ['0.25', 2, 1, '0.1'],
    ['0.35', 2, 1, '0.2'],
    ['10', 0, 3, null],
  ])('average of %s over %i bills at %i places is %j', (totalText, bills, places, avg) => {
    expect(averageBill(totalText, bills, places)).toBe(avg);
  });
});

describe('tones and channel names', () => {
  it('gives cash teal, providers amber, the rest in order of first appearance', () => {
    const tone = toneAssigner(cashNames('Cash + Petty Cash', 'Cash'), ['Talabat']);
    expect(['Card', 'Cash', 'Bank', 'Talabat', 'Card', 'Petty Cash', 'Wallet', 'Voucher', 'Cheque'].map(tone)).toEqual([
      'indigo', 'teal', 'rose', 'amber', 'indigo', 'teal', 'sky', 'slate', 'indigo',
    ]);
  });

  it('gives channels their own tones', () => {
    const tone = channelToneAssigner();
    expect([
      { orderType: 'takeaway', platform: null },
      { orderType: 'dine_in', platform: null },
      { orderType: 'delivery', platform: 'Talabat' },
      { orderType: 'dine_in', platform: 'QR' },
      { orderType: 'takeaway', platform: null },
    ].map(tone)).toEqual(['indigo', 'teal', 'amber', 'rose', 'indigo']);
  });

  const providers = [{ provider: 'Talabat', label: 'Talabat', labelAr: 'طلبات' }];
  it.each([
    [{ orderType: 'delivery', platform: 'Talabat' }, false, { kind: 'text', text: 'Talabat' }],
    [{ orderType: 'delivery', platform: 'Talabat' }, true, { kind: 'text', text: 'طلبات' }],
    [{ orderType: 'dine_in', platform: 'QR' }, false, { kind: 'key', key: 'day.channel.qr' }],
    [{ orderType: 'delivery', platform: 'Careem' }, false, { kind: 'text', text: 'Careem' }],
    [{ orderType: 'dine_in', platform: null }, false, { kind: 'key', key: 'day.channel.dine_in' }],
    [{ orderType: 'quick_sale', platform: null }, false, { kind: 'key', key: 'day.channel.quick_sale' }],
    [{ orderType: 'catering', platform: null }, false, { kind: 'key', key: 'day.channel.other' }],
    [{ orderType: null, platform: null }, false, { kind: 'key', key: 'day.channel.other' }],
  ])('channel %j (Arabic %s) is named %j', (c, arabic, name) => {
    expect(channelName(c, providers, arabic)).toEqual(name);
  });
});

describe('the lines under the refunds of the X and the Z', () => {
  const day = { netTotal: '267.95', netSales: '233.00', taxed: true, taxRows: [{ label: 'VAT 15%', amount: '34.95' }], taxTotal: '34.95', rounding: '0.00' };
  it.each<[string, Parameters<typeof netRows>[0], [string, string][]]>([
    ['the net, then the net before tax and each tax row', day, [['day.sales.net', '267.95'], ['day.sales.beforeTax', '233.00'], ['VAT 15%', '34.95']]],
    ['the tax total without tax rows', { ...day, taxRows: [] }, [['day.sales.net', '267.95'], ['day.sales.beforeTax', '233.00'], ['day.sales.tax', '34.95']]],
    ['a rounding that is not zero', { ...day, netTotal: '268.00', rounding: '0.05' }, [['day.sales.net', '268.00'], ['day.sales.beforeTax', '233.00'], ['VAT 15%', '34.95'], ['common.rounding', '0.05']]],
    ['only the net on an untaxed outlet', { ...day, taxed: false, taxRows: [] }, [['day.sales.net', '267.95']]],
    ['nothing from an answer without the net', { ...day, netTotal: undefined } as unknown as Parameters<typeof netRows>[0], []],
  ])('%s', (_, report, want) => {
    const rows = netRows(report);
    expect(rows.map((r) => [r.label, r.amount])).toEqual(want);
    // What is under the net adds up to it.
    if (rows.length > 1) expect(sum(rows.slice(1).map((r) => r.amount))).toBe(rows[0]!.amount);
  });
});

describe('what "Open day" still waits for', () => {
  const ok: OpeningCash = { amount: '250.00', invalid: false, tooPrecise: false };
  const bad: OpeningCash = { amount: null, invalid: true, tooPrecise: false };
  const asks: OpeningApproval = 'differs';
  it.each<[string, OpeningCash, OpeningApproval, string, string | null]>([
    ['an amount that does not read', bad, null, '', 'cash'],
    ['nothing, without an approval', ok, null, '', null],
    ['the reason the amount asks for', ok, asks, '', 'reason'],
    ['the reason, when only blanks are typed', ok, asks, '   ', 'reason'],
    ['a reason of the right length', ok, asks, 'ab', 'reasonInvalid'],
    ['nothing, with a reason given', ok, asks, 'Float topped up by the manager', null],
  ])('%s', (_, cash, approval, reason, want) => {
    expect(openDayMissing(cash, approval, reason)).toBe(want);
  });
});
