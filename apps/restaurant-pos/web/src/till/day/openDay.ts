// Sending the opening cash, shared by the Day Open screen and the start card of Day Close, and
// the day-open status the screens read. After either way of sending, the day reads are marked
// stale so that the gate and the banner follow at once.
import type { QueryClient } from '@tanstack/react-query';
import { callCommand, toastError } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { normaliseError } from '../../shared/frame/uiError';

export type { DayOpenStatus } from '../../shared/contract';
export interface DayOpenApproval {
  approver: string;
  pin: string;
  reason: string;
}

/** Marks the day status and the day-open status stale, and waits for their reads again. */
export async function markDayStale(qc: QueryClient): Promise<void> {
  await Promise.all([
    qc.invalidateQueries({ queryKey: queryKeys.dayStatus }),
    qc.invalidateQueries({ queryKey: ['day_open_status'] }),
  ]);
}

/** open_day with only the amount; a failure shows the error toast. True when it opened. */
export async function openDayPlain(qc: QueryClient, openingFloat: string): Promise<boolean> {
  let done = true;
  try {
    await callCommand('open_day', { openingFloat });
  } catch (e) {
    toastError(normaliseError(e));
    done = false;
  }
  await markDayStale(qc);
  return done;
}

/** open_day with an approval or null; the failure's text, or null when it opened. */
export async function openDayWith(qc: QueryClient, openingFloat: string, approval: DayOpenApproval | null): Promise<string | null> {
  let problem: string | null = null;
  try {
    await callCommand('open_day', { openingFloat, approval });
  } catch (e) {
    problem = errorText(normaliseError(e));
  }
  await markDayStale(qc);
  return problem;
}
