import { describe, expect, it } from 'vitest';
import type { OrderUpdatePayloadInput } from '../../contract';
import type { OrderRecord } from '../../frame/types';
import { createDemoBackend } from '../backend';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
type Rec = Record<string, unknown>;

async function fired() {
  const b = createDemoBackend('unlocked', { now: () => NOW });
  await b.call('order_create', { payload: { local_id: 'K-1', order_type: 'takeaway', customer_name: 'Sara' } });
  const add = (id: string, code: string) => ({ op: 'add' as const, line: { line_id: id, item_code: code, item_name: code, qty: '1', rate: '1.000' } });
  await b.call('order_update', { payload: { local_id: 'K-1', ops: [add('L1', 'HUMMUS'), add('L2', 'CHICKEN-MANDI')] } });
  const f = await b.call('order_fire', { payload: { local_id: 'K-1' } });
  const kot = String(f.kots[0].local_id);
  const update = (ops: OrderUpdatePayloadInput['ops']) => b.call('order_update', { payload: { local_id: 'K-1', ops } });
  const state = (o: OrderRecord) => ({ lines: o.lines.map((l) => l.status), kot: (o.kots as Rec[])[0].status });
  return { b, kot, update, state };
}

describe('the kitchen display moves in the demo', () => {
  it.each([
    ['a tap to preparing', [{ op: 'status', line_ids: ['L1'], status: 'preparing' }], ['preparing', 'sent'], 'open'],
    ['both ready: the ticket is bumped', [{ op: 'status', line_ids: ['L1', 'L2'], status: 'ready' }], ['ready', 'ready'], 'bumped'],
    ['bump', [{ op: 'kot_bump', kot: '' }], ['ready', 'ready'], 'bumped'],
    ['bump then recall', [{ op: 'kot_bump', kot: '' }, { op: 'kot_recall', kot: '' }], ['preparing', 'preparing'], 'open'],
    ['ready then back to preparing reopens', [{ op: 'status', line_ids: ['L1', 'L2'], status: 'ready' }, { op: 'status', line_ids: ['L2'], status: 'preparing' }], ['ready', 'preparing'], 'open'],
  ])('%s', async (_what, ops, lines, kotStatus) => {
    const { kot, update, state } = await fired();
    const o = await update(ops.map((op) => ('kot' in op ? { ...op, kot, at: new Date(NOW).toISOString() } : op)) as OrderUpdatePayloadInput['ops']);
    expect(state(o)).toEqual({ lines, kot: kotStatus });
  });

  it('keeps the first bump time, flags a rush, and refuses a move the engine does not allow', async () => {
    const { kot, update } = await fired();
    await update([{ op: 'kot_bump', kot, at: '2025-03-07T12:01:00.000Z' }]);
    let o = await update([{ op: 'kot_recall', kot, at: '2025-03-07T12:02:00.000Z' }, { op: 'kot_bump', kot, at: '2025-03-07T12:03:00.000Z' }, { op: 'kot_rush', kot, rush: true }]);
    expect((o.kots as Rec[])[0]).toMatchObject({ bumped_at: '2025-03-07T12:01:00.000Z', rush: true });
    o = await update([{ op: 'kot_rush', kot, rush: false }]);
    expect((o.kots as Rec[])[0].rush).toBe(false);
    // Bumped: both lines are ready, and ready goes back only to preparing.
    await expect(update([{ op: 'status', line_ids: ['L1'], status: 'accepted' }])).rejects.toMatchObject({
      code: 'conflict', message: 'item L1 is ready; it cannot become accepted',
    });
    await expect(update([{ op: 'kot_bump', kot: 'KOT-X' }])).rejects.toMatchObject({ code: 'not_found', message: 'kitchen ticket KOT-X of order K-1 has not synced yet' });
  });

  it('moves a paid order in the kitchen, lists void orders to the kitchen, and refuses moves on them', async () => {
    const { b, kot, update } = await fired();
    b.controls.state.orders.get('K-1')!.status = 'paid';
    expect((await update([{ op: 'kot_bump', kot }])).status).toBe('paid');
    await expect(update([{ op: 'qty', line_id: 'L1', qty: '2' }])).rejects.toMatchObject({ code: 'conflict', message: 'order K-1 is paid' });
    b.controls.state.orders.get('K-1')!.status = 'void';
    const kitchen = await b.call('list_orders', { scope: 'kitchen' });
    expect(kitchen.some((o) => o.local_id === 'K-1')).toBe(true);
    const active = await b.call('list_orders', { scope: 'active' });
    expect(active.some((o) => o.local_id === 'K-1')).toBe(false);
    await expect(update([{ op: 'kot_rush', kot }])).rejects.toMatchObject({ code: 'conflict', message: 'order K-1 is void' });
  });

  it('serves a kitchen display with no one signed in, and only with its own moves', async () => {
    const b = createDemoBackend('', { now: () => NOW });
    const kitchen = await b.call('list_orders', { scope: 'kitchen' });
    const order = kitchen.find((o) => o.local_id === 'demo-1')!;
    const kot = String((order.kots as Rec[])[0].local_id);
    const moved = await b.call('order_update', { payload: { local_id: 'demo-1', ops: [{ op: 'kot_rush', kot, rush: true }] } });
    expect((moved.kots as Rec[])[0].rush).toBe(true);
    await expect(b.call('list_orders', { scope: 'active' })).rejects.toMatchObject({ code: 'locked' });
    await expect(b.call('order_update', { payload: { local_id: 'demo-1', ops: [{ op: 'notes', line_id: 'demo-1-L1', notes: 'x' }] } })).rejects.toMatchObject({ code: 'locked' });
  });
});
