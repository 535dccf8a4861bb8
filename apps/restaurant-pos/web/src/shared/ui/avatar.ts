// The initials and colour of an avatar, from a name. Pure.

export type AvatarTone = 'accent' | 'success' | 'conflict' | 'warning';

const TONES: readonly AvatarTone[] = ['accent', 'success', 'conflict', 'warning'];
const PARTICLES: ReadonlySet<string> = new Set(['al', 'el']);

/** First letters of the first two words (blanks or "-" between words), leaving out "al" and "el". */
export function avatarInitials(name: string): string {
  const words = name
    .split(/[\s-]+/u)
    .filter((w) => w !== '' && !PARTICLES.has(w.toLowerCase()));
  return words
    .slice(0, 2)
    .map((w) => String.fromCodePoint(w.codePointAt(0) ?? 0).toUpperCase())
    .join('');
}

/** The hash of the name (times 31 plus each UTF-16 code, kept to 32 bits unsigned) picks the tone. */
export function avatarHash(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (h * 31 + name.charCodeAt(i)) >>> 0;
  return h;
}

export function avatarTone(name: string): AvatarTone {
  return TONES[avatarHash(name) % TONES.length] as AvatarTone;
}
