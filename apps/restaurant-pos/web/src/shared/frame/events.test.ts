import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Backend } from './backendTypes';
import { coalesced, REREAD_LIMIT_MS, wireCoreEvents } from './events';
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
  pairedDevices: queryKeys.pairedDevices,
  outletHub: queryKeys.outletHub,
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
    ['hub://devices', ['outletHub', 'pairedDevices']],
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
    expect(count()).toBe(6);
    off();
    expect(count()).toBe(0);
    emit('orders://changed');
    expect(stale(qc)).toEqual([]);
  });
});

describe('re-reads of the order lists at each change', () => {
  // A screen watching the order list: each read waits until the test answers it.
  function watchedList() {
    const { b, emit } = fakeBackend(['v1']);
    const qc = seeded();
    const pending: Array<() => void> = [];
    let reads = 0;
    const observer = new QueryObserver(qc, {
      queryKey: queryKeys.orders,
      staleTime: Infinity,
      queryFn: () =>
        new Promise<string>((resolve) => {
          reads += 1;
          pending.push(() => resolve(`answer ${reads}`));
        }),
    });
    const unsubscribe = observer.subscribe(() => {});
    wireCoreEvents(b, qc);
    const answer = async () => {
      pending.shift()?.();
      await flush();
      await flush();
    };
    return { emit, answer, reads: () => reads, inFlight: () => pending.length, unsubscribe, qc };
  }

  // "n" a change is heard, "a" the read under way answers.
  it.each([
    ['one change, one read', 'n a', 1],
    ['changes heard during a read lead to one more read', 'n n n n a a', 2],
    ['a change after each answer is read each time', 'n a n a n a', 3],
    ['changes during the second read lead to a third', 'n n a n n a a', 3],
    ['nothing heard, nothing read', 'a', 0],
  ])('%s', async (_name, steps, want) => {
    const list = watchedList();
    for (const step of steps.split(' ')) {
      if (step === 'n') list.emit('orders://changed');
      else await list.answer();
      expect(list.inFlight()).toBeLessThanOrEqual(1);
    }
    expect(list.reads()).toBe(want);
    expect(list.inFlight()).toBe(0);
    list.unsubscribe();
  });

  it('shows the answer of the read made after the last change', async () => {
    const list = watchedList();
    list.emit('orders://changed');
    list.emit('orders://changed');
    await list.answer();
    await list.answer();
    expect(list.qc.getQueryData(queryKeys.orders)).toBe('answer 2');
    list.unsubscribe();
  });

  it('goes on after a failed re-read', async () => {
    let calls = 0;
    const reread = coalesced(() => {
      calls += 1;
      return calls === 1 ? Promise.reject(new Error('hub away')) : Promise.resolve();
    });
    reread();
    reread();
    await flush();
    await flush();
    expect(calls).toBe(2);
  });
});

describe('a re-read that never settles', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('holds up the next re-read only until the limit, and its late end changes nothing', async () => {
    vi.useFakeTimers();
    const ends: Array<() => void> = [];
    let calls = 0;
    const reread = coalesced(() => {
      calls += 1;
      // The first read never answers (until the test lets it, long after); the others do at once.
      return calls === 1 ? new Promise<void>((resolve) => ends.push(resolve)) : Promise.resolve();
    }, 1000);
    reread();
    reread();
    await vi.advanceTimersByTimeAsync(999);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    // Later notices read again, each once.
    reread();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(3);
    reread();
    ends[0]?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(4);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toBe(4);
  });

  it('on the order lists: a later change reads them afresh and shows that answer', async () => {
    vi.useFakeTimers();
    const { b, emit } = fakeBackend(['v1']);
    const qc = seeded();
    let reads = 0;
    const observer = new QueryObserver(qc, {
      queryKey: queryKeys.orders,
      staleTime: Infinity,
      queryFn: () => {
        reads += 1;
        // The first read is a tablet's link lost mid-answer: it never answers.
        return reads === 1 ? new Promise<string>(() => {}) : Promise.resolve(`answer ${reads}`);
      },
    });
    const unsubscribe = observer.subscribe(() => {});
    wireCoreEvents(b, qc);
    emit('orders://changed');
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toBe(1);
    emit('orders://changed');
    await vi.advanceTimersByTimeAsync(REREAD_LIMIT_MS - 1);
    expect(reads).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads).toBe(2);
    expect(qc.getQueryData(queryKeys.orders)).toBe('answer 2');
    emit('orders://changed');
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toBe(3);
    expect(qc.getQueryData(queryKeys.orders)).toBe('answer 3');
    unsubscribe();
  });
});

