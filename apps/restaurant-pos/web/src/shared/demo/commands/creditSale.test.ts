import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../backend';
import type { Approval, ArgsOf, SplitRequestInput as SplitRequest } from '../../contract';
import type { BillView } from '../bill';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };
const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));

interface Customer {
  localId: string;
  erpName: string | null;
  customerName: string;
  creditEnabled: boolean;
}

async function till(words = 'unlocked,credit') {
  const b = createDemoBackend(words, { now: () => NOW });
  await b.call('order_create', { payload: { local_id: 'ORD-1', order_type: 'dine_in', table: 'T4', covers: 2 } });
  await b.call('order_update', {
    payload: { local_id: 'ORD-1', ops: [{ op: 'add', line: { line_id: 'L1', item_code: 'HUMMUS', item_name: 'HUMMUS', qty: '2', rate: '1.000', modifiers: [], seat: null, course: null, source: 'pos' as const } }] },
  });
  const request = (split: SplitRequest) => ({ orderLocalId: 'ORD-1', split, serviceCharge: true, tips: {} });
  const settle = (split: SplitRequest, partId: string, credit: { customerKey: string; amount: string }, approvals: Approval[] = [], payments: [string, string][] = []) =>
    b.call('settle_bill', {
      input: { request: request(split), partId, tendered: payments.find(([m]) => m === 'Cash')?.[1] ?? '0', printReceipt: false, completeForProvider: false, payments: payments.map(([modeOfPayment, amount]) => ({ modeOfPayment, amount, reference: null })), credit, approvals },
    });
  const approve = (action: ArgsOf<'approve_credit'>['action'], subject: string) => b.call('approve_credit', { action, subject, ...MANAGER });
  return { b, settle, approve, quote: (split: SplitRequest) => b.call('quote_bill', { request: request(split) }) };
}

