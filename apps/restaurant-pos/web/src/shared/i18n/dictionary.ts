/// <reference types="vite/client" />
// The keyed dictionary: one flat map of full key ("common.items#one") to text per language,
// merged from the per-family JSON files under dict/<lang>/. The data is read once, at import.
// Callers may rely on: every language of `languages` has a map (possibly empty); maps never change.
import type { LangCode } from './languages';

export type Dict = Readonly<Record<string, string>>;

type JsonModule = Record<string, string>;

const enFiles = import.meta.glob<JsonModule>('./dict/en/*.json', { eager: true, import: 'default' });
const arFiles = import.meta.glob<JsonModule>('./dict/ar/*.json', { eager: true, import: 'default' });

/** Family name of a dictionary file path ("./dict/en/common.json" → "common"). */
export function familyOfPath(path: string): string {
  const file = path.slice(path.lastIndexOf('/') + 1);
  return file.endsWith('.json') ? file.slice(0, -'.json'.length) : file;
}

/** Merges family files into one map; a key outside its file's family is a data error. */
export function mergeFamilies(files: Record<string, JsonModule>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [path, texts] of Object.entries(files)) {
    const family = familyOfPath(path);
    for (const [key, text] of Object.entries(texts)) {
      if (!key.startsWith(family + '.')) {
        throw new Error(`dictionary key ${key} is not in family ${family} (${path})`);
      }
      if (Object.prototype.hasOwnProperty.call(out, key)) {
        throw new Error(`dictionary key ${key} appears twice`);
      }
      out[key] = text;
    }
  }
  return out;
}

/** Per-family maps, for checks that look at one family at a time. */
export function familiesOf(files: Record<string, JsonModule>): Record<string, JsonModule> {
  const out: Record<string, JsonModule> = {};
  for (const [path, texts] of Object.entries(files)) out[familyOfPath(path)] = texts;
  return out;
}

export const dictionaryFiles: Readonly<Record<LangCode, Record<string, JsonModule>>> = {
  en: enFiles,
  ar: arFiles,
};

export const dictionaries: Readonly<Record<LangCode, Dict>> = {
  en: Object.freeze(mergeFamilies(enFiles)),
  ar: Object.freeze(mergeFamilies(arFiles)),
};
