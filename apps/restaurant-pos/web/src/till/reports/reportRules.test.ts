import { describe, expect, it } from 'vitest';
import { fromMinor, sum, toMinor } from '../../shared/helpers/decimal';
import {
  barLengths, chartOf, chooseFrom, chooseTo, closeDates, commissionsTable, cssPercent, dateInputs, NO_DATES, outcomeLine, paymentLabel,
  reportInput, shareWidths, tableOf, topItems, type DateChoice, type TableContext,
} from './reportRules';
import type { DaySales, SalesReport } from './reportTypes';

const ctx: TableContext = {
  t: (key, params) => (params ? `${key}${JSON.stringify(params)}` : key),
  pick: (en, ar) => (ar ? `${en}/${ar}` : en),
  mode: (name) => (name === 'Cash' ? 'Cash/نقدًا' : name),
  amount: (text) => `<${text}>`,
  date: (text) => `[${text}]`,
  taxName: 'VAT',
  providers: [{ name: 'Talabat', providerName: 'Talabat Food', providerNameAr: 'طلبات' }],
};

function day(date: string, net: string, extra: Partial<DaySales> = {}): DaySales {
  return {
    date, bills: 2, gross: net, discounts: '0.000', serviceCharge: '0.000', tips: '0.000', netSales: '9.000', taxTotal: '0.450', rounding: '0.000',
    salesTotal: net, refundsCount: 0, refundsTotal: '0.000', netTotal: net, voidsCount: 0, voidsAmount: '0.000', billRefunds: 0, billRefundsTotal: '0.000', ...extra,
  };
}

function report(over: Partial<SalesReport> = {}): SalesReport {
  return {
    businessDateFrom: '2026-12-01', businessDateTo: '2026-12-02', businessDayStart: '00:00', today: '2026-12-28', printedAt: '2026-12-28 10:00',
    profileName: 'Qurum Kitchen', deviceName: 'Counter 1', deviceShort: '0001', currency: 'OMR', precision: 3, taxed: true,
    days: [day('2026-12-01', '10.500', { refundsCount: 1, refundsTotal: '-1.000', voidsCount: 2, voidsAmount: '3.000' }), day('2026-12-02', '4.250')],
    total: day('', '14.750', { bills: 4, refundsCount: 1, refundsTotal: '-1.000', voidsCount: 2, voidsAmount: '3.000' }),
    items: [
      { key: 'TEA', name: 'Tea', nameAr: 'شاي', itemGroup: 'Drinks', qty: '3', amount: '1.500' },
      { key: 'MANDI', name: 'Mandi', nameAr: null, itemGroup: null, qty: '1', amount: '6.000' },
    ],
    categories: [{ key: '', nameAr: null, items: 1, qty: '1', amount: '6.000' }, { key: 'Drinks', nameAr: 'مشروبات', items: 1, qty: '3', amount: '1.500' }],
    providers: [
      { key: 'dine_in', platform: null, orderTypes: ['dine_in'], bills: 3, refundsCount: 1, amount: '9.000' },
      { key: 'QR', platform: 'QR', orderTypes: ['dine_in', 'takeaway'], bills: 1, refundsCount: 0, amount: '1.000' },
      { key: 'Talabat', platform: 'Talabat', orderTypes: ['delivery'], bills: 1, refundsCount: 0, amount: '4.750' },
      { key: '', platform: null, orderTypes: [], bills: 0, refundsCount: 0, amount: '0.000' },
    ],
    payments: [
      { modeOfPayment: 'Cash', serviceProvider: null, bills: 3, amount: '10.000', refunded: '0.000', onAccount: false },
      { modeOfPayment: 'Talabat', serviceProvider: 'Talabat', bills: 1, amount: '4.750', refunded: '0.000', onAccount: false },
    ],
    cashiers: [{ user: 'amal@demo.tavelo', name: 'Amal', bills: 4, sales: '15.750', refundsCount: 1, refunds: '-1.000', net: '14.750', billRefunds: 0, billRefundsTotal: '0.000' }],
    providerSales: [
      { provider: 'Talabat', label: 'Talabat', labelAr: 'طلبات', bills: 1, refundsCount: 0, amount: '4.750', netSales: '4.750', commissionType: 'percent', commission: '0.950' },
      { provider: 'Careem', label: 'Careem', labelAr: null, bills: 2, refundsCount: 0, amount: '3.000', netSales: '3.000', commissionType: 'fixed', commission: '1.000' },
    ],
    ...over,
  };
}

