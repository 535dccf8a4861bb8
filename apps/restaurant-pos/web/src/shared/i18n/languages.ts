// The interface languages, in the order the language switch cycles through them.
// Callers may rely on: `languages[0]` is English, the fallback of every lookup; codes are unique.
export type LangCode = 'en' | 'ar';

export interface Language {
  readonly code: LangCode;
  /** The language's own name, as the language switch shows it. */
  readonly name: string;
  readonly dir: 'ltr' | 'rtl';
  /** Locale for dates and times; Arabic keeps Latin digits. */
  readonly dateLocale: string;
}

export const languages: readonly Language[] = [
  { code: 'en', name: 'English', dir: 'ltr', dateLocale: 'en-GB' },
  { code: 'ar', name: 'العربية', dir: 'rtl', dateLocale: 'ar-u-nu-latn' },
];

export const FALLBACK_LANG: LangCode = 'en';

export function isLangCode(value: unknown): value is LangCode {
  return typeof value === 'string' && languages.some((l) => l.code === value);
}

export function languageOf(code: LangCode): Language {
  return languages.find((l) => l.code === code) ?? languages[0];
}

/** The language after `code` in the list, wrapping round: what the language switch offers. */
export function nextLanguage(code: LangCode): Language {
  const i = languages.findIndex((l) => l.code === code);
  return languages[(i + 1) % languages.length];
}
