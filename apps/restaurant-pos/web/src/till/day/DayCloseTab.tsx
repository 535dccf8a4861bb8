// The Day Close tab of the settings: the day's sales so far, the orders still open (carried to
// the next day or in the way, by the outlet's rule), the cash drawer, the counted amounts with
// their differences, and the close; after it the closed report. Without an open shift it offers
// to start the day.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useHubStatus, useOrders, useOutlet, usePrintOptions, useSnapshot } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { abs, compare, isDecimal, isNegative, sub } from '../../shared/helpers/decimal';
import { formatBusinessDate } from '../../shared/helpers/dates';
import type { MoneyFormat } from '../../shared/helpers/money';
import { showPrintResult } from '../../shared/helpers/printResult';
import { pickName, translate, useT } from '../../shared/i18n';
import { Button, Dialog, Notice, Spinner } from '../../shared/ui';
import { VoidDialog } from '../order/VoidDialog';
import { orderTypeText } from '../orders/labels';
import { canVoidWhole } from '../orders/orderState';
import { syncState } from '../shell/banners';
import { useDayOpen } from '../shell/dayOpen';
import {
  averageBill,
  barPercent,
  cashNames,
  channelToneAssigner,
  completion,
  countedInput,
  countedRows,
  openOrdersRule,
  percentShares,
  readOpeningCash,
  signed,
  toneAssigner,
  type CountedRow,
  type Waiting,
} from './dayRules';
import { billTime, creditShown, ltr, nonZero, type DayReport, type DayReportResult, type DayStatus, type OpenOrderView } from './dayReport';
import { AmountInput } from './AmountInput';
import { CreditRows, DayReportView, useChannelText } from './DayReportView';
import { openDayPlain, type DayOpenStatus } from './openDay';
import './day.css';

type T = (key: string, params?: Record<string, string | number>) => string;

const ACTIVE = new Set(['draft', 'open', 'billed']);

/** The active orders as "id:status" in order: the tab reads its status again when it changes. */
function activeSignature(orders: readonly OrderRecord[] | undefined): string {
  return (orders ?? []).filter((o) => ACTIVE.has(o.status)).map((o) => `${o.local_id}:${o.status}`).join('|');
}