const EMPTY = report({ days: [], items: [], categories: [], providers: [], payments: [], cashiers: [], providerSales: [] });

describe('the chosen business dates', () => {
  it.each<[string, DateChoice, 'from' | 'to', string, DateChoice]>([
    ['a first date alone', NO_DATES, 'from', '2026-12-03', { from: '2026-12-03', to: null }],
    ['a first date after the last clears the last', { from: '2026-12-01', to: '2026-12-05' }, 'from', '2026-12-06', { from: '2026-12-06', to: null }],
    ['a first date on the last keeps it', { from: '2026-12-01', to: '2026-12-05' }, 'from', '2026-12-05', { from: '2026-12-05', to: '2026-12-05' }],
    ['clearing the first date', { from: '2026-12-01', to: '2026-12-05' }, 'from', '', { from: null, to: '2026-12-05' }],
    ['a last date', { from: '2026-12-01', to: null }, 'to', '2026-12-09', { from: '2026-12-01', to: '2026-12-09' }],
    ['clearing the last date', { from: '2026-12-01', to: '2026-12-09' }, 'to', '', { from: '2026-12-01', to: null }],
  ])('%s', (_what, choice, which, typed, want) => {
    expect(which === 'from' ? chooseFrom(choice, typed) : chooseTo(choice, typed)).toEqual(want);
  });

  it('shows the core\'s range until dates are chosen, and limits the inputs to today and the first date', () => {
    const r = report();
    expect(dateInputs(NO_DATES, r)).toEqual({ from: '2026-12-01', fromMax: '2026-12-28', to: '2026-12-02', toMin: '', toMax: '2026-12-28' });
    expect(dateInputs({ from: '2026-12-10', to: null }, r)).toEqual({ from: '2026-12-10', fromMax: '2026-12-28', to: '2026-12-02', toMin: '2026-12-10', toMax: '2026-12-28' });
    expect(dateInputs(NO_DATES, null)).toEqual({ from: '', fromMax: '', to: '', toMin: '', toMax: '' });
  });

  it('asks the core with the choices, null for the ends not chosen', () => {
    expect(reportInput(NO_DATES)).toEqual({ dateFrom: null, dateTo: null, print: null });
    expect(reportInput({ from: '2026-12-01', to: null }, 'payments')).toEqual({ dateFrom: '2026-12-01', dateTo: null, print: 'payments' });
  });
});

describe('print outcomes and day-close dates', () => {
  it.each([
    [{ ok: true, unconfirmed: true, printer: 'Bar', problem: null }, { tone: 'warning', key: 'unconfirmed' }],
    [{ ok: true, unconfirmed: false, printer: 'Bar', problem: null }, { tone: 'success', key: 'reports.printed', params: { printer: 'Bar' } }],
    [{ ok: false, unconfirmed: false, printer: null, problem: 'No bill printer is set up on this device' }, { tone: 'error', key: 'reports.notPrinted', params: { problem: 'No bill printer is set up on this device' } }],
  ])('%o', (outcome, want) => expect(outcomeLine(outcome)).toEqual(want));

  it.each([
    ['2026-12-01', '2026-12-01', '[2026-12-01]'],
    ['2026-12-01', '2026-12-02', '[2026-12-01] - [2026-12-02]'],
    ['', '', '[]'],
  ])('%s to %s', (from, to, want) => expect(closeDates({ businessDateFrom: from, businessDateTo: to }, ctx.date)).toBe(want));
});

