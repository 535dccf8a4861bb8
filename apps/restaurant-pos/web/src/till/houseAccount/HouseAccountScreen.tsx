// The House Account screen: a customer's open bills and a payment on account (ticked bills or
// the oldest first, an excess kept as advance only after the cashier confirms it), and the bills
// of the last 30 days with the cancel of a bill (quote, reason, a manager's approval when the
// core asks for it) and the slips' reprints. Request ids stay the same while the same request
// is retried, so a second tap or a resend never makes a second payment or cancel.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import type { Approval, CancelView, CreditBill, CustomerView, ProfileView } from '../../shared/contract';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { formatAsOf, formatBusinessDate, ltr } from '../../shared/helpers/dates';
import { useLang, useT } from '../../shared/i18n';
import { ManagerApprovalDialog } from '../../shared/pin/ManagerApprovalDialog';
import { Badge, Button, Dialog, EmptyState, Field, Notice, Segmented, Spinner, toast } from '../../shared/ui';
import { ScreenFrame } from '../shell/ScreenFrame';
import {
  billLabel,
  cancelIdentity,
  clearable,
  excessFromMessage,
  excessOf,
  openBillsHint,
  payModeProblem,
  paymentIdentity,
  readPayAmount,
  RequestIds,
  returnApprovalSubject,
  tickedAmount,
} from './houseAccountRules';
import './houseAccount.css';

type Customer = CustomerView;
type Mode = ProfileView['paymentMethods'][number];

const PROBLEM_KEYS: Readonly<Record<string, string>> = {
  'Enter the amount.': 'credit.settle.problem.amount',
  'The amount must be more than 0.': 'credit.settle.problem.zero',
  'Choose how the customer paid.': 'credit.settle.problem.mode',
  'Enter the reference (slip or transfer number).': 'credit.settle.problem.reference',
  'The payment clears the oldest bills first.': 'credit.screen.oldestOnly',
  'The payment clears the ticked bills in the order shown.': 'credit.screen.ticksHint',
  'More bills than are listed: with none ticked, the payment clears the oldest first.': 'credit.screen.more',
  'With no bill ticked, the payment clears the oldest bills first.': 'credit.screen.oldestHint',
};

/** Hours and minutes in the site's zone (of the shift's payments on account). */
function asOfText(iso: string, timeZone: string | null): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hour12: false, ...(timeZone ? { timeZone } : {}) }).format(d);
}

function keyOf(c: Customer): string {
  return c.erpName ?? c.localId;
}

export function HouseAccountScreen() {
  const t = useT();
  const [query, setQuery] = useState('');
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [tab, setTab] = useState<'settle' | 'bills'>('settle');
  const found = useQuery({
    queryKey: ['credit_customers', query.trim()],
    queryFn: () => callCommand('credit_customers', { query: query.trim() }),
    enabled: customer === null,
  });
  return (
    <ScreenFrame>
      <section className="house-account" data-testid="screen-house-account">
        <h1>{t('credit.houseAccount')}</h1>
        <p>{t('credit.screen.subtitle')}</p>
        {customer === null ? (
          <div data-testid="house-account-pick">
            <Field label={t('credit.screen.choose')}>
              <input data-testid="house-account-search" value={query} placeholder={t('credit.pay.search')} onChange={(e) => setQuery(e.target.value)} />
            </Field>
            {found.isPending ? <Spinner /> : null}
            {found.data?.length === 0 ? <p>{t('credit.pay.noMatch')}</p> : null}
            <ul className="house-account-customers">
              {(found.data ?? []).map((c) => (
                <li key={c.localId}>
                  <Button variant="secondary" testId={`house-account-customer-${keyOf(c)}`} onClick={() => setCustomer(c)}>
                    {c.customerName} {c.mobileNo ? <bdi dir="ltr">{c.mobileNo}</bdi> : null}
                  </Button>
                </li>
              ))}
            </ul>
          </div>
        ) : (
          <>
            <div className="house-account-head">
              <strong data-testid="house-account-name">{customer.customerName}</strong>
              <Button variant="ghost" testId="house-account-change" onClick={() => setCustomer(null)}>
                {t('credit.pay.change')}
              </Button>
            </div>
            <Segmented
              label={t('credit.houseAccount')}
              value={tab}
              onChange={(v) => setTab(v as 'settle' | 'bills')}
              options={[
                { value: 'settle', label: t('credit.bills.tabSettle'), testId: 'house-account-tab-settle' },
                { value: 'bills', label: t('credit.bills.tabBills'), testId: 'house-account-tab-bills' },
              ]}
            />
            {tab === 'settle' ? <SettleTab customerKey={keyOf(customer)} /> : <BillsTab customerKey={keyOf(customer)} />}
          </>
        )}
        <ShiftPayments />
      </section>
    </ScreenFrame>
  );
}

