import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

type Sent = { clientRef: string; refundMode: string | null; approvals: { action: string }[] };

describe('the cancel of a House Account bill', () => {
  it("refunds in the quote's mode unless the cashier picks another, with a new reference and no approval once the cancel changes", async () => {
    const { call } = till('unlocked,credit,credit-cancels', '/house-account');
    fireEvent.click(await screen.findByTestId('house-account-customer-CUST-0001', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('house-account-tab-bills'));
    fireEvent.click(await screen.findByTestId('house-account-cancel-A-103'));
    await screen.findByTestId('house-account-quote');
    expect(screen.getByTestId('house-account-refund-Card')).toHaveAttribute('aria-checked', 'true');
    fireEvent.change(screen.getByTestId('house-account-cancel-reason'), { target: { value: 'wrong customer' } });
    const sent = (): Sent[] => call.mock.calls.filter((c) => c[0] === 'cancel_credit_bill').map((c) => (c[1] as { input: Sent }).input);

    fireEvent.click(screen.getByTestId('house-account-cancel-confirm'));
    await screen.findByTestId('house-account-approval');
    fireEvent.click(within(screen.getByTestId('house-account-approval')).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByTestId('house-account-approval')).toBeNull());

    fireEvent.click(screen.getByTestId('house-account-refund-Cash'));
    expect(screen.getByTestId('house-account-quote')).toHaveTextContent('Refunded (Cash): 4.500');
    fireEvent.click(screen.getByTestId('house-account-cancel-confirm'));
    expect(await screen.findByText(/Cash goes back only for a part settled in cash at a till/)).toBeInTheDocument();

    fireEvent.click(screen.getByTestId('house-account-refund-Card'));
    fireEvent.click(screen.getByTestId('house-account-cancel-confirm'));
    const box = await screen.findByTestId('house-account-approval');
    fireEvent.click(await within(box).findByTestId('picker-chip-amal@demo.tavelo'));
    for (const d of '1111') fireEvent.click(within(box).getByTestId(`pin-key-${d}`));
    const ok = within(box).queryByTestId('pin-ok');
    if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
    await screen.findByTestId('house-account-cancel-result');
    expect(screen.getByTestId('house-account-cancel-refunded')).toHaveTextContent('Refunded (Card): 4.500');

    const all = sent();
    expect(all.map((s) => [s.refundMode, s.approvals.map((a) => a.action)])).toEqual([
      ['Card', []], ['Cash', []], ['Card', []], ['Card', ['return']],
    ]);
    expect(new Set(all.slice(0, 3).map((s) => s.clientRef)).size).toBe(3);
    expect(all[3]!.clientRef).toBe(all[2]!.clientRef);
  });
});
