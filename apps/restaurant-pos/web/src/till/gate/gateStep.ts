// Which page the gate shows, from the app status read and the outlet snapshot read. Pure.
import type { AppStatus } from '../../shared/frame/types';

export type GateStep = 'spinner' | 'address' | 'setup' | 'snapshot' | 'lock' | 'routes';

export interface ReadState<T> {
  /** "pending" until the first answer, then "success" or "error" of the latest read. */
  status: 'pending' | 'success' | 'error';
  /** The last good answer, kept through a later failed read. */
  data: T | undefined;
  /** The code of the latest read's failure, when it failed. */
  errorCode?: string | null;
}

/**
 * A read the till refused because the page lacks its token says which address to open, and
 * nothing else: set-up or a PIN could not work there. Another read that failed before any good
 * answer counts as not configured (set-up). A configured till whose later read failed keeps its
 * last good status, so set-up is never offered again to a registered till because of one
 * failed read.
 */
export function gateStep(app: ReadState<AppStatus>, snapshot: ReadState<unknown>): GateStep {
  if (app.status === 'error' && app.errorCode === 'no_access') return 'address';
  if (app.data === undefined) return app.status === 'pending' ? 'spinner' : 'setup';
  if (app.data.configured !== true) return 'setup';
  if (snapshot.data === undefined) return 'snapshot';
  if (app.data.session?.locked !== false) return 'lock';
  return 'routes';
}
