// The cards of a bill's parts: equal parts with their amounts, or one card per part with its
// lines, sums, tip and pay button; picking a line and moving it to another bill by item.
import { useState } from 'react';
import { useOutlet, type Outlet } from '../../shared/frame/reads';
import { isDecimal, isZero } from '../../shared/helpers/decimal';
import { parseAmount, roundingMode } from '../../shared/helpers/money';
import { itemName, modeList, takenModeName, taxRowLabel } from '../../shared/helpers/names';
import { pickName, useLang, useT } from '../../shared/i18n';
import { Button } from '../../shared/ui';
import type { BillLineView, BillPart, BillTax, BillView } from './billTypes';
import { placeKey, type Words } from './heldShares';
import { chosenPreset, equalTitle, heldElsewhere, otherTip, partTitle, presetTip, type Title } from './payRules';

export interface PartActions {
  /** Pays a part: its id, amount due and title. */
  pay(partId: string, amount: string, title: string): void;
  pick(lineId: string): void;
  assign(index: number): void;
  share(line: BillLineView): void;
  tip(partId: string, amount: string): void;
}

export interface PartsProps {
  outlet: Outlet;
  view: BillView;
  picked: string | null;
  /** Lines may move between bills (by item, unlocked). */
  moving: boolean;
  /** Lines may be shared (by item or by seat, unlocked). */
  sharing: boolean;
  provider: boolean;
  tips: { enabled: boolean; presets: string[] };
  /** What was chosen for an order line (its modifiers and note), as the order screen shows it. */
  choices: (lineId: string) => { modifiers: string; note: string | null };
  actions: PartActions;
}

export function useTitle(): (title: Title) => string {
  const t = useT();
  return (title) => t(title.key, title.params);
}

/** How the bill screens write money taken on another till: the outlet's money, its modes by name. */
export function useShareWords(): Words {
  const { money, modeName } = useOutlet();
  const arabic = useLang() === 'ar';
  const t = useT();
  return {
    amount: (amount) => money.format(amount),
    modes: (modes) => modeList(modes.map((m) => takenModeName(modeName, m)), arabic),
    places: (places) => modeList(places.map((p) => t(placeKey(p.place), { mode: takenModeName(modeName, p.mode) })), arabic),
  };
}

/** A tax row's label on the bill, in the current language. */
export function taxLabel(tax: BillTax): string {
  return taxRowLabel({ label: pickName(tax.description, tax.descriptionAr), rate: tax.rate, inclusive: tax.inclusive });
}

/** `amount` is the shown amount; `onPay` pays the part. */
function PayButton({ partId, amount, paid, held, disabled = false, provider, onPay }: { partId: string; amount: string; paid: boolean; held: string | null; disabled?: boolean; provider: boolean; onPay: () => void }) {
  const t = useT();
  const label = paid ? t('bill.paid') : held !== null ? t('bill.heldChip', { device: held }) : t(provider ? 'pay.provider.completeAmount' : 'bill.pay', { amount });
  return (
    <Button variant="success" disabled={paid || held !== null || disabled} onClick={onPay} testId={`part-pay-${partId}`}>
      {label}
    </Button>
  );
}

function TipRow({ outlet, part, name, presets, onTip }: { outlet: Outlet; part: BillPart; name: string; presets: string[]; onTip: PartActions['tip'] }) {
  const t = useT();
  const currency = outlet.snapshot.profile.currencyInfo;
  const places = outlet.money.precision;
  const mode = roundingMode(currency.rounding);
  const chosen = chosenPreset(part.quote.tip, presets, part.quote.itemsTotal, places, mode);
  const [other, setOther] = useState<string | null>(null);
  const leave = () => {
    if (other === null) return;
    const tip = otherTip(parseAmount(other, currency), other, places, mode);
    setOther(null);
    if (tip !== null) onTip(part.id, tip);
  };
  return (
    <div className="bill-tip" role="group" aria-label={t('bill.tipFor', { part: name })}>
      <span className="bill-tip-label">{t('bill.tip')}</span>
      {presets.map((p) => (
        <button
          key={p}
          type="button"
          aria-pressed={chosen === p}
          className={`segment${chosen === p ? ' segment-on' : ''}`}
          onClick={() => onTip(part.id, presetTip(part.quote.itemsTotal, p, places, mode))}
          data-testid={`tip-${part.id}-${p}`}
        >
          {isZero(p) ? t('bill.tipNone') : `${p}%`}
        </button>
      ))}
      <input
        className="order-input bill-tip-other"
        inputMode="decimal"
        dir="ltr"
        aria-label={t('bill.tipOther')}
        placeholder={t('bill.tipOther')}
        value={other ?? (chosen === null && part.quote.tip ? outlet.money.amount(part.quote.tip) : '')}
        onChange={(e) => setOther(e.target.value)}
        onBlur={leave}
        onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
        data-testid={`tip-other-${part.id}`}
      />
    </div>
  );
}

function Sums({ outlet, part }: { outlet: Outlet; part: BillPart }) {
  const t = useT();
  const q = part.quote;
  const money = outlet.money;
  const rounding = isDecimal(q.totals.roundingAdjustment) ? q.totals.roundingAdjustment : '0';
  return (
    <dl className="bill-sums">
      <div><dt>{t('common.subtotal')}</dt><dd><bdi dir="ltr">{money.amount(q.itemsTotal)}</bdi></dd></div>
      {q.serviceCharge && !isZero(q.serviceCharge.amount) ? (
        <div><dt>{t('bill.serviceRate', { rate: q.serviceCharge.percent })}</dt><dd><bdi dir="ltr">{money.amount(q.serviceCharge.amount)}</bdi></dd></div>
      ) : null}
      {q.totals.taxes.filter((x) => !x.serviceCharge).map((x) => (
        <div key={x.accountHead || x.description}>
          <dt>{taxLabel(x)}</dt>
          <dd><bdi dir="ltr">{money.amount(x.amount)}</bdi></dd>
        </div>
      ))}
      {q.tip && !isZero(q.tip) ? <div><dt>{t('bill.tip')}</dt><dd><bdi dir="ltr">{money.amount(q.tip)}</bdi></dd></div> : null}
      {!isZero(rounding) ? <div><dt>{t('common.rounding')}</dt><dd><bdi dir="ltr">{money.amount(rounding)}</bdi></dd></div> : null}
    </dl>
  );
}

