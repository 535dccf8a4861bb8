// The payment dialog of one bill part: the outlet's payment methods, the amount with its quick
// cash notes, tender rows for a split tender, change or what is still due, the receipt choice
// and "Complete payment"; the House Account row ("Rest on House Account") that puts the rest
// on a customer's account through the credit panel; and the provider's "Complete order" dialog that replaces it for an
// order a service provider pays. The money rules are in payRules.ts.
// When the part's amount changes while the dialog is open (another screen changed the order), the
// dialog asks what is due now (its amount, quick cash and the rest a new row takes follow), keeps
// the rows that still fit and says what changed, above everything else. Complete moves only the
// money the dialog showed: the amount on the screen when the finger went down on it. When the part
// changed between that press and its click (the other screen's change heard in that instant), the
// payment is not sent, and the dialog says that nothing was paid and what is due now. A dish
// another screen added meanwhile that has not gone to the kitchen is named, with a button that
// sends it: Complete would close the order with it unsent.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { Outlet } from '../../shared/frame/reads';
import type { PrintOptions } from '../../shared/frame/types';
import { compare, isDecimal, isZero, roundTo } from '../../shared/helpers/decimal';
import { parseAmount } from '../../shared/helpers/money';
import { useLang, useT } from '../../shared/i18n';
import { Button, Dialog, Notice, Segmented, useKeys } from '../../shared/ui';
import type { PaymentMethod, Paying } from './billTypes';
import { canAddRow, modeList, quickCash, rowsWithin, settlePayments, tenderBox, tenderState, type SettlePayments, type TenderRow } from './payRules';
import { CreditPanel, useCreditTender, type CreditSoFar } from './CreditPanel';

export const REFERENCE_MAX = 140;

export interface PaymentDialogProps {
  outlet: Outlet;
  paying: Paying;
  subtitle: string;
  receiptMode: PrintOptions['receiptMode'];
  onClose: () => void;
  /** The House Account tender, when the outlet has House Account on and the order is not a provider's. */
  house?: { orderLocalId: string; soFar: CreditSoFar | null; last: boolean } | null;
  /** A share of a bill paid in equal parts that is not the last: its receipt is a payment slip. */
  shareSlip?: boolean;
  /** How the part changed while the dialog was open (`paying.amount` is what it asks now). */
  changed?: PartChange | null;
  /** Dishes another screen added while the dialog was open that have not gone to the kitchen. */
  unsentAdded?: UnsentAdded | null;
  /** Settles; resolves once the settlement is answered (the dialog stays open on a failure). */
  onComplete: (payments: SettlePayments, printReceipt: boolean, credit: HouseChoice | null) => Promise<void>;
}

/** Dishes added on another screen, not sent to the kitchen: how they read, and their sending. */
export interface UnsentAdded {
  dishes: string;
  sending: boolean;
  onSend: () => void;
}

/** The part's amount changed while its dialog was open: from `was` to `now`, heard from another
 *  screen's change or (`atSend`) from the core's refusal of the sale; `seq` counts the changes. */
export interface PartChange {
  was: string;
  now: string;
  atSend: boolean;
  seq: number;
}

/** What goes on the House Account: the customer and this part's remainder. */
export interface HouseChoice {
  customerKey: string;
  customerName: string;
  amount: string;
  /** Known over the limit before it is sent. */
  over: boolean;
}

/** Two amounts of money the same (the part's amount as it was and as it is). */
function sameAmount(a: string, b: string): boolean {
  return isDecimal(a) && isDecimal(b) ? compare(a, b) === 0 : a === b;
}

function methodsOf(outlet: Outlet): PaymentMethod[] {
  const list = outlet.snapshot.profile.paymentMethods;
  return list;
}

function tone(type: string): 'cash' | 'card' | 'bank' {
  return type === 'Cash' ? 'cash' : type === 'Bank' ? 'card' : 'bank';
}

