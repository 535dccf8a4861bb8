import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialLanguage, LANG_STORAGE_KEY, type LangStorage } from './store';

function memoryStorage(initial: Record<string, string> = {}): LangStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => {
      data[k] = v;
    },
  };
}

const throwing: LangStorage = {
  getItem: () => {
    throw new Error('storage off');
  },
  setItem: () => {
    throw new Error('storage off');
  },
};

describe('initialLanguage', () => {
  const cases: ReadonlyArray<[string, string, LangStorage | undefined, string]> = [
    ['nothing chosen', '', memoryStorage(), 'en'],
    ['stored Arabic', '', memoryStorage({ [LANG_STORAGE_KEY]: 'ar' }), 'ar'],
    ['query wins over storage', '?lang=ar', memoryStorage({ [LANG_STORAGE_KEY]: 'en' }), 'ar'],
    ['query English wins over stored Arabic', '?mock&lang=en', memoryStorage({ [LANG_STORAGE_KEY]: 'ar' }), 'en'],
    ['unknown query value is ignored', '?lang=fr', memoryStorage({ [LANG_STORAGE_KEY]: 'ar' }), 'ar'],
    ['unknown stored value is ignored', '', memoryStorage({ [LANG_STORAGE_KEY]: 'de' }), 'en'],
    ['storage that throws gives English', '', throwing, 'en'],
    ['query still works when storage throws', '?lang=ar', throwing, 'ar'],
    ['no storage at all', '', undefined, 'en'],
  ];
  it.each(cases)('%s', (_name, search, storage, want) => {
    expect(initialLanguage(search, storage)).toBe(want);
  });
});

// The store reads the page's address and storage once, when the module loads.
async function freshModule(search: string, stored?: string) {
  window.history.replaceState(null, '', `/index.html${search}`);
  localStorage.clear();
  if (stored) localStorage.setItem(LANG_STORAGE_KEY, stored);
  vi.resetModules();
  return import('./index');
}

describe('language at load and switching', () => {
  beforeEach(() => {
    document.documentElement.removeAttribute('lang');
    document.documentElement.removeAttribute('dir');
  });
  afterEach(() => {
    window.history.replaceState(null, '', '/');
  });

  it('?lang=ar shows Arabic right to left without changing the stored value', async () => {
    const i18n = await freshModule('?lang=ar', 'en');
    // Set at import, so before the page root renders anything.
    expect(document.documentElement.dir).toBe('rtl');
    expect(i18n.startLanguage()).toBe('ar');
    expect(document.documentElement.lang).toBe('ar');
    expect(document.documentElement.dir).toBe('rtl');
    expect(i18n.translate('login.other')).toBe(i18n.dictionaries.ar['login.other']);
    expect(localStorage.getItem(LANG_STORAGE_KEY)).toBe('en');
  });

  it('switching stores the choice and sets lang and dir', async () => {
    const i18n = await freshModule('', undefined);
    i18n.startLanguage();
    expect(document.documentElement.dir).toBe('ltr');
    i18n.setLanguage('ar');
    expect(localStorage.getItem(LANG_STORAGE_KEY)).toBe('ar');
    expect(i18n.currentLang()).toBe('ar');
    expect(document.documentElement.lang).toBe('ar');
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('switching still applies when storage throws', async () => {
    const i18n = await freshModule('', undefined);
    i18n.setLanguage('ar', throwing);
    expect(i18n.currentLang()).toBe('ar');
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('setLang tells listeners only about a real change', async () => {
    const i18n = await freshModule('', undefined);
    const heard = vi.fn();
    const stop = i18n.langStore.subscribe(heard);
    i18n.langStore.setLang('en');
    expect(heard).not.toHaveBeenCalled();
    i18n.langStore.setLang('ar');
    i18n.langStore.setLang('ar');
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    i18n.langStore.setLang('en');
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('pickName shows the Arabic name in Arabic when there is one', async () => {
    const i18n = await freshModule('', undefined);
    const cases: ReadonlyArray<[string, string | null | undefined, string, string]> = [
      ['Tea', 'شاي', 'Tea', 'شاي'],
      ['Tea', '', 'Tea', 'Tea'],
      ['Tea', '   ', 'Tea', 'Tea'],
      ['Tea', null, 'Tea', 'Tea'],
      ['Tea', undefined, 'Tea', 'Tea'],
    ];
    for (const [en, ar, inEnglish, inArabic] of cases) {
      i18n.setLanguage('en');
      expect(i18n.pickName(en, ar)).toBe(inEnglish);
      i18n.setLanguage('ar');
      expect(i18n.pickName(en, ar)).toBe(inArabic);
    }
  });

  it('useT re-renders screens on a language change', async () => {
    const i18n = await freshModule('', undefined);
    function Label() {
      const t = i18n.useT();
      const lang = i18n.useLang();
      return (
        <span data-testid="label" lang={lang}>
          {t('seat.seats', { n: 2 })}
        </span>
      );
    }
    render(<Label />);
    expect(screen.getByTestId('label').textContent).toBe('2 seats');
    act(() => i18n.setLanguage('ar'));
    expect(screen.getByTestId('label').textContent).toBe(i18n.dictionaries.ar['seat.seats#two']);
    expect(screen.getByTestId('label').getAttribute('lang')).toBe('ar');
  });

  it('the language switch cycles through the languages in order', async () => {
    const i18n = await freshModule('', undefined);
    expect(i18n.languages.map((l) => [l.code, l.name, l.dir, l.dateLocale])).toEqual([
      ['en', 'English', 'ltr', 'en-GB'],
      ['ar', 'العربية', 'rtl', 'ar-u-nu-latn'],
    ]);
    expect(i18n.nextLanguage('en').code).toBe('ar');
    expect(i18n.nextLanguage('ar').code).toBe('en');
  });
});
