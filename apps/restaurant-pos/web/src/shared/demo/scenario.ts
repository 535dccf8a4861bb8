// Scenario words of the demo backend: the "mock" address parameter read as a comma-separated
// list (trimmed, any case). Each word switches one aspect of the demo outlet. Pure.

export type DemoCountry = 'oman' | 'india' | 'uae' | 'ksa';
export type DemoRole = 'hub' | 'terminal' | 'standalone';

export interface Scenario {
  readonly words: ReadonlySet<string>;
  readonly country: DemoCountry;
  readonly role: DemoRole;
  readonly configured: boolean;
  /** Who is signed in at start, or null for the lock screen. */
  readonly signedIn: 'manager' | 'waiter' | 'cashier' | null;
  readonly pinLength: 4 | 6 | 8;
  has(word: string): boolean;
}

const COUNTRY_WORDS: Record<string, DemoCountry> = {
  oman: 'oman', omr: 'oman', india: 'india', inr: 'india', uae: 'uae', aed: 'uae', ksa: 'ksa', sar: 'ksa',
};

export function parseWords(text: string | null | undefined): Set<string> {
  return new Set(
    (text ?? '')
      .split(',')
      .map((w) => w.trim().toLowerCase())
      .filter((w) => w !== ''),
  );
}

export function readScenario(text: string | null | undefined): Scenario {
  const words = parseWords(text);
  const has = (w: string) => words.has(w);
  let country: DemoCountry = 'oman';
  for (const w of words) {
    const c = COUNTRY_WORDS[w];
    if (c) country = c;
  }
  const role: DemoRole = has('till') || has('revoked') ? 'terminal' : has('standalone') ? 'standalone' : 'hub';
  const signedIn = has('manager') ? 'manager' : has('waiter') ? 'waiter' : has('unlocked') ? 'cashier' : null;
  return { words, country, role, configured: !has('setup'), signedIn, pinLength: has('pin8') ? 8 : has('pin6') ? 6 : 4, has };
}
