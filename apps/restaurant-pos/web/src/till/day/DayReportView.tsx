// One day report, read only, in a two-column grid: the sales, the payment modes, the house
// account, the provider sales, the channels, the items and the bills. The Day Close tab shows it
// after a close and the reports screen shows it for each day close.
import { useOutlet } from '../../shared/frame/reads';
import type { MoneyFormat } from '../../shared/helpers/money';
import { pickName, useLang, useT } from '../../shared/i18n';
import { orderTypeText } from '../orders/labels';
import { cashNames, channelName, type ChannelName } from './dayRules';
import { billTime, creditShown, hasRefunds, netRows, nonZero, onAccountLine, refundBlock, type Channel, type CreditSummary, type DayReport, type ProviderSale } from './dayReport';
import './day.css';

export function useChannelText(): (c: Channel, providers: readonly ProviderSale[]) => string {
  const t = useT();
  const lang = useLang();
  return (c, providers) => {
    const name: ChannelName = channelName(c, providers, lang === 'ar');
    return name.kind === 'text' ? name.text : t(name.key);
  };
}

function Row({ label, value, strong = false, testId }: { label: string; value: string; strong?: boolean; testId?: string }) {
  return (
    <div className={strong ? 'day-row day-row-strong' : 'day-row'} data-testid={testId}>
      <span>{label}</span>
      <span className="day-num">{value}</span>
    </div>
  );
}

/** The voids and refunds as the X and the Z print them (`refundBlock`): the voided items, the
 *  refunds and the bill payments refunded, then every refund by its mode under a line of its own;
 *  nothing when there are none. `testId` names the block, each line inside it by its key; `level`
 *  is the heading level of the line over the modes. */
export function RefundRows({ report, testId, level }: { report: DayReport; testId: string; level: 3 | 4 }) {
  const t = useT();
  const outlet = useOutlet();
  const money = outlet.money;
  const block = refundBlock(report, outlet.modeName);
  if (!hasRefunds(report)) return null;
  // The line over the modes, one level under the heading of the block it is in.
  const Head = level === 3 ? 'h3' : 'h4';
  return (
    <div className="day-refunds" data-testid={`${testId}-block`}>
      {block.lines.map((r) => (
        <Row key={r.key} label={t(r.label, r.params)} value={money.amount(r.amount)} testId={r.key === 'bill-refunds' ? `${testId}-bill-refunds` : `${testId}-${r.key}`} />
      ))}
      {block.byMode.length > 0 ? (
        <>
          <Head className="day-refunds-head" data-testid={`${testId}-by-mode`}>{t('day.sales.allRefunds')}</Head>
          {block.byMode.map((r) => (
            <div key={r.key} className="day-row day-row-under" data-testid={`${testId}-refunded`} data-mode={r.key.slice('refund-'.length)}>
              <span>{r.own ? r.label : t(r.label, r.params)}</span>
              <span className="day-num">{money.amount(r.amount)}</span>
            </div>
          ))}
        </>
      ) : null}
    </div>
  );
}

/** The house-account rows; nothing when the report has none of them. */
export function CreditRows({ credit, report, money }: { credit: CreditSummary | null | undefined; report: DayReport; money: MoneyFormat }) {
  const t = useT();
  const outlet = useOutlet();
  if (!creditShown(credit)) return null;
  const cash = new Set(cashNames(report.cashLabel, report.cashMode));
  const nonCash = credit.collected.some((c) => !cash.has(c.label));
  return (
    <section className="day-section" data-testid="day-credit">
      <h3 className="day-section-title">{t('credit.day.title')}</h3>
      {credit.soldCount > 0 || nonZero(credit.sold) ? <Row label={t('credit.day.sold', { n: credit.soldCount })} value={money.amount(credit.sold)} /> : null}
      {nonZero(credit.cancelledToAccount) ? <Row label={t('credit.day.cancelled', { n: credit.cancelledCount })} value={money.amount(credit.cancelledToAccount)} /> : null}
      {credit.collected.map((c, i) => (
        <Row key={c.label} label={i === 0 ? t('credit.day.collectedFirst', { n: credit.collectedCount, mode: outlet.modeName(c.label) }) : t('credit.day.collected', { mode: outlet.modeName(c.label) })} value={money.amount(c.amount)} />
      ))}
      {nonZero(credit.collectedCash) ? <Row strong label={t('credit.day.collectedCash')} value={money.amount(credit.collectedCash)} /> : null}
      {nonZero(credit.refundedCash) ? <Row strong label={t('credit.day.refundedCash')} value={money.amount(credit.refundedCash)} /> : null}
      {nonCash ? <p className="day-muted">{t('credit.day.notCounted')}</p> : null}
    </section>
  );
}

