// The screens' rules on the core's own answers of one day (recorded by the core's test of that
// day: cash, card, an equal split in both, a House Account sale, a return, another House Account
// sale returned to the account and a voided bill with a share refunded): every table's lines add up to its total row, the House Account sale is its
// own line wherever modes are listed, and the refund of the voided bill shows where the X and Z
// count it.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { isDecimal, sum, toMinor } from '../../shared/helpers/decimal';
import { onAccountLine, refundBlock, type DayReport } from '../day/dayReport';
import { percentShares } from '../day/dayRules';
import { chartOf, tableOf, type TableContext } from './reportRules';
import type { SalesReport } from './reportTypes';

// The tests run from the web folder (apps/restaurant-pos/web).
const recorded = JSON.parse(
  readFileSync(resolve(process.cwd(), '../../../lib/restaurant-core/restaurant_core/printing/testdata/one_day_answers.json'), 'utf8'),
) as { salesReport: SalesReport; dayReport: DayReport; closedReport: DayReport };
const { salesReport: sales, dayReport: x, closedReport: z } = recorded;

const ctx: TableContext = {
  t: (key, params) => (params ? `${key}${JSON.stringify(params)}` : key),
  pick: (en) => en,
  mode: (name) => name,
  amount: (text) => text,
  date: (text) => text,
  taxName: 'VAT',
  providers: [],
};

/** A cell's amount in minor units ("12.50 (2)" reads 1250). */
const minorOf = (cell: string) => toMinor(cell.split(' (')[0]!, sales.precision);

describe("the screens on the core's recorded day", () => {
  it('By payment mode lists the House Account sale as its own line and adds up to the net sales', () => {
    const table = tableOf('payments', sales, ctx);
    expect(table.columns).toEqual(['reports.col.mode', 'reports.col.bills', 'reports.col.refunded', 'reports.col.amount']);
    const onAccount = table.rows.find((r) => r[0]!.text === 'common.onAccount');
    expect(onAccount).toBeDefined();
    expect(onAccount![3]!.text).toBe(sales.payments.find((p) => p.onAccount)!.amount);
    const total = table.total!;
    expect(total[3]!.text).toBe(sales.total.netTotal);
    for (const column of [2, 3]) {
      expect(table.rows.reduce((s, r) => s + minorOf(r[column]!.text), 0n)).toBe(minorOf(total[column]!.text));
    }
    // What went back: the return and the voided bill's share.
    expect(minorOf(total[2]!.text)).toBe(-toMinor(sales.total.refundsTotal, sales.precision) + toMinor(sales.total.billRefundsTotal, sales.precision));
    const chart = chartOf('payments', sales, ctx);
    expect(chart?.kind).toBe('shares');
    if (chart?.kind === 'shares') {
      expect(chart.shares.map((s) => s.label)).toContain('common.onAccount');
      expect(chart.shares.reduce((n, s) => n + s.share, 0)).toBe(100);
    }
  });

  it.each(['daily', 'cashiers'] as const)('%s shows the voided bill\'s refund in its own column, the lines adding up', (kind) => {
    const table = tableOf(kind, sales, ctx);
    const column = table.columns.indexOf('reports.col.billRefunds');
    expect(column).toBeGreaterThan(0);
    expect(table.total![column]!.text).toBe(`${sales.total.billRefundsTotal} (${sales.total.billRefunds})`);
    expect(sales.total.billRefunds).toBe(1);
    for (let i = 1; i < table.columns.length; i++) {
      const cells = table.rows.map((r) => r[i]!.text);
      if (!cells.every((c) => isDecimal(c.split(' (')[0]!))) continue;
      expect(table.rows.reduce((s, r) => s + minorOf(r[i]!.text), 0n), table.columns[i]).toBe(minorOf(table.total![i]!.text));
    }
  });

  it.each([['the X', x], ['the Z', z]] as const)('%s report: the modes and the House Account line add up to the net sales', (_, report) => {
    const line = onAccountLine(report);
    expect(line).not.toBeNull();
    expect(line!.amount).toBe(sales.payments.find((p) => p.onAccount)!.amount);
    expect(sum([...report.payments.map((p) => p.amount), line!.amount])).toBe(sum([report.netTotal]));
    // The Day Close card's shares are of the whole: the modes and the House Account line.
    const shares = percentShares([...report.payments.map((p) => p.amount), line!.amount]);
    expect(shares.reduce((a, b) => a + b, 0)).toBe(100);
    const refunds = refundBlock(report);
    expect(refunds.lines.find((r) => r.key === 'bill-refunds')).toEqual({ key: 'bill-refunds', label: 'day.sales.billRefunds', params: { n: 1 }, amount: sales.total.billRefundsTotal });
    expect(refunds.byMode.map((r) => r.amount)).toEqual(report.refundsByMode!.map((r) => r.amount));
    // Every refund by its mode, the return credited back to the House Account among them: they
    // add up to the refunds and the bill payments refunded they stand under.
    expect(refunds.byMode.filter((r) => r.label === 'credit.houseAccount')).toHaveLength(1);
    expect(toMinor(sum(refunds.byMode.map((r) => r.amount)), sales.precision)).toBe(toMinor(report.billRefundsTotal!, sales.precision) - toMinor(report.refundsTotal, sales.precision));
    // The House Account line counts the sales put on account, as the sales report does; a return
    // to the account is tagged in the list but is no such bill.
    expect(report.billList.filter((b) => b.onAccount && !b.isReturn)).toHaveLength(report.onAccountBills!);
    expect(report.billList.some((b) => b.onAccount && b.isReturn)).toBe(true);
    expect(line!.bills).toBe(sales.payments.find((p) => p.onAccount)!.bills);
  });

  it('the X and the Z count what the sales report counts', () => {
    for (const report of [x, z]) {
      expect(report.salesTotal).toBe(sales.total.salesTotal);
      expect(report.refundsTotal).toBe(sales.total.refundsTotal);
      expect(report.netTotal).toBe(sales.total.netTotal);
      expect(report.billRefundsTotal).toBe(sales.total.billRefundsTotal);
    }
    expect([x.kind, z.kind]).toEqual(['X', 'Z']);
  });
});
