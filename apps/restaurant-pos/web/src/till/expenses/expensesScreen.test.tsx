import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ExpenseView } from '../../shared/contract';
import type { DemoCommandTable } from '../../shared/demo/backend';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });

async function approve(dialog: string) {
  await screen.findByTestId(dialog);
  fireEvent.click(await screen.findByTestId('picker-chip-amal@demo.tavelo'));
  for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
  const ok = screen.queryByTestId('pin-ok');
  if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
}

/** An expense as the core lists it, with what the case does not set left empty. */
function expense(e: Partial<ExpenseView>): ExpenseView {
  return {
    localId: '', shiftLocalId: 'SHIFT-L-1', businessDate: '2026-03-10', user: 'sara@demo.tavelo', userName: 'Sara', approvedBy: null, supplier: null, supplierName: null,
    payeeName: null, billNo: null, billDate: null, modeOfPayment: 'Cash', cash: true, currency: 'OMR', net: e.total ?? '0', tax: '0.000', total: '0', withVat: false,
    lines: [], notes: null, status: 'live', photo: 'none', photoError: null, booking: null, bookingError: null, erpName: null, syncState: 'queued', syncError: null,
    dayOpen: true, editable: true, createdAt: '', ...e,
  };
}

/** An expense listed from an earlier day, and one of this day. */
const listed: DemoCommandTable = {
  expense_list: {
    needs: 'unlocked',
    run: () => [
      expense({
        localId: 'E-1', createdAt: '2026-03-10 09:41', dayOpen: true, cash: true, editable: true, total: '12.500', modeOfPayment: 'Cash', payeeName: 'Ali',
        lines: [{ category: 'ICE', categoryName: 'Ice', categoryNameAr: 'ثلج', description: null, amount: '12.500', paid: '12.500' }], syncState: 'synced',
        booking: 'Not booked', bookingError: 'No budget account', photo: 'failed', photoError: 'The server refused',
      }),
      expense({
        localId: 'E-0', createdAt: '2026-03-09 18:02', dayOpen: false, cash: false, editable: false, total: '4.000', modeOfPayment: 'Card', supplierName: 'Fresh Foods', billNo: 'B-1',
        lines: [{ category: 'FOOD', categoryName: 'Food supplies', categoryNameAr: null, description: null, amount: '4.000', paid: '4.000' }], syncState: 'queued', photo: 'none',
      }),
    ],
  },
};

describe('the Expenses screen', () => {
  it('says why expenses are off when there is nothing to list', async () => {
    till('unlocked,no-expenses', '/expenses');
    const notice = await screen.findByTestId('expenses-off', {}, { timeout: 5000 });
    expect(notice).toHaveTextContent('Expenses are not available for this outlet.');
    expect(notice).toHaveTextContent('Expenses are switched off for this outlet. A manager turns them on');
    expect(screen.queryByTestId('expense-add')).toBeNull();
  });

  it('with expenses off the earlier entries still show, with delete but no add or edit', async () => {
    till('unlocked,no-expenses', '/expenses', [], [listed]);
    const row = await screen.findByTestId('expense-row-E-1', {}, { timeout: 5000 });
    expect(screen.getByTestId('expenses-off')).toBeInTheDocument();
    expect(screen.queryByTestId('expense-add')).toBeNull();
    expect(screen.queryByTestId('expense-edit-E-1')).toBeNull();
    expect(screen.getByTestId('expense-delete-E-1')).toBeInTheDocument();
    expect(row).toHaveTextContent('Ali');
    expect(within(row).getByTestId('expense-chip-exp.booking.notBooked').closest('td')).toHaveAttribute('title', 'No budget account');
    expect(within(row).getByTestId('expense-chip-exp.photoFailed')).toHaveTextContent('Photo not sent');
    expect(screen.getByTestId('expense-drawer')).toHaveTextContent('Paid from the drawer: 12.500');
    const earlier = screen.getByTestId('expense-row-E-0');
    expect(earlier).toHaveTextContent('Fresh Foods · B-1');
    expect(earlier).toHaveTextContent('Not from the drawer');
    expect(screen.queryByTestId('expense-delete-E-0')).toBeNull();
  });

  it('adds an expense without a PIN, with the problems first and the exact input sent', async () => {
    const { call } = till('unlocked,ksa', '/expenses');
    const add = await screen.findByTestId('expense-add', {}, { timeout: 5000 });
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(add);
    await screen.findByTestId('expense-dialog');
    fireEvent.click(screen.getByTestId('expense-save'));
    expect(screen.getByTestId('expense-dialog')).toHaveTextContent('Choose what the expense was for');
    expect(screen.getByTestId('expense-dialog')).toHaveTextContent('Enter the amount paid');
    type('expense-category', 'FOOD');
    type('expense-amount', '100');
    await waitFor(() => expect(screen.getByTestId('expense-net')).toHaveTextContent('86.96'));
    type('expense-tax', '100');
    expect(screen.getByTestId('expense-dialog')).toHaveTextContent('The tax must be 0 or more and less than the amount paid');
    type('expense-tax', '');
    fireEvent.click(screen.getByTestId('expense-more'));
    type('expense-bill-no', ' B-7 ');
    fireEvent.click(screen.getByTestId('expense-save'));
    await screen.findByTestId('expense-row-EXP-DEMO-0001');
    expect(screen.queryByTestId('expense-approval')).toBeNull();
    expect(call.mock.calls.find(([name]) => name === 'expense_add')?.[1]).toEqual({
      input: { supplier: null, payeeName: null, billNo: 'B-7', billDate: null, modeOfPayment: 'Cash', withVat: true, tax: null, notes: null, lines: [{ category: 'FOOD', description: null, amount: '100' }] },
      approval: null,
    });
    expect(screen.getByTestId('expense-drawer')).toHaveTextContent('Paid from the drawer: 100.00');
  });

  it('an edit always asks for the manager', async () => {
    const { call } = till('unlocked,ksa', '/expenses');
    const add = await screen.findByTestId('expense-add', {}, { timeout: 5000 });
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(add);
    type('expense-category', 'ICE');
    type('expense-amount', '10');
    fireEvent.click(screen.getByTestId('expense-mode-Card'));
    fireEvent.click(screen.getByTestId('expense-save'));
    fireEvent.click(await screen.findByTestId('expense-edit-EXP-DEMO-0001'));
    expect((screen.getByTestId('expense-amount') as HTMLInputElement).value).toBe('10.00');
    type('expense-amount', '12');
    fireEvent.click(screen.getByTestId('expense-save'));
    await approve('expense-approval');
    await waitFor(() => expect(screen.queryByTestId('expense-dialog')).toBeNull());
    const edit = call.mock.calls.find(([name]) => name === 'expense_edit')?.[1] as { localId: string; approval: unknown; input: { modeOfPayment: string } };
    expect([edit.localId, edit.input.modeOfPayment, edit.approval]).toEqual(['EXP-DEMO-0001', 'Card', { approver: 'amal@demo.tavelo', pin: '1111' }]);
    await waitFor(() => expect(screen.getByTestId('expense-row-EXP-DEMO-0001')).toHaveTextContent('12.00'));
    expect(screen.getByTestId('expense-row-EXP-DEMO-0001')).toHaveTextContent('Not from the drawer');
  });
});
