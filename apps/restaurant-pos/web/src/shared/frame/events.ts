// Wiring the core's events to the query cache. `wireCoreEvents` does the work and returns the
// function that undoes every subscription; `useCoreEvents` mounts it once for the gate.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { backend as pageBackend } from './backend';
import type { Backend } from './backendTypes';
import { queryKeys } from './queryKeys';
import type { HubStatus } from './types';

function sameValue(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function startsWith(prefix: string) {
  return { predicate: (q: { queryKey: readonly unknown[] }) => q.queryKey[0] === prefix };
}

/** How long one re-read may hold up the next: a read that has not settled by then no longer does. */
export const REREAD_LIMIT_MS = 30_000;

/**
 * Runs `reread` (which marks queries stale and resolves once their reads are in) one at a time: notices
 * that come while a re-read is under way lead to one more re-read when it ends, not one each. A screen
 * that hears a change for every order of a busy outlet thus reads the lists as fast as they come back,
 * never several at once. A re-read that has not settled after `limitMs` (a tablet's link lost in the
 * middle of an answer) counts as ended: the notices heard meanwhile, and later ones, read again (which
 * puts a fresh read in place of the stuck one), and its own late end changes nothing.
 */
export function coalesced(reread: () => Promise<unknown>, limitMs = REREAD_LIMIT_MS): () => void {
  let running: object | null = null;
  let again = false;
  const run = (): void => {
    const current = {};
    running = current;
    const ended = (): void => {
      if (running !== current) return;
      clearTimeout(limit);
      running = null;
      if (again) {
        again = false;
        run();
      }
    };
    const limit = setTimeout(ended, limitMs);
    reread()
      .catch(() => {
        // a failed read is the query's own error; the next notice reads again
      })
      .finally(ended);
  };
  return () => {
    if (running) again = true;
    else run();
  };
}

export function wireCoreEvents(b: Backend, qc: QueryClient): () => void {
  let active = true;
  let version: { value: unknown } | null = null;
  let lastSyncedAt: string | null = null;

  const askVersion = (then: (v: unknown) => void) => {
    b.call('outlet_version', {}).then(
      (v) => {
        if (active) then(v);
      },
      () => {
        // ignored: the snapshot is refreshed at the next version change
      },
    );
  };
  askVersion((v) => {
    version = { value: v };
  });

  const ordersChanged = coalesced(() =>
    Promise.all([
      qc.invalidateQueries({ queryKey: queryKeys.orders }),
      qc.invalidateQueries({ queryKey: queryKeys.orderOwners }),
      qc.invalidateQueries(startsWith('bill')),
    ]),
  );

  const offs = [
    b.listen('orders://changed', () => {
      if (active) ordersChanged();
    }),
    b.listen('hub://status', (payload) => {
      const next = payload as HubStatus;
      const previous = qc.getQueryData<HubStatus>(queryKeys.hub);
      qc.setQueryData(queryKeys.hub, next);
      if (previous?.hubReachable !== next?.hubReachable) void qc.invalidateQueries({ queryKey: queryKeys.orderOwners });
      const synced = next?.lastSyncedAt;
      if (typeof synced === 'string' && synced !== '' && synced !== lastSyncedAt) {
        lastSyncedAt = synced;
        askVersion((v) => {
          if (version === null || !sameValue(version.value, v)) {
            void qc.invalidateQueries({ queryKey: queryKeys.snapshot });
            void qc.invalidateQueries({ queryKey: queryKeys.staff });
          }
          version = { value: v };
        });
      }
    }),
    b.listen('session://changed', () => {
      void qc.invalidateQueries({ queryKey: queryKeys.app });
      void qc.invalidateQueries({ queryKey: queryKeys.managerAccess });
      void qc.invalidateQueries({ queryKey: queryKeys.adminAccess });
    }),
    b.listen('update://status', (payload) => {
      qc.setQueryData(queryKeys.update, payload);
    }),
    b.listen('qr://changed', () => {
      void qc.invalidateQueries(startsWith('qr_list'));
    }),
    // The hub's paired devices changed (one paired, let back in, removed, connected or gone
    // quiet): its device list and its service card read them again.
    b.listen('hub://devices', () => {
      void qc.invalidateQueries({ queryKey: queryKeys.pairedDevices });
      void qc.invalidateQueries({ queryKey: queryKeys.outletHub });
    }),
  ];

  return () => {
    active = false;
    for (const off of offs) off();
  };
}

/** Mounted once by the gate, before anything else renders. */
export function useCoreEvents(b: Backend = pageBackend()): void {
  const qc = useQueryClient();
  useEffect(() => wireCoreEvents(b, qc), [b, qc]);
}