function SettleTab({ customerKey }: { customerKey: string }) {
  const t = useT();
  const lang = useLang();
  const qc = useQueryClient();
  const { snapshot, money, timeZone, modeName: modeOf } = useOutlet();
  const currency = snapshot.profile.currencyInfo;
  const places = currency.precision ?? 2;
  const modes = snapshot.profile.paymentMethods;
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [amount, setAmount] = useState('');
  const [modeName, setModeName] = useState<string>(modes.find((m) => m.type === 'Cash')?.modeOfPayment ?? modes[0]?.modeOfPayment ?? '');
  const [reference, setReference] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [advance, setAdvance] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [limit, setLimit] = useState<number | null>(null);
  const ids = useRef(new RequestIds());
  const account = useQuery({
    queryKey: ['credit_account', customerKey, limit],
    queryFn: () => callCommand('credit_account', { customerKey, limit }),
    placeholderData: (previous) => previous,
  });
  const mode = modes.find((m) => m.modeOfPayment === modeName) ?? null;

  const setTicks = (next: Set<string>) => {
    setTicked(next);
    if (account.data) setAmount(next.size > 0 ? tickedAmount(account.data.bills.bills, next, places) : '');
  };
  const tick = (key: string) => {
    const next = new Set(ticked);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setTicks(next);
  };
  /** "Tick all": every listed bill, or none once all are ticked. */
  const tickAll = () => {
    const keys = account.data?.bills.bills.map((b) => b.key) ?? [];
    setTicks(keys.every((k) => ticked.has(k)) ? new Set() : new Set(keys));
  };

  const send = async (advanceConfirmed: boolean) => {
    if (busy || !account.data) return;
    const read = readPayAmount(amount, currency);
    const modeProblem = payModeProblem(mode, reference);
    if (!read.ok || modeProblem) {
      const p = !read.ok ? read.problem : modeProblem!;
      setProblem(PROBLEM_KEYS[p] ? t(PROBLEM_KEYS[p]) : p);
      return;
    }
    setProblem(null);
    const keys = account.data.bills.bills.filter((b) => ticked.has(b.key)).map((b) => b.key);
    const over = excessOf(read.amount, clearable(account.data.bills, ticked, places));
    if (over !== null && !advanceConfirmed) {
      setAdvance(over);
      return;
    }
    const cash = mode!.type === 'Cash';
    const { id } = ids.current.idFor(paymentIdentity(customerKey, read.amount, mode!.modeOfPayment, cash, reference, keys));
    setBusy(true);
    try {
      const receipt = await callCommand('receive_credit_payment', {
        input: {
          customerKey, modeOfPayment: mode!.modeOfPayment, amount: read.amount, reference: cash ? null : reference.trim().slice(0, 140) || null, clientRef: id,
          ...(account.data.settleTicks !== false && keys.length > 0 ? { invoices: keys } : {}),
          ...(advanceConfirmed ? { advanceConfirmed: true } : {}),
        },
      });
      ids.current.forget();
      setAdvance(null);
      setAmount('');
      setReference('');
      setTicked(new Set());
      void qc.invalidateQueries({ queryKey: ['credit_account', customerKey] });
      void qc.invalidateQueries({ queryKey: ['credit_receipts'] });
      toast(t('credit.settle.done', { amount: money.amount(receipt.amount) }), {
        tone: 'success',
        detail: receipt.syncState !== 'synced' ? t('credit.settle.doneOffline') : undefined,
      });
      const printed = await callOrToast('print_credit_receipt', { localId: receipt.localId });
      if (printed) toast(printed.ok ? t('credit.payments.printed') : t('credit.payments.notPrinted', { problem: printed.problem ?? '' }), { tone: printed.ok ? 'success' : 'warning' });
    } catch (e) {
      const err = normaliseError(e);
      if (err.code === 'advance_unconfirmed') setAdvance(excessFromMessage(err.message));
      else setProblem(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  if (account.isPending) return <Spinner />;
  if (account.isError || !account.data) return <Notice tone="danger">{errorText(normaliseError(account.error))}</Notice>;
  const bills = account.data.bills;
  const ticks = account.data.settleTicks !== false;
  return (
    <div className="house-account-settle" data-testid="house-account-settle">
      <p data-testid="house-account-outstanding">
        {t('credit.screen.outstanding')}: {bills.outstanding === null ? t('credit.screen.notKnown') : money.amount(bills.outstanding)}
        {bills.advance && bills.advance !== '' && !/^0(\.0+)?$/.test(bills.advance) ? ` · ${t('credit.screen.advance', { amount: money.amount(bills.advance) })}` : ''}
        {bills.offline && bills.asOf ? ` (${t('credit.screen.asOf', { time: formatAsOf(bills.asOf, timeZone, lang) || bills.asOf })})` : ''}
      </p>
      <h2>{t('credit.screen.bills')}</h2>
      {bills.bills.length === 0 ? <p>{t(bills.outstanding === null ? 'credit.screen.billsNotKnown' : 'credit.screen.noBills')}</p> : null}
      {bills.bills.length > 0 ? (
        <div role="table" aria-label={t('credit.screen.bills')} data-testid="house-account-open-bills">
          <div className={`house-account-open-row house-account-bill-head${ticks ? ' house-account-open-ticks' : ''}`} role="row" data-testid="house-account-open-head">
            {ticks ? (
              <span role="columnheader">
                <Button size="sm" variant="ghost" testId="house-account-tickall" onClick={tickAll}>{t('credit.screen.tickAll')}</Button>
              </span>
            ) : null}
            <span role="columnheader">{t('credit.screen.col.date')}</span>
            <span role="columnheader">{t('credit.screen.col.bill')}</span>
            <span role="columnheader">{t('credit.screen.col.outlet')}</span>
            <span role="columnheader" className="num">{t('credit.screen.col.total')}</span>
            <span role="columnheader" className="num">{t('credit.screen.col.owed')}</span>
          </div>
          <ul className="house-account-bills">
            {bills.bills.map((b) => (
              // With ticks a tap anywhere on the row ticks its bill.
              <li
                key={b.key}
                role="row"
                className={`house-account-open-row${ticks ? ' house-account-open-ticks house-account-open-tickable' : ''}`}
                onClick={ticks ? () => tick(b.key) : undefined}
                data-testid={`house-account-open-${billLabel(b)}`}
              >
                {ticks ? (
                  <span role="cell">
                    <input type="checkbox" data-testid={`house-account-tick-${billLabel(b)}`} aria-label={t('credit.screen.tick', { bill: billLabel(b) })}
                      checked={ticked.has(b.key)} onChange={() => tick(b.key)} onClick={(e) => e.stopPropagation()} />
                  </span>
                ) : null}
                <span role="cell" data-testid="house-account-open-date">{ltr(formatBusinessDate(b.postingDate, snapshot.dateFormat))}</span>
                <span role="cell">
                  <strong>{billLabel(b)}</strong> {b.pending ? <Badge tone="warning">{t('credit.screen.pending')}</Badge> : null}
                </span>
                <span role="cell">{b.outlet || '—'}</span>
                <span role="cell" className="num">{money.amount(b.grandTotal)}</span>
                <span role="cell" className="num">{money.amount(b.outstanding)}</span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {bills.more && limit === null ? (
        <Button variant="secondary" testId="house-account-show-more" onClick={() => setLimit(1000)}>
          {t('credit.screen.showMore')}
        </Button>
      ) : null}
      <p className="hint">{t(PROBLEM_KEYS[openBillsHint(ticks, ticked.size > 0, bills.more)] ?? 'credit.screen.oldestHint')}</p>
      <h2>{t('credit.settle.title')}</h2>
      {/* The settle fields and their button, as one form for the on-screen keyboard (no box of its own). */}
      <div data-keyboard-form style={{ display: 'contents' }}>
      <Field label={t('credit.settle.amount')}>
        <input data-testid="house-account-amount" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </Field>
      <Segmented
        label={t('credit.settle.mode')}
        value={modeName}
        onChange={(v) => setModeName(v)}
        options={modes.map((m) => ({ value: m.modeOfPayment, label: modeOf(m.modeOfPayment), testId: `house-account-mode-${m.modeOfPayment}` }))}
      />
      {mode && mode.type !== 'Cash' ? (
        <Field label={t('credit.settle.reference')}>
          <input data-testid="house-account-reference" value={reference} onChange={(e) => setReference(e.target.value)} />
        </Field>
      ) : null}
      {problem ? <Notice tone="danger">{problem}</Notice> : null}
      <Button testId="house-account-pay" disabled={busy} onClick={() => void send(false)} data-keyboard-action>
        {t('credit.settle.confirm')}
      </Button>
      </div>
      {advance !== null ? (
        <Dialog title={t('credit.settle.advanceTitle')} onClose={() => setAdvance(null)} testId="house-account-advance">
          <p>{t(ticked.size > 0 ? 'credit.settle.advanceTicked' : 'credit.settle.advanceAll', { amount: money.amount(advance) })}</p>
          <Button testId="house-account-keep-advance" disabled={busy} onClick={() => void send(true)}>
            {t('credit.settle.keepAdvance')}
          </Button>
          <Button variant="ghost" testId="house-account-advance-cancel" onClick={() => setAdvance(null)}>
            {t('credit.settle.cancel')}
          </Button>
        </Dialog>
      ) : null}
    </div>
  );
}

function BillsTab({ customerKey }: { customerKey: string }) {
  const t = useT();
  const { money, snapshot } = useOutlet();
  const [cancelling, setCancelling] = useState<CreditBill | null>(null);
  const bills = useQuery({
    queryKey: ['credit_bills', customerKey],
    queryFn: () => callCommand('credit_bills', { customerKey }),
  });
  const reprint = async (b: CreditBill) => {
    const printed = await callOrToast('print_credit_cancel', { billKey: b.key });
    if (printed) toast(printed.ok ? t('credit.cancel.printed') : t('credit.cancel.notPrinted', { problem: printed.problem ?? '' }), { tone: printed.ok ? 'success' : 'warning' });
  };
  if (bills.isPending) return <Spinner />;
  if (bills.isError) return <Notice tone="danger">{errorText(normaliseError(bills.error))}</Notice>;
  return (
    <div data-testid="house-account-bills">
      <h2>{t('credit.bills.title')}</h2>
      {bills.data.length === 0 ? <EmptyState title={t('credit.bills.none')} /> : null}
      {bills.data.length > 0 ? (
        <div className="house-account-bill-row house-account-bill-head" role="row" data-testid="house-account-bill-head">
          <span role="columnheader">{t('credit.bills.col.date')}</span>
          <span role="columnheader">{t('credit.bills.col.bill')}</span>
          <span role="columnheader" className="num">{t('credit.bills.col.total')}</span>
          <span role="columnheader" className="num">{t('credit.bills.col.onAccount')}</span>
          <span role="columnheader" className="num">{t('credit.bills.col.owed')}</span>
          <span />
        </div>
      ) : null}
      <ul className="house-account-bills" role="table">
        {bills.data.map((b) => (
          <li key={b.key} className="house-account-bill-row" role="row" data-testid={`house-account-bill-${b.number}`}>
            <span role="cell">{ltr(formatBusinessDate(b.postingDate, snapshot.dateFormat))}</span>
            <span role="cell">
              <strong>{b.number}</strong> {b.cancelled ? <Badge tone="neutral">{t('credit.bills.cancelled')}</Badge> : null}
            </span>
            <span role="cell" className="num">{money.amount(b.total)}</span>
            <span role="cell" className="num">{money.amount(b.onAccount)}</span>
            <span role="cell" className="num">{b.outstanding === null ? '—' : money.amount(b.outstanding)}</span>
            <span role="cell" className="house-account-bill-actions">
            {b.cancellable ? (
              <Button variant="secondary" testId={`house-account-cancel-${b.number}`} label={t('credit.bills.cancelAria', { bill: b.number })} onClick={() => setCancelling(b)}>
                {t('credit.bills.cancel')}
              </Button>
            ) : null}
            {b.cancelled ? (
              <Button variant="ghost" testId={`house-account-reprint-${b.number}`} label={t('credit.bills.reprintAria', { bill: b.number })} onClick={() => void reprint(b)}>
                {t('credit.bills.reprint')}
              </Button>
            ) : null}
            </span>
          </li>
        ))}
      </ul>
      {cancelling ? <CancelDialog bill={cancelling} customerKey={customerKey} onClose={() => setCancelling(null)} /> : null}
    </div>
  );
}

/** Where a cancelled bill is due again: its order and table, before the cancel (`done` false) and after. */
function dueAgainText(t: ReturnType<typeof useT>, due: { order: string; table?: string | null }, done: boolean): string {
  if (due.table) return t(done ? 'credit.cancel.dueNowTable' : 'credit.cancel.dueAgainTable', { order: due.order, table: due.table });
  return t(done ? 'credit.cancel.dueNow' : 'credit.cancel.dueAgain', { order: due.order });
}

/** A closed order whose other bill stands paid: nothing comes back due, and how to bill the dishes again. */
function closedOrderText(t: ReturnType<typeof useT>, order: { order: string; table?: string | null }): string {
  if (order.table) return t('credit.cancel.closedOrderTable', { order: order.order, table: order.table });
  return t('credit.cancel.closedOrder', { order: order.order });
}

function CancelDialog({ bill, customerKey, onClose }: { bill: CreditBill; customerKey: string; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const { money, snapshot, modeName: modeLabel } = useOutlet();
  const modes = snapshot.profile.paymentMethods;
  const [reason, setReason] = useState('');
  const [pickedMode, setPickedMode] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [subject, setSubject] = useState<string | null>(null);
  const [result, setResult] = useState<CancelView | 'done' | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = useRef(new RequestIds());
  const approvals = useRef<Approval[]>([]);
  const sent = useRef(false);
  const quote = useQuery({
    queryKey: ['quote_credit_cancel', bill.key],
    queryFn: () => callCommand('quote_credit_cancel', { billKey: bill.key }),
    retry: false,
  });

  const send = async () => {
    if (busy || !quote.data) return;
    if (reason.trim() === '') {
      setProblem(t('credit.cancel.reasonRequired'));
      return;
    }
    setProblem(null);
    const refundMode = /^0(\.0+)?$/.test(quote.data.refund) ? null : pickedMode ?? quote.data.refundMode;
    const { id, fresh } = ids.current.idFor(cancelIdentity(bill.key, reason, false, refundMode));
    if (fresh) approvals.current = [];
    setBusy(true);
    try {
      const view = await callCommand('cancel_credit_bill', {
        input: { billKey: bill.key, reason: reason.trim(), refundMode, refundSettled: false, approvals: approvals.current, clientRef: id },
      });
      sent.current = true;
      setResult(view);
      if (view.print) toast(view.print.ok ? t('credit.cancel.printed') : t('credit.cancel.notPrinted', { problem: view.print.problem ?? '' }), { tone: view.print.ok ? 'success' : 'warning' });
      void qc.invalidateQueries({ queryKey: ['credit_account'] });
      void qc.invalidateQueries({ queryKey: ['credit_bills', customerKey] });
    } catch (e) {
      const err = normaliseError(e);
      const s = err.code === 'approval_required' ? returnApprovalSubject(err.message) : null;
      if (s !== null && approvals.current.length === 0) setSubject(s);
      else if (err.code === 'already_cancelled' && sent.current) {
        setResult('done');
        void qc.invalidateQueries({ queryKey: ['credit_bills', customerKey] });
      } else if (err.code === 'reason_required') setProblem(t('credit.cancel.reasonRequired'));
      else if (err.code === 'needs_connection') setProblem(t('credit.cancel.needsConnection'));
      else {
        sent.current = true;
        setProblem(errorText(err));
      }
    } finally {
      setBusy(false);
    }
  };

  const approve = async (user: string, pin: string): Promise<string | null> => {
    try {
      approvals.current = [await callCommand('approve_credit', { action: 'return', subject, approver: user, pin })];
      return null;
    } catch (e) {
      return errorText(normaliseError(e));
    }
  };

  if (result !== null) {
    return (
      <Dialog title={t('credit.cancel.done', { bill: bill.number })} onClose={onClose} testId="house-account-cancel-result">
        {result === 'done' ? (
          <p>{t('credit.cancel.alreadyDone')}</p>
        ) : (
          <>
            <p><strong>{t('credit.cancel.heading')}</strong></p>
            <p data-testid="house-account-cancel-credited">{t('credit.cancel.toAccount')}: {money.amount(result.creditedToAccount)}</p>
            <p data-testid="house-account-cancel-refunded">
              {t('credit.cancel.refunded')}{result.refundMode ? ` (${modeLabel(result.refundMode)})` : ''}: {money.amount(result.refunded)}
            </p>
            {quote.data?.dueAgain ? <p data-testid="house-account-due-now">{dueAgainText(t, quote.data.dueAgain, true)}</p> : null}
          </>
        )}
        <Button variant="secondary" testId="house-account-cancel-reprint" onClick={() => void callOrToast('print_credit_cancel', { billKey: bill.key }).then((p) => {
          if (p) toast(p.ok ? t('credit.cancel.printed') : t('credit.cancel.notPrinted', { problem: p.problem ?? '' }), { tone: p.ok ? 'success' : 'warning' });
        })}>
          {t('credit.bills.reprint')}
        </Button>
        <Button testId="house-account-cancel-close" onClick={onClose}>
          {t('credit.cancel.close')}
        </Button>
      </Dialog>
    );
  }
  return (
    <Dialog title={t('credit.cancel.title', { bill: bill.number })} onClose={onClose} testId="house-account-cancel">
      {quote.isPending ? <Spinner /> : null}
      {quote.isError ? (
        <Notice tone="warning">{normaliseError(quote.error).code === 'needs_connection' ? t('credit.cancel.needsConnection') : errorText(normaliseError(quote.error))}</Notice>
      ) : null}
      {quote.data ? (
        <div data-testid="house-account-quote">
          <p>{t('credit.cancel.total')}: {money.amount(quote.data.total)}</p>
          <p>{t('credit.cancel.toAccount')}: {money.amount(quote.data.creditToAccount)}</p>
          <p>{t('credit.cancel.refunded')}{(pickedMode ?? quote.data.refundMode) ? ` (${modeLabel((pickedMode ?? quote.data.refundMode)!)})` : ''}: {money.amount(quote.data.refund)}</p>
          {!/^0(\.0+)?$/.test(quote.data.refund) && modes.length > 0 ? (
            <div className="field" data-testid="house-account-refund-mode">
            <span className="field-label">{t('credit.cancel.refundIn')}</span>
            <Segmented
              label={t('credit.cancel.refundIn')}
              value={pickedMode ?? quote.data.refundMode ?? ''}
              onChange={(v) => setPickedMode(v)}
              options={modes.map((m) => ({ value: m.modeOfPayment, label: modeLabel(m.modeOfPayment), testId: `house-account-refund-${m.modeOfPayment}` }))}
            />
            </div>
          ) : null}
          {quote.data.offline ? <Notice tone="accent">{t('credit.cancel.offline', { amount: money.amount(quote.data.total) })}</Notice> : null}
          {quote.data.dueAgain ? <Notice tone="accent" testId="house-account-due-again">{dueAgainText(t, quote.data.dueAgain, false)}</Notice> : null}
          {quote.data.closedOrder ? <Notice tone="warning" testId="house-account-closed-order">{closedOrderText(t, quote.data.closedOrder)}</Notice> : null}
        </div>
      ) : null}
      <Field label={t('credit.cancel.reason')} hint={t('credit.cancel.reasonHint')}>
        <input data-testid="house-account-cancel-reason" maxLength={140} value={reason} onChange={(e) => setReason(e.target.value)} />
      </Field>
      <p className="hint">{t('credit.cancel.manager')}</p>
      {problem ? <Notice tone="danger">{problem}</Notice> : null}
      <Button testId="house-account-cancel-confirm" disabled={busy || !quote.data} onClick={() => void send()}>
        {t('credit.cancel.confirm')}
      </Button>
      <Button variant="ghost" testId="house-account-cancel-keep" onClick={onClose}>
        {t('credit.cancel.keep')}
      </Button>
      {subject !== null ? (
        <ManagerApprovalDialog
          title={t('credit.approve.title')}
          hint={t('credit.cancel.approve')}
          okLabel={t('credit.approve.ok')}
          onPin={approve}
          onApproved={() => {
            setSubject(null);
            void send();
          }}
          onClose={() => setSubject(null)}
          testId="house-account-approval"
        />
      ) : null}
    </Dialog>
  );
}

interface ReceiptRow {
  localId: string;
  createdAt: string;
  customerName: string;
  modeOfPayment: string;
  amount: string;
  syncState: string;
}

/** The open shift's payments on account, each with its slip's reprint. */
function ShiftPayments() {
  const t = useT();
  const { money, timeZone, modeName: modeOf } = useOutlet();
  const day = useQuery({
    queryKey: queryKeys.dayStatus,
    queryFn: () => callCommand('day_status', {}),
  });
  const shift = day.data?.shift?.localId ?? null;
  const receipts = useQuery({
    queryKey: ['credit_receipts', shift],
    queryFn: () => callCommand('credit_receipts', { shiftLocalId: shift }),
    enabled: shift !== null,
  });
  const time = (iso: string) => asOfText(iso, timeZone);
  const reprint = async (r: ReceiptRow) => {
    const printed = await callOrToast('print_credit_receipt', { localId: r.localId });
    if (printed) toast(printed.ok ? t('credit.payments.printed') : t('credit.payments.notPrinted', { problem: printed.problem ?? '' }), { tone: printed.ok ? 'success' : 'warning' });
  };
  const list = shift === null ? [] : receipts.data ?? [];
  return (
    <div data-testid="house-account-payments">
      <h2>{t('credit.payments.title')}</h2>
      {list.length === 0 ? <p>{t('credit.payments.none')}</p> : null}
      <ul className="house-account-bills">
        {list.map((r) => (
          <li key={r.localId} data-testid={`house-account-payment-${r.localId}`}>
            <bdi dir="ltr">{time(r.createdAt)}</bdi> <span>{r.customerName}</span> <span>{modeOf(r.modeOfPayment)}</span>
            {r.syncState !== 'synced' ? <Badge tone="warning">{t('credit.payments.pending')}</Badge> : null}
            <strong>{money.amount(r.amount)}</strong>
            <Button variant="ghost" testId={`house-account-payment-reprint-${r.localId}`} label={t('credit.payments.reprintAria', { customer: r.customerName, amount: money.amount(r.amount) })} onClick={() => void reprint(r)}>
              {t('credit.payments.reprint')}
            </Button>
          </li>
        ))}
      </ul>
    </div>
  );
}
