// The on-screen keyboard's key layouts. Letter rows run left to right in both languages; the
// number pad is a fixed grid. Pure data.

export type LetterLanguage = 'en' | 'ar';

/** Three rows of characters (or short sequences such as "لا") typed as they are. */
export type LetterRows = readonly [readonly string[], readonly string[], readonly string[]];

const chars = (text: string): string[] => [...text];

const FATHA = '\u064E';
const TANWIN_FATH = '\u064B';
const DAMMA = '\u064F';
const TANWIN_DAMM = '\u064C';
const KASRA = '\u0650';
const TANWIN_KASR = '\u064D';
const SHADDA = '\u0651';
const SUKUN = '\u0652';

const ENGLISH: LetterRows = [chars('qwertyuiop'), chars('asdfghjkl'), chars('zxcvbnm')];

const ARABIC: LetterRows = [
  ['ض', 'ص', 'ث', 'ق', 'ف', 'غ', 'ع', 'ه', 'خ', 'ح', 'ج', 'د'],
  ['ش', 'س', 'ي', 'ب', 'ل', 'ا', 'ت', 'ن', 'م', 'ك', 'ط'],
  ['ذ', 'ئ', 'ء', 'ؤ', 'ر', 'لا', 'ى', 'ة', 'و', 'ز', 'ظ'],
];

const ARABIC_SHIFTED: LetterRows = [
  [FATHA, TANWIN_FATH, DAMMA, TANWIN_DAMM, 'لإ', 'إ', '‘', '÷', '×', '؛', '<', '>'],
  [KASRA, TANWIN_KASR, ']', '[', 'لأ', 'أ', 'ـ', '،', '/', ':', '"'],
  [SHADDA, '~', SUKUN, '}', '{', 'لآ', 'آ', '’', ',', '.', '؟'],
];

const SYMBOLS: LetterRows = [chars('1234567890'), chars('@#&*-+=()/'), [...chars('%_:;!?\'"'), ',']];

export function letterRows(language: LetterLanguage, shift: boolean, symbols: boolean): LetterRows {
  if (symbols) return SYMBOLS;
  if (language === 'ar') return shift ? ARABIC_SHIFTED : ARABIC;
  return shift ? (ENGLISH.map((row) => row.map((c) => c.toUpperCase())) as unknown as LetterRows) : ENGLISH;
}

/** The comma of each letter language, on the bottom row. */
export const COMMA: Readonly<Record<LetterLanguage, string>> = { en: ',', ar: '،' };

/** True for a combining mark, shown on a dotted circle. */
export function isCombiningMark(key: string): boolean {
  return /^\p{M}+$/u.test(key);
}

export const DOTTED_CIRCLE = '\u25CC';
