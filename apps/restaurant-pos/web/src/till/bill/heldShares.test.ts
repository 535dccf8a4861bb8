import { describe, expect, it } from 'vitest';
import { releaseTexts, sharesLine, sharesOf, type HeldShares, type Words } from './heldShares';

// The screen's writing stood in by plain marks: amounts in brackets, modes joined by "+".
const words: Words = { amount: (a) => `[${a}]`, modes: (m) => m.join('+') };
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
    ['a started hold with shares', null, onTerrace, ['bill.release.subtitleKept', 'bill.release.took'],
      [{ device: 'Terrace till' }, { device: 'Terrace till', amount: '[64.40]', modes: 'Card' }]],
    ['a hold with an end and shares', until, onTerrace, ['bill.release.subtitle', 'bill.release.took'],
      [{ device: 'Terrace till' }, { device: 'Terrace till', amount: '[64.40]', modes: 'Card' }]],
  ])('%s', (_, end, took, keys, params) => {
    const texts = releaseTexts({ deviceName: 'Terrace till', until: end }, took, words);
    expect(texts.map((x) => x.key)).toEqual(keys);
    expect(texts.map((x) => x.params)).toEqual(params);
  });
});
