// The kitchen print queue as the frame polls it: every 20 s and after every order change. What
// the page keeps of it lives as long as the page, whichever screen is shown: the slips a paired
// till's hub kept (so that while the hub does not answer its last list is still shown, marked
// stale), the sticky toasts the order screens tied to slips (dismissed once none of their slips
// waits), and the slips that printed since the queue was last empty (announced together once
// it empties). Replies are folded once each, in the order read; single page thread.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { KitchenQueueView } from '../../shared/contract';
import { backend } from '../../shared/frame/backend';
import { callCommand } from '../../shared/frame/commands';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import { useOrders } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { createListeners } from '../../shared/helpers/listeners';
import { translate } from '../../shared/i18n';
import { dismissToast, toast } from '../../shared/ui';
import type { KotJob } from './banners';
import type { MasterRecord } from '../../shared/frame/types';
import { numberBeside, numberTag, orderLabel, orderNumber, tableLabel } from '../orders/labels';

export type KotQueueReply = KitchenQueueView;
export interface KitchenView {
  jobs: KotJob[];
  /** The hub did not answer: its jobs are the last ones it gave. */
  stale: boolean;
}

/** A slip: one kitchen ticket's job of one kind at one printer (an empty key for a whole ticket). */
export interface SlipRef {
  kot: string;
  kind: string;
  printerKey: string;
}

export function slipKey(s: SlipRef): string {
  return `${s.kot}|${s.kind}|${s.printerKey}`;
}

export function jobSlip(j: KotJob): SlipRef {
  return { kot: j.kotLocalId, kind: j.kind, printerKey: j.printerKey ?? '' };
}

/** The printers the jobs wait for, as one text: it changes when a printer starts or stops failing. */
export function waitingPrinters(jobs: readonly KotJob[]): string {
  return [...new Set(jobs.map((j) => j.printerName ?? j.printer ?? `station:${j.station ?? ''}`))].sort().join('\n');
}

/**
 * A slip's order as the floor names it: the order's label and, beside it, its number when the
 * order is among those read; else the slip's table (by its label) and its order's number; a slip
 * that names neither is named by its printed ticket number. Never the ticket's local id.
 */
export function slipOrderName(job: Pick<KotJob, 'table' | 'orderNumber' | 'printedNo'>, order: OrderRecord | undefined, tablesByName?: ReadonlyMap<string, MasterRecord>): { label: string; beside: string | null } {
  if (order) {
    const label = orderLabel(order, tablesByName);
    return { label, beside: numberBeside(label, orderNumber(order)) };
  }
  const table = tableLabel(tablesByName, job.table);
  const no = job.orderNumber ?? null;
  if (table !== '') return { label: table, beside: no !== null && no !== '' ? numberTag(no) : null };
  if (no !== null && no !== '') return { label: numberTag(no), beside: null };
  return { label: job.printedNo ? numberTag(job.printedNo) : '', beside: null };
}

/** Folds one reply into the memory of hub jobs and gives what the banner shows. */
export function foldKitchenReply(memory: KotJob[], reply: KotQueueReply): { memory: KotJob[]; view: KitchenView } {
  const jobs = reply.jobs ?? [];
  if (reply.hub === 'answered') {
    const kept = jobs.filter((j) => j.onHub);
    return { memory: kept, view: { jobs, stale: false } };
  }
  if (reply.hub === 'unreachable') {
    const own = new Set(jobs.map((j) => slipKey(jobSlip(j))));
    const extra = memory.filter((j) => !own.has(slipKey(jobSlip(j))));
    return { memory, view: { jobs: [...jobs, ...extra], stale: memory.length > 0 } };
  }
  return { memory: [], view: { jobs, stale: false } };
}

/** The registered toasts none of whose slips is still waiting. */
export function settledToasts(registered: ReadonlyMap<number, readonly SlipRef[]>, jobs: readonly KotJob[]): number[] {
  const waiting = new Set(jobs.map((j) => slipKey(jobSlip(j))));
  return [...registered].filter(([, slips]) => !slips.some((s) => waiting.has(slipKey(s)))).map(([id]) => id);
}

