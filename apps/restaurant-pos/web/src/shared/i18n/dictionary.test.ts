import { describe, expect, it } from 'vitest';
import { dictionaries, dictionaryFiles, familiesOf, mergeFamilies } from './dictionary';
import { languages } from './languages';
import { placeholdersOf } from './translate';

// Keys per family (every key and plural variant of either language) and how many of them are
// Arabic-only variants. English-only variants are singulars whose Arabic base text reads right for 1.
const FAMILIES: ReadonlyArray<readonly [family: string, keys: number, arabicOnly: number]> = [
  ['pricing', 17, 1],
  ['settings', 17, 0],
  ['admin', 122, 0],
  ['paid', 7, 0],
  ['print', 2, 0],
  ['printing', 34, 0],
  ['ob', 20, 0],
  ['order', 49, 0],
  ['nav', 7, 0],
  ['exp', 71, 0],
  ['dc', 60, 9],
  ['dayOpen', 45, 0],
  ['keyboard', 17, 0],
  ['kitchenAlert', 58, 13],
  ['kitchenPrinters', 26, 2],
  ['credit', 183, 0],
  ['app', 2, 0],
  ['common', 52, 7],
  ['error', 97, 0],
  ['offline', 4, 0],
  ['status', 20, 0],
  ['type', 4, 0],
  ['source', 4, 0],
  ['course', 5, 0],
  ['delivery', 5, 0],
  ['net', 44, 0],
  ['setup', 37, 0],
  ['login', 14, 4],
  ['role', 5, 0],
  ['bill', 75, 0],
  ['hold', 8, 0],
  ['pay', 42, 0],
  ['sync', 92, 11],
  ['printers', 65, 0],
  ['update', 23, 0],
  ['device', 13, 0],
  ['floor', 19, 3],
  ['tile', 17, 3],
  ['tables', 11, 3],
  ['seat', 14, 3],
  ['ctx', 20, 0],
  ['attn', 6, 0],
  ['ks', 5, 0],
  ['sb', 2, 0],
  ['mod', 11, 0],
  ['void', 44, 0],
  ['manager', 2, 0],
  ['transfer', 2, 0],
  ['counter', 12, 0],
  ['dl', 14, 0],
  ['kds', 49, 2],
  ['devices', 58, 0],
  ['screens', 9, 0],
  ['kotQueue', 9, 0],
  ['hub', 88, 0],
  ['pair', 28, 0],
  ['qr', 38, 0],
  ['day', 77, 0],
  ['reports', 52, 0],
  ['unsent', 7, 0],
];

const ARABIC_CATEGORIES = new Set(['zero', 'one', 'two', 'few', 'many', 'other']);
const ENGLISH_CATEGORIES = new Set(['one']);

function baseOf(key: string): string {
  const hash = key.indexOf('#');
  return hash < 0 ? key : key.slice(0, hash);
}

function categoryOf(key: string): string | null {
  const hash = key.indexOf('#');
  return hash < 0 ? null : key.slice(hash + 1);
}

const en = dictionaries.en;
const ar = dictionaries.ar;
const enFamilies = familiesOf(dictionaryFiles.en);
const arFamilies = familiesOf(dictionaryFiles.ar);

const englishOnly = Object.keys(en).filter((k) => !(k in ar));

describe('dictionary key counts', () => {
  it.each(FAMILIES)('%s has %i keys, %i of them Arabic-only', (family, keys, arabicOnly) => {
    const enKeys = Object.keys(enFamilies[family] ?? {});
    const arKeys = Object.keys(arFamilies[family] ?? {});
    const enOnlyHere = enKeys.filter((k) => !(k in ar)).length;
    expect(new Set([...enKeys, ...arKeys]).size).toBe(keys);
    expect(enKeys).toHaveLength(keys - arabicOnly);
    expect(arKeys).toHaveLength(keys - enOnlyHere);
  });

  it('has no family outside the table', () => {
    const known = new Set(FAMILIES.map(([f]) => f));
    expect(Object.keys(enFamilies).filter((f) => !known.has(f))).toEqual([]);
    expect(Object.keys(arFamilies).filter((f) => !known.has(f))).toEqual([]);
  });

  it('totals are the sums of the families', () => {
    const allKeys = FAMILIES.reduce((s, [, k]) => s + k, 0);
    const arabicOnly = FAMILIES.reduce((s, [, , a]) => s + a, 0);
    expect(arabicOnly).toBe(61);
    expect(Object.keys(en)).toHaveLength(allKeys - arabicOnly);
    expect(Object.keys(ar)).toHaveLength(allKeys - englishOnly.length);
  });
});

