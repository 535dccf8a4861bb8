// The House Account customer picker: "Name or phone" searched 120 ms after the last key among
// the customers enabled for House Account (answers kept 10 s, the last list shown while the
// next loads), each row with its overdue amount, and "New customer" under the list, which
// opens the new customer dialog prefilled from the search text. A customer made there is
// picked at once.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { useOutlet } from '../../shared/frame/reads';
import { formatShortDate } from '../../shared/helpers/dates';
import { useLang, useT } from '../../shared/i18n';
import { Button, Spinner } from '../../shared/ui';
import { prefillFromSearch } from './billingRules';
import { creditSwitches, customerKey, type CreditCustomer } from './creditTypes';
import { EnableCustomerDialog } from './EnableCustomerDialog';
import { NewCustomerDialog } from './NewCustomerDialog';

export const SEARCH_PAUSE_MS = 120;

export function OverdueLine({ overdue, oldest, testId }: { overdue: string | null | undefined; oldest: string | null | undefined; testId?: string }) {
  const t = useT();
  const lang = useLang();
  const { money } = useOutlet();
  if (!overdue || /^0(\.0+)?$/.test(overdue)) return null;
  const amount = money.amount(overdue);
  return (
    <span className="credit-overdue" data-testid={testId}>
      {oldest ? t('credit.pay.overdue', { amount, date: formatShortDate(oldest, lang) }) : t('credit.pay.overdueNoDate', { amount })}
    </span>
  );
}

export function CustomerPicker({ onPick }: { onPick: (c: CreditCustomer) => void }) {
  const t = useT();
  const { snapshot } = useOutlet();
  const switches = creditSwitches(snapshot.profile as Record<string, unknown>);
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  const [creating, setCreating] = useState(false);
  const [enabling, setEnabling] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setQuery(typed.trim()), SEARCH_PAUSE_MS);
    return () => window.clearTimeout(timer);
  }, [typed]);
  const found = useQuery({
    queryKey: ['credit_customers', query],
    queryFn: () => callCommand('credit_customers', { query }),
    staleTime: 10_000,
    placeholderData: keepPreviousData,
    retry: false,
  });
  const list = found.isError ? [] : found.data ?? [];
  return (
    <div className="credit-picker" data-testid="credit-picker">
      <label className="field-label-wrap">
        <span className="field-label">{t('credit.pay.choose')}</span>
        <input className="order-input" data-autofocus value={typed} placeholder={t('credit.pay.search')} aria-label={t('credit.pay.search')} onChange={(e) => setTyped(e.target.value)} data-testid="credit-search" />
      </label>
      {found.isFetching && !found.data ? <p className="field-hint"><Spinner size={14} /> {t('credit.pay.searching')}</p> : null}
      {!found.isFetching && found.data && list.length === 0 ? <p className="field-hint" data-testid="credit-no-match">{t('credit.pay.noMatch')}</p> : null}
      <ul className="credit-picker-list">
        {list.map((c) => (
          <li key={c.localId}>
            <button type="button" className="credit-picker-row" onClick={() => onPick(c)} data-testid={`credit-customer-${customerKey(c)}`}>
              <strong>{c.customerName}</strong>
              {c.mobileNo ? <bdi dir="ltr">{c.mobileNo}</bdi> : null}
              <OverdueLine overdue={c.overdue} oldest={c.oldestUnpaid} />
            </button>
          </li>
        ))}
      </ul>
      {switches.newCustomer ? (
        <Button variant="ghost" onClick={() => setCreating(true)} testId="credit-new-customer">{t('credit.newCustomer.button')}</Button>
      ) : null}
      {switches.terms ? (
        <Button variant="ghost" onClick={() => setEnabling(true)} testId="credit-enable-customer">{t('credit.enable.button')}</Button>
      ) : null}
      {enabling ? (
        <EnableCustomerDialog
          onDone={(c) => {
            setEnabling(false);
            if (c) onPick(c);
          }}
        />
      ) : null}
      {creating ? (
        <NewCustomerDialog
          prefill={prefillFromSearch(typed)}
          onDone={(c) => {
            setCreating(false);
            if (c) onPick(c);
          }}
        />
      ) : null}
    </div>
  );
}
