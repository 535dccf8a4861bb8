// The order actions and the bill print flow on the demo backend: what reaches the cached order
// list, what the refusals say, and when the bill is printed, only marked, or not touched.
import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installBackend } from '../../shared/frame/backend';
import { callCommand } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import type { OrderRecord } from '../../shared/frame/types';
import { createDemoBackend } from '../../shared/demo/backend';
import { toastStore } from '../../shared/ui/toast';
import { orderActions } from './actions';
import { printBill, wholeOrderBill } from './billPrint';

let qc: QueryClient;

async function start(words: string) {
  installBackend(createDemoBackend(`unlocked,${words}`));
  qc = new QueryClient();
  qc.setQueryData(queryKeys.orders, await callCommand('list_orders', { scope: 'active' }));
  toastStore.set([]);
  return orderActions(qc);
}

const cached = (id: string) => qc.getQueryData<OrderRecord[]>(queryKeys.orders)?.find((o) => o.local_id === id);
const toasts = () => toastStore.get().map((t) => [t.title, t.detail ?? null]);

describe('order actions', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

  it('creates an order at a free table and puts it into the list', async () => {
    const actions = await start('');
    const o = await actions.create({ order_type: 'dine_in', table: 'T1', covers: 0, waiter: 'chitra@demo.tavelo' });
    expect(o).toMatchObject({ table: 'T1', covers: 0, status: 'open', source: 'pos' });
    expect(cached(o!.local_id)).toMatchObject({ table: 'T1' });
  });

  it.each<[string, string, string, string]>([
    ['', 'demo-1', 'T5', 'table T5 already has order demo-2; merge the orders instead'],
    // T5 holds 4 seats, 2 of them taken: an order of 3 does not fit.
    ['shared-tables', 'demo-1', 'T5', 'This table has no free seats: 5 guests on 4 seats.'],
  ])('refuses a move onto a taken table (%s)', async (words, id, table, sentence) => {
    const actions = await start(words);
    expect(await actions.transfer(id, { table })).toBeNull();
    expect(toasts()).toEqual([[expect.any(String), expect.stringContaining(sentence)]]);
    expect(cached(id)?.table).toBe('T2');
  });

  it('moves onto a shared table with room and gives the order its letter', async () => {
    const actions = await start('shared-tables');
    const moved = await actions.transfer('demo-4', { table: 'T7' });
    expect(moved).toMatchObject({ table: 'T7', table_seq: 1, table_order_label: 'T7-B' });
    expect(cached('demo-4')?.table).toBe('T7');
  });

  it('merges into another order, whose guests and lines it takes', async () => {
    const actions = await start('');
    const into = await actions.transfer('demo-2', { merge_into: 'demo-1' });
    expect(into).toMatchObject({ local_id: 'demo-1', covers: 5 });
    expect(into!.lines).toHaveLength(5);
  });

  it('refuses to merge an order with a paid bill and to close one with unpaid items', async () => {
    const actions = await start('');
    expect(await actions.transfer('demo-5', { merge_into: 'demo-1' })).toBeNull();
    expect(await actions.close('demo-1')).toBeNull();
    expect(toasts().map(([, d]) => d)).toEqual([
      expect.stringContaining('has a paid bill part'),
      expect.stringContaining('has 2 unpaid item(s)'),
    ]);
    expect((await actions.close('demo-5'))?.status).toBe('closed');
    expect(cached('demo-5')).toBeUndefined();
  });
});

describe('the bill print flow', () => {
  it.each<[string, 'always' | 'ask' | 'never', boolean | null, string | null, string | null]>([
    ['prints', 'always', null, 'billed', 'Bill printed'],
    ['asks and prints', 'ask', true, 'billed', 'Bill printed'],
    ['asks and only marks', 'ask', false, 'billed', 'Order marked billed'],
    ['asks and is cancelled', 'ask', null, 'open', null],
    ['only marks', 'never', null, 'billed', 'Order marked billed'],
  ])('%s', async (_, mode, answer, status, title) => {
    await start(mode === 'ask' ? 'bill-ask' : mode === 'never' ? 'bill-never' : '');
    const question = vi.fn(async () => answer);
    await printBill(qc, mode, wholeOrderBill('demo-2'), question);
    expect(question).toHaveBeenCalledTimes(mode === 'ask' ? 1 : 0);
    expect(cached('demo-2')?.status).toBe(status);
    expect(toastStore.get().map((t) => t.title)).toEqual(title ? [title] : []);
  });
});
