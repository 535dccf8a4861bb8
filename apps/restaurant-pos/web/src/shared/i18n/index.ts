// The interface language layer: the language list, the keyed dictionary, `translate` for code
// outside screens, `useT`/`useLang` for screens (they re-render on a language change),
// `pickName` for data with an Arabic second name, and the language store.
// Call `startLanguage()` before the first render so `lang` and `dir` are right from the start.
import { useCallback, useSyncExternalStore } from 'react';
import { dictionaries } from './dictionary';
import { type LangCode, languageOf } from './languages';
import { currentLang, langStore } from './store';
import { resolve, type Params } from './translate';

export { languages, languageOf, nextLanguage, isLangCode, FALLBACK_LANG } from './languages';
export type { Language, LangCode } from './languages';
export {
  initialLanguage,
  setLanguage,
  startLanguage,
  applyDocumentLanguage,
  langStore,
  currentLang,
  LANG_STORAGE_KEY,
} from './store';
export { dictionaries } from './dictionary';
export type { Params } from './translate';

/** The text of `key` in the language of the moment. */
export function translate(key: string, params?: Params): string {
  return resolve(dictionaries, currentLang(), key, params);
}

/** The text of `key` in a given language. */
export function translateIn(lang: LangCode, key: string, params?: Params): string {
  return resolve(dictionaries, lang, key, params);
}

/** In Arabic the Arabic name when it is not empty, else the English one. */
export function pickName(en: string | null | undefined, ar: string | null | undefined): string {
  if (currentLang() === 'ar' && ar != null && ar.trim() !== '') return ar;
  return en ?? '';
}

/** The current language; the component re-renders when it changes. */
export function useLang(): LangCode {
  return useSyncExternalStore(langStore.subscribe, langStore.getSnapshot, langStore.getSnapshot);
}

/** `translate` bound to the current language; the component re-renders when it changes. */
export function useT(): (key: string, params?: Params) => string {
  const lang = useLang();
  return useCallback((key: string, params?: Params) => resolve(dictionaries, lang, key, params), [lang]);
}

/** The date locale of the current language (Arabic keeps Latin digits). */
export function dateLocale(lang: LangCode = currentLang()): string {
  return languageOf(lang).dateLocale;
}
