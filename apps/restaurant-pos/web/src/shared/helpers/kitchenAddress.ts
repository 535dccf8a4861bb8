// The address rule of the kitchen printer road, as the core decides it: which printer addresses
// it sends kitchen tickets to once the outlet routes them to kitchen printers. Pure.

function v4(host: string): number[] | null {
  const parts = host.split('.');
  if (parts.length !== 4 || parts.some((x) => !/^\d{1,3}$/.test(x) || Number(x) > 255 || (x.length > 1 && x.startsWith('0')))) return null;
  return parts.map(Number);
}

/** The eight 16-bit groups of an IPv6 literal (no zone, no embedded IPv4), or null. */
function v6(host: string): number[] | null {
  const halves = host.split('::');
  if (halves.length > 2) return null;
  const groups = (part: string) => (part === '' ? [] : part.split(':'));
  const head = groups(halves[0]!);
  const tail = halves.length === 2 ? groups(halves[1]!) : [];
  const all = [...head, ...tail];
  if (!all.every((g) => /^[0-9A-Fa-f]{1,4}$/.test(g))) return null;
  const missing = 8 - all.length;
  if (halves.length === 2 ? missing < 1 : missing !== 0) return null;
  return [...head, ...Array<string>(halves.length === 2 ? missing : 0).fill('0'), ...tail].map((g) => parseInt(g, 16));
}

/**
 * Whether the core's kitchen printer road sends to this address: an IP address of this outlet's
 * private network (10/8, 172.16/12, 192.168/16 without their base addresses; fc00::/7 without
 * fc00::) on a printer port (9100 to 9109, or 515). Host names never pass: the core does not
 * resolve them. The cases in lib/restaurant-core/restaurant_core/kitchen/testdata/addresses.json
 * hold for this and for the core's own rule alike.
 */
export function kitchenAddressOk(host: string, p: number): boolean {
  if (!((p >= 9100 && p <= 9109) || p === 515)) return false;
  if (host.length === 0 || host.length > 45) return false;
  const b = v4(host);
  if (b) {
    const restZero = b[2] === 0 && b[3] === 0;
    if (b[0] === 10) return !(b[1] === 0 && restZero);
    if (b[0] === 172 && b[1]! >= 16 && b[1]! <= 31) return !(b[1] === 16 && restZero);
    if (b[0] === 192 && b[1] === 168) return !restZero;
    return false;
  }
  const g = v6(host);
  if (!g || (g[0]! & 0xfe00) !== 0xfc00) return false;
  return !(g[0] === 0xfc00 && g.slice(1).every((x) => x === 0));
}
