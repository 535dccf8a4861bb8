import { describe, expect, it } from 'vitest';
import { addSize, deltaText, makeDefault, priceLocked, providerOrder, removeSize, sizesInput, startSizes, typeDefaultPrice, typeSize } from './itemSizes';

const row = (name: string, price: string, isDefault = false) => ({ name, nameAr: '', price, isDefault });

describe('size rows tied to the default price', () => {
  it('starts with two rows, the first the default at the default price', () => {
    expect(startSizes('10')).toEqual([row('', '10', true), row('', '')]);
  });

  it('adds empty rows up to six', () => {
    let rows = startSizes('1');
    for (let i = 0; i < 6; i++) rows = addSize(rows);
    expect(rows).toHaveLength(6);
    expect(rows[5]).toEqual(row('', ''));
  });

  it.each([
    ['the default price typed moves the default size', () => typeDefaultPrice([row('S', '8'), row('M', '10', true)], '11'), [row('S', '8'), row('M', '11', true)], '11'],
    ['the default size typed moves the default price', () => typeSize({ rows: [row('S', '8'), row('M', '10', true)], defaultPrice: '10' }, 1, { price: '12' }), [row('S', '8'), row('M', '12', true)], '12'],
    ['another size typed leaves it', () => typeSize({ rows: [row('S', '8'), row('M', '10', true)], defaultPrice: '10' }, 0, { price: '7' }), [row('S', '7'), row('M', '10', true)], '10'],
    ['a name typed leaves it', () => typeSize({ rows: [row('S', '8', true), row('M', '10')], defaultPrice: '8' }, 0, { name: 'Small' }), [row('Small', '8', true), row('M', '10')], '8'],
    ['a typed row made the default gives its price', () => makeDefault({ rows: [row('S', '8', true), row('L', '12')], defaultPrice: '8' }, 1), [row('S', '8'), row('L', '12', true)], '12'],
    ['a blank row made the default takes the default price', () => makeDefault({ rows: [row('S', '8', true), row('L', ' ')], defaultPrice: '8' }, 1), [row('S', '8'), row('L', '8', true)], '8'],
    ['removing the default makes the first the default', () => removeSize({ rows: [row('S', '8'), row('M', '10', true), row('L', '12')], defaultPrice: '10' }, 1), [row('S', '8', true), row('L', '12')], '8'],
    ['removing another keeps the default', () => removeSize({ rows: [row('S', '8'), row('M', '10', true), row('L', '12')], defaultPrice: '10' }, 2), [row('S', '8'), row('M', '10', true)], '10'],
  ])('%s', (_, run, rows, defaultPrice) => {
    expect(run()).toEqual({ rows, defaultPrice });
  });

  it('sends trimmed rows with a blank Arabic name as null', () => {
    expect(sizesInput([{ name: ' Small ', nameAr: ' ', price: ' 8 ', isDefault: false }, { name: 'Large', nameAr: 'كبير', price: '12', isDefault: true }])).toEqual([
      { name: 'Small', nameAr: null, price: '8', isDefault: false },
      { name: 'Large', nameAr: 'كبير', price: '12', isDefault: true },
    ]);
  });
});

describe('channel differences and locked prices', () => {
  it.each([
    ['2.000', '+2.000'], ['-1.500', '-1.500'], ['0.000', '0.000'], ['0', '0'], ['+3', '+3'],
  ])('difference %j shows %j', (delta, shown) => {
    expect(deltaText(delta)).toBe(shown);
  });

  it.each([
    [{ shared: true }, false, true],
    [{ shared: true }, true, false],
    [{ shared: false }, false, false],
    [{}, false, false],
  ])('provider %j with shared prices editable %j is locked: %j', (provider, editable, locked) => {
    expect(priceLocked(provider, editable)).toBe(locked);
  });

  it('orders providers by sort order, then name', () => {
    const named = providerOrder([{ name: 'B', sortOrder: 2 }, { name: 'C', sortOrder: 1 }, { name: 'A', sortOrder: 2 }]).map((p) => p.name);
    expect(named).toEqual(['C', 'A', 'B']);
  });
});