function useDayStatus() {
  return useQuery({
    queryKey: queryKeys.dayStatus,
    queryFn: () => callCommand<DayStatus>('day_status', {}),
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

function dayLine(t: T, date: string, start: string, dateFormat: string | null): string {
  const day = t('day.businessDate', { date: ltr(formatBusinessDate(date, dateFormat)) });
  return start !== '00:00' && start !== '' ? `${day} (${t('day.startsAt', { time: start })})` : day;
}

// ---- without a shift ---------------------------------------------------------------------------

function StartCard({ day }: { day: DayOpenStatus | null }) {
  const t = useT();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const outlet = useOutlet();
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const cash = readOpeningCash(typed, outlet.snapshot.profile.currencyInfo);
  if (day?.required && day.closedToday) {
    return (
      <section className="day-card" data-testid="day-start">
        <h2 className="day-card-title">{t('day.start.title')}</h2>
        <p className="day-muted">{t('day.start.closedToday', { counter: day.counterName })}</p>
        <Button variant="primary" onClick={() => navigate('/day-open')} testId="day-start-day-open">
          {t('dayOpen.banner.go')}
        </Button>
      </section>
    );
  }
  return (
    <section className="day-card" data-testid="day-start">
      <h2 className="day-card-title">{t('day.start.title')}</h2>
      <p className="day-muted">{t('day.start.hint')}</p>
      <label className="day-cash-label">
        <span>{t('day.start.float')}</span>
        <AmountInput money={outlet.money} value={typed} onChange={setTyped} invalid={cash.amount === null} testId="day-start-cash" />
      </label>
      {cash.tooPrecise ? <p className="day-hint day-hint-error">{t('dayOpen.decimals', { n: outlet.money.precision })}</p> : null}
      {cash.invalid ? <p className="day-hint day-hint-error">{t('dayOpen.invalid')}</p> : null}
      <Button
        variant="primary"
        disabled={cash.amount === null || busy}
        busy={busy}
        testId="day-start-open"
        onClick={async () => {
          if (cash.amount === null) return;
          setBusy(true);
          if (await openDayPlain(qc, cash.amount)) setTyped('');
          setBusy(false);
        }}
      >
        {t('day.start.button')}
      </Button>
    </section>
  );
}

async function reprint(shiftLocalId: string): Promise<void> {
  const result = await callOrToast<DayReportResult>('day_report', { shiftLocalId, print: true });
  if (result?.print) showPrintResult(result.print, translate('day.closed.printed', { printer: result.print.printer ?? '' }), translate('day.closed.notPrinted'));
}

function NoShift({ status, managerName }: { status: DayStatus; managerName: string | null }) {
  const t = useT();
  const outlet = useOutlet();
  const { day } = useDayOpen();
  return (
    <div className="day-screen" data-testid="screen-day-close">
      <header className="day-header">
        <h1 className="day-title">{t('day.title')}</h1>
        <p className="day-muted">{dayLine(t, status.businessDate, status.businessDayStart, outlet.snapshot.dateFormat)}</p>
        {managerName ? <p className="day-muted">{t('settings.manager.by', { name: managerName })}</p> : null}
      </header>
      <section className="day-card" data-testid="day-no-shift">
        <p>{t('day.nothing')}</p>
        {status.lastClosed ? (
          <div className="day-last">
            <span>{t('day.lastClosed', { number: status.lastClosed.shiftNumber })}</span>
            <Button variant="ghost" onClick={() => void reprint(status.lastClosed!.localId)} testId="day-last-reprint">
              {t('day.reprint')}
            </Button>
          </div>
        ) : null}
      </section>
      <StartCard day={day as DayOpenStatus | null} />
    </div>
  );
}

// ---- the sales ---------------------------------------------------------------------------------

function Header({ status, report }: { status: DayStatus; report: DayReport | null }) {
  const t = useT();
  const outlet = useOutlet();
  const hub = useHubStatus().data;
  const shift = status.shift!;
  const parts = [
    dayLine(t, status.shiftBusinessDate ?? status.businessDate, status.businessDayStart, outlet.snapshot.dateFormat),
    t('day.shift', { number: shift.shiftNumber }),
    ...(report?.openedBy ? [t('dc.opened', { time: ltr(report.openedAt ?? shift.openedAt), name: report.openedBy })] : []),
  ];
  return (
    <header className="day-header day-header-row">
      <div>
        <div className="day-muted">{[t('app.pos'), report?.deviceName ?? ''].filter((x) => x !== '').join(' · ')}</div>
        <h1 className="day-title">{t('dc.heading')}</h1>
        <p className="day-muted" data-testid="day-header-line">{parts.join(' · ')}</p>
      </div>
      <div className="day-pills">
        {syncState(hub) === 'internet' ? (
          <span className="day-pill day-pill-warning">{[t('net.internetDown'), t('dc.queued', { n: status.unsynced })].join(' · ')}</span>
        ) : status.unsynced > 0 ? (
          <span className="day-pill day-pill-accent">{t('net.pending', { n: status.unsynced })}</span>
        ) : null}
        {status.refused > 0 ? (
          <span className="day-pill day-pill-danger">
            {t('dc.refused', { n: status.refused })}{' '}
            <Link to="/settings/sync" aria-label={t('dc.reviewAria')}>{t('dc.review')}</Link>
          </span>
        ) : null}
      </div>
    </header>
  );
}

function Bar({ percent, tone }: { percent: number; tone: string }) {
  return (
    <div className="day-bar">
      <span className={`day-bar-fill tone-${tone}`} style={{ width: `${percent}%` }} />
    </div>
  );
}

function SalesSummary({ report, openOrders, money }: { report: DayReport; openOrders: number; money: MoneyFormat }) {
  const t = useT();
  const extras: string[] = [];
  if (nonZero(report.serviceCharge)) extras.push(`${t('day.sales.service')} ${money.amount(report.serviceCharge)}`);
  if (nonZero(report.discounts)) extras.push(`${t('day.sales.discounts')} ${money.amount(report.discounts)}`);
  if (report.taxed) {
    if (report.taxRows.length > 0) for (const r of report.taxRows) extras.push(`${r.label} ${money.amount(r.amount)}`);
    else extras.push(`${t('day.sales.tax')} ${money.amount(report.taxTotal)}`);
  }
  if (report.refundsCount > 0) extras.push(`${t('day.sales.refunds', { n: report.refundsCount })} ${money.amount(report.refundsTotal)}`);
  if (report.voidsCount > 0) extras.push(`${t('day.sales.voids', { n: report.voidsCount })} ${money.amount(report.voidsAmount)}`);
  const avg = averageBill(report.salesTotal, report.bills, report.precision);
  return (
    <div className="day-summary" data-testid="day-summary">
      <section className="day-card day-hero">
        <div className="day-muted">{t('day.sales.totalSales')}</div>
        <div className="day-money-hero" data-testid="day-total-sales">
          <span dir="ltr">{money.amount(report.salesTotal)}</span> <span className="day-currency">{report.currency}</span>
        </div>
        <div className="day-muted">
          {[t('dc.hero.bills', { n: report.bills }), ...(openOrders > 0 ? [t('dc.hero.open', { n: openOrders })] : [])].join(' · ')}
        </div>
        {extras.length > 0 ? <div className="day-muted">{extras.join(' · ')}</div> : null}
      </section>
      <section className="day-card day-stat">
        <div className="day-muted">{t('day.sales.bills')}</div>
        <div className="day-money-big">{report.bills}</div>
        <div className="day-muted">{t('dc.bills.sub')}</div>
      </section>
      <section className="day-card day-stat">
        <div className="day-muted">{t('dc.avg.title')}</div>
        <div className="day-money-big"><bdi dir="ltr">{avg === null ? '—' : money.amount(avg)}</bdi></div>
        <div className="day-muted">{t('dc.avg.sub', { currency: report.currency })}</div>
      </section>
    </div>
  );
}

function SalesCards({ report, money }: { report: DayReport; money: MoneyFormat }) {
  const t = useT();
  const channelText = useChannelText();
  const tone = useMemo(() => {
    const providers = report.providerSales.flatMap((p) => [p.label, p.labelAr ?? '', p.provider]).filter((x) => x !== '');
    const assign = toneAssigner(cashNames(report.cashLabel, report.cashMode), providers);
    for (const p of report.payments) assign(p.label);
    return assign;
  }, [report]);
  const channelTone = useMemo(() => channelToneAssigner(), [report]);
  const lines = [...report.payments.map((p) => ({ key: `pay:${p.label}`, name: p.label, amount: p.amount })), ...report.providerSales.map((p) => ({ key: `prov:${p.provider}`, name: p.label, amount: p.amount }))];
  const shares = percentShares(lines.map((l) => l.amount));
  const items = [...report.items].sort((a, b) => compare(b.amount, a.amount));
  const half = Math.ceil(items.length / 2);
  const top = items[0]?.amount ?? '0';
  return (
    <div className="day-cards">
      <section className="day-card" data-testid="day-payments">
        <h2 className="day-card-title">{t('day.sales.payments')}</h2>
        {lines.length === 0 ? (
          <p className="day-muted">{t('day.sales.none')}</p>
        ) : (
          <>
            <div className="day-stack">
              {lines.map((l, i) => (shares[i]! > 0 ? <span key={l.key} className={`day-stack-part tone-${tone(l.name)}`} style={{ width: `${shares[i]}%` }} /> : null))}
            </div>
            {report.payments.map((p, i) => (
              <div key={p.label} className="day-row" data-testid={`day-payment-${p.label}`}>
                <span><span className={`day-dot tone-${tone(p.label)}`} />{`${p.label} · ${shares[i]} %`}</span>
                <span className="day-num">{money.amount(p.amount)}</span>
              </div>
            ))}
            {report.providerSales.length > 0 ? <h3 className="day-section-title">{t('day.sales.providers')}</h3> : null}
            {report.providerSales.map((p, j) => (
              <div key={p.provider}>
                <div className="day-row">
                  <span><span className={`day-dot tone-${tone(p.label)}`} />{`${pickName(p.label, p.labelAr)} (${p.bills}) · ${shares[report.payments.length + j]} %`}</span>
                  <span className="day-num">{money.amount(p.amount)}</span>
                </div>
                <div className="day-muted">{[t('dc.provider'), t('day.sales.commission'), money.amount(p.commission)].join(' · ')}</div>
              </div>
            ))}
          </>
        )}
      </section>
      <section className="day-card" data-testid="day-channels">
        <h2 className="day-card-title">{t('day.sales.channels')}</h2>
        {report.channels.map((c) => (
          <div key={`${c.orderType}|${c.platform}`} className="day-bar-row">
            <div className="day-row">
              <span>
                {channelText(c, report.providerSales)} <span className="day-muted">· {t('dc.nBills', { n: c.bills })}</span>
              </span>
              <span className="day-num">{money.amount(c.amount)}</span>
            </div>
            <Bar percent={barPercent(c.amount, report.salesTotal)} tone={channelTone(c)} />
          </div>
        ))}
      </section>
      <section className="day-card" data-testid="day-items">
        <h2 className="day-card-title">{t('day.sales.items')}</h2>
        <div className="day-columns">
          {[items.slice(0, half), items.slice(half)].map((column, ci) => (
            <div key={ci}>
              {column.map((i) => (
                <div key={i.key} className="day-bar-row">
                  <div className="day-row">
                    <span>{`${pickName(i.name, i.nameAr)} × ${money.qty(i.qty)}`}</span>
                    <span className="day-num">{money.amount(i.amount)}</span>
                  </div>
                  <Bar percent={barPercent(i.amount, top)} tone="indigo" />
                </div>
              ))}
            </div>
          ))}
        </div>
      </section>
      <section className="day-card day-span" data-testid="day-bills">
        <h2 className="day-card-title">{t('day.sales.billList', { n: report.billList.length })}</h2>
        <table className="day-table">
          <thead>
            <tr>
              <th>{t('dc.table.time')}</th>
              <th>{t('dc.table.order')}</th>
              <th>{t('dc.table.channel')}</th>
              <th>{t('dc.table.payment')}</th>
              <th className="day-num">{t('dc.table.amount')}</th>
            </tr>
          </thead>
          <tbody>
            {report.billList.map((b) => (
              <tr key={b.invoiceLocalId}>
                <td className="day-time">{billTime(b.at)}</td>
                <td><bdi>{b.order ?? b.receiptNo}</bdi></td>
                <td>{b.orderType ? orderTypeText(b.orderType) : '—'}</td>
                <td>
                  {b.isReturn ? <span className="day-tag day-tag-danger">{t('dc.table.refund')}</span> : null}
                  {b.modes.map((m) => (
                    <span key={m} className={`day-tag tone-${tone(m)}`}>{m}</span>
                  ))}
                </td>
                <td className="day-num">{money.amount(b.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}

// ---- open orders, the drawer and the count -----------------------------------------------------

function orderText(t: T, o: OpenOrderView, money: MoneyFormat): string {
  const status = o.status === 'draft' || o.status === 'open' || o.status === 'billed' ? t(`day.status.${o.status}`) : o.status;
  const due = isDecimal(o.total) && isDecimal(o.paid) ? sub(o.total, o.paid) : o.total;
  const parts = [`\u2068${o.label}\u2069`, status, money.format(due)];
  if (o.heldBy) parts.push(t('day.open.held', { device: o.heldBy }));
  return parts.join(' · ');
}

function OpenOrders({ status, rule, carry, setCarry, money }: { status: DayStatus; rule: 'block' | 'carry'; carry: boolean; setCarry: (v: boolean) => void; money: MoneyFormat }) {
  const t = useT();
  const orders = useOrders().data ?? [];
  const snapshot = useSnapshot().data;
  const [voiding, setVoiding] = useState<OrderRecord | null>(null);
  const open = status.openOrders;
  if (open.length === 0 && status.partPaid.length === 0) return null;
  return (
    <section className="day-card" data-testid="day-open-orders">
      <h2 className="day-card-title">{t('day.open.title')}</h2>
      {status.partPaid.length > 0 ? <p className="day-error">{t('day.open.partPaid', { orders: status.partPaid.map((p) => p.label).join(', ') })}</p> : null}
      {rule === 'block' && open.length > 0 ? (
        <>
          <p className="day-error" data-testid="day-block">{t('dc.block.title', { n: open.length })}</p>
          {open.map((o) => {
            const record = orders.find((r) => r.local_id === o.localId) ?? null;
            return (
              <div key={o.localId} className="day-row day-order" data-testid={`day-order-${o.localId}`}>
                <span>{orderText(t, o, money)}</span>
                <span className="day-order-actions">
                  <Link className="btn btn-ghost btn-sm" to={`/order/${o.localId}`} data-testid={`day-order-open-${o.localId}`}>{t('dc.block.open')}</Link>
                  {record && canVoidWhole(record) ? (
                    <Button variant="danger" size="sm" onClick={() => setVoiding(record)} testId={`day-order-void-${o.localId}`}>
                      {t('order.void')}
                    </Button>
                  ) : null}
                </span>
              </div>
            );
          })}
        </>
      ) : null}
      {rule === 'carry' && open.length > 0 ? (
        <div data-testid="day-carry">
          <p>{t('day.open.orders', { n: open.length })}</p>
          <div className="day-chips">
            {open.map((o) => (
              <span key={o.localId} className="day-chip">{orderText(t, o, money)}</span>
            ))}
          </div>
          <label className="day-check">
            <input type="checkbox" checked={carry} onChange={(e) => setCarry(e.target.checked)} data-testid="day-carry-box" />
            <span>{t('day.open.carry')}</span>
          </label>
          <p className="day-muted">{t('day.open.carryHint')}</p>
        </div>
      ) : null}
      {status.tablesToClear.length > 0 ? <p className="day-muted">{t('day.open.toClear', { n: status.tablesToClear.length })}</p> : null}
      {status.unsynced > 0 || status.refused > 0 ? <p className="day-muted">{t('day.open.unsynced', { n: status.unsynced, refused: status.refused })}</p> : null}
      {voiding ? (
        <VoidDialog
          order={voiding}
          line={null}
          itemName=""
          orderLabel={open.find((o) => o.localId === voiding.local_id)?.label ?? voiding.local_id}
          settings={snapshot?.settings ?? null}
          onClose={() => setVoiding(null)}
        />
      ) : null}
    </section>
  );
}

function expenseLabel(e: DayReport['expenses'][number]): string {
  const categories = pickName(e.categories.join(', '), e.categoriesAr.length > 0 ? e.categoriesAr.join('، ') : null);
  return [e.paidTo ?? '', e.billNo ?? '', categories].filter((x) => x.trim() !== '').join(' · ');
}

function Drawer({ report, money }: { report: DayReport; money: MoneyFormat }) {
  const t = useT();
  if (report.expenses.length === 0) return null;
  const mode = report.cashLabel || report.cashMode;
  const amt = (x: string) => <strong dir="ltr">{signed(x, money.amount)}</strong>;
  return (
    <section className="day-card" data-testid="day-drawer">
      <h2 className="day-card-title">{t('dc.net.title')}</h2>
      {report.expectedCash ? (
        <p className="day-equation">
          <span>{t('dc.net.openingFloat')} {amt(report.openingFloat)}</span>
          <span>+</span>
          <span>{t('dc.net.cashSales', { mode })} {amt(report.cashSales)}</span>
          {nonZero(report.credit?.collectedCash) ? (<><span>+</span><span>{t('credit.day.collectedCash')} {amt(report.credit!.collectedCash)}</span></>) : null}
          {nonZero(report.credit?.refundedCash) ? (<><span>−</span><span>{t('credit.day.refundedCash')} {amt(report.credit!.refundedCash)}</span></>) : null}
          <span>−</span>
          <span>{t('dc.net.cashExpenses')} {amt(report.cashExpenses)}</span>
          <span>=</span>
          <span>{t('dc.net.expectedCash')} {amt(report.expectedCash)}</span>
        </p>
      ) : null}
      {isDecimal(report.netCash) && isNegative(report.netCash) ? <Notice tone="warning">{t('dc.net.paidOutMore')}</Notice> : null}
      <h3 className="day-section-title">{t('dc.expenses.title', { n: report.expenses.length })}</h3>
      {report.expenses.map((e) => (
        <div key={e.localId} className="day-row">
          <span>{[e.expenseNo || e.localId, `${expenseLabel(e)} · ${e.modeOfPayment}`].join(' ')}</span>
          <span className="day-num">{money.amount(e.amount)}</span>
        </div>
      ))}
      <div className="day-row day-row-strong">
        <span>{t('dc.expenses.total')}</span>
        <span className="day-num">{money.amount(report.expensesTotal)}</span>
      </div>
      {report.expensesByMode.map((m) => (
        <div key={m.label} className="day-row">
          <span>{t('dc.expenses.byMode', { mode: m.label })}</span>
          <span className="day-num">{money.amount(m.amount)}</span>
        </div>
      ))}
    </section>
  );
}

function diffText(t: T, row: CountedRow, money: MoneyFormat): string {
  switch (row.state.kind) {
    case 'none':
      return '—';
    case 'equal':
      return t('dc.count.equal');
    case 'over':
      return `+${money.amount(row.state.amount)}`;
    case 'short':
      return `\u2212${money.amount(row.state.amount)}`;
  }
}

function CountSection({
  rows, openingFloat, entered, setEntered, note, setNote, hasDifference, money,
}: {
  rows: CountedRow[];
  openingFloat: string;
  entered: Record<string, string>;
  setEntered: (e: Record<string, string>) => void;
  note: string;
  setNote: (n: string) => void;
  hasDifference: boolean;
  money: MoneyFormat;
}) {
  const t = useT();
  return (
    <section className="day-card" data-testid="day-count">
      <h2 className="day-card-title">{t('day.count.title')}</h2>
      <p className="day-muted">{t('dc.count.hint')}</p>
      <div className="day-count-head day-count-grid">
        <span />
        <span>{t('day.count.expected')}</span>
        <span>{t('day.count.entered')}</span>
        <span>{t('day.count.difference')}</span>
      </div>
      {rows.map((r) => (
        <div key={r.mode} className="day-count-row" data-testid={`count-row-${r.mode}`}>
          <div className="day-count-grid">
            <span className="day-count-mode">
              <strong>{r.mode}</strong>
              {r.cash && nonZero(openingFloat) ? <span className="day-muted"> {t('day.count.inclFloat', { amount: money.amount(openingFloat) })}</span> : null}
            </span>
            <span className="day-num" dir="ltr">{signed(r.expected, money.amount)}</span>
            <span className="day-count-entry">
              <AmountInput
                money={money}
                value={r.raw}
                onChange={(text) => setEntered({ ...entered, [r.mode]: text })}
                invalid={r.invalid}
                label={t('day.count.enteredAria', { mode: r.mode })}
                testId={`count-input-${r.mode}`}
              />
              {!r.cash ? (
                <button
                  type="button"
                  className="day-link"
                  aria-label={t('dc.count.useExpectedAria', { mode: r.mode })}
                  onClick={() => setEntered({ ...entered, [r.mode]: money.amount(r.expected) })}
                  data-testid={`count-use-expected-${r.mode}`}
                >
                  {t('dc.count.useExpected')}
                </button>
              ) : null}
            </span>
            <span className={`day-num day-diff day-diff-${r.state.kind}`} dir="ltr" data-testid={`count-diff-${r.mode}`}>{diffText(t, r, money)}</span>
          </div>
          {r.paidOutMore ? <p className="day-muted">{t('dc.count.paidOutMore', { amount: money.amount(abs(r.expected)) })}</p> : null}
          {r.invalid ? <p className="day-hint day-hint-error">{t('dc.count.invalid')}</p> : null}
        </div>
      ))}
      <label className="day-reason-label">
        <span>{hasDifference ? t('day.count.reason') : t('day.count.note')}</span>
        <textarea rows={3} maxLength={300} value={note} onChange={(e) => setNote(e.target.value)} data-testid="day-note" />
      </label>
    </section>
  );
}

function waitingText(t: T, waiting: Waiting, openOrders: number): string | null {
  switch (waiting) {
    case 'amounts':
      return t('day.count.enterAll');
    case 'note':
      return t('day.count.reasonNeeded');
    case 'partPaid':
      return t('dc.wait.partPaid');
    case 'openOrders':
      return t('dc.block.title', { n: openOrders });
    default:
      return null;
  }
}

// ---- after the close ---------------------------------------------------------------------------

function ClosedView({ result, onDone }: { result: DayReportResult; onDone: () => void }) {
  const t = useT();
  const outlet = useOutlet();
  const money = outlet.money;
  const { report, print } = result;
  const diffs = (report.difference ?? []).filter((d) => nonZero(d.amount));
  return (
    <div className="day-screen" data-testid="day-closed">
      <header className="day-header">
        <h1 className="day-title" data-testid="day-closed-title">{t('day.closed.title', { number: report.shiftNumber })}</h1>
        <p className="day-muted">{t('day.closed.hint')}</p>
      </header>
      {print ? (
        print.ok && print.unconfirmed ? (
          <Notice tone="warning" testId="day-closed-print">{[t('print.unconfirmed'), t('print.unconfirmedHint')].join(' · ')}</Notice>
        ) : print.ok ? (
          <p className="day-muted" data-testid="day-closed-print">{t('day.closed.printed', { printer: print.printer ?? '' })}</p>
        ) : (
          <Notice tone="danger" testId="day-closed-print">{t('day.closed.notPrinted', { problem: print.problem ?? '' })}</Notice>
        )
      ) : null}
      {diffs.length > 0 ? (
        <Notice tone="warning" testId="day-closed-differences">
          <span dir="auto">{diffs.map((d) => `${d.modeOfPayment} ${signed(d.amount, money.amount)}`).join(' · ')}</span>
        </Notice>
      ) : null}
      <DayReportView report={report} />
      <div className="day-actions">
        <Button variant="ghost" size="lg" onClick={() => void reprint(report.shiftLocalId)} testId="day-reprint">
          {t('day.reprint')}
        </Button>
        <Button variant="primary" size="lg" onClick={onDone} testId="day-done">
          {t('common.done')}
        </Button>
      </div>
    </div>
  );
}

// ---- the tab -----------------------------------------------------------------------------------

export function DayCloseTab({ managerName }: { managerName: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const snapshot = useSnapshot().data;
  const status = useDayStatus();
  const orders = useOrders().data;
  const printOptions = usePrintOptions();
  const [entered, setEntered] = useState<Record<string, string>>({});
  const [note, setNote] = useState('');
  const [carry, setCarry] = useState(false);
  const [printChoice, setPrintChoice] = useState<boolean | null>(null);
  const [closing, setClosing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<DayReportResult | null>(null);
  const [asking, setAsking] = useState(false);

  const signature = activeSignature(orders);
  const seen = useRef(signature);
  const { refetch } = status;
  useEffect(() => {
    if (seen.current === signature) return;
    seen.current = signature;
    void refetch();
  }, [signature, refetch]);

  if (result) {
    return <ClosedView result={result} onDone={() => setResult(null)} />;
  }
  if (!status.data || !snapshot) {
    return (
      <div className="gate-spinner" data-testid="day-close-pending">
        <Spinner size={28} />
      </div>
    );
  }
  const day = status.data;
  if (!day.shift) return <NoShift status={day} managerName={managerName} />;
  return (
    <OpenShift
      day={day}
      managerName={managerName}
      state={{ entered, setEntered, note, setNote, carry, setCarry, closing, error }}
      print={printChoice ?? printOptions.receiptMode !== 'never'}
      setPrint={setPrintChoice}
      asking={asking}
      setAsking={setAsking}
      onSetError={setError}
      onClose={async (carryOver, rows) => {
        setError(null);
        setClosing(true);
        try {
          const closed = await callCommand<DayReportResult>('close_day', {
            input: { counted: countedInput(rows), reason: note.trim() === '' ? null : note.trim(), carryOver, print: printChoice ?? printOptions.receiptMode !== 'never' },
          });
          setResult(closed);
          setEntered({});
          setNote('');
          setCarry(false);
          await Promise.all([qc.invalidateQueries({ queryKey: queryKeys.dayStatus }), qc.invalidateQueries({ queryKey: ['day_open_status'] })]);
          void qc.invalidateQueries({ queryKey: queryKeys.hub });
        } catch (e) {
          setError(normaliseError(e).message);
        } finally {
          setClosing(false);
        }
      }}
      t={t}
    />
  );
}

interface OpenShiftProps {
  day: DayStatus;
  managerName: string | null;
  state: {
    entered: Record<string, string>;
    setEntered: (e: Record<string, string>) => void;
    note: string;
    setNote: (n: string) => void;
    carry: boolean;
    setCarry: (c: boolean) => void;
    closing: boolean;
    error: string | null;
  };
  print: boolean;
  setPrint: (p: boolean) => void;
  asking: boolean;
  setAsking: (a: boolean) => void;
  onSetError: (e: string | null) => void;
  onClose: (carryOver: boolean, rows: CountedRow[]) => Promise<void>;
  t: T;
}

function OpenShift({ day, managerName, state, print, setPrint, asking, setAsking, onSetError, onClose, t }: OpenShiftProps) {
  const outlet = useOutlet();
  const money = outlet.money;
  const shift = day.shift!;
  const report = day.report;
  const rule = openOrdersRule(outlet.snapshot.settings?.open_orders_at_day_close);
  const rows = countedRows(shift.expected, state.entered, day.cashMode, outlet.snapshot.profile.currencyInfo);
  const done = completion({ rows, note: state.note, rule, openOrders: day.openOrders.length, partPaid: day.partPaid.length, hasShift: true, closing: state.closing });
  const waiting = waitingText(t, done.waiting, day.openOrders.length);

  const complete = () => {
    if (!done.canComplete) return;
    if (rule === 'carry' && day.openOrders.length > 0 && !state.carry) {
      setAsking(true);
      return;
    }
    void onClose(rule === 'carry' && state.carry, rows);
  };

  const printSoFar = async () => {
    onSetError(null);
    const answer = await callOrToast<DayReportResult>('day_report', { shiftLocalId: null, print: true });
    if (answer && answer.print && !answer.print.ok) onSetError(answer.print.problem ?? t('day.printFailed'));
    else if (answer?.print) showPrintResult(answer.print, t('day.closed.printed', { printer: answer.print.printer ?? '' }), t('day.closed.notPrinted'));
  };

  return (
    <div className="day-screen" data-testid="screen-day-close">
      <Header status={day} report={report} />
      {report && report.bills > 0 ? (
        <>
          <SalesSummary report={report} openOrders={day.openOrders.length} money={money} />
          <SalesCards report={report} money={money} />
        </>
      ) : (
        <section className="day-card" data-testid="day-summary">
          <h2 className="day-card-title">{t('dc.empty')}</h2>
          <p className="day-muted">{t('dc.empty.hint')}</p>
        </section>
      )}
      {report && creditShown(report.credit) ? <div className="day-card"><CreditRows credit={report.credit} report={report} money={money} /></div> : null}
      <OpenOrders status={day} rule={rule} carry={state.carry} setCarry={state.setCarry} money={money} />
      {report ? <Drawer report={report} money={money} /> : null}
      <CountSection
        rows={rows}
        openingFloat={shift.openingFloat}
        entered={state.entered}
        setEntered={state.setEntered}
        note={state.note}
        setNote={state.setNote}
        hasDifference={done.hasDifference}
        money={money}
      />
      {day.refused > 0 ? (
        <Notice tone="danger" testId="day-refused">
          {t('dc.refusedWarn', { n: day.refused })} <Link to="/settings/sync">{t('dc.review')}</Link>
        </Notice>
      ) : null}
      {state.error ? <p className="day-error" role="alert" data-testid="day-error">{state.error}</p> : null}
      <div className="day-card day-actions-card">
        <label className="day-check">
          <input type="checkbox" checked={print} onChange={(e) => setPrint(e.target.checked)} data-testid="day-print-choice" />
          <span>{t('day.print')}</span>
        </label>
        <p className="day-muted">{t('day.emailHint')}</p>
        <div className="day-actions">
          <Button variant="ghost" size="lg" onClick={() => void printSoFar()} testId="day-print-so-far">
            {t('day.printX')}
          </Button>
          <Button variant="primary" size="xl" disabled={!done.canComplete} busy={state.closing} onClick={complete} testId="day-complete">
            {state.closing ? t('dc.closing') : t('day.complete')}
          </Button>
        </div>
        {waiting ? <p className="day-muted" data-testid="day-waiting">{waiting}</p> : null}
      </div>
      {asking ? (
        <Dialog
          title={t('dc.carry.title')}
          onClose={() => setAsking(false)}
          testId="carry-dialog"
          footer={
            <>
              <Button variant="ghost" onClick={() => setAsking(false)} testId="carry-back">{t('common.back')}</Button>
              <Button
                variant="primary"
                testId="carry-confirm"
                onClick={() => {
                  setAsking(false);
                  state.setCarry(true);
                  void onClose(true, rows);
                }}
              >
                {t('dc.carry.confirm')}
              </Button>
            </>
          }
        >
          <p>{t('dc.carry.body', { n: day.openOrders.length })}</p>
        </Dialog>
      ) : null}
    </div>
  );
}