export function DayReportView({ report }: { report: DayReport }) {
  const t = useT();
  const outlet = useOutlet();
  const money = outlet.money;
  const channelText = useChannelText();
  const showChannels = report.channels.length > 1 || report.channels.some((c) => c.platform !== null || c.orderType !== 'dine_in');
  return (
    <div className="day-report" data-testid="day-report">
      <section className="day-section">
        <h3 className="day-section-title">{t('day.sales.total')}</h3>
        <Row strong label={t('day.sales.totalSales')} value={money.format(report.salesTotal)} testId="day-report-total" />
        <Row label={t('day.sales.bills')} value={String(report.bills)} />
        {nonZero(report.serviceCharge) ? <Row label={t('day.sales.service')} value={money.amount(report.serviceCharge)} /> : null}
        {nonZero(report.discounts) ? <Row label={t('day.sales.discounts')} value={money.amount(report.discounts)} /> : null}
        {report.refundsCount > 0 ? <Row label={t('day.sales.refunds', { n: report.refundsCount })} value={money.amount(report.refundsTotal)} /> : null}
        {netRows(report).map((r) => (
          <Row key={r.key} strong={r.key === 'net'} label={r.own ? outlet.taxName(r.label) : t(r.label)} value={money.amount(r.amount)} testId={`day-report-${r.key}`} />
        ))}
      </section>
      {hasRefunds(report) ? (
        <section className="day-section">
          <h3 className="day-section-title">{t('day.sales.voidsRefunds')}</h3>
          <RefundRows report={report} testId="day-report" level={4} />
        </section>
      ) : null}
      <section className="day-section">
        <h3 className="day-section-title">{t('day.sales.payments')}</h3>
        {report.payments.length === 0 ? <p className="day-muted">{t('day.sales.none')}</p> : null}
        {report.payments.map((p) => (
          <Row key={p.label} label={outlet.modeName(p.label)} value={money.amount(p.amount)} />
        ))}
        {onAccountLine(report) ? <Row label={t('common.onAccount')} value={money.amount(onAccountLine(report)!.amount)} testId="day-report-on-account" /> : null}
        {(report.refusedCount ?? 0) > 0 ? (
          <Row label={t('day.sales.refused', { n: report.refusedCount ?? 0 })} value={money.amount(report.refusedTotal ?? '0')} testId="day-report-refused" />
        ) : null}
        {(report.openBills ?? 0) > 0 ? (
          <Row label={t('day.sales.openBills', { n: report.openBills ?? 0 })} value={money.amount(report.openBillsTotal ?? '0')} testId="day-report-open-bills" />
        ) : null}
      </section>
      <CreditRows credit={report.credit} report={report} money={money} />
      {report.providerSales.length > 0 ? (
        <section className="day-section">
          <h3 className="day-section-title">{t('day.sales.providers')}</h3>
          {report.providerSales.map((p) => (
            <div key={p.provider}>
              <Row label={`${pickName(p.label, p.labelAr)} (${p.bills})`} value={money.format(p.amount)} />
              <Row label={t('day.sales.commission')} value={money.amount(p.commission)} />
            </div>
          ))}
          <Row strong label={t('day.sales.providersTotal', { n: report.providerSalesBills })} value={money.amount(report.providerSalesTotal)} />
          <p className="day-muted">{t('day.sales.providersHint')}</p>
        </section>
      ) : null}
      {showChannels ? (
        <section className="day-section">
          <h3 className="day-section-title">{t('day.sales.channels')}</h3>
          {report.channels.map((c) => (
            <Row key={`${c.orderType}|${c.platform}`} label={`${channelText(c, report.providerSales)} (${c.bills})`} value={money.format(c.amount)} />
          ))}
        </section>
      ) : null}
      {report.items.length > 0 ? (
        <section className="day-section">
          <h3 className="day-section-title">{t('day.sales.items')}</h3>
          <div className="day-scroll">
            {report.items.map((i) => (
              <div key={i.key} className="day-row day-row-3">
                <span>{pickName(i.name, i.nameAr)}</span>
                <span className="day-num">{money.qty(i.qty)}</span>
                <span className="day-num">{money.amount(i.amount)}</span>
              </div>
            ))}
          </div>
        </section>
      ) : null}
      <section className="day-section day-span">
        <h3 className="day-section-title">{t('day.sales.billList', { n: report.billList.length })}</h3>
        <div className="day-scroll">
          {report.billList.map((b) => (
            <div key={b.invoiceLocalId} className="day-row day-row-4">
              <span className="day-num">{billTime(b.at)}</span>
              <span>{[`\u2068${b.order ?? b.receiptNo}\u2069`, b.orderType ? orderTypeText(b.orderType) : ''].filter((x) => x !== '').join(' · ')}</span>
              <span>{[...b.modes.map(outlet.modeName), ...(b.onAccount ? [t('common.onAccount')] : [])].join(', ')}</span>
              <span className="day-num">{money.amount(b.total)}</span>
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
