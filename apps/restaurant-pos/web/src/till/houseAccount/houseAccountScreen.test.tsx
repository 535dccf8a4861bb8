import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const toastTitles = () => toastStore.get().map((x) => x.title);

async function openCustomer(words: string) {
  till(words, '/house-account');
  fireEvent.click(await screen.findByTestId('house-account-customer-CUST-0001', {}, { timeout: 5000 }));
}

describe('the House Account screen', () => {
  it('sends a till without house accounts to the floor', async () => {
    till('unlocked', '/house-account');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    expect(screen.queryByTestId('screen-house-account')).toBeNull();
  });

  // The open bills' table: its headings, each bill's posting date in the outlet's date format (the
  // demo's A-101 was posted 20 days ago), the outlet ("—" when none), the bill's total and what is
  // still owed.
  it.each([
    ['unlocked,credit', (y: string, m: string, d: string) => `${d}-${m}-${y}`],
    ['unlocked,credit,date-mdy', (y: string, m: string, d: string) => `${m}-${d}-${y}`],
  ] as const)('lists the open bills under their headings (%s)', async (words, inFormat) => {
    const [y, m, d] = new Date(Date.now() - 20 * 86_400_000).toISOString().slice(0, 10).split('-') as [string, string, string];
    await openCustomer(words);
    const head = await screen.findByTestId('house-account-open-head');
    expect([...head.querySelectorAll('[role="columnheader"]')].map((h) => h.textContent)).toEqual(['Tick all', 'Date', 'Bill', 'Outlet', 'Total', 'Still owed']);
    const cells = [...screen.getByTestId('house-account-open-A-101').querySelectorAll('[role="cell"]')].map((c) => c.textContent!.replace(/[\u2066-\u2069]/g, '').trim());
    expect(cells).toEqual(['', inFormat(y, m, d), 'A-101', '—', '10.000', '10.000']);
    // "Tick all" ticks every bill, then none.
    fireEvent.click(screen.getByTestId('house-account-tickall'));
    expect(screen.getAllByRole('checkbox').every((box) => (box as HTMLInputElement).checked)).toBe(true);
    fireEvent.click(screen.getByTestId('house-account-tickall'));
    expect(screen.getAllByRole('checkbox').some((box) => (box as HTMLInputElement).checked)).toBe(false);
  });

  it('fills the amount from the ticks, asks before keeping the rest as advance, and records the payment once', async () => {
    await openCustomer('unlocked,credit');
    fireEvent.click(await screen.findByTestId('house-account-tick-A-101'));
    fireEvent.click(screen.getByTestId('house-account-tick-A-102'));
    expect(screen.getByTestId('house-account-amount')).toHaveValue('25.000');
    type('house-account-amount', '30');
    fireEvent.click(screen.getByTestId('house-account-pay'));
    const ask = await screen.findByTestId('house-account-advance');
    expect(ask).toHaveTextContent('5.000 is more than the selected bills. Keep it as advance on the account?');
    const keep = screen.getByTestId('house-account-keep-advance');
    fireEvent.click(keep);
    fireEvent.click(keep);
    await waitFor(() => expect(toastTitles()).toContain('Payment recorded: 30.000'));
    expect(toastTitles().filter((x) => x === 'Payment recorded: 30.000')).toHaveLength(1);
    await waitFor(() => expect(screen.getByTestId('house-account-outstanding')).toHaveTextContent('7.500'));
    const row = await screen.findByTestId('house-account-payment-CRCPT-L-1');
    expect(row).toHaveTextContent('Hamad Al Balushi');
    expect(row).toHaveTextContent('30.000');
    act(() => toastStore.set([]));
    fireEvent.click(screen.getByTestId('house-account-payment-reprint-CRCPT-L-1'));
    await waitFor(() => expect(toastTitles()).toContain('Slip printed'));
    type('house-account-amount', '');
    fireEvent.click(screen.getByTestId('house-account-pay'));
    expect(await screen.findByText('Enter the amount.')).toBeInTheDocument();
  });

  it('cancels a bill after the manager approves the return, and reprints its slip', async () => {
    await openCustomer('unlocked,credit,credit-cancels');
    expect(screen.getByTestId('house-account-payments')).toHaveTextContent('No payment on account in this shift yet.');
    fireEvent.click(await screen.findByTestId('house-account-tab-bills'));
    fireEvent.click(await screen.findByTestId('house-account-cancel-A-103'));
    await screen.findByTestId('house-account-quote');
    fireEvent.click(screen.getByTestId('house-account-cancel-confirm'));
    expect(await screen.findByText('Give a reason for the cancel.')).toBeInTheDocument();
    type('house-account-cancel-reason', 'Guest disputed the bill');
    fireEvent.click(screen.getByTestId('house-account-cancel-confirm'));
    await screen.findByTestId('house-account-approval');
    fireEvent.click(await screen.findByTestId('picker-chip-amal@demo.tavelo'));
    for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    const ok = screen.queryByTestId('pin-ok');
    if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
    await screen.findByTestId('house-account-cancel-result');
    expect(screen.getByTestId('house-account-cancel-credited')).toHaveTextContent('7.500');
    expect(screen.getByTestId('house-account-cancel-refunded')).toHaveTextContent('Refunded (Card): 4.500');
    expect(toastTitles()).toContain('Cancel slip printed');
    fireEvent.click(screen.getByTestId('house-account-cancel-close'));
    fireEvent.click(await screen.findByTestId('house-account-reprint-A-103'));
    await waitFor(() => expect(toastTitles().filter((x) => x === 'Cancel slip printed')).toHaveLength(2));
  });

  it('offline shows the outstanding as not known with the time of the figures', async () => {
    const { b } = till('unlocked,credit', '/house-account');
    act(() => b.controls.setNetwork('internet-down'));
    fireEvent.click(await screen.findByTestId('house-account-customer-CUST-0001', {}, { timeout: 5000 }));
    await waitFor(() => expect(screen.getByTestId('house-account-outstanding')).toHaveTextContent('Outstanding: Not known (offline)'));
    expect(screen.getByTestId('house-account-outstanding')).toHaveTextContent(/as of \d\d:\d\d/);
  });
});
