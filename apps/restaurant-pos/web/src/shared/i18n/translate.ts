// Resolving a dictionary key to text: plural variant, current language, English, then the key.
// Pure over the maps it is given, so the rules can be checked against small test maps.
// Callers may rely on: the result is never empty unless the stored text is; unknown keys come
// back as the key itself; placeholders without a parameter stay as written ("{name}").
import { FALLBACK_LANG, languageOf, type LangCode } from './languages';
import type { Dict } from './dictionary';

export type Params = Readonly<Record<string, string | number | null | undefined>>;

/** First-strong isolate and pop-directional isolate around embedded text in right-to-left. */
export const FSI = '\u2068';
export const PDI = '\u2069';

const pluralRules = new Map<LangCode, Intl.PluralRules>();

/** One plural rules object per language, made on first use. */
export function pluralRulesFor(lang: LangCode): Intl.PluralRules {
  let rules = pluralRules.get(lang);
  if (!rules) {
    rules = new Intl.PluralRules(lang);
    pluralRules.set(lang, rules);
  }
  return rules;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(text: string, params: Params | undefined, rtl: boolean): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const value = params[name];
    if (value === undefined || value === null) return whole;
    if (typeof value === 'number') return String(value);
    return rtl ? FSI + value + PDI : value;
  });
}

function has(dict: Dict | undefined, key: string): dict is Dict {
  return dict !== undefined && Object.prototype.hasOwnProperty.call(dict, key);
}

/** The text of `key` in `lang`, looked up in `dicts`. */
export function resolve(
  dicts: Readonly<Partial<Record<LangCode, Dict>>>,
  lang: LangCode,
  key: string,
  params?: Params,
): string {
  const own = dicts[lang];
  const rtl = languageOf(lang).dir === 'rtl';
  const n = params?.n;
  if (typeof n === 'number' && Number.isFinite(n)) {
    const variant = `${key}#${pluralRulesFor(lang).select(n)}`;
    if (has(own, variant)) return fill(own[variant], params, rtl);
  }
  if (has(own, key)) return fill(own[key], params, rtl);
  const fallback = dicts[FALLBACK_LANG];
  if (has(fallback, key)) return fill(fallback[key], params, rtl);
  return key;
}

/** The placeholder names a text uses, sorted and without repeats. */
export function placeholdersOf(text: string): string[] {
  const names = new Set<string>();
  for (const m of text.matchAll(PLACEHOLDER)) names.add(m[1]);
  return [...names].sort();
}