describe('the demo House Account at billing', () => {
  it('makes a customer: a known mobile asks first, a House Account needs the manager, and the approval is used once', async () => {
    const { b } = await till();
    const input = { customerName: 'Mariam', mobileNo: '968 9123 4567', location: null, emailId: null };
    const dup = await b.call('create_credit_customer', { input });
    expect([dup.outcome, dup.customer.customerName]).toEqual(['duplicate_mobile', 'Hamad Al Balushi']);
    const fresh = { ...input, mobileNo: '968 555 1234' };
    expect(await fails(b.call('create_credit_customer', { input: { ...fresh, creditFacility: { action: 'credit_facility', subject: 'new_customer:Mariam|9685551234', approver: MANAGER.approver, at: '2025-03-07T11:00:00.000Z' } } }))).toEqual({
      code: 'approval_required', message: 'credit_facility@new_customer:Mariam|9685551234',
    });
    const approval = await b.call('approve_credit', { action: 'credit_facility', customer: fresh, ...MANAGER });
    const made = await b.call('create_credit_customer', { input: { ...fresh, creditFacility: approval, creditLimit: '5' } });
    expect([made.outcome, made.customer.creditEnabled]).toEqual(['created', true]);
    expect((await fails(b.call('create_credit_customer', { input: { ...fresh, allowDuplicateMobile: true, creditFacility: approval } })))?.code).toBe('approval_required');
    const plain = await b.call('create_credit_customer', { input: { ...fresh, customerName: 'Other', mobileNo: '968 777 1234' } });
    expect(plain.customer.creditEnabled).toBe(false);
  });

  it('puts a bill on the account, asking the manager over the limit with the total on account as subject', async () => {
    const { b, settle } = await till();
    // Salim's limit is 1.000; the bill is 2.100 with VAT.
    expect(await fails(settle({ mode: 'none' }, 'all', { customerKey: 'CUST-0004', amount: '2.100' }))).toEqual({
      code: 'approval_required', message: 'credit_over_limit@credit CUST-0004 2.1',
    });
    expect(await fails(settle({ mode: 'none' }, 'all', { customerKey: 'CUST-0003', amount: '2.100' }))).toEqual({
      code: 'customer_not_enabled', message: 'This customer is not enabled for House Account',
    });
    expect((await fails(settle({ mode: 'none' }, 'all', { customerKey: 'CUST-0001', amount: '2.101' })))?.message).toBe('The amount on account is more than is due');
    // Cash 0.100 and 2.000 on account: within Hamad's limit.
    const done = await settle({ mode: 'none' }, 'all', { customerKey: 'CUST-0001', amount: '2.000' }, [], [['Cash', '0.100']]);
    expect(done.settled).toBe(true);
    const account = await b.call('credit_account', { customerKey: 'CUST-0001', limit: 50 });
    expect(account.bills.outstanding).toBe('34.500');
  });

  it('keeps an earlier equal part for the later ones and suggests its customer', async () => {
    const { b, settle, approve, quote } = await till();
    expect(await b.call('bill_credit_customer', { orderLocalId: 'ORD-1' })).toBeNull();
    const approval = await approve('credit_over_limit', 'credit CUST-0004 1.05');
    await settle({ mode: 'equal', parts: 2 }, 'part-1', { customerKey: 'CUST-0004', amount: '1.050' }, [approval]);
    const view = await quote({ mode: 'equal', parts: 2 });
    expect(view.creditSoFar).toEqual({ customer: expect.objectContaining({ erpName: 'CUST-0004' }), amount: '1.050' });
    expect(await b.call('bill_credit_customer', { orderLocalId: 'ORD-1' })).toEqual(expect.objectContaining({ erpName: 'CUST-0004' }));
    expect((await fails(settle({ mode: 'equal', parts: 2 }, 'part-2', { customerKey: 'CUST-0001', amount: '1.050' })))?.message).toBe("One bill goes on one customer's House Account");
    // The used approval does not count again: the whole 2.1 on account asks anew.
    expect(await fails(settle({ mode: 'equal', parts: 2 }, 'part-2', { customerKey: 'CUST-0004', amount: '1.050' }, [approval]))).toEqual({
      code: 'approval_required', message: 'credit_over_limit@credit CUST-0004 2.1',
    });
  });
  it('cancels a bill of an open order as the core does: its part is due again, taken again, counted once', async () => {
    const { b, settle, approve, quote } = await till();
    await b.call('order_update', {
      payload: { local_id: 'ORD-1', ops: [{ op: 'add', line: { line_id: 'L2', item_code: 'HUMMUS', item_name: 'HUMMUS', qty: '1', rate: '1.000', modifiers: [], seat: null, course: null, source: 'pos' as const } }] },
    });
    const split: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 } };
    const shown = async () => {
      const v = await quote(split);
      return [v.paid, v.due, v.paidParts, v.parts.map((p) => `${p.id} ${p.paid ? 'paid' : 'due'} ${p.quote.payable}`)];
    };
    const first = await settle(split, 'bill-1', { customerKey: 'CUST-0001', amount: '2.100' });
    expect(await shown()).toEqual(['2.100', '1.050', ['bill-1'], ['bill-1 paid 2.100', 'bill-2 due 1.050']]);
    const input = { billKey: `local:${first.invoiceLocalId}`, reason: 'Wrong customer', refundMode: null, refundSettled: false, clientRef: 'c1' };
    const approval = await approve('return', `invoice ${first.invoiceLocalId}`);
    await b.call('cancel_credit_bill', { input: { ...input, approvals: [approval] } });
    // Bill 1 is due again; Bill 2 alone does not pay the order.
    expect(await shown()).toEqual(['0.000', '3.150', [], ['bill-1 due 2.100', 'bill-2 due 1.050']]);
    const second = await settle(split, 'bill-2', { customerKey: 'CUST-0001', amount: '1.050' });
    expect([second.settled, second.order.status]).toEqual([false, 'open']);
    expect(await shown()).toEqual(['1.050', '2.100', ['bill-2'], ['bill-1 due 2.100', 'bill-2 paid 1.050']]);
    // Taken again on another customer's account: the order is paid, its bill counted once.
    const again = await settle(split, 'bill-1', { customerKey: 'CUST-0002', amount: '2.100' });
    expect([again.settled, again.order.status]).toEqual([true, 'paid']);
    const listed = (await b.call('list_orders', { scope: 'recent' })).find((o) => o.local_id === 'ORD-1');
    expect(listed?.grand_total).toBe('3.150');
  });
  it('bills a paid order again when a bill of it is cancelled, as the core does; a closed one stays closed', async () => {
    const { b, settle, approve, quote } = await till();
    await b.call('order_update', {
      payload: { local_id: 'ORD-1', ops: [{ op: 'add', line: { line_id: 'L2', item_code: 'HUMMUS', item_name: 'HUMMUS', qty: '1', rate: '1.000', modifiers: [], seat: null, course: null, source: 'pos' as const } }] },
    });
    const split: SplitRequest = { mode: 'item', bills: 2, assign: { L1: 0, L2: 1 } };
    const first = await settle(split, 'bill-1', { customerKey: 'CUST-0001', amount: '2.100' });
    const second = await settle(split, 'bill-2', { customerKey: 'CUST-0001', amount: '1.050' });
    expect([second.settled, second.order.status]).toEqual([true, 'paid']);
    const cancel = async (invoice: string, ref: string) => {
      const approval = await approve('return', `invoice ${invoice}`);
      await b.call('cancel_credit_bill', { input: { billKey: `local:${invoice}`, reason: 'Wrong customer', refundMode: null, refundSettled: false, clientRef: ref, approvals: [approval] } });
    };
    const listed = async (scope: 'active' | 'recent') => (await b.call('list_orders', { scope })).find((o) => o.local_id === 'ORD-1');
    await cancel(first.invoiceLocalId, 'c1');
    const billed = await listed('active');
    expect([billed?.status, billed?.paid_at]).toEqual(['billed', null]);
    const v = await quote(split);
    expect([v.paid, v.due, v.paidParts]).toEqual(['1.050', '2.100', ['bill-2']]);
    const again = await settle(split, 'bill-1', { customerKey: 'CUST-0002', amount: '2.100' });
    expect([again.settled, again.order.status]).toEqual([true, 'paid']);
    // Closed after the guest left: a cancel is a refund, the order stays closed.
    await b.call('order_close', { payload: { local_id: 'ORD-1' } });
    await cancel(second.invoiceLocalId, 'c2');
    expect((await listed('recent'))?.status).toBe('closed');
  });
});
