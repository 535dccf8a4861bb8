import { describe, expect, it } from 'vitest';
import type { CloseDayInput, DayOpenApprovalInput } from '../../contract';
import { createDemoBackend } from '../backend';
import { DAY_AHEAD_SWITCH, requireDayOpen } from './day';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));
// Noon in Muscat, so that the business date is the same in every time zone the tests run in.
const NOON = Date.parse('2026-03-10T08:00:00Z');
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };

interface OpenStatus {
  required: boolean;
  shift: { shiftNumber: string; openingFloat: string } | null;
  businessDate: string;
  behind: boolean;
  continued: boolean;
  closedToday: boolean;
  lastCountedCash: string | null;
  lastClosed: { shiftNumber: string } | null;
}

describe('the demo business day', () => {
  it('"day-open" starts without a day; an opening that differs from the last count needs a manager and a reason', async () => {
    const b = createDemoBackend('manager,day-open', { now: () => NOON });
    const status = await b.call('day_open_status');
    expect(status).toMatchObject({ required: true, shift: null, businessDate: '2026-03-10', behind: false, closedToday: false, lastCountedCash: '50.000', lastClosed: { shiftNumber: 'SH-0041' } });
    expect(await fails(b.call('open_day', { openingFloat: '-1' }))).toEqual({ code: 'validation', message: 'Opening cash cannot be negative' });
    expect(await fails(b.call('open_day', { openingFloat: '40', approval: null }))).toEqual({
      code: 'permission',
      message: "Opening the day with 40 instead of the 50.000 counted at the last close needs a manager's PIN and a reason",
    });
    const cases: [DayOpenApprovalInput, { code: string; message: string }][] = [
      [{ ...MANAGER, reason: 'ab  ' }, { code: 'validation', message: 'Give the reason for the opening cash (3 to 140 characters)' }],
      [{ ...MANAGER, pin: '9999', reason: 'float kept' }, { code: 'auth', message: 'Wrong PIN' }],
      [{ approver: 'bilal@demo.tavelo', pin: '2222', reason: 'float kept' }, { code: 'permission', message: 'Bilal Karim may not approve the opening cash (needs the Restaurant Manager or System Manager role)' }],
    ];
    for (const [approval, refusal] of cases) expect(await fails(b.call('open_day', { openingFloat: '40', approval }))).toEqual(refusal);
    await b.call('open_day', { openingFloat: '40', approval: { ...MANAGER, reason: 'a  b' } });
    expect(await b.call('day_open_status')).toMatchObject({ shift: { openingFloat: '40' }, behind: false });
    expect(await fails(b.call('open_day', { openingFloat: '0' }))).toEqual({ code: 'validation', message: 'Day already opened for Front counter on 10-03-2026' });
  });

  it.each([
    ['the last count itself', '50', null],
    ['zero', '', null],
    ['another amount', '49.999', 'permission'],
  ])('opens with %s after a close counted 50 (refusal without approval: %s)', async (_, opening, code) => {
    const b = createDemoBackend('manager,day-open', { now: () => NOON });
    const result = await fails(b.call('open_day', { openingFloat: opening }));
    expect(result?.code ?? null).toBe(code);
  });

  it('holds billing until the day is open, and a day left open into the next date until a manager lets it continue', async () => {
    const b = createDemoBackend('manager,day-open', { now: () => NOON });
    const guard = (): string | null => {
      try {
        requireDayOpen({ state: b.controls.state, emit: () => {}, fail: (_c, m) => { throw new Error(m); } });
        return null;
      } catch (e) {
        return (e as Error).message;
      }
    };
    expect(guard()).toBe('Open the day first: enter the opening cash on Day Open');
    expect(await fails(b.call('continue_open_day', { approval: MANAGER }))).toEqual({ code: 'validation', message: 'No day is open on this till' });
    await b.call('open_day', { openingFloat: '50' });
    expect(guard()).toBeNull();
    expect(await fails(b.call('continue_open_day', { approval: MANAGER }))).toEqual({ code: 'validation', message: "The open day is today's: billing goes on" });
    b.controls.setSwitch(DAY_AHEAD_SWITCH, 1);
    expect(await b.call('day_open_status')).toMatchObject({ businessDate: '2026-03-11', behind: true, continued: false });
    expect(guard()).toBe('Close the earlier day in Day Close first, or a manager lets billing continue into it: 2026-03-10');
    expect(await fails(b.call('open_day', { openingFloat: '0' }))).toEqual({ code: 'validation', message: 'The day of 10-03-2026 is still open on Front counter: close it in Day Close first' });
    expect(await b.call('continue_open_day', { approval: MANAGER })).toMatchObject({ behind: true, continued: true });
    expect(guard()).toBeNull();
  });

  it('reports the paid orders of the open shift and closes it with the count, its difference and the reason', async () => {
    const b = createDemoBackend('manager', { now: () => NOON });
    const status = await b.call('day_status');
    expect(status.cashMode).toBe('Cash');
    // The seeded paid order (1.500) and the seeded cash expense (1.500) over a float of 20.000.
    expect(status.report).toMatchObject({ kind: 'X', bills: 1, salesTotal: '1.500', payments: [{ label: 'Cash', amount: '1.500' }], expectedCash: '20.000' });
    expect(status.shift!.expected).toEqual([{ modeOfPayment: 'Cash', amount: '20.000' }, { modeOfPayment: 'Card', amount: '0.000' }]);
    expect(status.openOrders.map((o) => o.label)).toEqual(['T2', 'T5', 'T7', 'T3', '#6', '#51', '#52', '#53']);
    const close = (input: CloseDayInput) => b.call('close_day', { input });
    const counted = [{ modeOfPayment: 'Cash', amount: '19.500' }, { modeOfPayment: 'Card', amount: '0' }];
    expect(await fails(close({ counted, reason: null, carryOver: false, print: false }))).toEqual({
      code: 'conflict', message: '8 orders are still open: T2, T5, T7, T3, #6, #51, #52, #53. Bill them, or carry them to the next day',
    });
    expect(await fails(close({ counted, reason: '  ', carryOver: true, print: false }))).toEqual({ code: 'validation', message: 'The count differs from what was expected: give the reason' });
    const result = await close({ counted, reason: 'Change  given twice', carryOver: true, print: true });
    expect(result.report).toMatchObject({ kind: 'Z', shiftNumber: 'SH-0042', difference: [{ modeOfPayment: 'Cash', amount: '-0.500' }, { modeOfPayment: 'Card', amount: '0.000' }] });
    expect(result.print).toEqual({ ok: false, unconfirmed: false, printer: null, problem: 'No report printer is set up' });
    const after = await b.call('day_status');
    expect(after).toMatchObject({ shift: null, report: null, lastClosed: { shiftNumber: 'SH-0042' } });
    expect(await fails(close({ counted, reason: null, carryOver: true, print: false }))).toEqual({ code: 'validation', message: 'No bill since the last day close: there is nothing to close' });
    expect(await fails(b.call('day_report', { shiftLocalId: null, print: false }))).toEqual({ code: 'validation', message: 'No bill since the last day close' });
    expect((await b.call('day_report', { shiftLocalId: after.lastClosed!.localId, print: false })).report.kind).toBe('Z');
    expect(await b.call('day_open_status')).toMatchObject({ closedToday: true, lastCountedCash: '19.500' });
  });

  it('"day-block" refuses the close while orders are open, carried or not', async () => {
    const b = createDemoBackend('manager,day-block', { now: () => NOON });
    expect(await fails(b.call('close_day', { input: { counted: [], reason: 'x', carryOver: true, print: false } }))).toEqual({
      code: 'conflict', message: '8 orders are still open: T2, T5, T7, T3, #6, #51, #52, #53. Void or tender them to continue',
    });
  });

  it('closes only for a manager', async () => {
    const b = createDemoBackend('unlocked', { now: () => NOON });
    expect(await fails(b.call('close_day', { input: { counted: [], carryOver: true } }))).toMatchObject({ code: 'permission' });
  });
});
