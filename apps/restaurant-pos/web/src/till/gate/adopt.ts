// Storing a set-up reply (register, pairing) as the app status.
import { useQueryClient } from '@tanstack/react-query';
import { queryKeys } from '../../shared/frame/queryKeys';
import type { AppStatus } from '../../shared/frame/types';

/** Stores `app` as the app status and marks every other read stale, so the gate moves on. */
export function useAdoptAppStatus(): (app: AppStatus) => void {
  const qc = useQueryClient();
  return (app) => {
    qc.setQueryData(queryKeys.app, app);
    void qc.invalidateQueries({ predicate: (q) => q.queryKey[0] !== queryKeys.app[0] });
  };
}
