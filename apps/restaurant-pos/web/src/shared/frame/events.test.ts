import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';
import type { Backend } from './backendTypes';
import { wireCoreEvents } from './events';
import { queryKeys } from './queryKeys';

function fakeBackend(versions: unknown[]) {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const call = vi.fn(async (name: string) => {
    if (name !== 'outlet_version') throw new Error(`unexpected ${name}`);
    const v = versions.shift();
    if (v instanceof Error) throw v;
    return v;
  });
  const b: Backend = {
    kind: 'mock',
    call: call as Backend['call'],
    listen(event, h) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h);
      return () => handlers.get(event)!.delete(h);
    },
  };
  const emit = (event: string, payload: unknown = null) => handlers.get(event)?.forEach((h) => h(payload));
  const count = () => [...handlers.values()].reduce((n, s) => n + s.size, 0);
  return { b, call, emit, count };
}

const KEYS = {
  orders: queryKeys.orders,
  owners: queryKeys.orderOwners,
  bill: ['bill', 'o1', 'split'],
  quote: queryKeys.quote('o1', 't', 1),
  snapshot: queryKeys.snapshot,
  staff: queryKeys.staff,
  app: queryKeys.app,
  managerAccess: queryKeys.managerAccess,
  adminAccess: queryKeys.adminAccess,
  qr: [...queryKeys.qrList, 'pending'],
  printers: queryKeys.printers,
} as const;

const hub = (over: Record<string, unknown>) => ({ role: 'terminal', hubReachable: true, lastSyncedAt: null, ...over });

function seeded(): QueryClient {
  const qc = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  for (const key of Object.values(KEYS)) qc.setQueryData(key, 'x');
  qc.setQueryData(queryKeys.hub, hub({}));
  return qc;
}

function stale(qc: QueryClient): string[] {
  return Object.entries(KEYS)
    .filter(([, key]) => qc.getQueryState(key)?.isInvalidated)
    .map(([name]) => name)
    .sort();
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('wireCoreEvents', () => {
  it.each([
    ['orders://changed', ['bill', 'orders', 'owners']],
    ['session://changed', ['adminAccess', 'app', 'managerAccess']],
    ['qr://changed', ['qr']],
  ])('%s marks stale %j', async (event, want) => {
    const { b, emit } = fakeBackend(['v1']);
    const qc = seeded();
    wireCoreEvents(b, qc);
    emit(event);
    expect(stale(qc)).toEqual(want);
  });

  it('stores update and hub payloads as the queries data', () => {
    const { b, emit } = fakeBackend(['v1']);
    const qc = seeded();
    wireCoreEvents(b, qc);
    emit('update://status', { state: 'ready' });
    expect(qc.getQueryData(queryKeys.update)).toEqual({ state: 'ready' });
    emit('hub://status', hub({}));
    expect(qc.getQueryData(queryKeys.hub)).toEqual(hub({}));
  });

  it('refreshes owners only when the hub becomes reachable or unreachable', () => {
    const { b, emit } = fakeBackend(['v1']);
    const qc = seeded();
    wireCoreEvents(b, qc);
    emit('hub://status', hub({ pending: 3 }));
    expect(stale(qc)).toEqual([]);
    emit('hub://status', hub({ hubReachable: false }));
    expect(stale(qc)).toEqual(['owners']);
  });

  it('asks the outlet version once per new sync time and refreshes the snapshot only when it changed', async () => {
    const { b, call, emit } = fakeBackend(['v1', 'v1', 'v2']);
    const qc = seeded();
    wireCoreEvents(b, qc);
    await flush();
    expect(call).toHaveBeenCalledTimes(1);

    emit('hub://status', hub({ lastSyncedAt: '2025-03-07T10:00:00Z' }));
    await flush();
    expect(call).toHaveBeenCalledTimes(2);
    expect(stale(qc)).toEqual([]); // same version

    emit('hub://status', hub({ lastSyncedAt: '2025-03-07T10:00:00Z' }));
    emit('hub://status', hub({ lastSyncedAt: '' }));
    await flush();
    expect(call).toHaveBeenCalledTimes(2); // same time, or none: not asked again

    emit('hub://status', hub({ lastSyncedAt: '2025-03-07T10:05:00Z' }));
    await flush();
    expect(call).toHaveBeenCalledTimes(3);
    expect(stale(qc)).toEqual(['snapshot', 'staff']);
  });

  it('ignores failures of the outlet version', async () => {
    const { b, emit } = fakeBackend([new Error('down'), new Error('still down'), 'v3']);
    const qc = seeded();
    wireCoreEvents(b, qc);
    await flush();
    emit('hub://status', hub({ lastSyncedAt: 'a' }));
    await flush();
    expect(stale(qc)).toEqual([]);
    emit('hub://status', hub({ lastSyncedAt: 'b' }));
    await flush();
    expect(stale(qc)).toEqual(['snapshot', 'staff']);
  });

  it('undoes every subscription', async () => {
    const { b, count, emit } = fakeBackend(['v1']);
    const qc = seeded();
    const off = wireCoreEvents(b, qc);
    expect(count()).toBe(5);
    off();
    expect(count()).toBe(0);
    emit('orders://changed');
    expect(stale(qc)).toEqual([]);
  });
});
