import { describe, expect, it } from 'vitest';
import type { Approval } from '../../shared/contract';
import { RequestIds } from '../houseAccount/houseAccountRules';
import { approvalAsked, asOfShown, earlyActions, isLastPart, settleIdentity, SettleApprovals } from './creditSettle';

// Approvals are told apart by when they were given.
const approval = (action: Approval['action'], subject: string | null, at: string): Approval => ({ action, subject, approver: 'amal@demo.tavelo', at });

describe('the approvals of a House Account settlement', () => {
  it.each([
    ['credit_over_limit@credit CUST-1 8.4', { action: 'credit_over_limit', subject: 'credit CUST-1 8.4' }],
    ['credit_sale@credit C 1', { action: 'credit_sale', subject: 'credit C 1' }],
    ['return@invoice SINV-1', { action: 'return', subject: 'invoice SINV-1' }],
    ['credit_sale', { action: 'credit_sale', subject: null }],
    ['price_change@line 1 rate 2', null],
    ['Credit_sale@x', null],
    ['A manager approves this', null],
  ] as const)('"%s" asks %j', (message, want) => {
    expect(approvalAsked(message)).toEqual(want);
  });

  it.each([
    ['one bill', null, [], 'all', true],
    ['the first of two equal parts', ['4.200', '4.200'], [], 'part-1', false],
    ['the second of two, the first paid', ['4.200', '4.200'], ['part-1'], 'part-2', true],
    ['the first of two, the second paid', ['4.200', '4.200'], ['part-2'], 'part-1', true],
    ['the second of three, none paid', ['1', '1', '1'], [], 'part-2', false],
  ] as const)('%s is the last part: %s', (_, equalAmounts, paidParts, partId, want) => {
    expect(isLastPart({ equalAmounts: equalAmounts ? [...equalAmounts] : null, paidParts: [...paidParts] }, partId)).toBe(want);
  });

  it.each([
    [false, [], []],
    [true, [], ['credit_over_limit']],
    [false, ['credit_sale'], ['credit_sale']],
    [true, ['return', 'credit_sale'], ['credit_over_limit', 'credit_sale']],
  ] as const)('over the limit %s with %j asks %j ahead', (over, required, want) => {
    expect(earlyActions(over, required)).toEqual(want);
  });

  it('drops an approval the core asked for once the request changes, and keeps early ones', () => {
    const a = new SettleApprovals();
    const first = settleIdentity('all', [{ modeOfPayment: 'Cash', amount: '1' }], '1', { customerKey: 'C', amount: '7.4' });
    a.addEarly(approval('credit_sale', 'credit C 7.4', 'E'));
    expect(a.hasEarly('credit_sale', 'credit C 7.4')).toBe(true);
    expect(a.hasEarly('credit_sale', 'credit C 7.5')).toBe(false);
    a.addFor(first, approval('credit_over_limit', 'credit C 7.4', 'R'));
    // The same request retried carries both.
    expect(a.sent([...first]).map((x) => x.at)).toEqual(['E', 'R']);
    // Another amount on account is another request: the retried approval is gone.
    const changed = settleIdentity('all', [{ modeOfPayment: 'Cash', amount: '2' }], '2', { customerKey: 'C', amount: '6.4' });
    expect(a.sent(changed).map((x) => x.at)).toEqual(['E']);
    expect(a.sent(first).map((x) => x.at)).toEqual(['E']);
    a.spent();
    expect(a.sent(first)).toEqual([]);
  });

  it('keeps one request id while the same cancel is retried after its approval, a new one once it changes', () => {
    let n = 0;
    const ids = new RequestIds(() => `ref-${++n}`);
    const cancel = ['local:SINV-1', 'wrong customer', false, 'Card'];
    expect(ids.idFor(cancel)).toEqual({ id: 'ref-1', fresh: true });
    // approval_required, the manager approves, the same cancel goes again.
    expect(ids.idFor([...cancel])).toEqual({ id: 'ref-1', fresh: false });
    expect(ids.idFor(['local:SINV-1', 'wrong customer', false, 'Cash'])).toEqual({ id: 'ref-2', fresh: true });
  });
});

describe('the time of a standing', () => {
  const now = Date.parse('2024-05-01T10:10:00Z');
  it.each([
    ['unknown outstanding', null, true, null, false],
    ['offline', '5', true, '2024-05-01T10:09:00Z', true],
    ['online, a minute old', '5', false, '2024-05-01T10:09:00Z', false],
    ['online, six minutes old', '5', false, '2024-05-01T10:04:00Z', true],
    ['online, exactly 300 s', '5', false, '2024-05-01T10:05:00Z', false],
    ['online, no time', '5', false, null, true],
    ['online, an unreadable time', '5', false, 'soon', true],
  ] as const)('%s', (_, outstanding, offline, asOf, want) => {
    expect(asOfShown(outstanding, offline, asOf, now)).toBe(want);
  });
});
