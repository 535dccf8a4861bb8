import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installBackend } from './backend';
import type { Backend } from './backendTypes';
import { callCommand, callOrToast, holdOrderOf, pinCheckFor } from './commands';
import { toastStore } from '../ui/toast';
import { closeHoldOverride, holdOverrideStore } from './overlays';
import { UiError } from './uiError';

const HELD = 'Bar till is offline and may have added items to this order';

function failing(error: unknown): Backend {
  return { kind: 'mock', call: (async () => Promise.reject(error)) as Backend['call'], listen: () => () => {} };
}

beforeEach(() => {
  toastStore.set([]);
  closeHoldOverride();
});

describe('holdOrderOf', () => {
  it.each([
    ['print_bill', { request: { orderLocalId: 'o1' } }, 'o1'],
    ['reserve_bill_part', { request: { orderLocalId: 'o2' } }, 'o2'],
    ['settle_bill', { input: { request: { orderLocalId: 'o3' } } }, 'o3'],
    ['settle_bill', { request: { orderLocalId: 'o3' } }, null],
    ['order_close', { payload: { local_id: 'o4' } }, 'o4'],
    ['order_transfer', { payload: { local_id: 'o5', merge_into: 'o9' } }, 'o5'],
    ['order_transfer', { payload: { local_id: 'o5', merge_into: '  ' } }, null],
    ['order_transfer', { payload: { local_id: 'o5', table: 'T3' } }, null],
    ['order_void', { payload: { local_id: 'o6' } }, 'o6'],
    ['order_void', { payload: { local_id: 'o6', line_ids: [] } }, 'o6'],
    ['order_void', { payload: { local_id: 'o6', line_ids: ['l1'] } }, null],
    ['order_update', { payload: { local_id: 'o7' } }, null],
  ])('%s %j → %s', (name, args, want) => {
    expect(holdOrderOf(name, args)).toBe(want);
  });
});

describe('callOrToast', () => {
  it('shows the error toast and opens the hold override for a held whole-order refusal', async () => {
    installBackend(failing({ code: 'conflict', message: HELD }));
    await expect(callOrToast('order_void', { payload: { local_id: 'o6', reason: 'Guest changed mind' } })).resolves.toBeNull();
    expect(toastStore.get()).toHaveLength(1);
    expect(toastStore.get()[0]).toMatchObject({ tone: 'error', title: 'The order changed' });
    expect(holdOverrideStore.get()).toEqual({ orderLocalId: 'o6', message: HELD });
  });

  it.each([
    ['a void of some lines', 'order_void', { payload: { local_id: 'o6', line_ids: ['l1'] } }, HELD],
    ['a transfer without merge target', 'order_transfer', { payload: { local_id: 'o5' } }, HELD],
    ['a refusal that is not a hold', 'order_close', { payload: { local_id: 'o4' } }, 'Order not found'],
  ])('never opens the override for %s', async (_label, name, args, message) => {
    installBackend(failing({ code: 'conflict', message }));
    await (callOrToast as (n: string, a: unknown) => Promise<unknown>)(name, args);
    expect(toastStore.get()).toHaveLength(1);
    expect(holdOverrideStore.get()).toBeNull();
  });

  it('passes replies through and rejects with a UiError from callCommand', async () => {
    installBackend({ kind: 'mock', call: (async (n: string) => ({ n })) as Backend['call'], listen: () => () => {} });
    await expect(callOrToast('app_status')).resolves.toEqual({ n: 'app_status' });
    installBackend(failing('plain words'));
    const e = await callCommand('app_status').catch((x: unknown) => x);
    expect(e).toBeInstanceOf(UiError);
    expect(e).toMatchObject({ code: 'internal', message: 'plain words' });
  });
});

describe('pinCheckFor', () => {
  it('answers the core or the failure text', async () => {
    const call = vi.fn(async (_n: string, args: Record<string, unknown>) => {
      if (args.pin === '1111') return true;
      if (args.pin === '9') throw { code: 'validation', message: 'A PIN is checked while typed at 4 to 5 digits' };
      throw { code: 'auth', message: 'Nope' };
    });
    installBackend({ kind: 'mock', call: call as unknown as Backend['call'], listen: () => () => {} });
    const check = pinCheckFor('amal');
    await expect(check('1111')).resolves.toBe(true);
    expect(call).toHaveBeenCalledWith('pin_check', { user: 'amal', pin: '1111' });
    await expect(check('9')).resolves.toBe('A PIN is checked while typed at 4 to 5 digits');
    await expect(check('2222')).resolves.toBe('Wrong PIN — try again');
  });
});
