import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { elapsedSince, kitchenTimerState } from './kitchenTimer';
import { itemName, labelShowsRate, modeName, modifierNames, outletWording, staffName, taxName, taxRowLabel } from './names';

afterEach(() => setLanguage('en'));

describe('names', () => {
  const staff = new Map([
    ['sara@x.om', { user: 'sara@x.om', fullName: 'Sara Al Hinai', fullNameAr: 'سارة' }],
    ['blank@x.om', { user: 'blank@x.om', fullName: '  ', fullNameAr: null }],
  ]);
  it('names staff by user', () => {
    expect(staffName(staff, 'sara@x.om')).toBe('Sara Al Hinai');
    expect(staffName(staff, 'sara@x.om', true)).toBe('Sara');
    expect(staffName(staff, 'omar@x.om')).toBe('omar');
    expect(staffName(staff, 'blank@x.om')).toBe('blank');
    setLanguage('ar');
    expect(staffName(staff, 'sara@x.om')).toBe('سارة');
  });

  it('names items and modifiers', () => {
    const items = new Map([['K1', { itemCode: 'K1', itemName: 'Karak', itemNameAr: 'كرك' }]]);
    expect(itemName(items, 'K1')).toBe('Karak');
    expect(itemName(items, 'K2', 'Old name')).toBe('Old name');
    expect(itemName(items, 'K2')).toBe('K2');
    const groups = new Map([['Milk', { name: 'Milk', options: [{ id: 'o1', name: 'Oat', name_ar: 'شوفان' }] }]]);
    const chosen = [{ group: 'Milk', option_id: 'o1', name: 'stored' }, { group: 'Gone', option_id: 'o9', name: 'Stored' }, { group: 'Milk', option_id: 'o7' }];
    expect(modifierNames(chosen, groups)).toEqual(['Oat', 'Stored', 'o7']);
    setLanguage('ar');
    expect(itemName(items, 'K1')).toBe('كرك');
    expect(modifierNames(chosen, groups)[0]).toBe('شوفان');
  });

  it.each([
    ['VAT 5%', '5', true], ['VAT 5 %', '5', true], ['VAT 15%', '5', false], ['VAT 5.5%', '5', false], ['VAT', '5', false], ['GST 2.5%', '2.5', true],
  ])('label %j shows rate %s: %s', (label, rate, want) => {
    expect(labelShowsRate(label, rate)).toBe(want);
  });

  it('labels tax rows', () => {
    expect(taxRowLabel({ label: 'VAT 5%', rate: '5' })).toBe('VAT 5%');
    expect(taxRowLabel({ label: 'VAT', rate: '5' })).toBe('VAT 5%');
    expect(taxRowLabel({ label: 'VAT', rate: '5', inclusive: true })).toBe('VAT 5% (incl.)');
  });
});

describe('kitchen timer', () => {
  const station = { target_minutes: 10 };
  it.each([
    [479_999, station, 80, 'ok'], [480_000, station, 80, 'warn'], [599_999, station, 80, 'warn'], [600_000, station, 80, 'late'],
    [null, station, 80, 'ok'], [900_000, { target_minutes: 0 }, 80, 'ok'], [900_000, {}, 80, 'ok'],
    [300_000, { target_minutes: 10, warn_minutes: 5 }, 80, 'warn'], [299_000, { target_minutes: 10, warn_minutes: 5 }, 80, 'ok'],
    // 1 minute at 75 % is 45 s; 1 minute at 12.5 % is 7.5 s, rounded to 8.
    [45_000, { target_minutes: 1 }, 75, 'warn'], [7_600, { target_minutes: 1 }, 12.5, 'ok'], [8_000, { target_minutes: 1 }, 12.5, 'warn'],
  ] as const)('%s ms at %j with %s %% is %s', (elapsed, st, pct, want) => {
    expect(kitchenTimerState(elapsed, st, pct)).toBe(want);
  });

  it('reads elapsed time from fired_at', () => {
    expect(elapsedSince('2025-01-01T00:00:00Z', Date.UTC(2025, 0, 1, 0, 1))).toBe(60_000);
    expect(elapsedSince('later', 0)).toBeNull();
    expect(elapsedSince(null, 0)).toBeNull();
  });
});

describe("the outlet's payment modes and tax rows in the page's language", () => {
  // As the sample outlet's bootstrap names them.
  const wording = outletWording({
    paymentMethods: [
      { modeOfPayment: 'Cash', labelAr: 'نقدًا' },
      { modeOfPayment: 'Card', labelAr: ' بطاقة ' },
      { modeOfPayment: 'Mada', labelAr: '  ' },
      { modeOfPayment: 'Petty Cash', labelAr: null },
    ],
    taxTemplates: [
      { rows: [{ description: 'VAT 15%', descriptionAr: 'ضريبة القيمة المضافة 15%' }, { description: 'Levy', descriptionAr: null }] },
      { rows: [{ description: ' VAT 15% ', descriptionAr: 'ضريبة أخرى' }] },
    ],
  });
  it.each<['en' | 'ar', string, string]>([
    ['en', 'Cash', 'Cash'],
    ['ar', 'Cash', 'نقدًا'],
    ['ar', 'Card', 'بطاقة'],
    ['ar', 'Mada', 'Mada'],
    ['ar', 'Bank Draft', 'Bank Draft'],
    ['ar', 'Cash + Petty Cash', 'نقدًا + Petty Cash'],
    ['en', 'Cash + Card', 'Cash + Card'],
    ['ar', 'Cash + Card', 'نقدًا + بطاقة'],
  ])('in %s the mode %j reads %j', (lang, mode, want) => {
    setLanguage(lang);
    expect(modeName(wording, mode)).toBe(want);
  });
  it.each<['en' | 'ar', string, string]>([
    ['en', 'VAT 15%', 'VAT 15%'],
    ['ar', 'VAT 15%', 'ضريبة القيمة المضافة 15%'],
    ['ar', ' VAT 15% ', 'ضريبة القيمة المضافة 15%'],
    ['ar', 'Levy', 'Levy'],
    ['ar', 'Service charge', 'Service charge'],
  ])('in %s the tax row %j reads %j', (lang, label, want) => {
    setLanguage(lang);
    expect(taxName(wording, label)).toBe(want);
  });
});
