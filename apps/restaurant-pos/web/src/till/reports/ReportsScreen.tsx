// The reports screen: a side bar of tabs behind the manager gate; each report tab reads this
// till's sales of the chosen business dates from the core, draws its chart above its table and
// prints the shown kind; the day-close tab lists the closes and opens or reprints each report.
// Loaded lazily, as its own chunk.
import { useQuery } from '@tanstack/react-query';
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { NavLink } from 'react-router';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { formatBusinessDate, ltr } from '../../shared/helpers/dates';
import type { PrintOutcome } from '../../shared/helpers/printResult';
import { pickName, useLang, useT } from '../../shared/i18n';
import { Button, Spinner } from '../../shared/ui';
import { DayReportView } from '../day/DayReportView';
import type { DayReportResult } from '../day/dayReport';
import { ScreenFrame } from '../shell/ScreenFrame';
import { REPORT_SCREEN_TABS, type ReportTab } from '../shell/routes';
import { ManagerGate } from '../settings/SettingsScreen';
import { ReportChart } from './ReportChart';
import {
  chartOf, chooseFrom, chooseTo, closeDates, commissionsTable, dateInputs, NO_DATES, outcomeLine, reportInput, tableOf,
  type DateChoice, type Table, type TableContext,
} from './reportRules';
import type { DayCloseRow, SalesReport, SalesReportKind, SalesReportResult } from './reportTypes';
import './reports.css';

/** The words, names and amounts the tables use, in the current language. */
function useTableContext(): TableContext {
  const t = useT();
  const lang = useLang();
  const outlet = useOutlet();
  return useMemo(() => {
    const info = (outlet.snapshot.profile.companyInfo ?? {}) as { taxName?: string | null; taxNameAr?: string | null };
    const providers = (outlet.snapshot.providers ?? []).map((p) => ({
      name: String(p.name ?? ''),
      providerName: String(p.providerName ?? p.name ?? ''),
      providerNameAr: typeof p.providerNameAr === 'string' ? p.providerNameAr : null,
    }));
    const taxName = lang === 'ar' && info.taxNameAr ? info.taxNameAr : info.taxName ? info.taxName : t('reports.col.tax');
    return {
      t,
      pick: (en, ar) => pickName(en, ar),
      mode: (name) => outlet.modeName(name),
      amount: (text) => outlet.money.amount(text),
      date: (text) => ltr(formatBusinessDate(text, outlet.snapshot.dateFormat)),
      taxName,
      providers,
    };
  }, [t, lang, outlet]);
}

function OutcomeText({ outcome, testId }: { outcome: PrintOutcome | null; testId: string }) {
  const t = useT();
  if (!outcome) return null;
  const line = outcomeLine(outcome);
  const text = line.key === 'unconfirmed' ? [t('print.unconfirmed'), t('print.unconfirmedHint')].join(' · ') : t(line.key, line.params);
  return (
    <span className={`reports-outcome reports-outcome-${line.tone}`} data-testid={testId} data-tone={line.tone}>
      {text}
    </span>
  );
}

