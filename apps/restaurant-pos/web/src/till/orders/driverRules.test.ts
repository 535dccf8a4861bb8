import { describe, expect, it } from 'vitest';
import { driverActive, driverOptions } from './driverRules';

describe('driverActive', () => {
  it.each([
    [true, true],
    [false, false],
    [1, true],
    [0, false],
    ['1', true],
    [' 1 ', true],
    ['true', true],
    ['0', false],
    ['no', false],
    [null, false],
    [undefined, false],
  ])('active %j is %s', (active, expected) => {
    expect(driverActive({ name: 'D', active })).toBe(expected);
  });
});

describe('driverOptions', () => {
  const drivers = [
    { name: 'DRV-1', employee_name: 'Faris Yousuf', active: 1 },
    { name: 'DRV-2', employee_name: ' ', active: true },
    { name: 'DRV-3', employee_name: 'Huda Saleh', active: 0 },
    { name: '', employee_name: 'Nameless', active: 1 },
  ];
  it.each([
    [null, [['DRV-1', 'Faris Yousuf', false], ['DRV-2', 'DRV-2', false]]],
    ['DRV-1', [['DRV-1', 'Faris Yousuf', false], ['DRV-2', 'DRV-2', false]]],
    ['DRV-3', [['DRV-1', 'Faris Yousuf', false], ['DRV-2', 'DRV-2', false], ['DRV-3', 'Huda Saleh', true]]],
  ])('an order with driver %j', (current, expected) => {
    expect(driverOptions(drivers, current).map((o) => [o.value, o.label, o.disabled])).toEqual(expected);
  });
});
