// The guest QR requests: polled every 20 s while QR ordering is on and the till unlocked; each
// new pending request after the first answer chimes and shows a toast. `useQrActions` approves,
// rejects and finishes requests for the QR screens.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import { upsertOrder, useAppStatus, useSnapshot } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { pickName, translate } from '../../shared/i18n';
import { toast } from '../../shared/ui';
import type { QrApproveInput, QrApproveResult, QrRequestView } from '../../shared/contract';

/** A guest QR request as the core answers it. */
export type QrRequest = QrRequestView;
/** The kinds this page names; the server may send others, shown as a call. */
export type QrKind = 'order' | 'call_waiter' | 'request_bill';

/** Pending requests, oldest first. */
export function pendingRequests(list: readonly QrRequest[] | undefined): QrRequest[] {
  return (list ?? []).filter((r) => r.status === 'pending').sort((a, b) => a.receivedAt.localeCompare(b.receivedAt));
}

/** The pending requests not seen before; the first answer only records what it holds. */
export function newRequests(seen: Set<string> | null, pending: readonly QrRequest[]): { seen: Set<string>; fresh: QrRequest[] } {
  const next = new Set(seen ?? []);
  const fresh: QrRequest[] = [];
  for (const r of pending) {
    if (!next.has(r.name)) {
      next.add(r.name);
      if (seen !== null) fresh.push(r);
    }
  }
  return { seen: next, fresh };
}

export const QR_TOAST_KEYS: Record<QrKind, string> = { order: 'qr.new', call_waiter: 'qr.newCall', request_bill: 'qr.newBill' };

/** The toast of a new request of `kind`: a kind this page does not name is a call. */
export function qrToastKey(kind: string): string {
  return kind in QR_TOAST_KEYS ? QR_TOAST_KEYS[kind as QrKind] : QR_TOAST_KEYS.call_waiter;
}

function chime(): void {
  try {
    const Ctx = window.AudioContext;
    if (!Ctx) return;
    const audio = new Ctx();
    [880, 1318.5].forEach((hz, i) => {
      const at = audio.currentTime + i * 0.18;
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0, at);
      gain.gain.linearRampToValueAtTime(0.3, at + 0.02);
      gain.gain.linearRampToValueAtTime(0, at + 0.35);
      osc.connect(gain).connect(audio.destination);
      osc.start(at);
      osc.stop(at + 0.36);
    });
  } catch {
    // no sound on this machine: the toast is enough
  }
}

export function useQrList() {
  const app = useAppStatus().data;
  const snapshot = useSnapshot().data;
  const qr = snapshot?.settings?.qr as { enabled?: boolean } | undefined;
  const enabled = qr?.enabled === true && app?.session?.locked === false;
  return useQuery({
    queryKey: queryKeys.qrList,
    queryFn: () => callCommand('qr_list', {}),
    enabled,
    refetchInterval: enabled ? freshness.pollInterval : false,
  });
}

/** Watches the QR list on every framed screen and announces new requests. */
export function useQrAlerts(): number {
  const list = useQrList().data;
  const snapshot = useSnapshot().data;
  const seen = useRef<Set<string> | null>(null);
  const pending = pendingRequests(list);
  useEffect(() => {
    if (list === undefined) return;
    const { seen: next, fresh } = newRequests(seen.current, pendingRequests(list));
    seen.current = next;
    for (const r of fresh) {
      const table = snapshot?.tables.find((t) => t.name === r.table);
      const label = table ? pickName(String(table.label ?? table.name), typeof table.label_ar === 'string' ? table.label_ar : null) : (r.tableLabel ?? '');
      chime();
      toast(translate(qrToastKey(r.kind), { table: label }), { tone: 'info' });
    }
  }, [list, snapshot]);
  return pending.length;
}

/** Puts a changed request in the cached list in place of the one of its name. */
export function replaceRequest(list: readonly QrRequest[] | undefined, request: QrRequest): QrRequest[] {
  const rest = list ?? [];
  return rest.some((r) => r.name === request.name) ? rest.map((r) => (r.name === request.name ? request : r)) : [...rest, request];
}

export type QrApproveReply = QrApproveResult;

function putRequest(qc: QueryClient, request: QrRequest): void {
  qc.setQueryData<QrRequest[]>(queryKeys.qrList, (list) => replaceRequest(list, request));
}

/** Approve, reject and done for the QR screens; a failure marks the QR list stale. */
export function useQrActions() {
  const qc = useQueryClient();
  const failed = () => void qc.invalidateQueries({ queryKey: queryKeys.qrList });
  return {
    async approve(input: QrApproveInput): Promise<QrApproveReply | null> {
      const reply = await callOrToast('qr_approve', { input });
      if (!reply) {
        failed();
        return null;
      }
      putRequest(qc, reply.request);
      upsertOrder(qc, reply.order);
      void qc.invalidateQueries({ queryKey: queryKeys.orders });
      if (reply.fireError) toast(translate('qr.fireFailed'), { tone: 'error', detail: reply.fireError });
      else toast(translate('qr.approved', { no: reply.request.requestNo }));
      return reply;
    },
    async reject(request: QrRequest, reason: string): Promise<QrRequest | null> {
      const reply = await callOrToast('qr_reject', { request: request.name, reason });
      if (!reply) {
        failed();
        return null;
      }
      putRequest(qc, reply);
      toast(translate('qr.rejected', { no: reply.requestNo }));
      return reply;
    },
    async done(request: QrRequest): Promise<QrRequest | null> {
      const reply = await callOrToast('qr_done', { request: request.name });
      if (!reply) {
        failed();
        return null;
      }
      putRequest(qc, reply);
      return reply;
    },
  };
}
