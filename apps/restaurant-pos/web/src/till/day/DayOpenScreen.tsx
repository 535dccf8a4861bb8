// The Day Open screen: the opening cash counted in the drawer, with a manager's approval and a
// reason when the amount asks for one; or, while an earlier day is still open, the card that
// leads to Day Close or lets a manager continue billing into that day.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { callCommand } from '../../shared/frame/commands';
import { isOn } from '../../shared/helpers/checkField';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useOrders, useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { formatBusinessDate, formatTime, formatWeekday, ltr } from '../../shared/helpers/dates';
import { pickName, useLang, useT } from '../../shared/i18n';
import { ManagerApprovalDialog } from '../../shared/pin/ManagerApprovalDialog';
import { Button, Notice } from '../../shared/ui';
import { ScreenFrame } from '../shell/ScreenFrame';
import { AmountInput } from './AmountInput';
import { canOpenDay, cleanReason, isActiveStatus, openDayMissing, openingApproval, readOpeningCash, REASON_MAX, type OpeningApproval } from './dayRules';
import { openDayWith, type DayOpenStatus } from './openDay';
import './day.css';

function BehindCard({ status }: { status: DayOpenStatus }) {
  const t = useT();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const outlet = useOutlet();
  const [asking, setAsking] = useState(false);
  const date = ltr(formatBusinessDate(status.shiftBusinessDate ?? '', outlet.snapshot.dateFormat));
  return (
    <section className="day-card day-card-warning" data-testid="day-open-behind">
      <h2 className="day-card-title">{t('dayOpen.behind.title', { date })}</h2>
      <p className="day-muted">{t('dayOpen.behind.hint')}</p>
      <div className="day-actions">
        <Button variant="primary" size="lg" onClick={() => navigate('/settings/day')} testId="day-open-go-close">
          {t('dayOpen.behind.close')}
        </Button>
        <Button variant="ghost" size="lg" onClick={() => setAsking(true)} testId="day-open-continue">
          {t('dayOpen.behind.continue')}
        </Button>
      </div>
      {asking ? (
        <ManagerApprovalDialog
          title={t('dayOpen.continue.title')}
          hint={t('dayOpen.continue.hint', { date })}
          okLabel={t('dayOpen.approve.ok')}
          testId="day-open-continue-dialog"
          onClose={() => setAsking(false)}
          onApproved={() => setAsking(false)}
          onPin={async (approver, pin) => {
            try {
              const next = await callCommand('continue_open_day', { approval: { approver, pin } });
              qc.setQueryData(queryKeys.dayOpenStatus(isOn(outlet.snapshot.settings?.day_open_required)), next);
              return null;
            } catch (e) {
              return errorText(normaliseError(e));
            }
          }}
        />
      ) : null}
    </section>
  );
}

function approvalText(t: (k: string, p?: Record<string, string | number>) => string, kind: OpeningApproval, status: DayOpenStatus, dateText: string, shownLast: string): string {
  if (kind === 'reopen') return t('dayOpen.approval.reopen', { date: dateText, counter: status.counterName });
  if (kind === 'first') return t('dayOpen.approval.first');
  return t('dayOpen.approval.diff', { amount: shownLast });
}

