// The order actions of the till's order screens (`OrderActions`): the exact payloads of the
// order commands, each sent through `callOrToast` (a failure is toasted and gives null) and each
// returned order put into the cached order list at once.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { callOrToast } from '../../shared/frame/commands';
import { upsertOrder } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';

export type Payload = Record<string, unknown>;

/** Sources of time and chance; tests pass fixed ones. */
export interface IdSource {
  now: () => number;
  uuid: (() => string) | null;
  random: () => number;
}

const pageIds: IdSource = {
  now: () => Date.now(),
  uuid: typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? () => crypto.randomUUID() : null,
  random: () => Math.random(),
};

/** "<prefix>-<ms in base 36>-<12 random characters>". */
export function newId(prefix: string, ids: IdSource = pageIds): string {
  let tail: string;
  if (ids.uuid) {
    tail = ids.uuid().replace(/-/g, '').slice(0, 12);
  } else {
    tail = '';
    while (tail.length < 12) tail += ids.random().toString(36).slice(2);
    tail = tail.slice(0, 12);
  }
  return `${prefix}-${ids.now().toString(36)}-${tail}`;
}

export const newOrderId = (ids?: IdSource) => newId('ORD', ids);
export const newLineId = (ids?: IdSource) => newId('L', ids);

function isoAt(ids: IdSource): string {
  return new Date(ids.now()).toISOString();
}

/** The command and `payload` of each order action. */
export const orderPayloads = {
  create: (fields: Payload, ids: IdSource = pageIds) => ({
    name: 'order_create',
    payload: { source: 'pos', ...fields, local_id: newOrderId(ids), opened_at: isoAt(ids) },
  }),
  update: (localId: string, ops: Payload[]) => ({ name: 'order_update', payload: { local_id: localId, ops } }),
  fire: (localId: string, lineIds: string[] | null, ids: IdSource = pageIds) => ({
    name: 'order_fire',
    payload: { local_id: localId, line_ids: lineIds, fired_at: isoAt(ids) },
  }),
  void: (fields: Payload, ids: IdSource = pageIds) => ({ name: 'order_void', payload: { ...fields, at: isoAt(ids) } }),
  transfer: (localId: string, to: { table: string } | { merge_into: string } | { waiter: string }) => ({
    name: 'order_transfer',
    payload: { local_id: localId, ...to },
  }),
  close: (localId: string, ids: IdSource = pageIds) => ({ name: 'order_close', payload: { local_id: localId, at: isoAt(ids) } }),
} as const;

/** What a fire answers. */
export interface FireReply {
  order: OrderRecord;
  kots: Record<string, unknown>[];
  printed: Record<string, unknown>[];
  alreadyPrinted?: boolean;
}

export interface OrderActions {
  create(fields: Payload): Promise<OrderRecord | null>;
  update(localId: string, ops: Payload[]): Promise<OrderRecord | null>;
  fire(localId: string, lineIds: string[] | null): Promise<FireReply | null>;
  void(fields: Payload): Promise<OrderRecord | null>;
  transfer(localId: string, to: { table: string } | { merge_into: string } | { waiter: string }): Promise<OrderRecord | null>;
  close(localId: string): Promise<OrderRecord | null>;
}

async function send<T>(qc: QueryClient, { name, payload }: { name: string; payload: Payload }, orderOf: (reply: T) => OrderRecord | undefined): Promise<T | null> {
  const reply = await callOrToast(name, { payload });
  if (reply === null) return null;
  const order = orderOf(reply);
  if (order && typeof order === 'object' && typeof order.local_id === 'string') upsertOrder(qc, order);
  return reply;
}

export function orderActions(qc: QueryClient, ids: IdSource = pageIds): OrderActions {
  const own = (o: OrderRecord) => o;
  return {
    create: (fields) => send(qc, orderPayloads.create(fields, ids), own),
    update: (localId, ops) => send(qc, orderPayloads.update(localId, ops), own),
    fire: (localId, lineIds) => send<FireReply>(qc, orderPayloads.fire(localId, lineIds, ids), (r) => r.order),
    void: (fields) => send(qc, orderPayloads.void(fields, ids), own),
    transfer: (localId, to) => send(qc, orderPayloads.transfer(localId, to), own),
    close: (localId) => send(qc, orderPayloads.close(localId, ids), own),
  };
}

export function useOrderActions(): OrderActions {
  const qc = useQueryClient();
  return useMemo(() => orderActions(qc), [qc]);
}
