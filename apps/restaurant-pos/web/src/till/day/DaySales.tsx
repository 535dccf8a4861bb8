// The Day Close page's header and the day's sales: the summary, the payment modes with their
// shares, the channels, the item-wise sales and the bills.
import { useMemo } from 'react';
import { Link } from 'react-router';
import { useHubStatus, useOutlet } from '../../shared/frame/reads';
import { compare } from '../../shared/helpers/decimal';
import { formatBusinessDate, ltr } from '../../shared/helpers/dates';
import type { MoneyFormat } from '../../shared/helpers/money';
import { pickName, useT } from '../../shared/i18n';
import { orderTypeText } from '../orders/labels';
import { syncState } from '../shell/banners';
import { averageBill, barPercent, cashNames, channelToneAssigner, percentShares, toneAssigner } from './dayRules';
import { billTime, hasRefunds, netRows, nonZero, onAccountLine, type DayReport, type DayStatus } from './dayReport';
import { RefundRows, useChannelText } from './DayReportView';
import './day.css';

type T = (key: string, params?: Record<string, string | number>) => string;

/** "Business day {date}", with the start of the day when it is not midnight. */
export function dayLine(t: T, date: string, start: string, dateFormat: string | null): string {
  const day = t('day.businessDate', { date: ltr(formatBusinessDate(date, dateFormat)) });
  return start !== '00:00' && start !== '' ? `${day} (${t('day.startsAt', { time: start })})` : day;
}

export function DayCloseHeader({ status, report }: { status: DayStatus; report: DayReport | null }) {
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

export function SalesSummary({ report, openOrders, money }: { report: DayReport; openOrders: number; money: MoneyFormat }) {
  const t = useT();
  const outlet = useOutlet();
  const extras: string[] = [];
  if (nonZero(report.serviceCharge)) extras.push(`${t('day.sales.service')} ${money.amount(report.serviceCharge)}`);
  if (nonZero(report.discounts)) extras.push(`${t('day.sales.discounts')} ${money.amount(report.discounts)}`);
  if (report.refundsCount > 0) extras.push(`${t('day.sales.refunds', { n: report.refundsCount })} ${money.amount(report.refundsTotal)}`);
  for (const r of netRows(report)) extras.push(`${r.own ? outlet.taxName(r.label) : t(r.label)} ${money.amount(r.amount)}`);
  if (report.voidsCount > 0) extras.push(`${t('day.sales.voids', { n: report.voidsCount })} ${money.amount(report.voidsAmount)}`);
  const avg = averageBill(report.salesTotal, report.bills, report.precision);
  return (
    <div className="day-summary" data-testid="day-summary">
      <section className="day-card day-hero">
        <div className="day-muted">{t('day.sales.totalSales')}</div>
        <div className="day-money-hero" data-testid="day-total-sales">
          {money.labelAfter ? null : <><span className="day-currency">{money.label}</span> </>}
          <span dir="ltr">{money.amount(report.salesTotal)}</span>
          {money.labelAfter ? <> <span className="day-currency">{money.label}</span></> : null}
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
        <div className="day-muted">{t('dc.avg.sub', { currency: money.label })}</div>
      </section>
    </div>
  );
}

export function SalesCards({ report, money }: { report: DayReport; money: MoneyFormat }) {
  const t = useT();
  const outlet = useOutlet();
  const channelText = useChannelText();
  const tone = useMemo(() => {
    const providers = report.providerSales.flatMap((p) => [p.label, p.labelAr ?? '', p.provider]).filter((x) => x !== '');
    const assign = toneAssigner(cashNames(report.cashLabel, report.cashMode), providers);
    for (const p of report.payments) assign(p.label);
    return assign;
  }, [report]);
  const channelTone = useMemo(() => channelToneAssigner(), [report]);
  const onAccount = onAccountLine(report);
  const modes = [
    ...report.payments.map((p) => ({ key: `pay:${p.label}`, name: p.label, amount: p.amount })),
    ...(onAccount ? [{ key: 'on-account', name: t('common.onAccount'), amount: onAccount.amount }] : []),
  ];
  const lines = [...modes, ...report.providerSales.map((p) => ({ key: `prov:${p.provider}`, name: p.label, amount: p.amount }))];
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
            {modes.map((p, i) => (
              <div key={p.key} className="day-row" data-testid={p.key === 'on-account' ? 'day-payment-on-account' : `day-payment-${p.name}`}>
                <span><span className={`day-dot tone-${tone(p.name)}`} />{`${p.key === 'on-account' ? p.name : outlet.modeName(p.name)} · ${shares[i]} %`}</span>
                <span className="day-num">{money.amount(p.amount)}</span>
              </div>
            ))}
            {report.providerSales.length > 0 ? <h3 className="day-section-title">{t('day.sales.providers')}</h3> : null}
            {report.providerSales.map((p, j) => (
              <div key={p.provider}>
                <div className="day-row">
                  <span><span className={`day-dot tone-${tone(p.label)}`} />{`${pickName(p.label, p.labelAr)} (${p.bills}) · ${shares[modes.length + j]} %`}</span>
                  <span className="day-num">{money.amount(p.amount)}</span>
                </div>
                <div className="day-muted">{[t('dc.provider'), t('day.sales.commission'), money.amount(p.commission)].join(' · ')}</div>
              </div>
            ))}
          </>
        )}
      </section>
      {hasRefunds(report) ? (
        <section className="day-card" data-testid="day-refunds">
          <h2 className="day-card-title">{t('day.sales.voidsRefunds')}</h2>
          <RefundRows report={report} testId="day-refunds" level={3} />
        </section>
      ) : null}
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
                    <span key={m} className={`day-tag tone-${tone(m)}`}>{outlet.modeName(m)}</span>
                  ))}
                  {b.onAccount ? <span className={`day-tag tone-${tone(t('common.onAccount'))}`}>{t('common.onAccount')}</span> : null}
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
