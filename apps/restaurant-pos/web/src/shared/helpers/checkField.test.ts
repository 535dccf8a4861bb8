import { describe, expect, it } from 'vitest';
import { checkField, decimalSetting, isOn } from './checkField';

describe('check fields as the ERP sends them', () => {
  it.each([
    [1, true], [0, false], [true, true], [false, false], ['1', true], ['0', false], ['true', true], ['yes', true],
    ['', false], [2, true], [null, null], [undefined, null], [[1], null], [{}, null],
  ])('%j reads as %j', (value, on) => {
    expect(checkField(value)).toBe(on);
  });
  it('falls back only when absent', () => {
    expect(isOn(undefined, true)).toBe(true);
    expect(isOn(0, true)).toBe(false);
    expect(isOn('1')).toBe(true);
  });
  it('reads decimal settings as numbers or text', () => {
    expect(decimalSetting(10)).toBe('10');
    expect(decimalSetting(' 12.5 ')).toBe('12.5');
    expect(decimalSetting('ten')).toBeNull();
    expect(decimalSetting(true)).toBeNull();
  });
});
