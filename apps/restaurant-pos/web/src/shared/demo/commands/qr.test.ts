import { describe, expect, it } from 'vitest';
import type { OrderRecord } from '../../frame/types';
import { UiError } from '../../frame/uiError';
import { createDemoBackend } from '../backend';
import type { DemoQrRequest } from '../state';

const NOW = Date.UTC(2025, 2, 7, 12, 0);

function till(words = 'unlocked') {
  const b = createDemoBackend(words, { now: () => NOW });
  b.controls.addQrRequest('order');
  b.controls.addQrRequest('call');
  b.controls.addQrRequest('bill');
  return b;
}

async function refusal(p: Promise<unknown>): Promise<{ code: string; message: string }> {
  try {
    await p;
  } catch (e) {
    const err = e as UiError;
    return { code: err.code, message: err.message };
  }
  throw new Error('the command did not fail');
}

describe('demo QR requests', () => {
  it('lists whole request views, none with QR ordering off', async () => {
    const list = await till().call('qr_list');
    expect(list.map((r) => [r.name, r.kind, r.status])).toEqual([
      ['QR-0001', 'order', 'pending'], ['QR-0002', 'call_waiter', 'pending'], ['QR-0003', 'request_bill', 'pending'],
    ]);
    expect(list[0].lines).toHaveLength(2);
    expect(list[0].lines[0]).toMatchObject({ lineNo: 1, qty: '2', notes: 'No sugar' });
    expect(Object.keys(list[0])).toHaveLength(17);
    await expect(till('unlocked,no-qr').call('qr_list')).resolves.toEqual([]);
  });

  it('approves an order into its own dine-in order, fired at once', async () => {
    const b = till('unlocked,empty');
    const reply = await b.call('qr_approve', {
      input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '1' }], targetOrder: null, covers: 2 },
    });
    expect(reply.order).toMatchObject({ local_id: 'qr-QR-0001', order_type: 'dine_in', table: 'T3', covers: 2, source: 'qr' });
    expect(reply.order.lines.map((l) => [l.line_id, l.qty, l.status])).toEqual([['qr-QR-0001-1', '1', 'sent'], ['qr-QR-0001-2', '1', 'sent']]);
    expect(reply.request).toMatchObject({ status: 'approved', orderLocalId: 'qr-QR-0001', pendingSync: true });
    expect(reply.fireError).toBeNull();
  });

  it('adds the dishes to an open order of the table', async () => {
    const b = till();
    const reply = await b.call('qr_approve', {
      input: { request: 'QR-0001', lines: null, targetOrder: 'demo-4', covers: null },
    });
    expect(reply.order.local_id).toBe('demo-4');
    expect(reply.order.lines.filter((l) => String(l.line_id).startsWith('qr-QR-0001-')).map((l) => l.status)).toEqual(['sent', 'sent']);
    expect(reply.request.orderLocalId).toBe('demo-4');
  });

  it('refuses as the core does', async () => {
    const cases: [string, Record<string, unknown>, string, string][] = [
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '11' }] } }, 'validation', 'line 1: at most 10 of one dish'],
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '1.5' }] } }, 'validation', 'line 1: the quantity must be a whole number'],
      ['qr_approve', { input: { request: 'QR-0001', lines: [{ lineNo: 1, qty: '0' }, { lineNo: 2, qty: '0' }] } }, 'validation',
        'Keep at least one dish, or reject the order with a reason'],
      ['qr_approve', { input: { request: 'QR-0002' } }, 'conflict', 'Conflict: QR-0002 is a call, not an order'],
      ['qr_done', { request: 'QR-0001' }, 'conflict', 'Conflict: QR-0001 is an order: approve or reject it'],
      ['qr_reject', { request: 'QR-0001', reason: 'no' }, 'validation', 'Give the guest a reason of 3 to 140 characters'],
      ['qr_reject', { request: 'QR-0001', reason: 'x'.repeat(141) }, 'validation', 'Give the guest a reason of 3 to 140 characters'],
      ['qr_done', { request: 'QR-9999' }, 'not_found', 'QR request QR-9999 is not on this device'],
    ];
    const b = till();
    for (const [command, args, code, message] of cases) {
      await expect(refusal((b.call as (n: string, a: unknown) => Promise<unknown>)(command, args))).resolves.toEqual({ code, message });
    }
  });

  it('rejects with a reason and marks calls done, once', async () => {
    const b = till();
    const rejected = await b.call('qr_reject', { request: 'QR-0001', reason: '  sold \n out ' });
    expect(rejected).toMatchObject({ status: 'rejected', rejectReason: 'sold out' });
    const again = await refusal(b.call('qr_reject', { request: 'QR-0001', reason: 'sold out' }));
    expect(again.message.startsWith('Conflict: QR order #1 is already rejected')).toBe(true);
    await expect(b.call('qr_done', { request: 'QR-0002' })).resolves.toMatchObject({ status: 'done' });
    await expect(b.call('qr_reject', { request: 'QR-0003', reason: 'ب'.repeat(140) })).rejects.toBeInstanceOf(UiError);
  });
});
