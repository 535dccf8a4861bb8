import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../demo/backend';
import { installBackend } from './backend';
import { PageRoot } from './PageRoot';
import { queryKeys } from './queryKeys';
import { demoOrder } from '../demo/records';
import { outletOf, ownersMap, pictureSignature, upsertOrder, useOutlet } from './reads';
import { StartCard } from './StartCard';
import type { MenuItem, OrderRecord, OutletSnapshot } from './types';

const order = (local_id: string, status: OrderRecord['status']): OrderRecord => demoOrder({ local_id, status, modified: 't' });

describe('upsertOrder', () => {
  it('replaces in place, appends new ones and drops orders that left the live states', () => {
    const qc = new QueryClient();
    upsertOrder(qc, order('a', 'open'));
    expect(qc.getQueryData(queryKeys.orders)).toBeUndefined();
    qc.setQueryData(queryKeys.orders, [order('a', 'open'), order('b', 'open'), order('c', 'draft')]);
    upsertOrder(qc, order('b', 'billed'));
    upsertOrder(qc, order('d', 'open'));
    upsertOrder(qc, order('a', 'closed'));
    upsertOrder(qc, order('c', 'void'));
    upsertOrder(qc, order('e', 'merged_into'));
    expect(qc.getQueryData<OrderRecord[]>(queryKeys.orders)!.map((o) => `${o.local_id}:${o.status}`)).toEqual(['b:billed', 'd:open']);
  });
});

describe('read helpers', () => {
  it('signs the item pictures', () => {
    const item = (itemCode: string, imageVersion: string | null) => ({ itemCode, imageVersion }) as MenuItem;
    expect(pictureSignature([item('A', null), item('B', '3'), item('C', ''), item('D', 'x9')])).toBe('B:3|D:x9');
    expect(pictureSignature(undefined)).toBe('');
  });

  it('maps owners only when cut off', () => {
    const elsewhere = [{ localId: 'o1', table: 'T2', deviceId: 'dev-bar', name: 'Bar till' }];
    expect([...ownersMap({ cutOff: true, elsewhere })]).toEqual([['o1', 'Bar till']]);
    expect(ownersMap({ cutOff: false, elsewhere }).size).toBe(0);
    expect(ownersMap(undefined).size).toBe(0);
  });

  it('builds the outlet look-ups and money format from the snapshot', async () => {
    const snap = await createDemoBackend('unlocked').call('outlet_snapshot');
    const o = outletOf(snap);
    expect(o.itemsByCode.get('HUMMUS')?.itemNameAr).toBe('حمص');
    expect(o.tablesByName.has('T1')).toBe(true);
    expect(o.stationsByName.get('Hot Kitchen')?.target_minutes).toBe(15);
    expect(o.money.format('1234.5')).toBe('OMR\u00A01,234.500');
    expect(o.timeZone).toBe('Asia/Muscat');
  });

  it('useOutlet before the snapshot loaded is an error', () => {
    function Probe() {
      useOutlet();
      return null;
    }
    const qc = new QueryClient({ defaultOptions: { queries: { enabled: false } } });
    const spy = console.error;
    console.error = () => {};
    try {
      expect(() => render(<QueryClientProvider client={qc}><Probe /></QueryClientProvider>)).toThrow('useOutlet before the outlet snapshot loaded');
    } finally {
      console.error = spy;
    }
  });
});

describe('page root', () => {
  it('renders the routes on the demo backend and sets language and direction', async () => {
    installBackend(createDemoBackend(''));
    render(<PageRoot routes={<StartCard />} />);
    expect(await screen.findByText('Qurum Kitchen POS')).toBeInTheDocument();
    expect(screen.getByTestId('app-version')).toHaveTextContent('0.11.2');
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dir).toBe('ltr');
  });
});

describe('toaster', () => {
  it('shows pushed toasts and closes them', async () => {
    const { toast } = await import('../ui/toast');
    const { fireEvent } = await import('@testing-library/react');
    installBackend(createDemoBackend(''));
    render(<PageRoot routes={null} />);
    const { act } = await import('react');
    act(() => {
      toast('Not reachable', { tone: 'error', detail: 'The outlet hub did not answer' });
    });
    expect(screen.getByRole('alert')).toHaveTextContent('Not reachable');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
