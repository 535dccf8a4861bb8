import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createDemoBackend } from '../demo/backend';
import { demoOrder } from '../demo/records';
import { installBackend } from './backend';
import { createQueryClient } from './queryClient';
import { useItemImages, useOrderDue, useOrderOwners, usePrintOptions } from './reads';
import { DEFAULT_PRINT_OPTIONS, type OrderRecord } from './types';

function setup(words: string) {
  const b = createDemoBackend(words);
  const call = vi.spyOn(b, 'call');
  installBackend(b);
  const qc = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  const asked = (name: string) => call.mock.calls.filter(([n]) => n === name).length;
  return { b, wrapper, asked };
}

/** Lets pending reads finish inside act. */
const settle = () => act(async () => {
  await new Promise((r) => setTimeout(r, 20));
});

describe('shared reads', () => {
  it('asks who owns orders only on a paired till cut off from its hub', async () => {
    const cut = setup('till,hub-down,unlocked');
    const { result } = renderHook(() => useOrderOwners(), { wrapper: cut.wrapper });
    await waitFor(() => expect(result.current.get('demo-2')).toBe('Bar till'));

    const hub = setup('unlocked');
    const other = renderHook(() => useOrderOwners(), { wrapper: hub.wrapper });
    await waitFor(() => expect(hub.asked('hub_status')).toBe(1));
    await settle();
    expect(other.result.current.size).toBe(0);
    expect(hub.asked('order_owners')).toBe(0);
  });

  it('gives the default print options until they are read', async () => {
    const s = setup('unlocked,bill-never');
    const { result } = renderHook(() => usePrintOptions(), { wrapper: s.wrapper });
    expect(result.current).toEqual(DEFAULT_PRINT_OPTIONS);
    await waitFor(() => expect(result.current.billMode).toBe('never'));
  });

  it('asks for item pictures only when some item has one', async () => {
    const s = setup('unlocked,no-pictures');
    renderHook(() => useItemImages(), { wrapper: s.wrapper });
    await waitFor(() => expect(s.asked('outlet_snapshot')).toBe(1));
    await settle();
    expect(s.asked('item_images')).toBe(0);
  });

  it('reads the due amount of an order with the quote request', async () => {
    const s = setup('unlocked,no-tax');
    const order: OrderRecord = demoOrder({ local_id: 'demo-1', status: 'open', modified: 't', lines: [{ amount: '1.2' }, { amount: '0.3005' }] });
    s.b.controls.state.orders.set('demo-1', order);
    const { result } = renderHook(() => useOrderDue(order), { wrapper: s.wrapper });
    expect(result.current).toBeNull();
    await waitFor(() => expect(result.current).toBe('1.500'));
  });
});
