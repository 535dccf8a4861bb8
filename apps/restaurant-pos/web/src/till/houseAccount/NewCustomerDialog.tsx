// "New customer": name, mobile, location and email, and where the outlet lets a new customer
// have a House Account, its switch with the manager's approval (with credit terms: limit, days
// and "Ask a manager to approve"). An approval belongs to the name, the mobile digits and, with
// terms, the limit and days it was given for: a change drops it. "Create customer" sends
// create_credit_customer; a mobile number another customer has asks whether to use them; a
// customer made without House Account says so instead of being handed back.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { NewCreditCustomerInput } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { useHubStatus, useOutlet } from '../../shared/frame/reads';
import type { HubStatus } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Button, Dialog, Field, Notice, Switch, icons, toast } from '../../shared/ui';
import type { CreditApproval } from '../bill/creditSettle';
import { facilityIdentity, mobileProblem, readCreditDays, readCreditLimit } from './billingRules';
import { CreditApprovalDialog } from './CreditApprovalDialog';
import { creditSwitches, type CreditCustomer } from './creditTypes';

export const LOCATION_MAX = 140;

/** Online: the hub and the server are reachable and sync neither stalls nor waits for a sign-in. */
export function tillOnline(status: Pick<HubStatus, 'hubReachable' | 'serverReachable' | 'stalled' | 'authRequired'> | undefined): boolean {
  return !!status && status.hubReachable && status.serverReachable && !status.stalled && !status.authRequired;
}

interface Created {
  outcome: 'created' | 'duplicate_mobile';
  customer: CreditCustomer;
}

export interface NewCustomerDialogProps {
  prefill: { name: string; mobile: string };
  /** The customer to pick, or null when nothing is picked. */
  onDone: (customer: CreditCustomer | null) => void;
}

