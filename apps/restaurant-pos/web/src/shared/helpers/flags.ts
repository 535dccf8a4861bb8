// The switches of the outlet's settings and master records as the core reads them: a JSON
// boolean, a number (anything but 0 is on), or the texts "true", "True", "yes" and "1" (any
// other text is off); a missing value or any other kind takes the switch's default. The
// kitchen's paper tickets follow the core's rule too, so that a screen says what the core does.

export function settingFlag(value: unknown, fallback: boolean): boolean {
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  if (typeof value === 'string') return ['true', 'True', 'yes', '1'].includes(value.trim());
  return fallback;
}

/** The outlet's "kot_print_with_kds": on unless the settings turn it off. */
export function printsWithKds(settings: Readonly<Record<string, unknown>> | null | undefined): boolean {
  return settingFlag(settings?.kot_print_with_kds, true);
}

/**
 * Whether a kitchen station prints paper tickets: not when its "print_kot" is off (on when
 * missing), nor, unless the kitchen displays print too, when its "kds" is on (off when missing).
 */
export function stationPrintsTickets(station: Readonly<Record<string, unknown>>, kotPrintWithKds: boolean): boolean {
  if (!settingFlag(station.print_kot, true)) return false;
  return kotPrintWithKds || !settingFlag(station.kds, false);
}
