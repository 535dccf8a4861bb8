// The order actions of the till's order screens (`OrderActions`): the exact payloads of the
// order commands, each sent through `callOrToast` (a failure is toasted and gives null) and each
// returned order put into the cached order list at once.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { callOrToast } from '../../shared/frame/commands';
import { upsertOrder } from '../../shared/frame/reads';
import type {
  FireResult, OrderClosePayloadInput, OrderCreatePayloadInput, OrderFirePayloadInput, OrderTransferPayloadInput,
  OrderUpdatePayloadInput, OrderVoidPayloadInput,
} from '../../shared/contract';
import type { OrderRecord } from '../../shared/frame/types';

/** One operation of an order update, as the core reads it. */
export type OrderOp = OrderUpdatePayloadInput['ops'][number];
/** The fields of a new order, without the id and time the page gives it. */
export type CreateFields = Omit<OrderCreatePayloadInput, 'local_id' | 'opened_at'>;
/** The fields of a void, without the time the page gives it. */
export type VoidFields = Omit<OrderVoidPayloadInput, 'at'>;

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
  create: (fields: CreateFields, ids: IdSource = pageIds) => ({
    name: 'order_create' as const,
    payload: { source: 'pos', ...fields, local_id: newOrderId(ids), opened_at: isoAt(ids) } satisfies OrderCreatePayloadInput,
  }),
  update: (localId: string, ops: OrderOp[]) => ({ name: 'order_update' as const, payload: { local_id: localId, ops } satisfies OrderUpdatePayloadInput }),
  fire: (localId: string, lineIds: string[] | null, ids: IdSource = pageIds) => ({
    name: 'order_fire' as const,
    payload: { local_id: localId, line_ids: lineIds, fired_at: isoAt(ids) } satisfies OrderFirePayloadInput,
  }),
  void: (fields: VoidFields, ids: IdSource = pageIds) => ({ name: 'order_void' as const, payload: { ...fields, at: isoAt(ids) } satisfies OrderVoidPayloadInput }),
  transfer: (localId: string, to: { table: string } | { merge_into: string } | { waiter: string }) => ({
    name: 'order_transfer' as const,
    payload: { local_id: localId, ...to } satisfies OrderTransferPayloadInput,
  }),
  /** `unsent`: the dishes not sent to the kitchen that the screen showed, left unsent. */
  close: (localId: string, ids: IdSource = pageIds, unsent: string[] | null = null) => ({
    name: 'order_close' as const,
    payload: { local_id: localId, at: isoAt(ids), ...(unsent ? { unsent } : {}) } satisfies OrderClosePayloadInput,
  }),
} as const;

/** What a fire answers. */
export type FireReply = FireResult;

export interface OrderActions {
  create(fields: CreateFields): Promise<OrderRecord | null>;
  update(localId: string, ops: OrderOp[]): Promise<OrderRecord | null>;
  fire(localId: string, lineIds: string[] | null): Promise<FireReply | null>;
  void(fields: VoidFields): Promise<OrderRecord | null>;
  transfer(localId: string, to: { table: string } | { merge_into: string } | { waiter: string }): Promise<OrderRecord | null>;
  close(localId: string, unsent?: string[] | null): Promise<OrderRecord | null>;
}

type ChangeName = 'order_create' | 'order_update' | 'order_void' | 'order_transfer' | 'order_close';

async function change(qc: QueryClient, call: { name: ChangeName; payload: unknown }): Promise<OrderRecord | null> {
  const reply = await (callOrToast as (n: ChangeName, a: { payload: unknown }) => Promise<OrderRecord | null>)(call.name, { payload: call.payload });
  if (reply) upsertOrder(qc, reply);
  return reply;
}

export function orderActions(qc: QueryClient, ids: IdSource = pageIds): OrderActions {
  return {
    create: (fields) => change(qc, orderPayloads.create(fields, ids)),
    update: (localId, ops) => change(qc, orderPayloads.update(localId, ops)),
    fire: async (localId, lineIds) => {
      const reply = await callOrToast('order_fire', { payload: orderPayloads.fire(localId, lineIds, ids).payload });
      if (reply) upsertOrder(qc, reply.order);
      return reply;
    },
    void: (fields) => change(qc, orderPayloads.void(fields, ids)),
    transfer: (localId, to) => change(qc, orderPayloads.transfer(localId, to)),
    close: (localId, unsent = null) => change(qc, orderPayloads.close(localId, ids, unsent)),
  };
}

export function useOrderActions(): OrderActions {
  const qc = useQueryClient();
  return useMemo(() => orderActions(qc), [qc]);
}