export function BillParts({ outlet, view, picked, moving, sharing, provider, tips, choices, actions }: PartsProps) {
  const t = useT();
  const title = useTitle();
  const money = outlet.money;
  const shareBlocked = Object.keys(view.shareErrors).length > 0;
  const paid = new Set(view.paidParts);

  if (view.equalAmounts) {
    const n = view.equalAmounts.length;
    return (
      <div className="bill-parts">
        {view.equalAmounts.map((amount, i) => {
          const id = `part-${i + 1}`;
          const isPaid = paid.has(id);
          const held = heldElsewhere(view.holds, id);
          const name = title(equalTitle(i + 1, n));
          return (
            <article key={id} className={`bill-card${isPaid ? ' bill-card-paid' : ''}`} data-testid={`part-${id}`} data-paid={String(isPaid)}>
              <header className="bill-card-head">
                <h3>{name}</h3>
                {/* The share's amount, paid or not: its button says "Paid" once. */}
                <span className="bill-card-amount"><bdi dir="ltr">{money.format(amount)}</bdi></span>
              </header>
              <PayButton partId={id} amount={money.amount(amount)} paid={isPaid} held={held?.deviceName ?? null} provider={provider} onPay={() => actions.pay(id, amount, name)} />
            </article>
          );
        })}
      </div>
    );
  }

  return (
    <div className="bill-parts">
      {view.parts.map((part, index) => {
        const name = title(partTitle(part, index));
        const held = heldElsewhere(view.holds, part.id);
        const open = !part.paid;
        const target = moving && open && picked !== null && !part.lines.some((l) => l.lineId === picked);
        return (
          <article
            key={part.id}
            className={`bill-card${part.paid ? ' bill-card-paid' : ''}${target ? ' bill-card-target' : ''}`}
            data-testid={`part-${part.id}`}
            data-paid={String(part.paid)}
            onClick={
              target
                ? (e) => {
                    // Buttons and fields inside the card keep their own taps.
                    if ((e.target as Element).closest('button, input')) return;
                    actions.assign(index);
                  }
                : undefined
            }
          >
            <header className="bill-card-head">
              <h3>{name}</h3>
              <span className="bill-card-amount"><bdi dir="ltr">{part.paid ? t('bill.paid') : money.format(part.quote.payable)}</bdi></span>
            </header>
            {part.lines.length === 0 ? <p className="bill-empty">{t('bill.unassigned')}</p> : null}
            <ul className="bill-lines">
              {part.lines.map((l) => {
                const dish = itemName(outlet.itemsByCode, l.itemCode, l.itemName);
                const chosen = choices(l.lineId);
                const on = picked === l.lineId;
                return (
                  <li key={`${l.lineId}-${l.share?.index ?? 0}`} className="bill-line-row">
                    <button
                      type="button"
                      className={`bill-line${on ? ' bill-line-on' : ''}`}
                      aria-pressed={moving && open ? on : undefined}
                      disabled={!(moving && open)}
                      onClick={(e) => {
                        e.stopPropagation();
                        actions.pick(l.lineId);
                      }}
                      data-testid={`bill-line-${l.lineId}`}
                      data-share={l.share ? `${l.share.index}/${l.share.count}` : undefined}
                    >
                      <span className="bill-line-qty"><bdi dir="ltr">{money.qty(l.qty)}</bdi> ×</span>
                      <span className="bill-line-name">
                        {dish}
                        {l.share ? <span className="bill-line-share"> ({t('bill.shareOf', { i: l.share.index, n: l.share.count })})</span> : null}
                        {chosen.modifiers ? <span className="bill-line-mods" data-testid={`bill-line-mods-${l.lineId}`}>{chosen.modifiers}</span> : null}
                        {chosen.note ? <span className="bill-line-mods" data-testid={`bill-line-note-${l.lineId}`}>“{chosen.note}”</span> : null}
                      </span>
                      <bdi dir="ltr" className="bill-line-amount">{money.amount(l.amount)}</bdi>
                    </button>
                    {sharing && open ? (
                      <Button
                        size="sm"
                        variant="ghost"
                        onClick={(e) => {
                          e.stopPropagation();
                          actions.share(l);
                        }}
                        testId={`share-${l.lineId}`}
                      >
                        {t('bill.share')}
                      </Button>
                    ) : null}
                  </li>
                );
              })}
            </ul>
            {part.lines.length > 0 ? <Sums outlet={outlet} part={part} /> : null}
            {tips.enabled && open && part.lines.length > 0 ? <TipRow outlet={outlet} part={part} name={name} presets={tips.presets} onTip={actions.tip} /> : null}
            <PayButton
              partId={part.id}
              amount={money.amount(part.quote.payable)}
              paid={part.paid}
              held={held?.deviceName ?? null}
              disabled={part.lines.length === 0 || shareBlocked}
              provider={provider}
              onPay={() => actions.pay(part.id, part.quote.payable, name)}
            />
          </article>
        );
      })}
    </div>
  );
}
