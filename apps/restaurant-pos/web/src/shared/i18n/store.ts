// The language store: the one current interface language of the page, its choice at load, and
// switching. Reading and writing local storage never throws out of here: a storage that fails
// leaves the page on English and the choice unsaved.
// The page is single-threaded; listeners run synchronously after a change.
import { FALLBACK_LANG, isLangCode, languageOf, type LangCode } from './languages';

export const LANG_STORAGE_KEY = 'tavelo.restaurant.lang';

type Listener = () => void;

/** Minimal view of local storage, so tests can hand in one that throws. */
export interface LangStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function pageStorage(): LangStorage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function pageSearch(): string {
  try {
    return typeof window === 'undefined' ? '' : window.location.search;
  } catch {
    return '';
  }
}

/**
 * The language at load: the address's "lang" parameter when it names a language, else the
 * stored choice when it names one, else English. Reading never writes the store.
 */
export function initialLanguage(
  search: string = pageSearch(),
  storage: LangStorage | undefined = pageStorage(),
): LangCode {
  try {
    const fromQuery = new URLSearchParams(search).get('lang');
    if (isLangCode(fromQuery)) return fromQuery;
  } catch {
    // an unreadable address is no choice
  }
  try {
    const stored = storage?.getItem(LANG_STORAGE_KEY);
    if (isLangCode(stored)) return stored;
  } catch {
    // a storage that throws is no choice
  }
  return FALLBACK_LANG;
}

/** Sets the document's `lang` and `dir` for `code`; a page without a document is left alone. */
export function applyDocumentLanguage(code: LangCode): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.lang = code;
  root.dir = languageOf(code).dir;
}

let current: LangCode = initialLanguage();
const listeners = new Set<Listener>();

// The document carries the language from the moment this module loads, before any render.
applyDocumentLanguage(current);

export const langStore = {
  get lang(): LangCode {
    return current;
  },
  getSnapshot(): LangCode {
    return current;
  },
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  /** Changes the language only when it differs; listeners hear only real changes. */
  setLang(code: LangCode): void {
    if (code === current) return;
    current = code;
    for (const l of [...listeners]) l();
  },
};

/** The current language, for code outside screens. */
export function currentLang(): LangCode {
  return current;
}

/**
 * Applies the language chosen at load to the document before the first render.
 * Returns the language in force.
 */
export function startLanguage(): LangCode {
  applyDocumentLanguage(current);
  return current;
}

/** Stores the choice (a storage failure is ignored), switches every screen, sets lang and dir. */
export function setLanguage(code: LangCode, storage: LangStorage | undefined = pageStorage()): void {
  try {
    storage?.setItem(LANG_STORAGE_KEY, code);
  } catch {
    // the switch still applies for this page
  }
  langStore.setLang(code);
  applyDocumentLanguage(code);
}
