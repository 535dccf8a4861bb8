import { describe, expect, it } from 'vitest';
import { dictionaries } from './dictionary';
import { FSI, PDI, pluralRulesFor, resolve, type Params } from './translate';
import type { Dict } from './dictionary';
import type { LangCode } from './languages';

const maps: Record<LangCode, Dict> = {
  en: {
    'x.items': '{n} items',
    'x.items#one': '1 item',
    'x.greet': 'Hello {name}',
    'x.onlyEn': 'Only English',
    'x.count': '{n} of {total} for {who}',
    'x.guests': '{n} guests',
    'x.guests#one': '1 guest',
  },
  ar: {
    'x.items': '{n} أصناف',
    'x.items#one': 'صنف واحد',
    'x.items#two': 'صنفان',
    'x.greet': 'مرحبًا {name}',
    'x.count': '{n} من {total} لـ {who}',
    'x.guests': '{n} ضيوف',
  },
};

describe('resolve', () => {
  const cases: ReadonlyArray<[string, LangCode, string, Params | undefined, string]> = [
    ['English singular variant', 'en', 'x.items', { n: 1 }, '1 item'],
    ['English base for other counts', 'en', 'x.items', { n: 3 }, '3 items'],
    ['English base for zero', 'en', 'x.items', { n: 0 }, '0 items'],
    ['Arabic dual variant', 'ar', 'x.items', { n: 2 }, 'صنفان'],
    ['Arabic singular variant', 'ar', 'x.items', { n: 1 }, 'صنف واحد'],
    ['Arabic base where no variant of the category', 'ar', 'x.items', { n: 5 }, '5 أصناف'],
    ['Arabic base, never the English-only singular', 'ar', 'x.guests', { n: 1 }, '1 ضيوف'],
    ['missing in Arabic falls back to English', 'ar', 'x.onlyEn', undefined, 'Only English'],
    ['missing in both shows the key', 'ar', 'x.nowhere', undefined, 'x.nowhere'],
    ['missing in English shows the key', 'en', 'x.nowhere', { n: 1 }, 'x.nowhere'],
    ['placeholder without a parameter stays', 'en', 'x.greet', undefined, 'Hello {name}'],
    ['placeholder with other parameters stays', 'en', 'x.greet', { who: 'A' }, 'Hello {name}'],
    ['null parameter leaves the placeholder', 'en', 'x.greet', { name: null }, 'Hello {name}'],
    ['English text parameter is not isolated', 'en', 'x.greet', { name: 'Sara' }, 'Hello Sara'],
    ['Arabic text parameter is isolated', 'ar', 'x.greet', { name: 'Table 4' }, `مرحبًا ${FSI}Table 4${PDI}`],
    ['Arabic numbers are not isolated', 'ar', 'x.count', { n: 3, total: 7, who: 'T1' }, `3 من 7 لـ ${FSI}T1${PDI}`],
    ['a count given as text is no plural count', 'en', 'x.items', { n: '1' }, '1 items'],
  ];

  it.each(cases)('%s', (_name, lang, key, params, want) => {
    expect(resolve(maps, lang, key, params)).toBe(want);
  });

  it('replaces every occurrence of a placeholder', () => {
    expect(resolve({ en: { 'x.twice': '{a} and {a}' } }, 'en', 'x.twice', { a: 'b' })).toBe('b and b');
  });

  it('keeps one plural rules object per language', () => {
    expect(pluralRulesFor('ar')).toBe(pluralRulesFor('ar'));
    expect(pluralRulesFor('ar')).not.toBe(pluralRulesFor('en'));
    expect(pluralRulesFor('ar').select(2)).toBe('two');
  });
});

describe('resolve over the dictionary', () => {
  it('"common.items" with n = 1 gives "1 item" in English', () => {
    expect(resolve(dictionaries, 'en', 'common.items', { n: 1 })).toBe('1 item');
  });

  it('"common.items" with n = 2 in Arabic uses the dual variant', () => {
    const two = dictionaries.ar['common.items#two'];
    expect(two).toBeTruthy();
    expect(resolve(dictionaries, 'ar', 'common.items', { n: 2 })).toBe(two.replaceAll('{n}', '2'));
  });

  it('uses the Arabic base text for n = 1 where only English has the singular', () => {
    const englishOnly = Object.keys(dictionaries.en).filter((k) => k.endsWith('#one') && !(k in dictionaries.ar));
    expect(englishOnly.length).toBeGreaterThan(0);
    for (const variant of englishOnly) {
      const key = variant.slice(0, -'#one'.length);
      const base = dictionaries.ar[key];
      const got = resolve(dictionaries, 'ar', key, { n: 1 });
      expect(got, key).toBe(base.replaceAll('{n}', '1'));
    }
  });
});
