import { describe, expect, it } from 'vitest';
import {
  checkPrice,
  commissionAmountProblem,
  commissionProblem,
  providerNameProblem,
  seatsProblem,
  sizesProblem,
  tableNumberProblem,
} from './outletChecks';

const sar = { code: 'SAR', precision: 2 };
const key = (p: { key: string } | null) => p?.key ?? null;

describe('table fields', () => {
  it.each([
    ['', null], ['1', null], ['12', null], ['0', 'admin.table.badNumber'], ['07', 'admin.table.badNumber'],
    ['-1', 'admin.table.badNumber'], ['1.5', 'admin.table.badNumber'], ['x', 'admin.table.badNumber'],
  ])('number %j gives %j', (typed, problem) => {
    expect(key(tableNumberProblem(typed))).toBe(problem);
  });
  it.each([
    ['1', null], ['99', null], [' 4 ', null], ['0', 'admin.table.badSeats'], ['100', 'admin.table.badSeats'],
    ['', 'admin.table.badSeats'], ['04', 'admin.table.badSeats'],
  ])('seats %j gives %j', (typed, problem) => {
    expect(key(seatsProblem(typed))).toBe(problem);
  });
  it('names the seat limits', () => {
    expect(seatsProblem('100')?.values).toEqual({ min: 1, max: 99 });
  });
});

describe('prices', () => {
  it.each([
    [' 12.5 ', false, '12.5', null], ['', false, null, null], ['', true, null, 'admin.required'],
    ['-1', false, null, 'admin.item.negative'], ['1.005', false, null, 'admin.item.decimals'],
    ['1.000', false, '1.000', null], ['abc', false, null, 'admin.item.badPrice'], ['1e3', false, null, 'admin.item.badPrice'],
  ])('%j (required %j) reads %j with %j', (typed, required, value, problem) => {
    const checked = checkPrice(typed, sar, required);
    expect(checked.value).toBe(value);
    expect(key(checked.problem)).toBe(problem);
  });
  it('counts decimals at the currency precision', () => {
    expect(checkPrice('10.5', { code: 'JPY', precision: 0 }).problem).toEqual({ key: 'admin.item.decimals', values: { n: 0 } });
  });
});

describe('providers', () => {
  it.each([
    ['', null], ['100', null], ['12.5', null], ['0', null], ['100.5', 'admin.provider.badCommission'],
    ['12.345', 'admin.provider.badCommission'], ['-1', 'admin.provider.badCommission'], ['1e2', 'admin.provider.badCommission'],
    ['100.01', 'admin.provider.badCommission'],
  ])('commission %j gives %j', (typed, problem) => {
    expect(key(commissionProblem(typed))).toBe(problem);
  });
  it.each([
    ['', 2, null], ['5', 2, null], ['5.25', 2, null], ['5.255', 2, 'admin.provider.badAmount'], ['1.0005', 3, 'admin.provider.badAmount'],
    ['5.5', 0, 'admin.provider.badAmount'], ['-1', 2, 'admin.provider.badAmount'],
  ])('amount %j at %j gives %j', (typed, precision, problem) => {
    expect(key(commissionAmountProblem(typed, precision))).toBe(problem);
  });
  it('limits the name', () => {
    expect(key(providerNameProblem(' '))).toBe('admin.required');
    expect(providerNameProblem('x'.repeat(134))).toEqual({ key: 'admin.provider.tooLong', values: { n: 133 } });
    expect(providerNameProblem('س'.repeat(133))).toBeNull();
  });
});

describe('sizes', () => {
  const row = (name: string, price: string, isDefault = false) => ({ name, price, isDefault });
  it.each([
    [[], null],
    [[row('Small', '8', true)], 'too_few'],
    [Array.from({ length: 7 }, (_, i) => row(`S${i}`, '10', i === 0)), 'too_many'],
    [[row('Small', '8'), row(' ', '10', true)], 'name_required'],
    [[row('Small', '8'), row(' small ', '10', true)], 'duplicate_name'],
    [[row('Small', '8'), row('Large', '12')], 'one_default'],
    [[row('Small', 'x'), row('Regular', '10', true)], 'bad_price'],
    [[row('Small', '8.005'), row('Regular', '10', true)], 'bad_price'],
    [[row('Small', '-1'), row('Regular', '10', true)], 'negative_price'],
    [[row('Small', '8'), row('Regular', '11', true)], 'default_price_mismatch'],
    [[row('Small', '8'), row('Regular', '10.00', true), row('Large', '12.5')], null],
  ])('%j gives %j', (rows, code) => {
    expect(key(sizesProblem(rows, '10', 2))).toBe(code === null ? null : `admin.sizes.problem.${code}`);
  });
});
