// The lateness of a kitchen ticket, shared by the kitchen strip, the floor and the kitchen
// display. Pure.

export type KitchenTimerState = 'ok' | 'warn' | 'late';

export interface StationTimes {
  target_minutes?: number | string | null;
  warn_minutes?: number | string | null;
}

function num(v: number | string | null | undefined): number {
  const n = typeof v === 'string' ? Number(v) : (v ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/** Half to even to a whole number. */
function roundHalfEven(x: number): number {
  const f = Math.floor(x);
  const diff = x - f;
  if (diff < 0.5) return f;
  if (diff > 0.5) return f + 1;
  return f % 2 === 0 ? f : f + 1;
}

/**
 * "late" at or after the target, "warn" at or after the warning time (the station's own warning
 * minutes, else the target's share of `warnPercent`), otherwise "ok"; also "ok" when the elapsed
 * time is unknown or the station has no target.
 */
export function kitchenTimerState(
  elapsedMs: number | null | undefined,
  station: StationTimes | null | undefined,
  warnPercent: number | string | null | undefined,
): KitchenTimerState {
  if (elapsedMs == null || !Number.isFinite(elapsedMs)) return 'ok';
  const target = num(station?.target_minutes);
  if (target <= 0) return 'ok';
  const targetSecs = target * 60;
  const warnMinutes = num(station?.warn_minutes);
  // Percent arithmetic stays on integers of seconds and percent where it can.
  const warnSecs = warnMinutes > 0 ? warnMinutes * 60 : roundHalfEven((targetSecs * num(warnPercent)) / 100);
  const secs = elapsedMs / 1000;
  if (secs >= targetSecs) return 'late';
  if (secs >= warnSecs) return 'warn';
  return 'ok';
}

/** Milliseconds since `firedAt`, or null when it cannot be read. */
export function elapsedSince(firedAt: string | null | undefined, nowMs: number): number | null {
  if (!firedAt) return null;
  const t = Date.parse(firedAt);
  return Number.isNaN(t) ? null : nowMs - t;
}
