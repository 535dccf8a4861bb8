import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { DemoCommandTable } from '../../shared/demo/backend';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till, where } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const setDate = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });

/** A day close over two business dates. */
const twoDates: DemoCommandTable = {
  day_closes: {
    needs: 'unlocked',
    run: () => [{
      businessDateFrom: '2026-03-08', businessDateTo: '2026-03-09', openedAt: '2026-03-08 18:00', closedAt: '2026-03-09 02:10', approvedBy: 'Amal Haddad',
      shift: {
        localId: 'SHIFT-L-0041', shiftNumber: 'SH-0041', cashier: 'amal@demo.tavelo', status: 'closed', openedAt: '2026-03-08T14:00:00Z', closedAt: '2026-03-08T22:10:00Z',
        openingFloat: '20.000', salesCount: 3, returnsCount: 0, salesTotal: '12.000', returnsTotal: '0.000', netTotal: '12.000', taxTotal: '0.000', expected: [],
        counted: null, difference: null, paidOut: [], expenseCount: 0, notes: null, syncState: 'synced', erpName: null, tillName: 'Counter 1',
      },
    }],
  },
};

describe('the reports screen', () => {
  it.each([['/reports'], ['/reports/monthly']])('%s lands on the daily sales', async (path) => {
    till('manager', path);
    await screen.findByTestId('reports-page-daily', {}, { timeout: 5000 });
    expect(where()).toBe('/reports/daily');
  });

  it('asks a cashier for a manager\'s PIN first', async () => {
    till('unlocked', '/reports/daily');
    expect(await screen.findByTestId('manager-gate', {}, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.queryByTestId('reports-page-daily')).toBeNull();
  });

  it('shows a range with its chart over the table, a first date after the last clears the last, and an empty range', async () => {
    till('manager', '/reports/daily');
    await screen.findByTestId('reports-page-daily', {}, { timeout: 5000 });
    const from = screen.getByTestId('reports-from') as HTMLInputElement;
    const to = screen.getByTestId('reports-to') as HTMLInputElement;
    await waitFor(() => expect(from.value).not.toBe(''));
    expect(to.value).toBe(from.value);
    const today = from.value;
    expect(from.max).toBe(today);
    const [y, m, d] = today.split('-').map(Number);
    const back = (days: number) => new Date(Date.UTC(y!, m! - 1, d! - days)).toISOString().slice(0, 10);
    setDate('reports-from', back(13));
    setDate('reports-to', today);
    await waitFor(() => expect(screen.getByTestId('reports-page-daily').dataset.from).toBe(back(13)));
    await waitFor(() => expect(screen.getAllByTestId('reports-table-row')).toHaveLength(14));
    expect(screen.getAllByTestId('reports-chart-bar')).toHaveLength(14);
    expect(screen.getByTestId('reports-table-total')).toHaveTextContent('Total');
    expect(to.min).toBe(back(13));
    // The last date before the first is forgotten: the core reports the first date alone.
    setDate('reports-to', back(10));
    setDate('reports-from', back(5));
    await waitFor(() => expect(screen.getByTestId('reports-page-daily').dataset.to).toBe(back(5)));
    expect(screen.getAllByTestId('reports-table-row')).toHaveLength(1);
    setDate('reports-from', back(40));
    setDate('reports-to', back(30));
    expect(await screen.findByTestId('reports-empty')).toHaveTextContent('No bills on this till for these business dates.');
    expect(screen.queryByTestId('reports-table-total')).toBeNull();
    expect(screen.queryByTestId('reports-chart')).toBeNull();
    setDate('reports-from', back(100));
    setDate('reports-to', back(8));
    expect(await screen.findByTestId('reports-error')).toHaveTextContent('A report covers at most 92 business dates');
    fireEvent.click(screen.getByTestId('reports-today'));
    await waitFor(() => expect(screen.getByTestId('reports-page-daily').dataset.from).toBe(today));
  });

  it('has no tax columns for an outlet without tax', async () => {
    till('manager,no-tax', '/reports/daily');
    const table = await screen.findByTestId('reports-table', {}, { timeout: 5000 });
    expect(table).not.toHaveTextContent('Before tax');
    expect(table).toHaveTextContent('Net sales');
  });

  it.each([
    ['manager', 'The report did not print: No bill printer is set up on this device'],
    ['manager,bill-printer', 'Printed on Counter printer'],
    ['manager,bill-printer,receipt-unconfirmed', 'Sent to the printer — printing not confirmed · Check the printer; Reprint only if nothing came out.'],
  ])('prints with "%s"', async (words, text) => {
    const { call } = till(words, '/reports/payments');
    await screen.findByTestId('reports-table', {}, { timeout: 5000 });
    fireEvent.click(screen.getByTestId('reports-print'));
    expect(await screen.findByTestId('reports-outcome')).toHaveTextContent(text);
    expect(call).toHaveBeenCalledWith('sales_report', { input: { dateFrom: null, dateTo: null, print: 'payments' } });
    // A failed print leaves the report shown.
    expect(screen.getByTestId('reports-table')).toBeInTheDocument();
  });

  it('lists the day closes, opens one and prints it again; a close over two dates shows both', async () => {
    const { call } = till('manager,bill-printer', '/reports/closes', [], [twoDates]);
    const row = await screen.findByTestId('reports-closes-row', {}, { timeout: 5000 });
    const both = '\u206608-03-2026\u2069 - \u206609-03-2026\u2069';
    expect(row).toHaveTextContent(both);
    expect(row).toHaveTextContent('Amal Haddad');
    fireEvent.click(within(row).getByTestId('reports-close-open-SHIFT-L-0041'));
    expect(await screen.findByTestId('reports-close-heading')).toHaveTextContent(`SH-0041 · ${both}`);
    expect(screen.getByTestId('day-report')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('reports-close-reprint'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('day_report', { shiftLocalId: 'SHIFT-L-0041', print: true }));
    fireEvent.click(screen.getByTestId('reports-close-back'));
    expect(await screen.findByTestId('reports-closes')).toBeInTheDocument();
  });

  it('says when no day was closed yet', async () => {
    till('manager', '/reports/closes', [], [{ day_closes: { needs: 'unlocked', run: () => [] } }]);
    expect(await screen.findByTestId('reports-closes-none', {}, { timeout: 5000 })).toHaveTextContent('No day has been closed on this till yet.');
  });
});