export function NewCustomerDialog({ prefill, onDone }: NewCustomerDialogProps) {
  const t = useT();
  const qc = useQueryClient();
  const { snapshot } = useOutlet();
  const hub = useHubStatus();
  const currency = snapshot.profile.currencyInfo;
  const switches = creditSwitches(snapshot.profile as Record<string, unknown>);
  const terms = switches.terms;
  const [name, setName] = useState(prefill.name);
  const [mobile, setMobile] = useState(prefill.mobile);
  const [location, setLocation] = useState('');
  const [email, setEmail] = useState('');
  const [wanted, setWanted] = useState(false);
  const [limit, setLimit] = useState('');
  const [days, setDays] = useState('');
  const [approval, setApproval] = useState<{ identity: string; token: CreditApproval } | null>(null);
  const [asking, setAsking] = useState<'only' | 'then-create' | null>(null);
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [duplicate, setDuplicate] = useState<CreditCustomer | null>(null);
  const [off, setOff] = useState<{ customer: CreditCustomer; fresh: boolean } | null>(null);

  const limitRead = readCreditLimit(limit, currency);
  const daysRead = readCreditDays(days);
  const identity = facilityIdentity(name, mobile, limitRead.ok ? limitRead.value : limit, daysRead.ok ? daysRead.value : null, terms);
  const approved = approval !== null && approval.identity === identity;
  // Without terms the switch shows on only while its approval holds.
  const on = switches.facility && (terms ? wanted : approved);
  const nameProblem = name.trim() === '' ? t('credit.newCustomer.problem.name') : null;
  const mobileText = mobileProblem(mobile);
  const mobileShown = mobileText === null ? null : mobileText.startsWith('Enter a mobile') ? t('credit.newCustomer.problem.mobileShort', { n: 6 }) : t('credit.newCustomer.problem.mobile');
  const locationProblem = [...location].length > LOCATION_MAX ? t('credit.newCustomer.problem.location', { max: LOCATION_MAX }) : null;
  const termsProblem = on && terms && (!limitRead.ok || !daysRead.ok);
  const formOk = nameProblem === null && mobileText === null && locationProblem === null && !termsProblem;

  const customerInput = (): NewCreditCustomerInput => ({
    customerName: name.trim(),
    mobileNo: mobile.trim(),
    location: location.trim() === '' ? null : location.trim(),
    emailId: email.trim() === '' ? null : email.trim(),
    ...(on && terms && limitRead.ok && limitRead.value !== null ? { creditLimit: limitRead.value } : {}),
    ...(on && terms && daysRead.ok && daysRead.value !== null ? { creditDays: daysRead.value } : {}),
  });

  const finish = (customer: CreditCustomer, fresh: boolean) => {
    void qc.invalidateQueries({ queryKey: ['credit_customers'] });
    const online = tillOnline(hub.data);
    if (customer.creditEnabled !== true) {
      setOff({ customer, fresh });
      return;
    }
    if (fresh && !online) toast(t('credit.newCustomer.savedOffline'), { tone: 'info' });
    onDone(customer);
  };

  const create = async (allowDuplicate: boolean, token: CreditApproval | null) => {
    if (busy) return;
    setTried(true);
    if (!formOk) return;
    if (on && !token) {
      setAsking('then-create');
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const input = { ...customerInput(), ...(on && token ? { creditFacility: token } : {}), ...(allowDuplicate ? { allowDuplicateMobile: true } : {}) };
      const made = await callCommand('create_credit_customer', { input });
      if (made.outcome === 'duplicate_mobile') setDuplicate(made.customer);
      else finish(made.customer, true);
    } catch (e) {
      const err = normaliseError(e);
      if (err.code === 'approval_required') {
        setApproval(null);
        setWanted(false);
      }
      setProblem(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const turn = (next: boolean) => {
    if (!next) {
      setWanted(false);
      setApproval(null);
      return;
    }
    setWanted(true);
    if (terms) return;
    setTried(true);
    if (nameProblem === null && mobileText === null) setAsking('only');
  };

  const close = () => {
    if (!busy) onDone(null);
  };

  if (off) {
    return (
      <Dialog title={t('credit.newCustomer.title')} onClose={() => onDone(null)} testId="new-customer" footer={<Button onClick={() => onDone(null)} testId="new-customer-close">{t('credit.newCustomer.close')}</Button>}>
        <p data-testid="new-customer-off">{t(off.fresh ? 'credit.newCustomer.houseAccountOff' : 'credit.newCustomer.existingOff', { name: off.customer.customerName })}</p>
        {off.fresh && !tillOnline(hub.data) ? <p>{t('credit.newCustomer.savedOffline')}</p> : null}
      </Dialog>
    );
  }
  if (duplicate) {
    return (
      <Dialog
        title={t('credit.newCustomer.title')}
        onClose={close}
        testId="new-customer-duplicate"
        footer={
          <div className="pay-footer">
            <Button onClick={() => finish(duplicate, false)} testId="new-customer-use-existing">{t('credit.newCustomer.useExisting')}</Button>
            <Button variant="primary" busy={busy} onClick={() => { setDuplicate(null); void create(true, approved ? approval!.token : null); }} testId="new-customer-create-anyway">{t('credit.newCustomer.createAnyway')}</Button>
          </div>
        }
      >
        <p>{t('credit.newCustomer.duplicate', { name: duplicate.customerName })}</p>
        {duplicate.mobileNo ? <p><bdi dir="ltr">{duplicate.mobileNo}</bdi></p> : null}
      </Dialog>
    );
  }
  return (
    <Dialog
      title={t('credit.newCustomer.title')}
      onClose={close}
      testId="new-customer"
      footer={
        <div className="pay-footer">
          <span className="pay-footer-gap" />
          <Button onClick={close} disabled={busy} testId="new-customer-cancel">{t('credit.newCustomer.cancel')}</Button>
          <Button variant="primary" busy={busy} onClick={() => void create(false, approved ? approval!.token : null)} testId="new-customer-create">{t('credit.newCustomer.create')}</Button>
        </div>
      }
    >
      <form
        className="new-customer-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create(false, approved ? approval!.token : null);
        }}
      >
        <Field label={t('credit.newCustomer.name')} error={tried ? nameProblem : null}>
          <input className="order-input" value={name} onChange={(e) => setName(e.target.value)} data-testid="new-customer-name" />
        </Field>
        <Field label={t('credit.newCustomer.mobile')} error={tried ? mobileShown : null}>
          <input className="order-input" dir="ltr" inputMode="tel" value={mobile} onChange={(e) => setMobile(e.target.value)} data-testid="new-customer-mobile" />
        </Field>
        <Field label={t('credit.newCustomer.location')} hint={t('credit.newCustomer.locationHint', { max: LOCATION_MAX })} error={locationProblem}>
          <input className="order-input" value={location} onChange={(e) => setLocation(e.target.value.replace(/[\r\n]+/g, ' '))} data-testid="new-customer-location" />
        </Field>
        <Field label={t('credit.newCustomer.email')}>
          <input className="order-input" dir="ltr" inputMode="email" value={email} onChange={(e) => setEmail(e.target.value)} data-testid="new-customer-email" />
        </Field>
        {switches.facility ? (
          <div className="new-customer-facility">
            <Switch checked={on} onChange={turn} label={t('credit.newCustomer.houseAccount')} disabled={busy} testId="new-customer-facility" />
            {approved ? <icons.CheckIcon size={16} /> : null}
            <p className="field-hint" data-testid="new-customer-facility-hint">
              {approved ? t(terms ? 'credit.newCustomer.approvedTerms' : 'credit.newCustomer.approvedBy') : t('credit.newCustomer.houseAccountHint')}
            </p>
            {on && terms ? (
              <>
                <Field label={t('credit.newCustomer.limit')} hint={t('credit.newCustomer.limitHint')} error={limitRead.ok ? null : t('credit.newCustomer.problem.limit', { p: currency.precision ?? 0 })}>
                  <input className="order-input" dir="ltr" inputMode="decimal" value={limit} onChange={(e) => setLimit(e.target.value)} data-testid="new-customer-limit" />
                </Field>
                <Field label={t('credit.newCustomer.days')} hint={t('credit.newCustomer.daysHint')} error={daysRead.ok ? null : t('credit.newCustomer.problem.days')}>
                  <input className="order-input" dir="ltr" inputMode="numeric" value={days} onChange={(e) => setDays(e.target.value)} data-testid="new-customer-days" />
                </Field>
                {!approved ? (
                  <Button onClick={() => { setTried(true); if (formOk) setAsking('only'); }} disabled={busy} testId="new-customer-ask">{t('credit.newCustomer.askManager')}</Button>
                ) : null}
              </>
            ) : null}
          </div>
        ) : null}
        {problem ? <Notice tone="danger" testId="new-customer-problem">{problem}</Notice> : null}
      </form>
      {asking ? (
        <CreditApprovalDialog
          target={{ kind: 'newCustomer', customer: customerInput(), name: name.trim() }}
          testId="new-customer-approval"
          onApproved={(token) => {
            const then = asking;
            setAsking(null);
            setApproval({ identity, token });
            if (then === 'then-create') void create(false, token);
          }}
          onClose={() => {
            setAsking(null);
            if (!terms) setWanted(false);
          }}
        />
      ) : null}
    </Dialog>
  );
}