function OpeningForm({ status }: { status: DayOpenStatus }) {
  const t = useT();
  const lang = useLang();
  const qc = useQueryClient();
  const outlet = useOutlet();
  const money = outlet.money;
  const currency = outlet.snapshot.profile.currencyInfo;
  const staff = useAppStatus().data?.session.staff ?? null;
  const orders = useOrders().data ?? [];
  const [typed, setTyped] = useState('');
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [approving, setApproving] = useState(false);

  const cash = readOpeningCash(typed, currency);
  const approval = openingApproval(cash.amount, status.closedToday, status.lastCountedCash);
  const ready = canOpenDay(cash, approval, reason, busy);
  const missing = openDayMissing(cash, approval, reason);
  const dateText = ltr(formatBusinessDate(status.businessDate, outlet.snapshot.dateFormat));
  const last = status.lastClosed && status.lastCountedCash !== null ? status.lastCountedCash : null;
  const waiting = orders.filter((o) => isActiveStatus(o.status)).length;

  const hint = cash.tooPrecise
    ? t('dayOpen.decimals', { n: money.precision })
    : cash.invalid
      ? t('dayOpen.invalid')
      : t('dayOpen.floatHint', { zero: money.amount('0') });

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!ready || cash.amount === null) return;
    setError(null);
    if (approval !== null) {
      setApproving(true);
      return;
    }
    setBusy(true);
    const problem = await openDayWith(qc, cash.amount, null);
    setBusy(false);
    if (problem) setError(problem);
  };

  return (
    <>
      <div className="day-facts">
        <div className="day-fact"><span className="day-fact-label">{t('dayOpen.date')}</span><span className="day-fact-value">{dateText}</span></div>
        <div className="day-fact"><span className="day-fact-label">{t('dayOpen.outlet')}</span><span className="day-fact-value">{pickName(outlet.snapshot.outletName, outlet.snapshot.outletNameAr)}</span></div>
        <div className="day-fact"><span className="day-fact-label">{t('dayOpen.counter')}</span><span className="day-fact-value">{status.counterName}</span></div>
        <div className="day-fact"><span className="day-fact-label">{t('dayOpen.user')}</span><span className="day-fact-value">{staff ? pickName(staff.fullName, staff.fullNameAr) : '—'}</span></div>
      </div>
      <section className="day-card" data-testid="day-open-last">
        <h2 className="day-card-title">{t('dayOpen.last')}</h2>
        {last !== null && status.lastClosed ? (
          <div className="day-last">
            <div>
              <div className="day-money-big">{money.format(last)}</div>
              <div className="day-muted">
                {t('dayOpen.lastOf', {
                  number: status.lastClosed.shiftNumber,
                  date: `${formatWeekday(status.lastClosed.closedAt ?? '', outlet.timeZone, lang)} ${formatTime(status.lastClosed.closedAt ?? '', outlet.timeZone)}`.trim(),
                })}
              </div>
            </div>
            <Button variant="ghost" onClick={() => setTyped(money.amount(last))} testId="day-open-use-last">
              {t('dayOpen.use')}
            </Button>
          </div>
        ) : (
          <p className="day-muted">{t('dayOpen.noLast')}</p>
        )}
      </section>
      <form className="day-card" onSubmit={submit} noValidate>
        <label className="day-cash-label">
          <span className="day-card-title">{t('dayOpen.float', { currency: money.label })}</span>
          <AmountInput money={money} value={typed} onChange={setTyped} invalid={cash.amount === null} testId="day-open-cash" />
        </label>
        <p className={cash.amount === null ? 'day-hint day-hint-error' : 'day-hint'} data-testid="day-open-cash-hint">{hint}</p>
        {approval !== null ? (
          <div className="day-approval" data-testid="day-open-approval">
            <Notice tone="warning">{approvalText(t, approval, status, dateText, last !== null ? money.format(last) : '')}</Notice>
            <label className="day-reason-label">
              <span>{t('dayOpen.reason')}</span>
              <textarea
                rows={2}
                value={reason}
                onChange={(e) => setReason([...e.target.value].slice(0, REASON_MAX).join(''))}
                data-testid="day-open-reason"
              />
            </label>
            {missing === 'reasonInvalid' ? <p className="day-hint day-hint-error">{t('dayOpen.reasonInvalid')}</p> : null}
          </div>
        ) : null}
        {waiting > 0 ? <p className="day-muted" data-testid="day-open-waiting">{t('dayOpen.waiting', { n: waiting })}</p> : null}
        {error ? <p className="day-error" role="alert" data-testid="day-open-error">{error}</p> : null}
        {/* The action band: it stays in view under a field being typed in (day.css), and says
            what "Open day" still waits for. */}
        <div className="day-actions">
          {approval !== null && missing === 'reason' ? <p className="day-hint day-actions-hint" data-testid="day-open-reason-needed">{t('dayOpen.reasonNeeded')}</p> : null}
          <Button type="submit" variant="primary" size="xl" disabled={!ready} busy={busy} testId="day-open-submit">
            {t('dayOpen.open')}
          </Button>
        </div>
      </form>
      {approving && cash.amount !== null ? (
        <ManagerApprovalDialog
          title={t('dayOpen.approve.title')}
          hint={t('dayOpen.approve.hint', { amount: money.format(cash.amount), reason: cleanReason(reason) })}
          okLabel={t('dayOpen.approve.ok')}
          testId="day-open-approve-dialog"
          onClose={() => setApproving(false)}
          onApproved={() => setApproving(false)}
          onPin={(approver, pin) => openDayWith(qc, cash.amount!, { approver, pin, reason })}
        />
      ) : null}
    </>
  );
}

/** The screen, for a day-open status whose gate is closed. */
export function DayOpenScreen({ status }: { status: DayOpenStatus }) {
  const t = useT();
  const { snapshot } = useOutlet();
  return (
    <ScreenFrame strip={false} dayOpenBanner={false}>
      <div className="day-screen day-open" data-testid="screen-day-open">
        <header className="day-header">
          <div className="day-muted">{pickName(snapshot.outletName, snapshot.outletNameAr)}</div>
          <h1 className="day-title">{t('dayOpen.title')}</h1>
          <p className="day-muted">{t('dayOpen.subtitle')}</p>
        </header>
        {status.shift ? <BehindCard status={status} /> : <OpeningForm status={status} />}
      </div>
    </ScreenFrame>
  );
}
