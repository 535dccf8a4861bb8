import { describe, expect, it } from 'vitest';
import * as D from './decimal';

describe('decimal texts', () => {
  it.each([
    ['1', true], ['-1.50', true], ['+0.5', true], ['  12.3  ', true], ['.5', true], ['5.', true],
    ['', false], ['.', false], ['-', false], ['1e3', false], ['1,5', false], ['1.2.3', false], ['abc', false],
  ])('isDecimal(%j) is %s', (text, ok) => {
    expect(D.isDecimal(text)).toBe(ok);
  });

  it('names the text when it cannot be read', () => {
    expect(() => D.add('1', 'x1')).toThrow('Invalid decimal: "x1"');
  });

  it.each([
    ['add', '1.50', '2', '3.50'], ['add', '0.1', '0.2', '0.3'], ['add', '-1.5', '1.5', '0.0'],
    ['sub', '1', '1.001', '-0.001'], ['sub', '0.30', '0.3', '0.00'],
    ['mul', '1.5', '1.25', '1.875'], ['mul', '-0.5', '0', '0.0'], ['mul', '123456789012345678901234567890', '10', '1234567890123456789012345678900'],
  ])('%s(%s, %s) = %s', (op, a, b, want) => {
    const f = D[op as 'add' | 'sub' | 'mul'];
    expect(f(a, b)).toBe(want);
  });

  it('sums from zero', () => {
    expect(D.sum([])).toBe('0');
    expect(D.sum(['0.100', '0.2', '1'])).toBe('1.300');
  });

  it.each([
    ['2.5', 0, 'half_even', '2'], ['3.5', 0, 'half_even', '4'], ['-2.5', 0, 'half_up', '-3'],
    ['-2.5', 0, 'half_even', '-2'], ['1.2', 3, 'half_even', '1.200'], ['2.4999', 0, 'half_up', '2'],
    ['-0.4', 0, 'half_even', '0'], ['0.125', 2, 'half_even', '0.12'], ['0.135', 2, 'half_even', '0.14'],
    ['9876543.219', 2, 'half_even', '9876543.22'],
  ] as const)('roundTo(%s, %i, %s) = %s', (text, places, mode, want) => {
    expect(D.roundTo(text, places, mode)).toBe(want);
  });

  it.each([
    ['10', '3', 2, 'half_even', '3.33'], ['2', '3', 0, 'half_even', '1'], ['1', '8', 2, 'half_even', '0.12'],
    ['1', '8', 2, 'half_up', '0.13'], ['-1', '8', 2, 'half_up', '-0.13'], ['1.5', '-0.5', 1, 'half_even', '-3.0'],
    ['5', '0.000', 2, 'half_even', null],
  ] as const)('div(%s, %s, %i, %s) = %s', (a, b, places, mode, want) => {
    expect(D.div(a, b, places, mode)).toBe(want);
  });

  it('compares across scales and tells sign and zero', () => {
    expect(D.compare('1.10', '1.1')).toBe(0);
    expect(D.compare('-2', '1')).toBe(-1);
    expect(D.compare('0.001', '0')).toBe(1);
    expect(D.isZero('-0.000')).toBe(true);
    expect(D.isNegative('-0.01')).toBe(true);
    expect(D.isNegative('-0')).toBe(false);
    expect(D.negate('1.5')).toBe('-1.5');
    expect(D.negate('0')).toBe('0');
    expect(D.abs('-7.25')).toBe('7.25');
  });

  it.each([
    ['1.500', '1.5', false, 1], ['2.000', '2', true, 0], ['-0.00', '0', true, 0], ['10', '10', true, 0], ['0.010', '0.01', false, 2],
  ])('normalise(%s) = %s, whole %s, places %i', (text, n, whole, places) => {
    expect(D.normalise(text)).toBe(n);
    expect(D.isWhole(text)).toBe(whole);
    expect(D.placesOf(text)).toBe(places);
  });

  it('converts to and from minor units', () => {
    expect(() => D.toMinor('1.005', 2)).toThrow('1.005 has more than 2 decimals');
    expect(D.toMinor('1.50', 1)).toBe(15n);
    expect(D.toMinor('-3', 3)).toBe(-3000n);
    expect(D.fromMinor(1234n, 3)).toBe('1.234');
    expect(D.fromMinor(-5, 2)).toBe('-0.05');
    expect(D.fromMinor(0n, 0)).toBe('0');
  });
});
