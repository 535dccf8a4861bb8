// The House Account tender of the payment dialog: the customer (fixed when earlier parts of the
// bill are on an account, else the one picked or the order's suggestion), the account's standing
// read afresh, the sums with the new outstanding, and the over-limit warning. `useCreditTender`
// holds the choice and the reads; `CreditPanel` shows them. While the standing is being read the
// panel says so and the tender is not ready: Confirm waits for it. A standing not known is said to
// be offline only while the till is.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { useHubStatus, type Outlet } from '../../shared/frame/reads';
import { beforeToday, formatAsOf } from '../../shared/helpers/dates';
import { useLang, useT } from '../../shared/i18n';
import { Button } from '../../shared/ui';
import { accountSums, overLimit, type AccountSums } from '../houseAccount/billingRules';
import { CustomerPicker, OverdueLine } from '../houseAccount/CustomerPicker';
import { customerKey, type CreditCustomer, type Standing } from '../houseAccount/creditTypes';
import { tillOnline } from '../houseAccount/NewCustomerDialog';
import { asOfShown } from './creditSettle';

export interface CreditSoFar {
  customer: CreditCustomer;
  amount: string;
}

export interface CreditTender {
  customer: CreditCustomer | null;
  /** Earlier parts of this bill put the account's customer here. */
  fixed: boolean;
  pickerOpen: boolean;
  standing: Standing | null;
  /** The standing is being read: nothing is known of it yet. */
  reading: boolean;
  /** The till is online (the hub and the server reachable, sync running). */
  online: boolean;
  sums: AccountSums;
  /** Known over the limit (or with unknown availability under a limit). */
  over: boolean;
  pick: (c: CreditCustomer) => void;
  change: () => void;
}

