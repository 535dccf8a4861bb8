import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CreditAccount } from '../../shared/contract';
import type { DemoCommandTable } from '../../shared/demo/backend';
import { creditCommands } from '../../shared/demo/commands/credit';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const settles = (call: { mock: { calls: unknown[][] } }) => call.mock.calls.filter((c) => c[0] === 'settle_bill');

async function managerApproves(dialog: string) {
  const box = await screen.findByTestId(dialog);
  fireEvent.click(await within(box).findByTestId('picker-chip-amal@demo.tavelo'));
  for (const d of '1111') fireEvent.click(within(box).getByTestId(`pin-key-${d}`));
  const ok = within(box).queryByTestId('pin-ok');
  if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
}

describe('House Account at billing', () => {
  it('makes a customer from a typed mobile, approves the House Account and the sale over its limit, and settles once', async () => {
    const { call } = till('unlocked,credit', '/bill/demo-3');
    fireEvent.click(await screen.findByTestId('bill-pay', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('pay-house'));
    expect(screen.getByTestId('pay-complete')).toHaveTextContent('Confirm House Account sale');
    expect(screen.getByTestId('pay-complete')).toBeDisabled();
    type('credit-search', '96 555-1234');
    await screen.findByTestId('credit-no-match');
    fireEvent.click(screen.getByTestId('credit-new-customer'));
    expect(screen.getByTestId('new-customer-mobile')).toHaveValue('96 555-1234');
    expect(screen.getByTestId('new-customer-name')).toHaveValue('');
    fireEvent.click(screen.getByTestId('new-customer-create'));
    expect(await screen.findByText("Enter the customer's name.")).toBeInTheDocument();
    type('new-customer-name', 'Mariam Saleh');
    type('new-customer-mobile', '9-6-5-5-5');
    expect(screen.getByText('Enter a mobile number of at least 6 digits.')).toBeInTheDocument();
    type('new-customer-mobile', '96 555-1234');
    fireEvent.click(screen.getByTestId('new-customer-facility'));
    type('new-customer-limit', '5.1234');
    expect(screen.getByText('Enter the limit with at most 3 decimals')).toBeInTheDocument();
    type('new-customer-limit', '5');
    type('new-customer-days', '30');
    fireEvent.click(screen.getByTestId('new-customer-create'));
    expect(await screen.findByTestId('new-customer-approval-line')).toHaveTextContent('A manager approves the House Account for Mariam Saleh');
    await managerApproves('new-customer-approval');
    expect(await screen.findByTestId('credit-customer-name')).toHaveTextContent('Mariam Saleh');
    await waitFor(() => expect(screen.getByTestId('credit-standing')).toHaveTextContent('Limit 5.000 · Balance 0.000 · Available 5.000'));
    expect(screen.getByTestId('credit-new')).toHaveTextContent('8.400');
    expect(screen.getByTestId('credit-over-limit')).toHaveTextContent('Over the House Account limit: a manager approves');
    fireEvent.click(screen.getByTestId('pay-complete'));
    // The last part: the core's refusal drives the approval, then the same request goes again.
    expect(await screen.findByTestId('credit-approval-line')).toHaveTextContent('Mariam Saleh goes over the House Account limit');
    expect(settles(call)).toHaveLength(1);
    await managerApproves('credit-approval');
    await screen.findByTestId('paid-toast', {}, { timeout: 5000 });
    const sent = settles(call).map((c) => (c[1] as { input: Record<string, unknown> }).input);
    expect(sent).toHaveLength(2);
    expect(sent[1]!.credit).toEqual({ customerKey: expect.stringMatching(/^CUST-N/), amount: '8.400' });
    expect(sent[1]!.payments).toEqual([]);
    expect((sent[1]!.approvals as { action: string }[]).map((a) => a.action)).toEqual(['credit_over_limit']);
    expect({ ...sent[0], approvals: null }).toEqual({ ...sent[1], approvals: null });
  });

  it('enables a customer with a limit and days the manager approves; a changed limit asks again', async () => {
    till('unlocked,credit', '/bill/demo-3');
    fireEvent.click(await screen.findByTestId('bill-pay', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('pay-house'));
    fireEvent.click(screen.getByTestId('credit-enable-customer'));
    fireEvent.click(await screen.findByTestId('enable-candidate-CUST-0003'));
    type('enable-customer-days', '366');
    expect(screen.getByText('Credit days are 0 to 365')).toBeInTheDocument();
    expect(screen.getByTestId('enable-customer-confirm')).toBeDisabled();
    type('enable-customer-days', '15');
    type('enable-customer-limit', '20');
    fireEvent.click(screen.getByTestId('enable-customer-ask'));
    expect(await screen.findByTestId('enable-customer-approval-line')).toHaveTextContent('Switch on House Account for Khalid Rashid: limit 20, 15 days');
    await managerApproves('enable-customer-approval');
    await screen.findByTestId('enable-customer-approved');
    type('enable-customer-limit', '25');
    expect(screen.queryByTestId('enable-customer-approved')).toBeNull();
    type('enable-customer-limit', '20');
    expect(screen.getByTestId('enable-customer-approved')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('enable-customer-confirm'));
    expect(await screen.findByTestId('credit-customer-name')).toHaveTextContent('Khalid Rashid');
    await waitFor(() => expect(screen.getByTestId('credit-standing')).toHaveTextContent('Limit 20.000 · Balance 0.000 · Available 20.000'));
  });

  it('asks the manager before an earlier equal part goes over the limit, then the next part shows the account fixed', async () => {
    const { call } = till('unlocked,credit', '/bill/demo-1');
    fireEvent.click(await screen.findByTestId('split-equal', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('equal-minus'));
    await waitFor(() => expect(screen.queryByTestId('part-part-3')).toBeNull());
    fireEvent.click(screen.getByTestId('part-pay-part-1'));
    fireEvent.click(await screen.findByTestId('pay-house'));
    type('credit-search', 'Salim');
    fireEvent.click(await screen.findByTestId('credit-customer-CUST-0004'));
    expect(await screen.findByTestId('credit-over-limit')).toHaveTextContent('a manager approves now, before the guest leaves');
    fireEvent.click(screen.getByTestId('pay-complete'));
    expect(await screen.findByTestId('credit-approval-line')).toHaveTextContent('Salim Al Harthy goes over the House Account limit');
    expect(settles(call)).toHaveLength(0);
    await managerApproves('credit-approval');
    await screen.findByTestId('paid-toast', {}, { timeout: 5000 });
    const first = (settles(call)[0]![1] as { input: { approvals: { action: string; subject: string }[] } }).input;
    expect(settles(call)).toHaveLength(1);
    expect(first.approvals.map((a) => [a.action, a.subject])).toEqual([['credit_over_limit', 'credit CUST-0004 1.102']]);
    await waitFor(() => expect(screen.getByTestId('part-part-1').dataset.paid).toBe('true'));
    fireEvent.click(screen.getByTestId('part-pay-part-2'));
    fireEvent.click(await screen.findByTestId('pay-house'));
    expect(await screen.findByText("This bill's earlier parts are on this customer's House Account")).toBeInTheDocument();
    expect(screen.queryByTestId('credit-change')).toBeNull();
  });
});

describe("the account's standing at billing", () => {
  /** credit_account answering only once `release` is called, its answer changed by `change` (or failing). */
  function heldAccount(change: (a: CreditAccount) => CreditAccount | Error) {
    let release = () => {};
    const gate = new Promise<void>((ok) => (release = ok));
    const table: DemoCommandTable = {
      credit_account: {
        needs: 'unlocked',
        async run(ctx, args) {
          await gate;
          const changed = change(await creditCommands.credit_account!.run(ctx, args));
          if (changed instanceof Error) ctx.fail('internal', changed.message);
          return changed as CreditAccount;
        },
      },
    };
    return { table, release: () => act(() => release()) };
  }

  it.each<[string, string, (a: CreditAccount) => CreditAccount | Error, RegExp]>([
    ['a balance', 'unlocked,credit', (a) => a, /^\d+\.\d{3}$/],
    ['no balance known, the till online', 'unlocked,credit', (a) => ({ ...a, credit: { ...a.credit, outstanding: null } }), /^Not known$/],
    ['no balance known, the till offline', 'unlocked,credit,internet-down', (a) => ({ ...a, credit: { ...a.credit, outstanding: null } }), /^Not known \(offline\)$/],
    ['the read failing', 'unlocked,credit', () => new Error('database error: disk I/O error'), /^Not known$/],
  ])('%s: says it is reading and holds Confirm until the standing is in', async (_, words, change, after) => {
    const held = heldAccount(change);
    till(words, '/bill/demo-3', [], [held.table]);
    fireEvent.click(await screen.findByTestId('bill-pay', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('pay-house'));
    type('credit-search', 'Salim');
    fireEvent.click(await screen.findByTestId('credit-customer-CUST-0004'));
    const existing = await screen.findByTestId('credit-existing');
    expect(existing).toHaveTextContent(/^Reading the account…$/);
    expect(screen.getByTestId('credit-panel')).not.toHaveTextContent(/offline/);
    expect(screen.getByTestId('pay-complete')).toBeDisabled();
    held.release();
    await waitFor(() => expect(screen.getByTestId('credit-existing')).not.toHaveTextContent('Reading'));
    expect(screen.getByTestId('credit-existing').textContent!.replace(/[\u2066-\u2069]/g, '')).toMatch(after);
    expect(screen.getByTestId('pay-complete')).toBeEnabled();
  });
});
