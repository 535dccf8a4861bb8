import { describe, expect, it } from 'vitest';
import type { ExpenseInput } from '../../contract';
import { createDemoBackend } from '../backend';

/** The backend's call without its argument types: for arguments the core refuses. */
const loose = (b: { call: unknown }) => b.call as (name: string, args?: unknown) => Promise<unknown>;

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));
const NOON = Date.parse('2026-03-10T08:00:00Z');
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };
const JPEG = btoa('\xff\xd8\xff\xe0' + 'x'.repeat(40));

interface View {
  localId: string;
  total: string;
  net: string;
  tax: string;
  status: string;
  editable: boolean;
  cash: boolean;
  photo: string;
  lines: { amount: string; paid: string }[];
  approvedBy: string | null;
}

function input(amount: string, over: Partial<ExpenseInput> = {}): ExpenseInput {
  return { modeOfPayment: 'Cash', withVat: true, tax: null, lines: [{ category: 'FOOD', amount }], ...over };
}

describe('the demo expenses', () => {
  it('splits the tax to the last minor unit and refuses as the core does', async () => {
    const b = createDemoBackend('ksa,manager', { now: () => NOON });
    expect(await b.call('expense_quote', { total: '100', withVat: true })).toEqual({
      net: '86.96', tax: '13.04', total: '100.00', taxes: [{ description: 'VAT 15%', rate: '15', amount: '13.04' }],
    });
    const three = await b.call('expense_add', {
      input: input('30', { lines: [{ category: 'FOOD', amount: '10' }, { category: 'ICE', amount: '10' }, { category: 'GAS', amount: '10' }] }),
      approval: null,
    });
    expect(three.lines.map((l) => l.amount)).toEqual(['8.70', '8.69', '8.70']);
    expect(three.lines.map((l) => l.paid)).toEqual(['10.00', '10.00', '10.00']);
    const cases: [ExpenseInput, { code: string; message: string }][] = [
      [input('100', { tax: '100' }), { code: 'validation', message: 'The tax must be 0 or more and less than the amount paid' }],
      [input('0'), { code: 'validation', message: 'Line 1: not an amount' }],
      [input('10', { modeOfPayment: 'Cheque' }), { code: 'validation', message: 'Choose how the expense was paid' }],
      [input('10', { photo: btoa('\x89PNG....') }), { code: 'validation', message: 'The bill photo must be a JPEG picture' }],
      [input('10', { photo: 'abc' }), { code: 'validation', message: 'The bill photo does not read as a picture' }],
      [input('10', { photo: 'A'.repeat(1398104) }), { code: 'validation', message: 'The bill photo is too big (1024 KB at most)' }],
    ];
    for (const [i, refusal] of cases) expect(await fails(b.call('expense_add', { input: i, approval: null }))).toEqual(refusal);
    expect((await b.call('expense_list')).length).toBe(1);
  });

  it('"expense-pin" asks for the manager to add; a change and a delete always do; Day Close counts live cash', async () => {
    const b = createDemoBackend('ksa,manager,expense-pin,no-expenses', { now: () => NOON });
    b.controls.setSwitch('expensesOn', true);
    type Status = { report: { cashExpenses: string; expenses: unknown[] } };
    const before = (await b.call('day_status')).report!;
    expect(before.expenses).toEqual([]);
    expect(await fails(b.call('expense_add', { input: input('100'), approval: null }))).toEqual({
      code: 'permission', message: "A manager's PIN is needed to add an expense on this outlet",
    });
    const v = await b.call('expense_add', { input: input('100', { photo: JPEG }), approval: MANAGER });
    expect(v).toMatchObject({ total: '100.00', net: '86.96', tax: '13.04', cash: true, photo: 'pending', approvedBy: 'amal@demo.tavelo' });
    expect((await b.call('day_status')).report!.cashExpenses).toBe('100.00');

    expect(await fails(loose(b)('expense_edit', { localId: v.localId, input: input('50'), approval: null }))).toEqual({
      code: 'permission', message: "A manager's PIN is needed to change or delete an expense",
    });
    const changed = await b.call('expense_edit', { localId: v.localId, input: input('50', { modeOfPayment: 'Card' }), approval: MANAGER });
    expect(changed).toMatchObject({ localId: v.localId, total: '50.00', cash: false, photo: 'pending' });
    expect((await b.call('day_status')).report!.cashExpenses).toBe('0.00');

    expect(await fails(b.call('expense_delete', { localId: v.localId, reason: ' a ', approval: MANAGER }))).toEqual({
      code: 'validation', message: 'Give the reason for deleting the expense (3 to 140 characters)',
    });
    const gone = await b.call('expense_delete', { localId: v.localId, reason: 'typed  twice', approval: MANAGER });
    expect(gone).toMatchObject({ status: 'cancelled', editable: false });
    expect(await fails(b.call('expense_delete', { localId: v.localId, reason: 'again', approval: MANAGER }))).toEqual({
      code: 'validation', message: 'This expense can no longer be changed',
    });

    b.controls.setSwitch('expensesOn', false);
    expect(await fails(b.call('expense_setup'))).toEqual({ code: 'not_configured', message: 'Expenses are switched off for this outlet' });
    const snapshot = await b.call('outlet_snapshot');
    expect(snapshot.settings!.expenses).toEqual({ enabled: false, reason: 'Expenses are switched off for this outlet' });
  });
});
