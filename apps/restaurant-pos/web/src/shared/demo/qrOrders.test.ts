import { describe, expect, it } from 'vitest';
import type { OrderRecord } from '../frame/types';
import { createDemoBackend } from './backend';

const NOW = Date.UTC(2025, 2, 7, 12, 0);

async function qrOrders(words: string) {
  const b = createDemoBackend(words, { now: () => NOW });
  const orders = await b.call('list_orders', { scope: 'active' });
  return { b, qr: orders.filter((o) => o.source === 'qr') };
}

describe('the word "qr-confirm-paid"', () => {
  it.each([
    ['unlocked', 0],
    ['unlocked,qr-confirm-paid,empty', 0],
    ['unlocked,qr-confirm-paid', 2],
  ])('%s seeds %i QR orders', async (words, n) => {
    expect((await qrOrders(words)).qr).toHaveLength(n);
  });

  it('seeds a draft to pay at the table with nothing sent, and a paid order already in the kitchen', async () => {
    const { qr } = await qrOrders('unlocked,qr-confirm-paid');
    const [draft, paid] = qr;
    expect(draft).toMatchObject({ status: 'draft', prepaid: 0, order_type: 'dine_in', customer_name: 'Maya', kots: [] });
    expect(draft.lines.every((l) => l.status === 'new' && l.source === 'qr')).toBe(true);
    expect(draft.subtotal).toBe('8.000');
    expect(paid).toMatchObject({ status: 'open', prepaid: 1, source: 'qr' });
    expect(paid.lines.map((l) => l.status)).toEqual(['preparing', 'ready']);
    const stations = new Map((paid.kots as { local_id: string; station: string }[]).map((k) => [k.local_id, k.station]));
    expect(paid.lines.map((l) => stations.get(l.kot as string))).toEqual(['Hot Kitchen', 'Drinks Bar']);
  });

  it('sends the draft\'s dishes to the kitchen when staff confirm it', async () => {
    const { b, qr } = await qrOrders('unlocked,qr-confirm-paid');
    const { order, kots } = await b.call('order_fire', { payload: { local_id: qr[0].local_id } });
    expect(order.status).toBe('open');
    expect(order.lines.every((l) => l.status !== 'new')).toBe(true);
    expect(kots.map((k) => k.station).sort()).toEqual(['Drinks Bar', 'Hot Kitchen']);
  });
});
