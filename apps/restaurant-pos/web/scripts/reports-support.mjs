// What the reports browser runs share: moving business dates, reading shown amounts as minor
// units (BigInt, never floating point) and checking that a tab's chart, its table and, when
// given, the core's answer agree to the last unit.

/** `date` ("YYYY-MM-DD") moved by `days`. */
export function shiftDate(date, days) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

/** A shown or sent amount ("1,234.500", "−2.000", "(3)" after it) as minor units at `places`. */
export function minorOf(shown, places) {
  const main = String(shown).split('(')[0].replace(/[\u2066-\u2069\s,]/g, '').replace('\u2212', '-');
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(main);
  if (!m) throw new Error(`not an amount: ${JSON.stringify(shown)}`);
  const frac = (m[3] ?? '').padEnd(places, '0');
  if (frac.length > places) throw new Error(`${shown} has more than ${places} decimals`);
  const v = BigInt(m[2] + frac);
  return m[1] === '-' ? -v : v;
}

/** Sets the first and the last business date of the shown tab and waits for that report. */
export async function setDates(page, from, to, wait = { timeout: 15_000 }) {
  // The last date first when it moves back, so that the first date never passes it.
  await page.getByTestId('reports-from').fill(from);
  await page.getByTestId('reports-to').fill(to);
  await page.locator(`[data-testid^="reports-page-"][data-from="${from}"][data-to="${to}"]`).or(page.getByTestId('reports-error')).first().waitFor(wait);
}

async function cellsOf(row) {
  return row.locator('td').allTextContents();
}

/**
 * The chart of `tab` and its table agree: every bar's or share line's amount is its row's; the
 * bars of the daily, category and cashier charts and the share lines add up to the total row;
 * the shares add up to 100. With `core` (the core's SalesReport) the chart's amounts are the
 * core's too.
 */
export async function chartAgrees(page, check, tab, places, core = null) {
  const rows = await Promise.all((await page.getByTestId('reports-table-row').all()).map(cellsOf));
  const total = await cellsOf(page.getByTestId('reports-table-total'));
  // The amount a row charts: the cashier table's net sales (after its sales and refunds, which add
  // up to it; columns for reading only follow), else the last column (daily sales end with the net
  // sales).
  const last = (cells) => minorOf(cells[tab === 'cashiers' ? 4 : cells.length - 1], places);
  const totalMinor = last(total);
  const rowSum = rows.reduce((s, r) => s + last(r), 0n);
  const chart = page.getByTestId('reports-chart');
  const kind = await chart.getAttribute('data-kind');
  const lines = kind === 'bars' ? page.getByTestId('reports-chart-bar') : page.getByTestId('reports-chart-line');
  const amounts = await lines.evaluateAll((els) => els.map((e) => e.dataset.amount));
  const labels = await lines.evaluateAll((els) => els.map((e) => e.querySelector('.reports-bar-label').textContent));
  const chartSum = amounts.reduce((s, a) => s + minorOf(a, places), 0n);
  if (tab !== 'items') check.equal(amounts.length, rows.length, `${tab}: chart lines and rows`);
  for (let i = 0; i < amounts.length; i++) {
    const row = tab === 'items' ? rows.find((r) => r[0] === labels[i]) : rows[i];
    check.that(row !== undefined && last(row) === minorOf(amounts[i], places), `${tab}: the chart's ${labels[i]} is not its row's amount`);
  }
  if (tab === 'items' || tab === 'categories') check.equal(String(rowSum), String(totalMinor), `${tab}: rows and total row`);
  else check.equal(String(chartSum), String(totalMinor), `${tab}: chart and total row`);
  if (kind === 'shares') {
    const shares = await lines.evaluateAll((els) => els.map((e) => Number(e.dataset.share)));
    check.equal(shares.reduce((a, b) => a + b, 0), 100, `${tab}: shares`);
  }
  if (core) {
    const list = { daily: core.days.map((d) => d.netTotal), items: null, categories: core.categories.map((c) => c.amount), providers: core.providers.map((p) => p.amount), payments: core.payments.map((p) => p.amount), cashiers: core.cashiers.map((c) => c.net) }[tab];
    if (list) check.equal(JSON.stringify(amounts), JSON.stringify(list), `${tab}: the chart and the core's answer`);
    const want = { daily: core.total.netTotal, items: null, categories: null, providers: core.total.netTotal, payments: core.total.netTotal, cashiers: core.total.netTotal }[tab];
    if (want) check.equal(String(totalMinor), String(minorOf(want, places)), `${tab}: the total row and the core's answer`);
  }
}
