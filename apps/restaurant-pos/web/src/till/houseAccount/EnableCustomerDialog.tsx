// "Enable a customer": a search among the customers that can get a House Account, then the
// chosen one's limit and days and the manager's approval. The approval belongs to the customer,
// limit and days it was given for: a change drops it. "Switch on House Account" asks for it
// first when there is none, then sends enable_credit_customer and hands the customer back.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { EnableFacilityInput } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { useHubStatus, useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Button, Dialog, Field, Notice, Spinner, icons, toast } from '../../shared/ui';
import type { CreditApproval } from '../bill/creditSettle';
import { readCreditDays, readCreditLimit } from './billingRules';
import { CreditApprovalDialog } from './CreditApprovalDialog';
import { customerKey, type CreditCustomer } from './creditTypes';
import { tillOnline } from './NewCustomerDialog';

export function EnableCustomerDialog({ onDone }: { onDone: (customer: CreditCustomer | null) => void }) {
  const t = useT();
  const qc = useQueryClient();
  const { snapshot } = useOutlet();
  const hub = useHubStatus();
  const currency = snapshot.profile.currencyInfo;
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<CreditCustomer | null>(null);
  const [limit, setLimit] = useState('');
  const [days, setDays] = useState('');
  const [approval, setApproval] = useState<{ identity: string; token: CreditApproval } | null>(null);
  const [asking, setAsking] = useState<'only' | 'then-enable' | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const found = useQuery({
    queryKey: ['credit_candidates', query.trim()],
    queryFn: () => callCommand('credit_candidates', { query: query.trim() }),
    staleTime: 10_000,
    placeholderData: keepPreviousData,
    retry: false,
    enabled: chosen === null,
  });
  const limitRead = readCreditLimit(limit, currency);
  const daysRead = readCreditDays(days);
  const input = (): EnableFacilityInput => ({
    customerKey: chosen ? customerKey(chosen) : '',
    ...(limitRead.ok && limitRead.value !== null ? { creditLimit: limitRead.value } : {}),
    ...(daysRead.ok && daysRead.value !== null ? { creditDays: daysRead.value } : {}),
  });
  const identity = JSON.stringify(input());
  const approved = approval !== null && approval.identity === identity;
  const ready = chosen !== null && limitRead.ok && daysRead.ok;

  const enable = async (token: CreditApproval | null) => {
    if (busy || !ready) return;
    if (!token) {
      setAsking('then-enable');
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const customer = await callCommand('enable_credit_customer', { input: input(), approval: token });
      void qc.invalidateQueries({ queryKey: ['credit_customers'] });
      void qc.invalidateQueries({ queryKey: ['credit_candidates'] });
      if (!tillOnline(hub.data)) toast(t('credit.enable.savedOffline'), { tone: 'info' });
      onDone(customer);
    } catch (e) {
      const err = normaliseError(e);
      if (err.code === 'approval_required') setApproval(null);
      setProblem(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const list = found.isError ? [] : found.data ?? [];
  return (
    <Dialog
      title={t('credit.enable.title')}
      onClose={() => !busy && onDone(null)}
      testId="enable-customer"
      footer={
        chosen ? (
          <div className="pay-footer">
            <span className="pay-footer-gap" />
            <Button onClick={() => { setChosen(null); setApproval(null); setProblem(null); }} disabled={busy} testId="enable-customer-back">{t('credit.newCustomer.cancel')}</Button>
            <Button variant="primary" busy={busy} disabled={!ready} onClick={() => void enable(approved ? approval!.token : null)} testId="enable-customer-confirm">{t('credit.enable.confirm')}</Button>
          </div>
        ) : null
      }
    >
      {chosen === null ? (
        <div className="credit-picker">
          <label className="field-label-wrap">
            <span className="field-label">{t('credit.enable.search')}</span>
            <input className="order-input" data-autofocus value={query} onChange={(e) => setQuery(e.target.value)} data-testid="enable-customer-search" />
          </label>
          {found.isFetching && !found.data ? <p className="field-hint"><Spinner size={14} /> {t('credit.pay.searching')}</p> : null}
          {found.data && list.length === 0 ? <p className="field-hint">{t('credit.enable.noMatch')}</p> : null}
          <ul className="credit-picker-list">
            {list.map((c) => (
              <li key={c.localId}>
                <button type="button" className="credit-picker-row" onClick={() => setChosen(c)} data-testid={`enable-candidate-${customerKey(c)}`}>
                  <strong>{c.customerName}</strong>
                  {c.mobileNo ? <bdi dir="ltr">{c.mobileNo}</bdi> : null}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <div className="new-customer-form">
          <p data-testid="enable-customer-chosen">
            <strong>{chosen.customerName}</strong> {chosen.mobileNo ? <bdi dir="ltr">{chosen.mobileNo}</bdi> : null}
          </p>
          <Field label={t('credit.newCustomer.limit')} hint={t('credit.newCustomer.limitHint')} error={limitRead.ok ? null : t('credit.newCustomer.problem.limit', { p: currency.precision ?? 0 })}>
            <input className="order-input" dir="ltr" inputMode="decimal" value={limit} onChange={(e) => setLimit(e.target.value)} data-testid="enable-customer-limit" />
          </Field>
          <Field label={t('credit.newCustomer.days')} hint={t('credit.newCustomer.daysHint')} error={daysRead.ok ? null : t('credit.newCustomer.problem.days')}>
            <input className="order-input" dir="ltr" inputMode="numeric" value={days} onChange={(e) => setDays(e.target.value)} data-testid="enable-customer-days" />
          </Field>
          {approved ? (
            <p className="field-hint" data-testid="enable-customer-approved">
              <icons.CheckIcon size={16} /> {t('credit.newCustomer.houseAccount')} · {t('credit.newCustomer.approvedTerms')}
            </p>
          ) : (
            <>
              <p className="field-hint">{t('credit.enable.hint')}</p>
              <Button onClick={() => ready && setAsking('only')} disabled={busy || !ready} testId="enable-customer-ask">{t('credit.newCustomer.askManager')}</Button>
            </>
          )}
          {problem ? <Notice tone="danger" testId="enable-customer-problem">{problem}</Notice> : null}
        </div>
      )}
      {asking && chosen ? (
        <CreditApprovalDialog
          target={{ kind: 'existing', existing: input(), name: chosen.customerName, limit: limitRead.ok ? limitRead.value : null, days: daysRead.ok ? daysRead.value : null }}
          testId="enable-customer-approval"
          onApproved={(token) => {
            const then = asking;
            setAsking(null);
            setApproval({ identity, token });
            if (then === 'then-enable') void enable(token);
          }}
          onClose={() => setAsking(null)}
        />
      ) : null}
    </Dialog>
  );
}
