import { describe, expect, it } from 'vitest';
import {
  accountSums, earlyApprovalSubject, facilityIdentity, mobileProblem, overLimit, prefillFromSearch, readCreditDays,
  readCreditLimit,
} from './billingRules';

const kwd = { code: 'KWD', precision: 3 };

describe('the new customer form', () => {
  it.each([
    ['+966 5', { name: '', mobile: '+966 5' }],
    ['050-123', { name: '', mobile: '050-123' }],
    ['Amal', { name: 'Amal', mobile: '' }],
    ['4 Seasons', { name: '4 Seasons', mobile: '' }],
  ] as const)('the search "%s" prefills %j', (text, want) => {
    expect(prefillFromSearch(text)).toEqual(want);
  });
  it.each([
    ['', "Enter the customer's mobile number."],
    ['1-2-3-4-5', 'Enter a mobile number of at least 6 digits.'],
    ['123 456', null],
    ['+966 50 123 4567', null],
  ] as const)('mobile "%s"', (mobile, want) => {
    expect(mobileProblem(mobile)).toBe(want);
  });
  it.each([
    ['', { ok: true, value: null }],
    ['0', { ok: true, value: '0' }],
    ['12.345', { ok: true, value: '12.345' }],
    ['12.3456', { ok: false, problem: 'Enter the limit with at most 3 decimals' }],
    ['ten', { ok: false, problem: 'Enter the limit with at most 3 decimals' }],
  ] as const)('limit "%s" at precision 3', (typed, want) => {
    expect(readCreditLimit(typed, kwd)).toEqual(want);
  });
  it.each([
    ['', { ok: true, value: null }],
    ['0', { ok: true, value: 0 }],
    ['365', { ok: true, value: 365 }],
    ['366', { ok: false, problem: 'Credit days are 0 to 365' }],
    ['12345', { ok: false, problem: 'Credit days are 0 to 365' }],
    ['-1', { ok: false, problem: 'Credit days are 0 to 365' }],
  ] as const)('days "%s"', (typed, want) => {
    expect(readCreditDays(typed)).toEqual(want);
  });
  it('an approval belongs to the name, the mobile digits and, with terms, the limit and days', () => {
    const given = facilityIdentity('Amal', '050 123 4567', '500', 30, true);
    expect(facilityIdentity(' Amal ', '050-123-4567', '500', 30, true)).toBe(given);
    expect(facilityIdentity('Amal', '050 123 4567', '600', 30, true)).not.toBe(given);
    expect(facilityIdentity('Amal', '050 123 4567', '600', 30, false)).toBe(facilityIdentity('Amal', '0501234567', null, null, false));
  });
});

describe('the account at billing', () => {
  it.each([
    ['5.10', '3.25', '100', 2, { current: '8.35', existing: '100.00', after: '108.35' }],
    ['0', '0.1', null, 2, { current: '0.10', existing: null, after: null }],
    ['0.001', '0.002', '0.2', 3, { current: '0.003', existing: '0.200', after: '0.203' }],
  ] as const)('earlier %s + remainder %s on %s', (soFar, remainder, outstanding, places, want) => {
    expect(accountSums(soFar, remainder, outstanding, places)).toEqual(want);
  });
  it.each([
    ['no limit', '50', null, false, null, false],
    ['a zero limit', '50', '0', false, '10', false],
    ['within the available', '50', '500', false, '50', false],
    ['over the available', '50.01', '500', false, '50', true],
    ['unknown availability', '1', '500', true, null, true],
    ['nothing on account', '0', '500', true, null, false],
  ] as const)('%s', (_, current, limit, unknown, available, want) => {
    expect(overLimit(current, limit, unknown, available)).toBe(want);
  });
  it('the early approval names the customer and the total on account without trailing zeros', () => {
    expect(earlyApprovalSubject('CUST-A', '8.250')).toBe('credit CUST-A 8.25');
  });
});
