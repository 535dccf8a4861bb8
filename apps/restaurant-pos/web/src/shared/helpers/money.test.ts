import { describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { moneyFormat, numberPattern, parseAmount, type CurrencyInfo } from './money';

const omr: CurrencyInfo = { code: 'OMR', symbol: 'OMR', symbolOnRight: false, precision: 3, rounding: 'half_even', numberFormat: '#,###.###' };

describe('number patterns', () => {
  it.each([
    ['#,###.##', { decimal: '.', group: ',', primary: 3, secondary: 3 }],
    ['#.###,##', { decimal: ',', group: '.', primary: 3, secondary: 3 }],
    ['#,##,###.##', { decimal: '.', group: ',', primary: 3, secondary: 2 }],
    ['#,###', { decimal: '.', group: ',', primary: 3, secondary: 3 }],
    ['#.###', { decimal: ',', group: '.', primary: 3, secondary: 3 }],
    ['#.##', { decimal: '.', group: '', primary: 3, secondary: 3 }],
    [' #,###.### ', { decimal: '.', group: ',', primary: 3, secondary: 3 }],
    ['', { decimal: '.', group: '', primary: 3, secondary: 3 }],
    ['####', { decimal: '.', group: '', primary: 3, secondary: 3 }],
    [',###.##', { decimal: '.', group: '', primary: 3, secondary: 3 }],
    ['#,,###', { decimal: '.', group: '', primary: 3, secondary: 3 }],
    ['#,###.', { decimal: '.', group: '', primary: 3, secondary: 3 }],
  ])('%j', (pattern, want) => {
    expect(numberPattern(pattern)).toEqual(want);
  });
});

describe('moneyFormat', () => {
  it.each([
    ['#.###,##', 2, '9876543.219', '9.876.543,22'],
    ['#,##,###.##', 2, '9876543.21', '98,76,543.21'],
    ['#,###.###', 3, '1234.5', '1,234.500'],
    ['#,###.###', 3, '-1234567.0005', '-1,234,567.000'],
    ['#,###.###', 3, '999', '999.000'],
    ['#.##', 2, '1234.567', '1234.57'],
    ['#,###', 0, '1234.5', '1,234'],
    ['#,###', 0, '1235.5', '1,236'],
    ['#,###.##', 2, 'n/a', 'n/a'],
    ['#,###.##', 2, '', ''],
  ])('pattern %j at %i places shows %s as %s', (numberFormat, precision, text, want) => {
    expect(moneyFormat({ code: 'X', precision, numberFormat }).amount(text)).toBe(want);
  });

  it('rounds half up when the currency says so', () => {
    expect(moneyFormat({ code: 'X', precision: 0, rounding: 'half_up', numberFormat: '#,###' }).amount('2.5')).toBe('3');
    expect(moneyFormat({ code: 'X', precision: 0, rounding: 'half_even', numberFormat: '#,###' }).amount('2.5')).toBe('2');
  });

  it.each([
    [{ ...omr }, '1.5', 'OMR\u00A01.500'],
    [{ ...omr, symbol: '  ', symbolOnRight: true }, '1.5', '1.500\u00A0OMR'],
    [{ ...omr, symbol: null }, '2', 'OMR\u00A02.000'],
    [{ ...omr, symbol: 'ر.ع.' }, '2', '\u2068ر.ع.\u2069\u00A02.000'],
    [{ ...omr, symbol: 'د.إ', symbolOnRight: true }, '2', '2.000\u00A0\u2068د.إ\u2069'],
    [{ ...omr, symbol: '₹' }, '', ''],
  ])('format %j %s', (cur, text, want) => {
    expect(moneyFormat(cur).format(text)).toBe(want);
  });

  // The Arabic symbol shows in Arabic only; English keeps the symbol, and a blank Arabic one changes nothing.
  it.each([
    ['en', { code: 'SAR', symbol: 'SR', symbolAr: 'ر.س', symbolOnRight: true, precision: 2 }, '12', '12.00\u00A0SR', 'SR'],
    ['ar', { code: 'SAR', symbol: 'SR', symbolAr: 'ر.س', symbolOnRight: true, precision: 2 }, '12', '12.00\u00A0\u2068ر.س\u2069', 'ر.س'],
    ['ar', { code: 'SAR', symbol: 'SR', symbolAr: '  ', symbolOnRight: true, precision: 2 }, '12', '12.00\u00A0SR', 'SR'],
    ['ar', { code: 'SAR', symbol: null, symbolAr: null, symbolOnRight: false, precision: 2 }, '12', 'SAR\u00A012.00', 'SAR'],
  ] as const)('in %s: %j %s', (lang, cur, text, want, label) => {
    setLanguage(lang);
    const m = moneyFormat(cur);
    expect(m.format(text)).toBe(want);
    expect(m.label).toBe(label);
    // A screen that writes the label apart from the amount puts it where `format` does.
    expect(m.labelAfter).toBe(cur.symbolOnRight);
    setLanguage('en');
  });

  it('gives code, label, precision and quantities without fixed places', () => {
    const m = moneyFormat({ ...omr, symbol: ' ﷼ ' });
    expect([m.code, m.label, m.precision]).toEqual(['OMR', '﷼', 3]);
    expect(m.qty('2.500')).toBe('2.5');
    expect(m.qty('1000')).toBe('1,000');
    expect(m.qty('x')).toBe('x');
  });
});

describe('parseAmount', () => {
  const point = { code: 'EUR', precision: 2, numberFormat: '#.###,##' };
  const comma = { code: 'OMR', precision: 3, numberFormat: '#,###.###' };
  const plain = { code: 'X', precision: 2, numberFormat: '#.##' };
  it.each([
    [point, '9 876,5', '9876.5'],
    [point, '9.876,50', '9876.50'],
    [point, '1\u00A0234\u202F5,0', '12345.0'],
    [comma, '1,234.5', '1234.5'],
    [comma, ' 12 ', '12'],
    [comma, '-5', null],
    [comma, '- 5', null],
    [comma, '', null],
    [comma, '1.2.3', null],
    [comma, 'abc', null],
    [plain, '1,5', null],
    [plain, '12.75', '12.75'],
  ])('%j reads %j as %j', (cur, typed, want) => {
    expect(parseAmount(typed, cur)).toBe(want);
  });
});
