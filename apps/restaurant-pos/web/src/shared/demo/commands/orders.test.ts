import { describe, expect, it } from 'vitest';
import type { OrderLineInput, OrderUpdatePayloadInput } from '../../contract';
import type { OrderRecord, OutletSnapshot } from '../../frame/types';
import { UiError } from '../../frame/uiError';
import { createDemoBackend } from '../backend';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
// The demo manager's PIN (four digits by default).
const AMAL_PIN = '1111';

async function till(words: string) {
  const b = createDemoBackend(words, { now: () => NOW });
  const order = await b.call('order_create', { payload: { local_id: 'ORD-1', order_type: 'dine_in', table: 'T4', covers: 2 } });
  const update = (ops: OrderUpdatePayloadInput['ops']) => b.call('order_update', { payload: { local_id: 'ORD-1', ops } });
  return { b, order, update };
}

const line = (id: string, code: string, extra: Partial<OrderLineInput> = {}) => ({
  op: 'add' as const, line: { line_id: id, item_code: code, item_name: code, qty: '1', rate: '1.500', modifiers: [], seat: null, course: null, source: 'pos' as const, ...extra },
});

async function failure(p: Promise<unknown>): Promise<UiError> {
  const e = await p.then(() => null, (x: unknown) => x);
  expect(e).toBeInstanceOf(UiError);
  return e as UiError;
}

describe('demo order commands', () => {
  it('prices lines with their modifiers and keeps an update all or nothing', async () => {
    const { b, update } = await till('unlocked');
    const o = await update([line('L1', 'HUMMUS', { qty: '2', modifiers: [{ group: 'Extras', option: 'extra-rice', price_delta: '0.500', qty: '1' }] })]);
    expect(o.lines[0]).toMatchObject({ amount: '4.000', status: 'new' });
    const e = await failure(update([{ op: 'qty', line_id: 'L1', qty: '3' }, { op: 'remove', line_id: 'L9' }]));
    expect([e.code, e.message]).toEqual(['not_found', 'item L9 not found']);
    const kept = (await b.call('list_orders', { scope: 'active' })).find((x) => x.local_id === 'ORD-1');
    expect(kept?.lines[0]).toMatchObject({ qty: '2' });
  });

  it('sends lines to a ticket per station; a sent line changes only by a void', async () => {
    const { b, update } = await till('unlocked');
    await update([line('L1', 'HUMMUS'), line('L2', 'LIME-MINT'), line('L3', 'KUNAFA')]);
    const fired = await b.call('order_fire', {
      payload: { local_id: 'ORD-1', line_ids: ['L1', 'L2'], fired_at: new Date(NOW).toISOString() },
    });
    expect(fired.kots.map((k) => k.station).sort()).toEqual(['Drinks Bar', 'Hot Kitchen']);
    expect(fired.printed).toHaveLength(2);
    expect(fired.order.lines.map((l) => l.status)).toEqual(['sent', 'sent', 'new']);
    const e = await failure(update([{ op: 'qty', line_id: 'L1', qty: '2' }]));
    expect(e.message).toBe('item L1 is with the kitchen (sent); void it with a reason to change its qty');
  });

  it('voids a sent line only with a manager; an unsent one without', async () => {
    const { b, update } = await till('unlocked');
    await update([line('L1', 'HUMMUS'), line('L2', 'WATER')]);
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: ['L1'] } });
    const voidOf = (lineId: string, approved: string | null, pin?: string) =>
      b.call('order_void', {
        payload: { local_id: 'ORD-1', line_ids: [lineId], reason: 'Wrong item', voided_by: 'bilal@demo.tavelo', approved_by: approved, ...(pin ? { approver_pin: pin } : {}) },
      });
    expect((await failure(voidOf('L1', null))).message).toBe('approved_by is required: items the kitchen has are voided with a manager PIN');
    expect((await failure(voidOf('L1', 'bilal@demo.tavelo'))).code).toBe('permission');
    // A manager's name alone approves nothing: the PIN goes with the void.
    expect((await failure(voidOf('L1', 'amal@demo.tavelo'))).message).toBe('Choose a manager and enter the PIN');
    expect((await failure(voidOf('L1', 'amal@demo.tavelo', '0000'))).message).toBe('Wrong PIN');
    const done = await voidOf('L1', 'amal@demo.tavelo', AMAL_PIN);
    expect(done.lines[0]).toMatchObject({ status: 'cancelled', void_reason: 'Wrong item', approved_by: 'amal@demo.tavelo' });
    expect((await voidOf('L2', null)).lines[1]).toMatchObject({ status: 'cancelled' });
  });

  it.each([
    ['unlocked', 1, 2],
    ['unlocked,kot-manual', 0, 0],
    ['unlocked,kot-off', 0, 0],
  ])('%s: tickets printed at once %i, results %i', async (words, printCount, results) => {
    const { b, update } = await till(words);
    await update([line('L1', 'HUMMUS'), line('L2', 'LIME-MINT')]);
    const fired = await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: null } });
    expect(fired.kots.map((k) => k.print_count)).toEqual([printCount, printCount]);
    expect(fired.printed).toHaveLength(results);
  });

  it('prints the waiting tickets by hand once', async () => {
    const { b, update } = await till('unlocked,kot-manual');
    await update([line('L1', 'HUMMUS')]);
    await b.call('order_fire', { payload: { local_id: 'ORD-1', line_ids: null } });
    const first = await b.call('print_order_kots', { localId: 'ORD-1' });
    expect(first.printed).toHaveLength(1);
    expect((await b.call('print_order_kots', { localId: 'ORD-1' })).printed).toHaveLength(0);
  });

  it('quotes the order with its tax and the channel prices', async () => {
    const { b, update } = await till('unlocked');
    await update([line('L1', 'HUMMUS', { rate: '1.100' })]);
    const quote = await b.call('quote_bill', {
      request: { orderLocalId: 'ORD-1', split: { mode: 'none' }, serviceCharge: true, tips: {} },
    });
    expect(quote.parts[0]!.quote).toMatchObject({ itemsTotal: '1.100', payable: '1.155', totals: { taxes: [{ amount: '0.055' }] } });
    const rates = await b.call('menu_prices', { orderType: 'delivery', provider: 'Talabat' });
    expect(rates.HUMMUS).toBe('1.650');
  });

  it.each([
    ['unlocked', ['Spice level', 'Extras', 'Sugar'], 4],
    ['unlocked,sizes,no-pictures', ['Spice level', 'Extras', 'Sugar', 'Size'], 0],
  ])('%s: modifier groups and pictures', async (words, groups, pictures) => {
    const b = createDemoBackend(words, { now: () => NOW });
    const snap = await b.call('outlet_snapshot');
    expect(snap.modifierGroups.map((g) => g.name)).toEqual(groups);
    expect(await b.call('item_images')).toHaveLength(pictures);
    expect(snap.items.filter((i) => i.imageVersion !== null)).toHaveLength(pictures);
  });
});
