// The Day Close page's sections before the close: the orders still open (carried or in the
// way), the cash drawer and expenses, and the count with its differences; the waiting line.
import { useState } from 'react';
import { Link } from 'react-router';
import { useOrders, useOutlet, useSnapshot } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { abs, isDecimal, isNegative, sub } from '../../shared/helpers/decimal';
import type { MoneyFormat } from '../../shared/helpers/money';
import { pickName, useT } from '../../shared/i18n';
import { Badge, Button, Notice } from '../../shared/ui';
import { VoidDialog } from '../order/VoidDialog';
import { canVoidWhole } from '../orders/orderState';
import { isActiveStatus, signed, type CountedRow, type Waiting } from './dayRules';
import { nonZero, type DayReport, type DayStatus, type OpenOrderView } from './dayReport';
import { AmountInput } from './AmountInput';
import './day.css';

type T = (key: string, params?: Record<string, string | number>) => string;

function orderText(t: T, o: OpenOrderView, money: MoneyFormat): string {
  const status = isActiveStatus(o.status) ? t(`day.status.${o.status}`) : o.status;
  const due = isDecimal(o.total) && isDecimal(o.paid) ? sub(o.total, o.paid) : o.total;
  const parts = [`\u2068${o.label}\u2069`, status, money.format(due)];
  if (o.heldBy) parts.push(t('day.open.held', { device: o.heldBy }));
  return parts.join(' · ');
}

export function OpenOrders({ status, rule, carry, setCarry, money }: { status: DayStatus; rule: 'block' | 'carry'; carry: boolean; setCarry: (v: boolean) => void; money: MoneyFormat }) {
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
  // The core joins an expense's categories into one text per language.
  const categories = pickName(e.categories, e.categoriesAr !== '' ? e.categoriesAr : null);
  return [e.paidTo ?? '', e.billNo ?? '', categories].filter((x) => x.trim() !== '').join(' · ');
}

export function Drawer({ report, money }: { report: DayReport; money: MoneyFormat }) {
  const t = useT();
  const outlet = useOutlet();
  if (report.expenses.length === 0) return null;
  const mode = outlet.modeName(report.cashLabel || report.cashMode);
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
        <div key={e.localId} className="day-row" data-testid={`day-expense-${e.localId}`}>
          <span>
            {[e.expenseNo || e.localId, `${expenseLabel(e)} · ${outlet.modeName(e.modeOfPayment)}`].join(' ')}
            {e.hasPhoto ? <Badge testId={`day-expense-photo-${e.localId}`}>{t('dc.expenses.photo')}</Badge> : null}
          </span>
          <span className="day-num">{money.amount(e.amount)}</span>
        </div>
      ))}
      <div className="day-row day-row-strong">
        <span>{t('dc.expenses.total')}</span>
        <span className="day-num">{money.amount(report.expensesTotal)}</span>
      </div>
      {report.expensesByMode.map((m) => (
        <div key={m.label} className="day-row">
          <span>{t('dc.expenses.byMode', { mode: outlet.modeName(m.label) })}</span>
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

export function CountSection({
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
  const outlet = useOutlet();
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
              <strong>{outlet.modeName(r.mode)}</strong>
              {r.cash && nonZero(openingFloat) ? <span className="day-muted"> {t('day.count.inclFloat', { amount: money.amount(openingFloat) })}</span> : null}
            </span>
            <span className="day-num" dir="ltr">{signed(r.expected, money.amount)}</span>
            <span className="day-count-entry">
              <AmountInput
                money={money}
                value={r.raw}
                onChange={(text) => setEntered({ ...entered, [r.mode]: text })}
                invalid={r.invalid}
                label={t('day.count.enteredAria', { mode: outlet.modeName(r.mode) })}
                testId={`count-input-${r.mode}`}
              />
              {!r.cash ? (
                <button
                  type="button"
                  className="day-link"
                  aria-label={t('dc.count.useExpectedAria', { mode: outlet.modeName(r.mode) })}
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

export function waitingText(t: T, waiting: Waiting, openOrders: number): string | null {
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
