// A typed outlet hub address: trimmed, a leading web scheme and any path dropped, then a host of
// letters, digits, dots and dashes with an optional port. Pure.

const HOST_PORT = /^([A-Za-z0-9.-]+)(?::([0-9]{1,5}))?$/;

/** The address as "host" or "host:port", or null when the text is not an address. */
export function normaliseHubAddress(text: string): string | null {
  let rest = text.trim().replace(/^https?:\/\//i, '');
  const slash = rest.indexOf('/');
  if (slash >= 0) rest = rest.slice(0, slash);
  const m = HOST_PORT.exec(rest);
  if (!m) return null;
  const host = m[1] ?? '';
  const port = m[2];
  if (host === '' || host.startsWith('.') || host.endsWith('.') || host.startsWith('-') || host.includes('..')) return null;
  if (/^[0-9.]+$/.test(host)) {
    const parts = host.split('.');
    if (parts.length !== 4 || parts.some((p) => p === '' || Number(p) > 255)) return null;
  }
  if (port !== undefined) {
    const n = Number(port);
    if (n < 1 || n > 65535) return null;
    return `${host}:${n}`;
  }
  return host;
}

/** Whether two typed addresses name the same hub (both normalised, case ignored). */
export function sameHubAddress(a: string, b: string): boolean {
  const x = normaliseHubAddress(a);
  const y = normaliseHubAddress(b);
  return x !== null && y !== null && x.toLowerCase() === y.toLowerCase();
}

/** The first 16 hex digits of a fingerprint in upper case, grouped by four, then " …". */
export function shortFingerprint(fingerprint: string): string {
  const hex = fingerprint.replace(/[^0-9a-fA-F]/g, '').toUpperCase().slice(0, 16);
  return `${(hex.match(/.{1,4}/g) ?? []).join(' ')} …`;
}
