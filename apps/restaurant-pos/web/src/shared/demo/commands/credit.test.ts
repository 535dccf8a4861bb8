import { describe, expect, it } from 'vitest';
import type { Approval, CancelInput } from '../../contract';
import { createDemoBackend } from '../backend';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));
const NOON = Date.parse('2026-03-10T08:00:00Z');
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };

interface Account {
  bills: { outstanding: string | null; advance: string; bills: { key: string; offlineNumber: string; outstanding: string }[] };
}
interface Receipt {
  localId: string;
  amount: string;
  planned: { key: string; amount: string }[];
  advance: string;
}
interface CreditBill {
  key: string;
  number: string;
  cancellable: boolean;
  cancelled: boolean;
}

const pay = (amount: string, clientRef: string, over: Record<string, unknown> = {}) => ({
  input: { customerKey: 'CUST-0001', modeOfPayment: 'Cash', amount, reference: null, clientRef, ...over },
});

describe('the demo house accounts', () => {
  it('is refused while house accounts are off, and finds enabled customers by name or mobile', async () => {
    expect(await fails(createDemoBackend('manager', { now: () => NOON }).call('credit_customers', { query: '' }))).toEqual({
      code: 'credit_off', message: 'House Account is switched off for this outlet',
    });
    const b = createDemoBackend('credit,manager', { now: () => NOON });
    const names = async (cmd: 'credit_customers' | 'credit_candidates', query: string) => (await b.call(cmd, { query })).map((c) => c.customerName);
    expect(await names('credit_customers', 'hamad')).toEqual(['Hamad Al Balushi']);
    expect(await names('credit_customers', '998877')).toEqual(['نورة سالم']);
    expect(await names('credit_candidates', '')).toEqual(['Khalid Rashid']);
    expect(await fails(b.call('credit_account', { customerKey: 'CUST-0003', limit: null }))).toEqual({
      code: 'customer_not_enabled', message: 'This customer is not enabled for House Account',
    });
  });

  it('pays ticked bills, asks before keeping an excess as advance, and answers a repeated request with its first result', async () => {
    const b = createDemoBackend('credit,manager', { now: () => NOON });
    const account = await b.call('credit_account', { customerKey: 'CUST-0001', limit: null });
    expect(account.bills.outstanding).toBe('32.500');
    expect(account.bills.bills.map((x) => [x.offlineNumber, x.outstanding])).toEqual([['A-101', '10.000'], ['A-102', '15.000'], ['A-103', '7.500']]);
    const ticks = { invoices: ['SINV-0101', 'local:SINV-L-A-102'] };
    expect(await fails(b.call('receive_credit_payment', pay('30', 'r1', ticks)))).toEqual({
      code: 'advance_unconfirmed', message: '5.000 is more than the selected bills. Keep it as advance on the account?',
    });
    const first = await b.call('receive_credit_payment', pay('30', 'r1', { ...ticks, advanceConfirmed: true }));
    expect(first.planned).toEqual({
      // Each bill with the number the list shows for it, for the slip.
      rows: [
        { key: 'SINV-0101', allocatedMinor: 10000, leftMinor: 0, number: 'A-101' },
        { key: 'local:SINV-L-A-102', allocatedMinor: 15000, leftMinor: 0, number: 'A-102' },
      ],
      advanceMinor: 5000, skipped: [],
    });
    expect(first.lines.map((l) => [l.kind, l.value])).toEqual([
      ['customer', 'Hamad Al Balushi'], ['previous_balance', '32.500'], ['received', '30.000'], ['advance', '5.000'], ['mode', 'Cash'],
    ]);
    expect(first.advance).toBe('5.000');
    expect(await b.call('receive_credit_payment', pay('30', 'r1', { ...ticks, advanceConfirmed: true }))).toEqual(first);
    const oldestFirst = await b.call('receive_credit_payment', pay('2', 'r2'));
    expect(oldestFirst.planned?.rows.map(({ key, allocatedMinor, leftMinor }) => ({ key, allocatedMinor, leftMinor }))).toEqual([{ key: 'SINV-0103', allocatedMinor: 2000, leftMinor: 5500 }]);
    expect((await b.call('credit_receipts', {})).map((r) => r.amount)).toEqual(['30.000', '2.000']);
    expect(await b.call('credit_receipts', { shiftLocalId: 'SHIFT-L-0041' })).toEqual([]);
    expect((await b.call('credit_account', { customerKey: 'CUST-0001', limit: null })).bills.outstanding).toBe('5.500');
    expect(await b.call('print_credit_receipt', { localId: first.localId })).toMatchObject({ ok: true });
    const refusals: [{ localId: string }, { code: string; message: string }][] = [
      [{ localId: '  ' }, { code: 'validation', message: 'The receipt is missing' }],
      [{ localId: 'CRCPT-L-99' }, { code: 'not_found', message: 'Receipt not found' }],
    ];
    for (const [args, refusal] of refusals) expect(await fails(b.call('print_credit_receipt', args))).toEqual(refusal);
  });

  it('quotes and cancels a bill once a manager approves the return; a resend answers the kept view without printing', async () => {
    const b = createDemoBackend('credit,credit-cancels,manager', { now: () => NOON });
    const bills = await b.call('credit_bills', { customerKey: 'CUST-0001' });
    expect(bills.map((x) => [x.number, x.cancellable])).toEqual([['A-103', true], ['A-102', true], ['A-101', true]]);
    expect(await b.call('quote_credit_cancel', { billKey: 'SINV-0103' })).toEqual({
      billKey: 'SINV-0103', number: 'A-103', total: '12.000', offline: false, creditToAccount: '7.500', refund: '4.500', refundMode: 'Card', paidAtSale: '4.500',
      settled: '0.000', settledRefund: null, dueAgain: null, closedOrder: null,
    });
    const input = { billKey: 'SINV-0103', reason: 'Guest disputed the bill', refundMode: 'Card', refundSettled: false, approvals: [] as Approval[], clientRef: 'c1' };
    const refusals: [Partial<CancelInput>, { code: string; message: string }][] = [
      [{ reason: '   ' }, { code: 'reason_required', message: 'Give a reason for the cancel' }],
      [{ reason: 'ب'.repeat(141) }, { code: 'reason_required', message: 'Keep the reason to 140 characters' }],
      [{ clientRef: '' }, { code: 'validation', message: 'The cancel is missing its reference' }],
      [{}, { code: 'approval_required', message: 'return@invoice SINV-0103' }],
    ];
    for (const [over, refusal] of refusals) expect(await fails(b.call('cancel_credit_bill', { input: { ...input, ...over } }))).toEqual(refusal);
    const approval = await b.call('approve_credit', { action: 'return', subject: 'invoice SINV-0103', ...MANAGER });
    const view = await b.call('cancel_credit_bill', {
      input: { ...input, approvals: [approval] },
    });
    expect(view).toMatchObject({ creditedToAccount: '7.500', refunded: '4.500', refundMode: 'Card', approver: 'Amal Rahman', newOutstanding: '25.000' });
    expect(view.print).toMatchObject({ ok: true });
    expect(await b.call('cancel_credit_bill', { input: { ...input, approvals: [approval] } })).toEqual({ ...view, print: null });
    expect(await fails(b.call('cancel_credit_bill', { input: { ...input, approvals: [approval], clientRef: 'c2' } }))).toEqual({
      code: 'already_cancelled', message: 'This bill is already cancelled',
    });
    expect((await b.call('credit_bills', { customerKey: 'CUST-0001' }))[0]).toMatchObject({ cancelled: true, cancellable: false });
    expect(await b.call('print_credit_cancel', { billKey: 'SINV-0103' })).toMatchObject({ ok: true });
  });

  it('"cancel-refused" and "enable-refused" refuse; enabling needs the manager and takes the switched credit days', async () => {
    const b = createDemoBackend('credit,credit-cancels,cancel-refused,manager', { now: () => NOON });
    const approval = await b.call('approve_credit', { action: 'return', subject: 'invoice SINV-0101', ...MANAGER });
    expect(await fails(b.call('cancel_credit_bill', { input: { billKey: 'SINV-0101', reason: 'x', refundMode: null, refundSettled: false, approvals: [approval], clientRef: 'c' } }))).toEqual({
      code: 'needs_connection', message: 'This bill is of another till: connect to the server to cancel it',
    });
    expect(await fails((b.call as (n: string, a: unknown) => Promise<unknown>)('enable_credit_customer', { input: { customerKey: 'CUST-0003' }, approval: null }))).toEqual({
      code: 'approval_required', message: 'credit_facility@CUST-0003',
    });
    b.controls.setSwitch('creditDays', 45);
    const facility = await b.call('approve_credit', { action: 'credit_facility', subject: 'CUST-0003', ...MANAGER });
    expect(await b.call('enable_credit_customer', { input: { customerKey: 'CUST-0003', creditLimit: '20' }, approval: facility })).toMatchObject({ creditEnabled: true });
    expect((await b.call('credit_account', { customerKey: 'CUST-0003', limit: null })).credit).toMatchObject({ limit: '20.000', creditDays: 45 });
    const refused = createDemoBackend('credit,enable-refused,manager', { now: () => NOON });
    const again = await refused.call('approve_credit', { action: 'credit_facility', subject: 'CUST-0003', ...MANAGER });
    expect((await fails(refused.call('enable_credit_customer', { input: { customerKey: 'CUST-0003' }, approval: again })))?.code).toBe('server');
  });
});
