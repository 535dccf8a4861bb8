// The kitchen print queue as the frame polls it: every 20 s and after every order change; the
// slips a paired till's hub kept are remembered, so that while the hub does not answer its last
// list is still shown (marked stale).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { backend } from '../../shared/frame/backend';
import { callCommand } from '../../shared/frame/commands';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import type { KotJob } from './banners';

export interface KotQueueReply {
  jobs: KotJob[];
  hub: 'none' | 'answered' | 'unreachable';
}

export interface KitchenView {
  jobs: KotJob[];
  /** The hub did not answer: its jobs are the last ones it gave. */
  stale: boolean;
}

/** Folds one reply into the memory of hub jobs and gives what the banner shows. */
export function foldKitchenReply(memory: KotJob[], reply: KotQueueReply): { memory: KotJob[]; view: KitchenView } {
  const jobs = reply.jobs ?? [];
  if (reply.hub === 'answered') {
    const kept = jobs.filter((j) => j.onHub);
    return { memory: kept, view: { jobs, stale: false } };
  }
  if (reply.hub === 'unreachable') {
    const own = new Set(jobs.map((j) => `${j.kotLocalId}|${j.kind}|${j.printerKey ?? ''}`));
    const extra = memory.filter((j) => !own.has(`${j.kotLocalId}|${j.kind}|${j.printerKey ?? ''}`));
    return { memory, view: { jobs: [...jobs, ...extra], stale: memory.length > 0 } };
  }
  return { memory: [], view: { jobs, stale: false } };
}

/** The polled queue; a failed read (also a core without the service) leaves the last answer. */
export function useKitchenQueue(): { view: KitchenView | null; readAt: number } {
  const qc = useQueryClient();
  const memory = useRef<KotJob[]>([]);
  const view = useRef<KitchenView | null>(null);
  const folded = useRef<unknown>(null);
  const q = useQuery({
    queryKey: queryKeys.kotQueue,
    queryFn: () => callCommand<KotQueueReply>('kitchen_queue', {}),
    staleTime: 0,
    refetchInterval: freshness.pollInterval,
  });
  useEffect(() => backend().listen('orders://changed', () => void qc.invalidateQueries({ queryKey: queryKeys.kotQueue })), [qc]);
  if (q.data && folded.current !== q.data) {
    folded.current = q.data;
    const next = foldKitchenReply(memory.current, q.data);
    memory.current = next.memory;
    view.current = next.view;
  }
  return { view: view.current, readAt: q.dataUpdatedAt };
}
