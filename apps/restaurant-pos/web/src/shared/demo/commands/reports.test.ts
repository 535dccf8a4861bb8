import { describe, expect, it } from 'vitest';
import type { SalesReportInput } from '../../contract';
import { add, sum } from '../../helpers/decimal';
import { createDemoBackend } from '../backend';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));
// Noon in Muscat, so that the business date is the same in every time zone the tests run in.
const NOON = Date.parse('2026-03-10T08:00:00Z');

interface Day {
  date: string;
  bills: number;
  salesTotal: string;
  refundsCount: number;
  refundsTotal: string;
  netTotal: string;
  voidsCount: number;
  taxTotal: string;
}

interface Report {
  businessDateFrom: string;
  businessDateTo: string;
  today: string;
  taxed: boolean;
  days: Day[];
  total: Day;
  items: { amount: string }[];
  payments: { modeOfPayment: string; serviceProvider: string | null; amount: string }[];
  providers: { amount: string }[];
  cashiers: { name: string; net: string }[];
  providerSales: unknown[];
}

const input = (dateFrom: string | null, dateTo: string | null, print: SalesReportInput['print'] = null) => ({ input: { dateFrom, dateTo, print } });

describe('the demo sales report', () => {
  it('covers today alone by default, one date when one end is given, and the 14 made-up dates', async () => {
    const b = createDemoBackend('manager', { now: () => NOON });
    const today = await b.call('sales_report', input(null, null));
    expect(today.print).toBeNull();
    expect(today.report).toMatchObject({ businessDateFrom: '2026-03-10', businessDateTo: '2026-03-10', today: '2026-03-10', taxed: true });
    expect((await b.call('sales_report', input(null, '2026-03-05'))).report).toMatchObject({ businessDateFrom: '2026-03-05', businessDateTo: '2026-03-05' });
    const all = (await b.call('sales_report', input('2026-02-01', '2026-03-10'))).report;
    expect(all.days.map((d) => d.date)).toHaveLength(14);
    expect(all.days[0]!.date).toBe('2026-02-25');
    // The parts add up to the whole, to the last unit.
    expect(sum(all.days.map((d) => d.netTotal))).toBe(add(all.total.netTotal, '0'));
    expect(sum(all.payments.map((p) => p.amount))).toBe(all.total.netTotal);
    expect(sum(all.providers.map((p) => p.amount))).toBe(all.total.netTotal);
    expect(sum(all.cashiers.map((c) => c.net))).toBe(all.total.netTotal);
    expect(all.cashiers).toHaveLength(3);
    expect(all.total.refundsCount).toBeGreaterThan(0);
    expect(all.total.voidsCount).toBeGreaterThan(0);
    expect(all.payments.some((p) => p.serviceProvider === 'Talabat')).toBe(true);
    expect(all.providerSales).toHaveLength(1);
  });

  it('makes 20,000 bills over 92 business dates with the word big-reports', async () => {
    const b = createDemoBackend('manager,big-reports', { now: () => NOON });
    const all = (await b.call('sales_report', input('2025-12-09', '2026-03-10'))).report;
    expect(all.days).toHaveLength(92);
    expect(all.days[0]!.date).toBe('2025-12-09');
    expect(all.days.reduce((n, d) => n + d.bills, 0)).toBe(20_000);
    expect(sum(all.days.map((d) => d.netTotal))).toBe(add(all.total.netTotal, '0'));
  });

  it.each([
    ['a cashier', 'unlocked', input(null, null), { code: 'permission', message: "Only a manager can change this device's settings (needs the Restaurant Manager or System Manager role)" }],
    ['a date in another form', 'manager', input('10-03-2026', null), { code: 'validation', message: '10-03-2026: not a date (YYYY-MM-DD)' }],
    ['a month 13', 'manager', input(' 2025-13-01 ', null), { code: 'validation', message: '2025-13-01: not a date (YYYY-MM-DD)' }],
    ['the first after the last', 'manager', input('2026-03-10', '2026-03-09'), { code: 'validation', message: 'The first business date is after the last' }],
    ['93 business dates', 'manager', input('2025-12-08', '2026-03-10'), { code: 'validation', message: 'A report covers at most 92 business dates' }],
  ])('refuses %s', async (_what, words, args, refusal) => {
    const b = createDemoBackend(words, { now: () => NOON });
    expect(await fails(b.call('sales_report', args))).toEqual(refusal);
  });

  it('takes 92 business dates', async () => {
    const b = createDemoBackend('manager', { now: () => NOON });
    expect((await b.call('sales_report', input('2025-12-09', '2026-03-10'))).report.businessDateFrom).toBe('2025-12-09');
  });

  it.each([
    ['manager', { ok: false, unconfirmed: false, printer: null, problem: 'No bill printer is set up on this device' }],
    ['manager,bill-printer', { ok: true, unconfirmed: false, printer: 'Counter printer', problem: null }],
    ['manager,bill-printer,receipt-unconfirmed', { ok: true, unconfirmed: true, printer: 'Counter printer', problem: null }],
    ['manager,bill-printer,receipt-fail', { ok: false, unconfirmed: false, printer: 'Counter printer', problem: 'The printer did not answer' }],
  ])('prints with "%s"', async (words, outcome) => {
    const b = createDemoBackend(words, { now: () => NOON });
    const reply = await b.call('sales_report', input('2026-03-01', null, 'payments'));
    expect(reply.print).toEqual(outcome);
    expect(reply.report.businessDateFrom).toBe('2026-03-01');
  });

  it('"no-tax" reports untaxed; "empty" has no bills', async () => {
    const untaxed = createDemoBackend('manager,no-tax', { now: () => NOON });
    expect((await untaxed.call('sales_report', input('2026-03-01', '2026-03-10'))).report.taxed).toBe(false);
    const empty = createDemoBackend('manager,empty', { now: () => NOON });
    const r = (await empty.call('sales_report', input('2026-03-01', '2026-03-10'))).report;
    expect([r.days, r.items, r.payments, r.cashiers]).toEqual([[], [], [], []]);
    expect(r.total).toMatchObject({ bills: 0, netTotal: '0.000' });
  });
});

describe('the demo day closes', () => {
  it('lists the closes newest first for a manager, each openable by day_report', async () => {
    const b = createDemoBackend('manager', { now: () => NOON });
    const rows = await b.call('day_closes', { limit: 60 });
    expect(rows.map((r) => r.shift.shiftNumber)).toEqual(['SH-0041']);
    expect(rows[0]).toMatchObject({ businessDateFrom: '2026-03-09' });
    const opened = await b.call('day_report', { shiftLocalId: rows[0]!.shift.localId, print: false });
    expect(opened).toMatchObject({ report: { shiftNumber: 'SH-0041' }, print: null });
    const cashier = createDemoBackend('unlocked', { now: () => NOON });
    expect((await fails(cashier.call('day_closes', { limit: 60 })))?.code).toBe('permission');
  });
});