/**
 * The slips of `before` gone from `after` that printed for an order still in the list (a
 * ticket's only while its kitchen ticket is there and not cancelled), as "#" and the printed
 * number (else the order's number).
 */
export function printedSince(before: readonly KotJob[], after: readonly KotJob[], orders: readonly OrderRecord[]): string[] {
  const still = new Set(after.map((j) => slipKey(jobSlip(j))));
  const out: string[] = [];
  for (const j of before) {
    if (still.has(slipKey(jobSlip(j)))) continue;
    const order = orders.find((o) => o.local_id === j.orderLocalId);
    if (!order) continue;
    if (j.kind === 'ticket') {
      const kots = Array.isArray(order.kots) ? (order.kots as { local_id?: unknown; status?: unknown }[]) : [];
      const kot = kots.find((k) => k.local_id === j.kotLocalId);
      if (!kot || kot.status === 'cancelled') continue;
    }
    const no = j.printedNo ?? j.orderNumber;
    const label = numberTag(no ?? '');
    if (!out.includes(label)) out.push(label);
  }
  return out;
}

// ---- what the page keeps ----

const page = {
  memory: [] as KotJob[],
  folded: null as KotQueueReply | null,
  view: null as KitchenView | null,
  /** The jobs of the last reply the hub (or this till) answered. */
  previous: null as KotJob[] | null,
  printed: [] as string[],
  toasts: new Map<number, SlipRef[]>(),
};
const viewListeners = createListeners();

/** Ties a sticky toast to the slips it reports; it goes once none of them waits. */
export function registerKitchenToast(id: number, slips: readonly SlipRef[]): void {
  page.toasts.set(id, [...slips]);
}

/** Forgets everything kept (tests). */
export function resetKitchenMemory(): void {
  page.memory = [];
  page.folded = null;
  page.view = null;
  page.previous = null;
  page.printed = [];
  page.toasts.clear();
  viewListeners.notify();
}

/** Folds a reply read from the core, once; the announcements follow what it says. */
export function takeKitchenReply(reply: KotQueueReply, orders: readonly OrderRecord[]): void {
  if (page.folded === reply) return;
  page.folded = reply;
  const next = foldKitchenReply(page.memory, reply);
  page.memory = next.memory;
  page.view = next.view;
  if (reply.hub !== 'unreachable') {
    const jobs = reply.jobs ?? [];
    for (const id of settledToasts(page.toasts, jobs)) {
      dismissToast(id);
      page.toasts.delete(id);
    }
    if (page.previous) for (const label of printedSince(page.previous, jobs, orders)) if (!page.printed.includes(label)) page.printed.push(label);
    page.previous = jobs;
    if (jobs.length === 0 && page.printed.length > 0) {
      toast(translate('kitchenAlert.allPrinted'), { tone: 'success', detail: page.printed.join(', '), testId: 'kitchen-all-printed' });
      page.printed = [];
    }
  }
  viewListeners.notify();
}

/** The polled queue; a failed read (also a core without the service) leaves the last answer. */
export function useKitchenQueue(): { view: KitchenView | null; readAt: number } {
  const qc = useQueryClient();
  const orders = useOrders().data;
  const q = useQuery({
    queryKey: queryKeys.kotQueue,
    queryFn: () => callCommand('kitchen_queue', {}),
    staleTime: 0,
    refetchInterval: freshness.pollInterval,
  });
  useEffect(() => backend().listen('orders://changed', () => void qc.invalidateQueries({ queryKey: queryKeys.kotQueue })), [qc]);
  useEffect(() => {
    if (q.data) takeKitchenReply(q.data, orders ?? []);
  }, [q.data, orders]);
  // A printer that starts or stops failing changes what the printer chip says: read it again.
  const waiting = q.data ? waitingPrinters(q.data.jobs ?? []) : null;
  const seen = useRef<string | null>(null);
  useEffect(() => {
    if (waiting === null) return;
    if (seen.current !== null && seen.current !== waiting) void qc.invalidateQueries({ queryKey: queryKeys.printers });
    seen.current = waiting;
  }, [waiting, qc]);
  const view = useSyncExternalStore(viewListeners.subscribe, () => page.view);
  return { view, readAt: q.dataUpdatedAt };
}
