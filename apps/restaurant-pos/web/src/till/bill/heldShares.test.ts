import { describe, expect, it } from 'vitest';
import { moneyPlace, releaseTexts, sharesLine, sharesOf, wherePlaces, type HeldShares, type ModeKind, type Words } from './heldShares';

// The screen's writing stood in by plain marks: amounts in brackets, modes joined by "+", each
// mode's place as "mode@place".
const words: Words = { amount: (a) => `[${a}]`, modes: (m) => m.join('+'), places: (p) => p.map((x) => `${x.mode}@${x.place}`).join('; ') };
// The sample outlet's modes, and a voucher mode of the "General" kind.
const methods: ModeKind[] = [
  { modeOfPayment: 'Cash', type: 'Cash' },
  { modeOfPayment: 'Card', type: 'Bank' },
  { modeOfPayment: 'Gift Voucher', type: 'General' },
];
const onTerrace: HeldShares = { deviceName: 'Terrace till', amount: '64.40', modes: ['Card'] };
const onArabic: HeldShares = { deviceName: 'كاشير الشرفة', amount: '42.93', modes: ['Card', 'Cash'] };
const view = { heldElsewhere: [onTerrace, onArabic] };

describe('shares another till took and holds', () => {
  it.each([
    [onTerrace, { amount: '[64.40]', modes: 'Card', device: 'Terrace till' }],
    [onArabic, { amount: '[42.93]', modes: 'Card+Cash', device: 'كاشير الشرفة' }],
  ])('names the till, the money and its modes: %j', (h, params) => {
    expect(sharesLine(h, words)).toEqual({ key: 'bill.elsewhere.line', params });
  });

  it.each([
    ['Terrace till', onTerrace],
    ['كاشير الشرفة', onArabic],
    ['Counter 1', null],
  ])('finds what %s took', (device, found) => {
    expect(sharesOf(view, device)).toEqual(found);
    expect(sharesOf(null, device)).toBeNull();
  });
});

describe('what the release dialog says before a manager confirms', () => {
  const until = '2026-12-27T10:05:00.000Z';
  it.each<[string, string | null, HeldShares | null, string[], Record<string, unknown>[]]>([
    // A till paying the bill: its hold runs out by itself.
    ['a hold with an end', until, null, ['bill.release.subtitle'], [{ device: 'Terrace till' }]],
    // A till that started the bill keeps it: no end, and nothing taken yet.
    ['a started hold', null, null, ['bill.release.subtitleKept'], [{ device: 'Terrace till' }]],
    // A till that took shares: what, and that the money is in its drawer.
    // A card share is on that till's card terminal, never in its drawer.
    ['a started hold with shares', null, onTerrace, ['bill.release.subtitleKept', 'bill.release.took'],
      [{ device: 'Terrace till' }, { device: 'Terrace till', amount: '[64.40]', modes: 'Card', where: 'Card@terminal' }]],
    ['a hold with an end and shares', until, onTerrace, ['bill.release.subtitle', 'bill.release.took'],
      [{ device: 'Terrace till' }, { device: 'Terrace till', amount: '[64.40]', modes: 'Card', where: 'Card@terminal' }]],
    // Shares in two modes: each mode's money where it is, in the order taken.
    ['shares by card and cash', null, onArabic, ['bill.release.subtitleKept', 'bill.release.took'],
      [{ device: 'Terrace till' }, { device: 'Terrace till', amount: '[42.93]', modes: 'Card+Cash', where: 'Card@terminal; Cash@drawer' }]],
  ])('%s', (_, end, took, keys, params) => {
    const texts = releaseTexts({ deviceName: 'Terrace till', until: end }, took, words, methods);
    expect(texts.map((x) => x.key)).toEqual(keys);
    expect(texts.map((x) => x.params)).toEqual(params);
  });
});

describe('where the money of each mode a till took is', () => {
  it.each([
    ['Cash', 'drawer'],
    ['Card', 'terminal'],
    // A mode of another kind keeps its own name: not the drawer, not the card terminal.
    ['Gift Voucher', 'mode'],
    // A mode the outlet no longer lists is not taken for cash.
    ['Cheque', 'mode'],
    // A share put on a customer's House Account.
    ['House Account', 'account'],
  ])('%s money is at the %s', (mode, place) => {
    expect(moneyPlace(mode, methods)).toBe(place);
  });

  it('keeps the order the modes were taken in', () => {
    expect(wherePlaces(['Gift Voucher', 'Cash', 'Card'], methods)).toEqual([
      { mode: 'Gift Voucher', place: 'mode' },
      { mode: 'Cash', place: 'drawer' },
      { mode: 'Card', place: 'terminal' },
    ]);
    expect(wherePlaces(['Cash'], [])).toEqual([{ mode: 'Cash', place: 'mode' }]);
  });
});