function ReceiptChoice({ receiptMode, value, onChange }: { receiptMode: PrintOptions['receiptMode']; value: boolean; onChange: (v: boolean) => void }) {
  const t = useT();
  if (receiptMode === 'never') return null;
  return (
    <Segmented
      label={t('common.print')}
      value={value ? 'yes' : 'no'}
      onChange={(v) => onChange(v === 'yes')}
      options={[
        { value: 'yes', label: t('pay.receipt'), testId: 'pay-receipt-yes' },
        { value: 'no', label: t('pay.noReceipt'), testId: 'pay-receipt-no' },
      ]}
    />
  );
}

export function PaymentDialog({ outlet, paying, subtitle, receiptMode, house = null, shareSlip = false, changed = null, unsentAdded = null, onClose, onComplete }: PaymentDialogProps) {
  const t = useT();
  const money = outlet.money;
  const currency = outlet.snapshot.profile.currencyInfo;
  const methods = useMemo(() => methodsOf(outlet), [outlet]);
  const [method, setMethod] = useState<PaymentMethod | null>(() => methods.find((m) => m.isDefault) ?? methods[0] ?? null);
  const [amount, setAmount] = useState('');
  const [reference, setReference] = useState('');
  const [rows, setRows] = useState<TenderRow[]>([]);
  const [receipt, setReceipt] = useState(receiptMode === 'always');
  const [busy, setBusy] = useState(false);
  const [onAccount, setOnAccount] = useState(false);
  /** The rows taken off when the part came to ask less than they add up to. */
  const [dropped, setDropped] = useState<TenderRow[]>([]);
  /** The amount shown when the finger went down on Complete, while that press lasts. */
  const pressedOn = useRef<string | null>(null);
  /** A Complete pressed on an amount the part no longer asked by its click: nothing was sent. */
  const [unsent, setUnsent] = useState<{ was: string; now: string } | null>(null);
  const cash = method?.type === 'Cash' && !onAccount;
  const changeSeq = changed?.seq ?? 0;
  useEffect(() => {
    if (changeSeq === 0) return;
    setUnsent(null);
    const { kept, dropped: off } = rowsWithin(rows, paying.amount);
    setDropped(off);
    if (off.length > 0) setRows(kept);
    // Only a change of the part's amount takes rows off; the cashier's own edits never do.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [changeSeq]);
  const notes = useMemo(() => {
    const list = outlet.snapshot.profile.cashDenominations;
    return Array.isArray(list) ? list.map((d) => String((d as { value?: unknown })?.value ?? '')) : [];
  }, [outlet]);

  const typed = amount.trim() === '' ? '' : parseAmount(amount, currency);
  const state = tenderState(paying.amount, rows, typed, cash);
  const box = tenderBox(state, amount.trim() === '');
  const label = (m: Pick<PaymentMethod, 'modeOfPayment'>) => outlet.modeName(m.modeOfPayment);
  const arabic = useLang() === 'ar';
  const places = Math.max(0, currency.precision ?? 2);
  const rest = roundTo(tenderState(paying.amount, rows, '', false).remainder, places);
  const tender = useCreditTender(outlet, house?.orderLocalId ?? '', house?.soFar ?? null, rest, house !== null && onAccount);

  const choose = (m: PaymentMethod) => {
    setOnAccount(false);
    setMethod(m);
    setAmount('');
    setReference('');
  };
  const entered = (): TenderRow | null =>
    method && state.entered !== null ? { modeOfPayment: method.modeOfPayment, cash, amount: state.entered, reference: cash || reference.trim() === '' ? null : reference.trim() } : null;
  const addRow = () => {
    const row = entered();
    if (!row || !canAddRow(state)) return;
    setRows((r) => [...r, row]);
    setAmount('');
    setReference('');
  };
  const houseReady = onAccount && tender.customer !== null && !tender.pickerOpen && !tender.reading && !isZero(rest);
  const canComplete = onAccount ? houseReady && !busy : state.covered && !busy && method !== null;
  const complete = async () => {
    const shown = pressedOn.current ?? paying.amount;
    pressedOn.current = null;
    if (!canComplete) return;
    if (!sameAmount(shown, paying.amount)) {
      setUnsent({ was: shown, now: paying.amount });
      return;
    }
    setUnsent(null);
    setBusy(true);
    try {
      if (onAccount && tender.customer) {
        const credit: HouseChoice = { customerKey: tender.customer.erpName ?? tender.customer.localId, customerName: tender.customer.customerName, amount: rest, over: tender.over };
        await onComplete(settlePayments(paying.amount, rows, null, false), receiptMode !== 'never' && receipt, credit);
      } else {
        await onComplete(settlePayments(paying.amount, rows, entered(), amount.trim() !== ''), receiptMode !== 'never' && receipt, null);
      }
    } finally {
      setBusy(false);
    }
  };
  const restOnAccount = () => {
    // A typed amount that does not cover the part goes in as a row first.
    if (amount.trim() !== '' && canAddRow(state)) addRow();
    setAmount('');
    setReference('');
    setOnAccount(true);
  };
  const onEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    pressedOn.current = null;
    if (state.covered) void complete();
    else addRow();
  };
  const chooseRef = useRef(choose);
  chooseRef.current = choose;
  useEffect(() => {
    // Alt+1 … Alt+9 choose the n-th method.
    const onKey = (e: globalThis.KeyboardEvent) => {
      const m = /^Digit([1-9])$/.exec(e.code);
      if (!e.altKey || !m) return;
      const chosen = methods[Number(m[1]) - 1];
      if (!chosen) return;
      e.preventDefault();
      chooseRef.current(chosen);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [methods]);

  const remainderText = money.amount(state.remainder);
  return (
    <Dialog
      title={t('pay.title')}
      subtitle={subtitle}
      onClose={() => !busy && onClose()}
      testId="pay-dialog"
      className="dialog-pay"
      footer={
        <div className="pay-footer">
          <ReceiptChoice receiptMode={receiptMode} value={receipt} onChange={setReceipt} />
          <span className="pay-footer-gap" />
          <Button onClick={onClose} disabled={busy} testId="pay-cancel" keyHint="Esc">{t('common.cancel')}</Button>
          <Button variant="success" size="lg" onPointerDown={() => (pressedOn.current = paying.amount)} onPointerCancel={() => (pressedOn.current = null)} onClick={() => void complete()} disabled={!canComplete} busy={busy} testId="pay-complete">{onAccount ? t('credit.pay.confirm') : t('pay.complete')}</Button>
        </div>
      }
    >
      {unsent ? (
        <Notice tone="warning" title={t('pay.changedAtSend', { part: paying.title, amount: money.format(unsent.now), was: money.format(unsent.was) })} testId="pay-changed">
          {dropped.length > 0 ? t('pay.changedRows', { rows: dropped.map((r) => `${label(r)} ${money.amount(r.amount)}`).join(arabic ? '، ' : ', ') }) : null}
        </Notice>
      ) : changed ? (
        <Notice tone="warning" title={t(changed.atSend ? 'pay.changedAtSend' : 'pay.changed', { part: paying.title, amount: money.format(changed.now), was: money.format(changed.was) })} testId="pay-changed">
          {dropped.length > 0 ? t('pay.changedRows', { rows: dropped.map((r) => `${label(r)} ${money.amount(r.amount)}`).join(arabic ? '، ' : ', ') }) : null}
        </Notice>
      ) : null}
      {unsentAdded ? (
        <Notice tone="warning" title={t('unsent.added', { dishes: unsentAdded.dishes })} testId="pay-unsent">
          {t('unsent.addedNote')}{' '}
          <Button size="sm" variant="primary" busy={unsentAdded.sending} disabled={busy} onClick={unsentAdded.onSend} testId="pay-unsent-send">
            {t('unsent.send')}
          </Button>
        </Notice>
      ) : null}
      {paying.hubDown ? <Notice tone="warning">{t('pay.hubDown')}</Notice> : null}
      {shareSlip && receipt && receiptMode !== 'never' ? <Notice tone="accent" testId="pay-share-slip">{t('pay.shareSlipNote')}</Notice> : null}
      <div className={`pay-methods${methods.length >= 3 ? ' pay-methods-3' : ''}`} role="radiogroup" aria-label={t('pay.title')}>
        {methods.map((m, i) => (
          <button
            key={m.modeOfPayment}
            type="button"
            role="radio"
            aria-checked={!onAccount && method?.modeOfPayment === m.modeOfPayment}
            className={`pay-method pay-tone-${tone(m.type)}${!onAccount && method?.modeOfPayment === m.modeOfPayment ? ' pay-method-on' : ''}`}
            onClick={() => choose(m)}
            data-testid={`pay-method-${m.modeOfPayment}`}
          >
            <span>{label(m)}</span>
            {i < 9 ? <kbd className="kbd">Alt+{i + 1}</kbd> : null}
          </button>
        ))}
      </div>
      {house ? (
        <button
          type="button"
          className={`pay-method pay-house${onAccount ? ' pay-method-on' : ''}`}
          aria-pressed={onAccount}
          disabled={isZero(rest)}
          onClick={restOnAccount}
          data-testid="pay-house"
        >
          <span>{t('credit.houseAccount')}</span>
          <span>{t('credit.pay.rest')}</span>
          <bdi dir="ltr">{money.amount(rest)}</bdi>
        </button>
      ) : null}
      <div className="pay-grid">
        {onAccount && house ? (
          <CreditPanel outlet={outlet} tender={tender} remainder={rest} last={house.last} onRemove={() => setOnAccount(false)} />
        ) : (
        <div className="pay-form">
          <div className="pay-due-row">
            <span>{rows.length > 0 ? t('pay.stillDue') : t('pay.due')}</span>
            <strong data-testid="pay-due"><bdi dir="ltr">{money.format(rows.length > 0 ? state.remainder : paying.amount)}</bdi></strong>
          </div>
          <label className="field-label-wrap">
            <span className="field-label">{cash ? t('pay.cashReceived') : t('pay.methodAmount', { method: method ? label(method) : '' })}</span>
            <input
              className={`order-input pay-amount${state.refused || typed === null ? ' pay-amount-bad' : ''}`}
              inputMode="decimal"
              dir="ltr"
              value={amount}
              placeholder={remainderText}
              onChange={(e) => setAmount(e.target.value)}
              onKeyDown={onEnter}
              aria-invalid={state.refused || typed === null}
              data-autofocus
              data-testid="pay-amount"
            />
          </label>
          <div className={state.refused ? 'field-error' : 'field-hint'} role={state.refused ? 'alert' : undefined}>
            {state.refused ? t('pay.tooMuch') : cash ? t('pay.cashHint') : t('pay.cardHint', { modes: modeList(methods.filter((m) => m.type !== 'Cash').map(label), arabic) })}
          </div>
          {!cash && method ? (
            <label className="field-label-wrap">
              <span className="field-label">{t('pay.reference')}</span>
              <input
                className="order-input"
                value={reference}
                maxLength={REFERENCE_MAX}
                placeholder={t('pay.referenceHint', { method: label(method) })}
                onChange={(e) => setReference(e.target.value)}
                onKeyDown={onEnter}
                data-testid="pay-reference"
              />
            </label>
          ) : null}
        </div>
        )}
        {/* The quick notes and the split hint run under both columns: one row of notes in either
            language, so that a short screen shows them and the hint without scrolling. */}
        {onAccount && house ? null : (
          <>
            {cash ? (
              <div className="pay-quick">
                <Button onClick={() => setAmount(money.amount(state.remainder))} testId="pay-quick-exact">{t('pay.exact')}</Button>
                {quickCash(state.remainder, notes).map((a) => {
                  const shown = money.amount(a);
                  return (
                    <Button key={a} onClick={() => setAmount(shown)} testId={`pay-quick-${shown}`}>
                      <bdi dir="ltr">{shown}</bdi>
                    </Button>
                  );
                })}
              </div>
            ) : null}
            <p className="pay-split-hint" data-testid="pay-split-hint">{t('pay.splitHint', { modes: modeList(methods.map(label), arabic) })}</p>
          </>
        )}
        {onAccount && rows.length === 0 ? null : (
        <div className={`pay-box${box.kind !== 'due' && !onAccount ? ' pay-box-done' : ''}`}>
          {onAccount ? null : box.kind === 'paid' ? (
            <strong data-testid="pay-change">{t('pay.paidFull')}</strong>
          ) : box.kind === 'change' ? (
            <>
              <span>{t('pay.change')}</span>
              <strong className="pay-big" data-testid="pay-change"><bdi dir="ltr">{money.format(box.amount)}</bdi></strong>
            </>
          ) : (
            <>
              <span>{t('pay.stillDue')}</span>
              <strong className="pay-big" data-testid="pay-still-due"><bdi dir="ltr">{money.format(box.amount)}</bdi></strong>
              {canAddRow(state) && state.entered !== null ? (
                <Button variant="ghost" onClick={addRow} testId="pay-add-row">{t('pay.addTender', { amount: money.amount(state.entered) })}</Button>
              ) : null}
            </>
          )}
          {rows.length > 0 ? (
            <ul className="pay-rows">
              {rows.map((r, i) => (
                <li key={i} data-testid={`pay-row-${i}`}>
                  <span>{label(r)}</span>
                  {r.reference ? <span className="pay-row-ref">{r.reference}</span> : null}
                  <bdi dir="ltr">{money.amount(r.amount)}</bdi>
                  <Button variant="ghost" size="sm" label={t('pay.removeRow')} onClick={() => setRows((all) => all.filter((_, j) => j !== i))} testId={`pay-row-remove-${i}`}>×</Button>
                </li>
              ))}
            </ul>
          ) : null}
        </div>
        )}
      </div>
    </Dialog>
  );
}

export interface ProviderDialogProps {
  outlet: Outlet;
  provider: string;
  amount: string;
  receiptMode: PrintOptions['receiptMode'];
  /** The part's title, and how it changed while the dialog was open. */
  title?: string;
  changed?: PartChange | null;
  onClose: () => void;
  onComplete: (printReceipt: boolean) => Promise<void>;
}

/** "Complete order" for an order its service provider pays. */
export function ProviderDialog({ outlet, provider, amount, receiptMode, title = '', changed = null, onClose, onComplete }: ProviderDialogProps) {
  const t = useT();
  const [receipt, setReceipt] = useState(receiptMode === 'always');
  const [busy, setBusy] = useState(false);
  const complete = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await onComplete(receiptMode !== 'never' && receipt);
    } finally {
      setBusy(false);
    }
  };
  useKeys({ Enter: () => void complete() });
  return (
    <Dialog
      title={t('pay.provider.title')}
      onClose={() => !busy && onClose()}
      testId="provider-dialog"
      footer={
        <div className="pay-footer">
          <ReceiptChoice receiptMode={receiptMode} value={receipt} onChange={setReceipt} />
          <span className="pay-footer-gap" />
          <Button onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
          <Button variant="success" onClick={() => void complete()} busy={busy} testId="provider-complete">{t('pay.provider.complete')}</Button>
        </div>
      }
    >
      {changed ? (
        <Notice tone="warning" title={t(changed.atSend ? 'pay.changedAtSend' : 'pay.changed', { part: title, amount: outlet.money.format(changed.now), was: outlet.money.format(changed.was) })} testId="pay-changed" />
      ) : null}
      <div className="pay-due-row">
        <span>{t('pay.provider.owes', { provider })}</span>
        <strong><bdi dir="ltr">{outlet.money.format(amount)}</bdi></strong>
      </div>
      <p>{t('pay.provider.note', { provider })}</p>
    </Dialog>
  );
}
