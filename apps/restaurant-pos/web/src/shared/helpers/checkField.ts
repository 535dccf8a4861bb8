// The ERP's check fields as the core reads them: it sends them as 0/1, some as true/false, now
// and then as text. On: true, a number other than zero, or the texts "1", "true", "True" and
// "yes"; off: false, zero and any other text; absent: null, undefined, arrays and objects.

export function checkField(value: unknown): boolean | null {
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  if (typeof value === 'string') {
    const t = value.trim();
    return t === '1' || t === 'true' || t === 'True' || t === 'yes';
  }
  return null;
}

/** The check field, or `fallback` when it is absent. */
export function isOn(value: unknown, fallback = false): boolean {
  return checkField(value) ?? fallback;
}

/** A decimal setting given as a number or as decimal text, as text; null otherwise. */
export function decimalSetting(value: unknown): string | null {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value === 'string' && /^\s*-?\d+(\.\d+)?\s*$/.test(value)) return value.trim();
  return null;
}