export function useCreditTender(outlet: Outlet, orderLocalId: string, soFar: CreditSoFar | null, remainder: string, active: boolean): CreditTender {
  const [picked, setPicked] = useState<CreditCustomer | null>(null);
  const [changing, setChanging] = useState(false);
  const suggestion = useQuery({
    queryKey: ['bill_credit_customer', orderLocalId],
    queryFn: () => callCommand('bill_credit_customer', { orderLocalId }),
    enabled: active && soFar === null,
    staleTime: 30_000,
    retry: false,
  });
  const fixed = soFar?.customer ?? null;
  const customer = fixed ?? (changing ? null : picked ?? (suggestion.isError ? null : suggestion.data ?? null));
  const key = customer ? customerKey(customer) : '';
  const reading = active && customer !== null;
  const account = useQuery({
    queryKey: ['credit_account', key, 'billing'],
    queryFn: () => callCommand('credit_account', { customerKey: key, limit: 1 }),
    enabled: reading,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  const online = tillOnline(useHubStatus().data);
  const standing = account.isError ? null : account.data?.credit ?? null;
  const places = Math.max(0, outlet.snapshot.profile.currencyInfo.precision ?? 2);
  const sums = accountSums(soFar?.amount ?? '0', remainder, standing?.outstanding ?? null, places);
  const over = standing !== null && overLimit(sums.current, standing.limit, standing.unknown, standing.available);
  return {
    customer,
    fixed: fixed !== null,
    pickerOpen: active && customer === null,
    standing,
    // A failed read leaves the standing out: the core still checks the account at Confirm.
    reading: reading && account.isPending,
    online,
    sums,
    over,
    pick: (c) => {
      setPicked(c);
      setChanging(false);
    },
    change: () => setChanging(true),
  };
}

export function CreditPanel({ outlet, tender, remainder, last, onRemove }: { outlet: Outlet; tender: CreditTender; remainder: string; last: boolean; onRemove: () => void }) {
  const t = useT();
  const lang = useLang();
  const { money, timeZone } = outlet;
  const s = tender.standing;
  // The time the figure stands at, the server's for a server figure; one of an earlier day is marked so.
  const old = s !== null && s.asOf !== null && beforeToday(s.asOf, timeZone);
  const asOf = s !== null && asOfShown(s.outstanding, s.offline, s.asOf, Date.now())
    ? t(old ? 'credit.pay.asOfOld' : 'credit.pay.asOf', { time: (s.asOf ? formatAsOf(s.asOf, timeZone, lang) : '') || '—' })
    : null;
  const limited = s !== null && s.limit !== null && !/^0(\.0+)?$/.test(s.limit);
  const standingLine = s
    ? [
        limited ? t('credit.pay.limit', { amount: money.amount(s.limit!) }) : t('credit.pay.noLimit'),
        s.outstanding !== null ? t('credit.pay.balance', { amount: money.amount(s.outstanding) }) : t(tender.online ? 'credit.pay.balanceNotKnown' : 'credit.pay.balanceUnknown'),
        ...(limited && s.available !== null ? [t('credit.pay.available', { amount: money.amount(s.available) })] : []),
      ].join(' · ')
    : null;
  return (
    <div className="credit-panel" data-testid="credit-panel">
      <div className="pay-due-row">
        <span>{t('credit.pay.onAccount')}</span>
        <strong data-testid="credit-amount"><bdi dir="ltr">{money.format(remainder)}</bdi></strong>
        <Button variant="ghost" size="sm" onClick={onRemove} testId="credit-remove">{t('credit.pay.remove')}</Button>
      </div>
      {tender.customer ? (
        <div className="credit-customer" data-testid="credit-customer">
          <span className="field-label">{t('credit.pay.customer')}</span>
          <strong data-testid="credit-customer-name">{tender.customer.customerName}</strong>
          {tender.customer.mobileNo ? <bdi dir="ltr">{tender.customer.mobileNo}</bdi> : null}
          {tender.fixed ? (
            <p className="field-hint">{t('credit.pay.soFar')}</p>
          ) : (
            <Button variant="ghost" size="sm" onClick={tender.change} testId="credit-change">{t('credit.pay.change')}</Button>
          )}
        </div>
      ) : null}
      {tender.pickerOpen ? <CustomerPicker onPick={tender.pick} /> : null}
      {tender.customer && standingLine !== null ? (
        <p className={old ? 'credit-standing credit-standing-old' : 'credit-standing'} data-testid="credit-standing" data-old={old ? 'true' : undefined}>
          {standingLine}
          {asOf ? ` (${asOf})` : ''}
        </p>
      ) : null}
      {tender.customer && s ? <OverdueLine overdue={s.overdue} oldest={s.oldestUnpaid} testId="credit-overdue" /> : null}
      {tender.customer ? (
        <dl className="credit-sums" data-testid="credit-sums">
          <dt>{t('credit.pay.existing')}</dt>
          <dd data-testid="credit-existing" aria-busy={tender.reading || undefined}>
            {tender.reading
              ? t('credit.pay.reading')
              : tender.sums.existing === null
                ? t(tender.online ? 'credit.pay.notKnownOnline' : 'credit.pay.notKnown')
                : <bdi dir="ltr">{money.amount(tender.sums.existing)}</bdi>}
          </dd>
          <dt>{t('credit.pay.current')}</dt>
          <dd data-testid="credit-current"><bdi dir="ltr">{money.amount(tender.sums.current)}</bdi></dd>
          {tender.sums.after !== null ? (
            <>
              <dt>{t('credit.pay.next')}{asOf ? ` (${asOf})` : ''}</dt>
              <dd data-testid="credit-new"><bdi dir="ltr">{money.amount(tender.sums.after)}</bdi></dd>
            </>
          ) : null}
        </dl>
      ) : null}
      {tender.customer && tender.over ? (
        <p className="field-error" role="alert" data-testid="credit-over-limit">{t(last ? 'credit.pay.overLimit' : 'credit.pay.overLimitPart')}</p>
      ) : null}
    </div>
  );
}
