// The bill preview: the order's bill as it comes out on paper, over every part (the core's whole
// bill).
import type { Outlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { isDecimal, isZero } from '../../shared/helpers/decimal';
import { itemName } from '../../shared/helpers/names';
import { useMemo } from 'react';
import { pickName, useLang, useT } from '../../shared/i18n';
import { chosenName, optionNames } from '../order/entryRules';
import { Logo } from '../../shared/ui';
import { seatsTaken } from '../orders/orderState';
import { taxLabel } from './BillParts';
import type { BillView } from './billTypes';
import { numberBeside } from '../orders/labels';

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function BillPreview({ outlet, order, view, label, number }: { outlet: Outlet; order: OrderRecord; view: BillView; label: string; number: string }) {
  const t = useT();
  const lang = useLang();
  const money = outlet.money;
  const company = (outlet.snapshot.profile.companyInfo ?? {}) as Record<string, unknown>;
  const taxId = str(company.taxId);
  // As the paper names it: the outlet's own label in the language shown, else the till's word.
  const taxIdLabel = (lang === 'ar' ? str(company.taxIdLabelAr).trim() : str(company.taxIdLabel).trim()) || t('bill.taxId');
  const options = useMemo(() => optionNames(outlet.snapshot.modifierGroups), [outlet.snapshot.modifierGroups]);
  const guests = seatsTaken(order);
  const lines = order.lines.filter((l) => l.status !== 'cancelled');
  // The whole bill over every part, as the core adds it up.
  const whole = view.whole;
  const subtotal = whole.itemsTotal;
  const service = whole.serviceCharge?.mode === 'line_item' ? whole.serviceCharge.amount : '0';
  const tip = whole.tip && isDecimal(whole.tip) ? whole.tip : '0';
  const rounding = isDecimal(whole.totals.roundingAdjustment) ? whole.totals.roundingAdjustment : '0';
  const row = (name: string, amount: string, testId?: string) => (
    <div className="paper-row" data-testid={testId}>
      <span>{name}</span>
      <bdi dir="ltr">{amount}</bdi>
    </div>
  );
  return (
    <section className="bill-preview" aria-label={t('bill.preview')}>
      <h2 className="bill-section-title">{t('bill.preview')}</h2>
      <div className="paper" data-testid="bill-paper">
        <div className="paper-head">
          <Logo size={32} />
          <strong>{pickName(str(company.companyName) || outlet.snapshot.profile.company, str(company.companyNameAr) || null)}</strong>
          <span>{[pickName(outlet.snapshot.outletName, outlet.snapshot.outletNameAr), outlet.snapshot.branchName].filter(Boolean).join(' · ')}</span>
          {taxId ? <span data-testid="bill-paper-tax-id">{`${taxIdLabel} ${taxId}`}</span> : null}
          <span>{[label, numberBeside(label, number), t('common.guests', { n: guests })].filter((x) => x !== null).join(' · ')}</span>
        </div>
        <div className="paper-lines">
          {lines.map((l) => {
            const name = itemName(outlet.itemsByCode, str(l.item_code), str(l.item_name));
            const mods = (Array.isArray(l.modifiers) ? l.modifiers : []).map((m) => chosenName(options, m as { group?: unknown; option?: unknown; name?: unknown })).filter(Boolean);
            return (
              <div key={str(l.line_id)} className="paper-line">
                <div className="paper-row">
                  <span>{`${money.qty(str(l.qty))} × ${name}`}</span>
                  <bdi dir="ltr">{money.amount(str(l.amount))}</bdi>
                </div>
                {mods.length > 0 ? <div className="paper-mods">{mods.join(', ')}</div> : null}
              </div>
            );
          })}
        </div>
        <div className="paper-sums">
          {row(t('common.subtotal'), money.amount(subtotal))}
          {!isZero(service) ? row(t('bill.service'), money.amount(service)) : null}
          {whole.totals.taxes.map((x) => (
            <div key={x.accountHead || x.description}>{row(taxLabel(x), money.amount(x.amount))}</div>
          ))}
          {!isZero(tip) ? row(t('bill.tip'), money.amount(tip)) : null}
          {!isZero(rounding) ? row(t('common.rounding'), money.amount(rounding)) : null}
          <div className="paper-total">{row(t('common.total'), money.format(view.total), 'paper-total')}</div>
          {!isZero(view.paid) ? row(t('common.paid'), `-${money.amount(view.paid)}`) : null}
        </div>
        <p className="paper-thanks">{t('bill.thanks')}</p>
      </div>
    </section>
  );
}