describe('the tables', () => {
  // The layout's order: business date, bills, sales, before tax, tax, discounts, refunds, voided
  // items, net sales.
  it('daily: tax columns only when taxed, in the layout\'s order, counts after refunds and voids, the total row from the total', () => {
    const taxed = tableOf('daily', report(), ctx);
    expect(taxed.columns).toEqual([
      'reports.col.date', 'reports.col.bills', 'reports.col.sales', 'reports.col.netSales', 'VAT', 'reports.col.discounts', 'reports.col.refunds', 'reports.col.voids', 'reports.col.net',
    ]);
    expect(taxed.rows[0]!.map((c) => c.text)).toEqual(['[2026-12-01]', '2', '<10.500>', '<9.000>', '<0.450>', '<0.000>', '<-1.000> (1)', '<3.000> (2)', '<10.500>']);
    expect(taxed.total!.map((c) => c.text)).toEqual(['reports.total', '4', '<14.750>', '<9.000>', '<0.450>', '<0.000>', '<-1.000> (1)', '<3.000> (2)', '<14.750>']);
    const untaxed = tableOf('daily', report({ taxed: false }), ctx);
    expect(untaxed.columns).toEqual(['reports.col.date', 'reports.col.bills', 'reports.col.sales', 'reports.col.discounts', 'reports.col.refunds', 'reports.col.voids', 'reports.col.net']);
    expect(untaxed.rows[0]).toHaveLength(7);
  });

  it('daily: the sales and refunds make the net sales, the net before tax and the tax make it again (the sample outlet\'s day)', () => {
    const total = day('', '370.30', { refundsCount: 1, refundsTotal: '-102.35', netTotal: '267.95', netSales: '233.00', taxTotal: '34.95' });
    const table = tableOf('daily', report({ days: [total], total }), ctx);
    const at = (column: string) => /<([^>]*)>/.exec(table.total![table.columns.indexOf(column)]!.text)![1]!;
    const [sales, refunds, net, beforeTax, tax] = ['reports.col.sales', 'reports.col.refunds', 'reports.col.net', 'reports.col.netSales', 'VAT'].map(at) as [string, string, string, string, string];
    expect(table.columns.at(-1)).toBe('reports.col.net');
    expect(sum([sales, refunds])).toBe(net);
    expect(sum([beforeTax, tax])).toBe(net);
  });

  it('daily: a date with cash-rounded bills shows the core\'s rounding beside the tax, as the X does, so that its row adds across', () => {
    const rounded = day('2026-12-01', '517.00', { netSales: '449.60', taxTotal: '67.44', rounding: '-0.04' });
    const plain = day('2026-12-02', '11.50', { netSales: '10.00', taxTotal: '1.50', rounding: '0.00' });
    const total = day('', '528.50', { netSales: '459.60', taxTotal: '68.94', rounding: '-0.04' });
    const table = tableOf('daily', report({ days: [rounded, plain], total }), ctx);
    expect(table.columns.slice(3, 6)).toEqual(['reports.col.netSales', 'VAT', 'common.rounding']);
    const at = (row: { text: string }[], column: string) => /<([^>]*)>/.exec(row[table.columns.indexOf(column)]!.text)![1]!;
    for (const row of [...table.rows, table.total!]) {
      const [beforeTax, tax, rounding, net] = ['reports.col.netSales', 'VAT', 'common.rounding', 'reports.col.net'].map((c) => at(row, c)) as [string, string, string, string];
      expect(sum([beforeTax, tax, rounding])).toBe(net);
    }
    expect(table.rows.map((row) => at(row, 'common.rounding'))).toEqual(['-0.04', '0.00']);
    // An outlet without tax shows it too: the X prints it whenever there is any.
    expect(tableOf('daily', report({ taxed: false, days: [rounded], total: rounded }), ctx).columns.slice(3, 4)).toEqual(['common.rounding']);
  });

  it.each(['daily', 'items', 'categories', 'providers', 'payments', 'cashiers'] as const)('%s: an empty range has no rows and no total row', (kind) => {
    const table = tableOf(kind, EMPTY, ctx);
    expect(table.rows).toEqual([]);
    expect(table.total).toBeNull();
    expect(chartOf(kind, EMPTY, ctx)).toBeNull();
  });

  it.each([
    ['items', [['Tea/شاي', 'Drinks', '3', '<1.500>'], ['Mandi', '', '1', '<6.000>']], ['reports.total', '-', '-', '<7.500>']],
    ['categories', [['reports.noCategory', '1', '1', '<6.000>'], ['Drinks/مشروبات', '1', '3', '<1.500>']], ['reports.total', '-', '-', '<7.500>']],
    [
      'providers',
      [
        ['type.dine_in', 'type.dine_in', '3', '1', '<9.000>'],
        ['day.channel.qr', 'type.dine_in, type.takeaway', '1', '0', '<1.000>'],
        ['Talabat', 'type.delivery', '1', '0', '<4.750>'],
        ['reports.other', '', '0', '0', '<0.000>'],
      ],
      ['reports.total', '-', '4', '1', '<14.750>'],
    ],
    ['payments', [['Cash/نقدًا', '3', '<10.000>'], ['reports.providerRow{"name":"Talabat Food/طلبات"}', '1', '<4.750>']], ['reports.total', '-', '<14.750>']],
    ['cashiers', [['Amal', '4', '<15.750>', '<-1.000> (1)', '<14.750>']], ['reports.total', '4', '<14.750>', '<-1.000> (1)', '<14.750>']],
  ] as const)('%s', (kind, rows, total) => {
    const table = tableOf(kind, report(), ctx);
    expect(table.rows.map((r) => r.map((c) => c.text))).toEqual(rows);
    expect(table.total!.map((c) => c.text)).toEqual(total);
    expect(table.rows.every((r) => !r[0]!.num && r[r.length - 1]!.num)).toBe(true);
  });

  // A House Account sale is its own payment line; what went back shows in its own column, and
  // every column adds up to its total row. The shares of voided bills given back (in no sale)
  // get their own column on daily sales and by cashier once any is in the range.
  it('payments: the House Account line and what went back', () => {
    const r = report({
      payments: [
        { modeOfPayment: 'Cash', serviceProvider: null, bills: 3, amount: '6.000', refunded: '1.000', onAccount: false },
        { modeOfPayment: 'Card', serviceProvider: null, bills: 1, amount: '0.000', refunded: '2.000', onAccount: false },
        { modeOfPayment: 'On account', serviceProvider: null, bills: 1, amount: '8.750', refunded: '0.000', onAccount: true },
      ],
    });
    const table = tableOf('payments', r, ctx);
    expect(table.columns).toEqual(['reports.col.mode', 'reports.col.bills', 'reports.col.refunded', 'reports.col.amount']);
    expect(table.rows.map((row) => row.map((cell) => cell.text))).toEqual([
      ['Cash/نقدًا', '3', '<1.000>', '<6.000>'], ['Card', '1', '<2.000>', '<0.000>'], ['common.onAccount', '1', '<0.000>', '<8.750>'],
    ]);
    expect(table.total!.map((cell) => cell.text)).toEqual(['reports.total', '-', '<3.000>', '<14.750>']);
    const chart = chartOf('payments', r, ctx)!;
    expect(chart.kind === 'shares' && chart.shares.map((s) => [s.label, s.share])).toEqual([['Cash/نقدًا', 41], ['Card', 0], ['common.onAccount', 59]]);
  });

  it.each([
    ['daily', 8, '<2.500> (1)'],
    ['cashiers', 5, '<2.500> (1)'],
  ] as const)('%s: a column of the voided bills refunded, only when the range has any', (kind, at, cell) => {
    expect(tableOf(kind, report(), ctx).columns).not.toContain('reports.col.billRefunds');
    const refunded = report({
      total: day('', '14.750', { bills: 4, refundsCount: 1, refundsTotal: '-1.000', voidsCount: 2, voidsAmount: '3.000', billRefunds: 1, billRefundsTotal: '2.500' }),
      days: [day('2026-12-01', '10.500', { billRefunds: 1, billRefundsTotal: '2.500' }), day('2026-12-02', '4.250')],
      cashiers: [{ user: 'amal', name: 'Amal', bills: 4, sales: '15.750', refundsCount: 1, refunds: '-1.000', net: '14.750', billRefunds: 1, billRefundsTotal: '2.500' }],
    });
    const table = tableOf(kind, refunded, ctx);
    expect(table.columns[at]).toBe('reports.col.billRefunds');
    expect(table.rows[0]![at]!.text).toBe(cell);
    expect(table.total![at]!.text).toBe(cell);
  });

  it('a payment row of a provider the outlet does not know shows the mode name', () => {
    expect(paymentLabel(ctx, { modeOfPayment: 'Jahez', serviceProvider: 'Jahez' })).toBe('reports.providerRow{"name":"Jahez"}');
  });

  it('the service-provider table: types by name, sums of bills, amounts and commissions', () => {
    const table = commissionsTable(report(), ctx)!;
    expect(table.rows.map((r) => r.map((c) => c.text))).toEqual([
      ['Talabat/طلبات', '1', '<4.750>', 'admin.provider.typePercent', '<0.950>'],
      ['Careem', '2', '<3.000>', 'admin.provider.typeFixed', '<1.000>'],
    ]);
    expect(table.total!.map((c) => c.text)).toEqual(['reports.total', '3', '<7.750>', '', '<1.950>']);
    expect(commissionsTable(report({ providerSales: [] }), ctx)).toBeNull();
  });
});