describe('dictionary texts', () => {
  it('has no empty text in either language', () => {
    for (const lang of languages) {
      const empty = Object.entries(dictionaries[lang.code]).filter(([, t]) => typeof t !== 'string' || t.trim() === '');
      expect(empty, lang.code).toEqual([]);
    }
  });

  it('gives every English key an Arabic text but five singular variants', () => {
    expect(englishOnly).toHaveLength(5);
    for (const key of englishOnly) {
      expect(categoryOf(key), key).toBe('one');
      expect(ar[baseOf(key)], key).toBeTruthy();
    }
  });

  it('keeps Arabic keys to English keys and their plural variants', () => {
    expect(Object.keys(ar).filter((k) => !(baseOf(k) in en))).toEqual([]);
  });

  it('uses only the plural categories of each language', () => {
    const badEn = Object.keys(en).filter((k) => categoryOf(k) !== null && !ENGLISH_CATEGORIES.has(categoryOf(k)!));
    const badAr = Object.keys(ar).filter((k) => categoryOf(k) !== null && !ARABIC_CATEGORIES.has(categoryOf(k)!));
    expect(badEn).toEqual([]);
    expect(badAr).toEqual([]);
  });

  it('gives every Arabic text the placeholders of its English text', () => {
    const mismatched: string[] = [];
    for (const [key, text] of Object.entries(ar)) {
      const category = categoryOf(key);
      const reference = en[key] ?? en[baseOf(key)];
      const want = placeholdersOf(reference);
      let got = placeholdersOf(text);
      // Arabic says zero, one and two with words alone ("لا ضيوف", "طاولتان"), so those variants may leave out {n}.
      if ((category === 'zero' || category === 'one' || category === 'two') && !got.includes('n') && want.includes('n')) {
        got = [...got, 'n'].sort();
      }
      // An English-only singular may drop the count; the Arabic-only variants follow the base text.
      if (!(key in en) && category !== null) {
        const base = placeholdersOf(en[baseOf(key)]);
        if (JSON.stringify(got) !== JSON.stringify(base) && JSON.stringify(got) !== JSON.stringify(want)) {
          mismatched.push(`${key}: ${got.join(',')} vs ${base.join(',')}`);
        }
        continue;
      }
      if (JSON.stringify(got) !== JSON.stringify(want)) mismatched.push(`${key}: ${got.join(',')} vs ${want.join(',')}`);
    }
    expect(mismatched).toEqual([]);
  });

  it('writes digits as Latin digits in Arabic', () => {
    const arabicIndic = /[\u0660-\u0669\u06F0-\u06F9]/;
    expect(Object.entries(ar).filter(([, t]) => arabicIndic.test(t)).map(([k]) => k)).toEqual([]);
  });
});

// One name for one thing. English calls the day-close screen "Close day" and this machine "this
// till"; the texts listed here are fixed word for word with their screens and keep their wording.
const FIXED_DAY_CLOSE = ['dayOpen.floatHint', 'dayOpen.behind.hint', 'dayOpen.behind.close', 'dc.heading', 'exp.subtitle', 'nav.dayClose', 'reports.tab.closes', 'sync.cancelRefused'];
const FIXED_THIS_DEVICE = [
  'device.title', 'device.role.hub', 'error.core.notOwnOffline', 'error.core.queuedRefused', 'error.core.pinLockedDevice',
  'error.core.unconfirmedOffline', 'error.core.removedOffline', 'error.core.unconfirmed', 'kitchenAlert.banner.leadNotSetUp', 'kitchenAlert.reason.not_set_up', 'kitchenAlert.toast.notSetUp', 'kitchenAlert.toast.notSetUpMany',
  'kitchenPrinters.addressHere', 'kitchenPrinters.notSetUpHere', 'kitchenPrinters.neverPrinted', 'printers.title',
  'printers.subtitle', 'printers.hubDown.ok', 'printers.hubDown.missing', 'printers.hubDown.hub', 'printers.duty.nothing',
  'printing.title', 'printing.subtitle', 'printing.kot.hint.off', 'printing.receipt.hint.never', 'settings.nav.device',
  'settings.manager.hint', 'update.restartHint', 'update.about',
];

describe('dictionary vocabulary', () => {
  const keysWith = (dict: Readonly<Record<string, string>>, pattern: RegExp) => Object.keys(dict).filter((k) => pattern.test(dict[k]!)).sort();

  it.each([
    ['the day-close screen', /\bDay [Cc]lose\b/, FIXED_DAY_CLOSE],
    ['this machine', /\bthis device\b/i, FIXED_THIS_DEVICE],
  ])('English names %s one way outside the fixed texts', (_what, pattern, fixed) => {
    expect(keysWith(en, pattern)).toEqual([...fixed].sort());
  });

  it.each([
    ['a course as a meal', /الوجبة|بلا وجبة/],
    ['printing "not confirmed" in the old form', /لم تتأكد/],
    ['sharing a dish as "شارك"', /شارك|المشاركة|مشاركة/],
    ['a doubled charge as "مكرر"', /مبلغ مكرر|المبلغ المكرر/],
    ["an item's size as \"مقاس\", a word for clothes", /مقاس/],
    ["the keyboard's Shift in English", /^Shift$/],
  ])('Arabic never says %s', (_what, pattern) => {
    expect(keysWith(ar, pattern)).toEqual([]);
  });

  it('names a course by its serving stage', () => {
    expect([ar['course.none'], ar['mod.course'], ar['order.byCourse']]).toEqual(['بلا مرحلة تقديم', 'مرحلة التقديم', 'مرحلة التقديم']);
  });
});

describe('merging family files', () => {
  it('refuses a key outside its family', () => {
    expect(() => mergeFamilies({ './dict/en/common.json': { 'floor.find': 'x' } })).toThrow(/not in family common/);
  });

  it('refuses a key given twice', () => {
    expect(() =>
      mergeFamilies({ './dict/en/a.json': { 'a.x': '1' }, './dict/en/a.b.json': { 'a.x': '2' } }),
    ).toThrow();
  });
});