export function ReportTable({ table, testId }: { table: Table; testId: string }) {
  return (
    <table className="reports-table" data-testid={testId}>
      <thead>
        <tr>
          {table.columns.map((c, i) => (
            <th key={i} className={i === 0 ? '' : 'reports-num'}>
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {table.rows.map((row, r) => (
          <tr key={r} data-testid={`${testId}-row`}>
            {row.map((cell, i) => (
              <td key={i} className={cell.num ? 'reports-num' : ''}>
                {cell.num ? <bdi dir="ltr">{cell.text}</bdi> : cell.text}
              </td>
            ))}
          </tr>
        ))}
        {table.total ? (
          <tr className="reports-total" data-testid={`${testId}-total`}>
            {table.total.map((cell, i) => (
              <td key={i} className={cell.num ? 'reports-num' : ''}>
                {cell.num ? <bdi dir="ltr">{cell.text}</bdi> : cell.text}
              </td>
            ))}
          </tr>
        ) : null}
      </tbody>
    </table>
  );
}

function useSalesReport(choice: DateChoice) {
  return useQuery({
    queryKey: ['sales_report', choice.from, choice.to],
    queryFn: async () => (await callCommand('sales_report', { input: reportInput(choice) })).report,
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

/**
 * Measures, for each arrival of a report (the cached query's update time), the time to its chart
 * and table laid out ("reports:render") and to the frame after they were painted
 * ("reports:painted"); the detail names the tab, the business dates and the bills.
 */
function usePaintMarks(dataAt: number, report: SalesReport | null, kind: SalesReportKind) {
  const seen = useRef(0);
  const dates = report?.days.length ?? 0;
  const bills = report?.total.bills ?? 0;
  useLayoutEffect(() => {
    if (!report || dataAt === 0 || dataAt === seen.current || typeof performance === 'undefined' || typeof performance.measure !== 'function') return;
    seen.current = dataAt;
    const start = Math.max(0, dataAt - performance.timeOrigin);
    const detail = { kind, dates, bills };
    performance.measure('reports:render', { start, end: performance.now(), detail });
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() => requestAnimationFrame(() => performance.measure('reports:painted', { start, end: performance.now(), detail })));
  }, [dataAt, report, kind, dates, bills]);
}

function ReportTabPage({ kind }: { kind: SalesReportKind }) {
  const t = useT();
  const ctx = useTableContext();
  const [choice, setChoice] = useState<DateChoice>(NO_DATES);
  const [printing, setPrinting] = useState(false);
  const [outcome, setOutcome] = useState<PrintOutcome | null>(null);
  const read = useSalesReport(choice);
  const report: SalesReport | null = read.data ?? null;
  const inputs = dateInputs(choice, report);
  const print = async () => {
    setPrinting(true);
    const answer = await callOrToast('sales_report', { input: reportInput(choice, kind) });
    setOutcome(answer?.print ?? null);
    setPrinting(false);
  };
  const table = report ? tableOf(kind, report, ctx) : null;
  const chart = report ? chartOf(kind, report, ctx) : null;
  const commissions = report && kind === 'providers' ? commissionsTable(report, ctx) : null;
  usePaintMarks(read.dataUpdatedAt, report, kind);
  return (
    <div className="reports-page" data-testid={`reports-page-${kind}`} data-from={report?.businessDateFrom ?? ''} data-to={report?.businessDateTo ?? ''}>
      <div className="reports-tools">
        <label className="reports-date">
          <span>{t('reports.from')}</span>
          <input type="date" value={inputs.from} max={inputs.fromMax || undefined} onChange={(e) => setChoice((c) => chooseFrom(c, e.target.value))} data-testid="reports-from" />
        </label>
        <label className="reports-date">
          <span>{t('reports.to')}</span>
          <input type="date" value={inputs.to} min={inputs.toMin || undefined} max={inputs.toMax || undefined} onChange={(e) => setChoice((c) => chooseTo(c, e.target.value))} data-testid="reports-to" />
        </label>
        <Button variant="ghost" onClick={() => setChoice(NO_DATES)} testId="reports-today">
          {t('reports.today')}
        </Button>
        {report && report.businessDayStart !== '00:00' && report.businessDayStart !== '' ? (
          <span className="reports-muted">{t('day.startsAt', { time: ltr(report.businessDayStart) })}</span>
        ) : null}
        <span className="reports-spacer" />
        <OutcomeText outcome={outcome} testId="reports-outcome" />
        <Button variant="primary" disabled={!report || printing || read.isError} busy={printing} onClick={() => void print()} testId="reports-print">
          {t('reports.print')}
        </Button>
      </div>
      {read.isError ? (
        <p className="reports-error" data-testid="reports-error">{normaliseError(read.error).message}</p>
      ) : !report || !table ? (
        <div className="gate-spinner" data-testid="reports-pending">
          <Spinner size={28} />
        </div>
      ) : table.rows.length === 0 ? (
        <p className="reports-empty" data-testid="reports-empty">{t('reports.none')}</p>
      ) : (
        <>
          {chart ? <ReportChart chart={chart} testId="reports-chart" /> : null}
          <ReportTable table={table} testId="reports-table" />
          {commissions ? (
            <>
              <h3 className="reports-subheading">{t('day.sales.providers')}</h3>
              <ReportTable table={commissions} testId="reports-commissions" />
            </>
          ) : null}
        </>
      )}
    </div>
  );
}

// ---- the day closes ----------------------------------------------------------------------------

function ClosesPage() {
  const t = useT();
  const ctx = useTableContext();
  const money = useOutlet().money;
  const [outcome, setOutcome] = useState<PrintOutcome | null>(null);
  const [opened, setOpened] = useState<{ row: DayCloseRow; result: DayReportResult } | null>(null);
  const closes = useQuery({
    queryKey: ['day_closes'],
    queryFn: () => callCommand('day_closes', { limit: 60 }),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const reprint = async (shiftLocalId: string) => {
    const answer = await callOrToast('day_report', { shiftLocalId, print: true });
    setOutcome(answer?.print ?? null);
  };
  const open = async (row: DayCloseRow) => {
    try {
      const result = await callCommand('day_report', { shiftLocalId: row.shift.localId, print: false });
      setOutcome(null);
      setOpened({ row, result });
    } catch {
      // The list stays as it is.
    }
  };
  if (opened) {
    return (
      <div className="reports-page" data-testid="reports-close-report">
        <div className="reports-tools">
          <Button variant="ghost" onClick={() => setOpened(null)} testId="reports-close-back">
            {t('reports.closes.back')}
          </Button>
          <h2 className="reports-subheading" data-testid="reports-close-heading">
            {opened.row.shift.shiftNumber} · {closeDates(opened.row, ctx.date)}
          </h2>
          <span className="reports-spacer" />
          <OutcomeText outcome={outcome} testId="reports-outcome" />
          <Button variant="primary" onClick={() => void reprint(opened.row.shift.localId)} testId="reports-close-reprint">
            {t('day.reprint')}
          </Button>
        </div>
        <DayReportView report={opened.result.report} />
      </div>
    );
  }
  if (!closes.data) {
    return closes.isError ? (
      <p className="reports-error" data-testid="reports-error">{normaliseError(closes.error).message}</p>
    ) : (
      <div className="gate-spinner" data-testid="reports-pending">
        <Spinner size={28} />
      </div>
    );
  }
  if (closes.data.length === 0) return <p className="reports-empty" data-testid="reports-closes-none">{t('reports.closes.none')}</p>;
  return (
    <div className="reports-page" data-testid="reports-page-closes">
      <div className="reports-tools">
        <span className="reports-spacer" />
        <OutcomeText outcome={outcome} testId="reports-outcome" />
      </div>
      <table className="reports-table" data-testid="reports-closes">
        <thead>
          <tr>
            <th>{t('reports.col.date')}</th>
            <th>{t('reports.col.shift')}</th>
            <th>{t('reports.col.closed')}</th>
            <th>{t('reports.col.approved')}</th>
            <th className="reports-num">{t('reports.col.bills')}</th>
            <th className="reports-num">{t('reports.col.net')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {closes.data.map((row) => (
            <tr key={row.shift.localId} data-testid="reports-closes-row" data-shift={row.shift.localId}>
              <td>{closeDates(row, ctx.date)}</td>
              <td>{row.shift.shiftNumber}</td>
              <td><bdi dir="ltr">{row.closedAt ?? ''}</bdi></td>
              <td>{row.approvedBy ?? ''}</td>
              <td className="reports-num">{row.shift.salesCount}</td>
              <td className="reports-num"><bdi dir="ltr">{money.amount(row.shift.netTotal)}</bdi></td>
              <td className="reports-actions">
                <Button variant="secondary" size="sm" onClick={() => void open(row)} testId={`reports-close-open-${row.shift.localId}`}>
                  {t('reports.closes.open')}
                </Button>
                <Button variant="ghost" size="sm" onClick={() => void reprint(row.shift.localId)} testId={`reports-close-print-${row.shift.localId}`}>
                  {t('day.reprint')}
                </Button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ReportsScreen({ tab }: { tab: ReportTab }) {
  const t = useT();
  return (
    <ScreenFrame strip={false}>
      <div className="settings" data-testid="screen-reports" data-tab={tab}>
        <nav className="settings-nav" aria-label={t('reports.title')}>
          <h1 className="settings-heading">{t('reports.title')}</h1>
          <p className="reports-muted reports-note">{t('reports.thisTill')}</p>
          {REPORT_SCREEN_TABS.map((name) => (
            <NavLink key={name} to={`/reports/${name}`} className="settings-tab" data-testid={`reports-tab-${name}`}>
              {t(`reports.tab.${name}`)}
            </NavLink>
          ))}
        </nav>
        <section className="settings-content">
          <ManagerGate>{() => (tab === 'closes' ? <ClosesPage /> : <ReportTabPage key={tab} kind={tab} />)}</ManagerGate>
        </section>
      </div>
    </ScreenFrame>
  );
}

export default ReportsScreen;