describe('the charts', () => {
  it.each([
    [['1', '1', '1'], [34, 33, 33], [34, 33, 33]],
    [['0.5', '99.5'], [1, 99], [2, 99]],
    [['0.005', '9.995'], [0, 100], [2, 100]],
    [['0', '5'], [0, 100], [0, 100]],
  ])('shares of %j read %j and draw %j', (amounts, shares, widths) => {
    const got = shareWidths(amounts);
    expect(got.map((g) => g.share)).toEqual(shares);
    expect(got.map((g) => g.width)).toEqual(widths);
  });

  it.each([
    [['10.500', '4.250'], [10_000, 4047]],
    [['3', '0', '-1'], [10_000, 0, 0]],
    [['1000', '1'], [10_000, 200]],
    [['0.000'], [0]],
  ])('bars of %j are %j hundredths', (amounts, lengths) => expect(barLengths(amounts)).toEqual(lengths));

  it('writes lengths as CSS widths without floating point', () => {
    expect([cssPercent(10_000), cssPercent(4047), cssPercent(200), cssPercent(5)]).toEqual(['100.00%', '40.47%', '2.00%', '0.05%']);
  });

  it('daily: one bar per date with its net sales, refunds and voids marked; the bars add up to the total row', () => {
    const r = report();
    const chart = chartOf('daily', r, ctx)!;
    if (chart.kind !== 'bars') throw new Error('bars expected');
    expect(chart.bars.map((b) => [b.label, b.amount, b.marks])).toEqual([
      ['[2026-12-01]', '10.500', ['reports.col.refunds (1)', 'reports.col.voids (2)']],
      ['[2026-12-02]', '4.250', []],
    ]);
    const minor = chart.bars.reduce((s, b) => s + toMinor(b.amount, r.precision), 0n);
    expect(fromMinor(minor, r.precision)).toBe(r.total.netTotal);
  });

  it('items: the top ten by amount', () => {
    const items = Array.from({ length: 12 }, (_, i) => ({ key: `I${i}`, name: `I${i}`, nameAr: null, itemGroup: null, qty: '1', amount: `${(i * 7) % 12}.000` }));
    const top = topItems(items);
    expect(top).toHaveLength(10);
    expect(top[0]!.amount).toBe('11.000');
    const chart = chartOf('items', report({ items }), ctx)!;
    expect(chart.kind === 'bars' && chart.bars.length).toBe(10);
  });

  it('payments and providers: one share bar of the whole, the providers with their commissions beside', () => {
    const r = report();
    const pay = chartOf('payments', r, ctx)!;
    expect(pay.kind === 'shares' && pay.shares.map((s) => s.share)).toEqual([68, 32]);
    const prov = chartOf('providers', r, ctx)!;
    if (prov.kind !== 'shares') throw new Error('shares expected');
    expect(prov.shares.map((s) => s.share).reduce((a, b) => a + b, 0)).toBe(100);
    expect(prov.side.map((s) => s.amount)).toEqual(['0.950', '1.000']);
    expect(sum(prov.shares.map((s) => s.amount))).toBe('14.750');
  });

  it('categories and cashiers: bars by amount and by net sales', () => {
    const cats = chartOf('categories', report(), ctx)!;
    expect(cats.kind === 'bars' && cats.bars.map((b) => [b.label, b.length])).toEqual([['reports.noCategory', 10_000], ['Drinks/مشروبات', 2500]]);
    const cashiers = chartOf('cashiers', report(), ctx)!;
    expect(cashiers.kind === 'bars' && cashiers.bars.map((b) => b.amount)).toEqual(['14.750']);
  });
});
