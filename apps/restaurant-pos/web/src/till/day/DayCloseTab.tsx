// The Day Close tab of the settings: the day's sales so far, the orders still open (carried to
// the next day or in the way, by the outlet's rule), the cash drawer, the counted amounts with
// their differences, and the close (a short count with the manager's PIN typed for it); after it
// the closed report. Without an open shift it offers
// to start the day.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useOrders, useOutlet, usePrintOptions } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { errorText } from '../../shared/frame/coreMessages';
import { normaliseError } from '../../shared/frame/uiError';
import { showPrintResult } from '../../shared/helpers/printResult';
import { translate, useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { Button, Dialog, Notice, Spinner } from '../../shared/ui';
import { useDayOpen } from '../shell/dayOpen';
import { completion, countedInput, countedRows, isActiveStatus, openOrdersRule, readOpeningCash, signed, type CountedRow } from './dayRules';
import { creditShown, nonZero, type DayReportResult, type DayStatus } from './dayReport';
import { AmountInput } from './AmountInput';
import { CreditRows, DayReportView } from './DayReportView';
import { CountSection, Drawer, OpenOrders, waitingText } from './DayCloseSections';
import { DayCloseHeader, dayLine, SalesCards, SalesSummary } from './DaySales';
import { markDayStale, openDayPlain, type DayOpenStatus } from './openDay';
import './day.css';

/** The active orders as "id:status" in order: the tab reads its status again when it changes. */
function activeSignature(orders: readonly OrderRecord[] | undefined): string {
  return (orders ?? []).filter((o) => isActiveStatus(o.status)).map((o) => `${o.local_id}:${o.status}`).join('|');
}

function useDayStatus() {
  return useQuery({
    queryKey: queryKeys.dayStatus,
    queryFn: () => callCommand('day_status', {}),
    staleTime: 0,
    refetchOnMount: 'always',
  });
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
    <section className="day-card" data-testid="day-start" data-keyboard-form>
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
        data-keyboard-action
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
  const result = await callOrToast('day_report', { shiftLocalId, print: true });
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

// ---- after the close ---------------------------------------------------------------------------

function ClosedView({ result, onDone }: { result: DayReportResult; onDone: () => void }) {
  const t = useT();
  const outlet = useOutlet();
  const money = outlet.money;
  const { report, print } = result;
  const diffs = (report.difference ?? []).filter((d) => nonZero(d.amount));
  // The close was tapped at the foot of a long page: the closed view opens at its own top, its
  // title and the counted differences in view.
  const top = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    top.current?.scrollIntoView?.({ block: 'start', inline: 'nearest' });
  }, []);
  return (
    <div className="day-screen" data-testid="day-closed" ref={top}>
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
          <span dir="auto">{diffs.map((d) => `${outlet.modeName(d.modeOfPayment)} ${signed(d.amount, money.amount)}`).join(' · ')}</span>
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
  const qc = useQueryClient();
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
  const [shortage, setShortage] = useState<{ carryOver: boolean; rows: CountedRow[] } | null>(null);
  const t = useT();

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
  if (!status.data) {
    return (
      <div className="gate-spinner" data-testid="day-close-pending">
        <Spinner size={28} />
      </div>
    );
  }
  const day = status.data;
  if (!day.shift) return <NoShift status={day} managerName={managerName} />;
  const print = printChoice ?? printOptions.receiptMode !== 'never';
  /** Closes the day; with a short count the manager's PIN typed for this close goes with it. */
  const close = async (carryOver: boolean, rows: CountedRow[], approval: { approver: string; pin: string } | null): Promise<string | null> => {
    setError(null);
    setClosing(true);
    try {
      const closed = await callCommand('close_day', {
        input: { counted: countedInput(rows), reason: note.trim() === '' ? null : note.trim(), carryOver, print, ...(approval && approval.pin !== '' ? { approval } : {}) },
      });
      setResult(closed);
      setShortage(null);
      setEntered({});
      setNote('');
      setCarry(false);
      await markDayStale(qc);
      void qc.invalidateQueries({ queryKey: queryKeys.hub });
      return null;
    } catch (e) {
      const message = normaliseError(e).message;
      if (approval) return errorText(normaliseError(e));
      setError(message);
      return message;
    } finally {
      setClosing(false);
    }
  };
  return (
    <>
      <OpenShift
        day={day}
        state={{ entered, setEntered, note, setNote, carry, setCarry, closing, error }}
        print={print}
        setPrint={setPrintChoice}
        onSetError={setError}
        onClose={async (carryOver, rows) => {
          // A short count is approved by a manager's PIN typed now, for this close.
          if (rows.some((r) => r.state.kind === 'short')) {
            setShortage({ carryOver, rows });
            return;
          }
          await close(carryOver, rows, null);
        }}
      />
      {shortage ? (
        <Dialog title={t('day.short.title')} onClose={() => setShortage(null)} testId="day-short-approval" className="dialog-approval">
          <p className="approval-line">{t('void.manager')}</p>
          <p className="approval-hint">{t('day.short.hint')}</p>
          <ManagerPinPicker
            okLabel={t('day.short.ok')}
            noManager={t('void.noManager')}
            self="confirm"
            onPin={(approver, pin) => close(shortage.carryOver, shortage.rows, { approver, pin })}
          />
        </Dialog>
      ) : null}
    </>
  );
}

interface OpenShiftProps {
  day: DayStatus;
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
  onSetError: (e: string | null) => void;
  onClose: (carryOver: boolean, rows: CountedRow[]) => Promise<void>;
}

function OpenShift({ day, state, print, setPrint, onSetError, onClose }: OpenShiftProps) {
  const t = useT();
  const outlet = useOutlet();
  const [asking, setAsking] = useState(false);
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
    const answer = await callOrToast('day_report', { shiftLocalId: null, print: true });
    if (answer && answer.print && !answer.print.ok) onSetError(answer.print.problem ?? t('day.printFailed'));
    else if (answer?.print) showPrintResult(answer.print, t('day.closed.printed', { printer: answer.print.printer ?? '' }), t('day.closed.notPrinted'));
  };

  return (
    <div className="day-screen" data-testid="screen-day-close">
      <DayCloseHeader status={day} report={report} />
      {report && (report.bills > 0 || report.refundsCount > 0 || (report.billRefunds ?? 0) > 0) ? (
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
