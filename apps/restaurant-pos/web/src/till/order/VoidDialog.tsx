// The void dialog, for one sent line or the whole order: a reason (the outlet's list, named in
// the page's language, or one typed), and a manager's approval once the kitchen has the item or
// when money was taken on the order's bill (the void then refunds it, and the dialog says what
// goes back, mode by mode: cash out of the drawer, a card on its terminal with its reference, a
// receipt by its return); then `order_void`, which carries the manager's PIN. A line a paid bill
// holds is not offered a void (the ticket says which bill); should the core still refuse one (a
// payment on another till not heard of here yet), the dialog says so beside what was to be voided,
// naming the dish and its bill as the bill read again names it, and offers only to close: no
// approval can void it, and the PIN pad's own line stays for the PIN's answers. So too for a
// whole-order void the outlet hub refuses because a paired till took money on the order: the
// refusal names that till, and the pad closes. An order paid, voided or taken away elsewhere while
// the dialog is open (the screen hears it, or the core refuses the void as paid) leaves the
// dialog saying so, that nothing was voided, with only Close.
// Before any PIN the dialog asks the core whether the order's state lets the void go (the void's
// dry run, asked again whenever the order or its bill changes): a refusal no PIN changes
// (`beforePin`) is said at once in the pad's place, only Close: another device taking payment for
// the bill, with what that till took and the road (the rest of the bill taken there, or the void
// made there), a bill paid on another till, an order with invoices on a paired till, a change of
// the order the outlet hub refused waiting in this till's outbox, the order paid or closed, a dish
// a paid bill holds (named with its bill). A refusal that asks for the manager goes on to the pad.
// The void itself decides again at its commit, and its refusal reads the same.
// The void carries what the dialog shows going back (nothing, for a dish); when the core finds it
// would give back something else (a payment, or a return, since the dialog read it), it refuses,
// and the dialog reads what goes back again and shows it before anyone approves again. After a
// void that gives money back, the toast says what went back, mode by mode, as the refund slip;
// the dialog's last line sums what is refunded to the guest apart from what goes back on an
// account, as the toast does.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { errorText, isHeldMessage, isOrderInvoicedMessage, isOrderPaidMessage, isPaidElsewhereMessage, isPaidLineMessage, isPaidShareLineMessage, isPaidSinceMessage, isTakenMessage, isVoidedSinceMessage, pinFailureText, translateCoreMessage } from '../../shared/frame/coreMessages';
import { toastError } from '../../shared/frame/commands';
import { openHoldOverride } from '../../shared/frame/overlays';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useOutlet, useUpsertOrder } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { isOn } from '../../shared/helpers/checkField';
import { translate, useT } from '../../shared/i18n';
import { beforePin } from '../../shared/pin/beforePin';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import type { TakenRow } from '../bill/billTypes';
import { useShareWords } from '../bill/BillParts';
import { sharesOf, type HeldShares, type Words } from '../bill/heldShares';
import { Button, Dialog, Field, Notice, toast } from '../../shared/ui';
import { orderPayloads } from '../orders/actions';
import { meanwhile, type Meanwhile } from '../orders/orderState';
import { KITCHEN_HAS, linesOf, voidReasons, type EntryLine } from './entryRules';
import { listJoin } from './announce';
import { paidBillsOf } from './orderBill';
import { elsewhereTexts, heldRefusal, refundHeadline, refundsBack, refundTotalLine, voidRefunds, type RefundBack } from './voidRules';

export interface VoidDialogProps {
  order: OrderRecord;
  /** The line to void, or null for the whole order. */
  line: EntryLine | null;
  itemName: string;
  orderLabel: string;
  settings: Record<string, unknown> | null;
  /** The order is no longer among the open ones this screen lists (paid and closed, or voided, elsewhere). */
  gone?: boolean;
  /** Opened to give back shares this till holds on the bill of an order voided or paid elsewhere. */
  givingBack?: boolean;
  onClose: () => void;
}

const MEANWHILE_KEYS: Record<Meanwhile, string> = {
  paid: 'void.paidMeanwhile',
  void: 'void.voidedMeanwhile',
  other: 'void.goneMeanwhile',
};

const OTHER = '\u0000other';

/** What a void of the whole order gives back, as the core's bill answers it (empty when nothing
 *  was paid); `reread` asks again and answers the new rows. */
function useTaken(order: OrderRecord, whole: boolean): { rows: TakenRow[] | null; elsewhere: HeldShares[]; reread: () => Promise<TakenRow[]> } {
  const { data, refetch } = useQuery({
    queryKey: ['void-taken', order.local_id],
    enabled: whole,
    staleTime: 0,
    queryFn: async () => {
      const view = await callCommand('quote_bill', {
        request: { orderLocalId: order.local_id, split: { mode: 'none' }, serviceCharge: true, tips: {} },
      });
      return { rows: view.taken ?? [], elsewhere: view.heldElsewhere ?? [] };
    },
  });
  const reread = async (): Promise<TakenRow[]> => (whole ? ((await refetch()).data?.rows ?? []) : []);
  return { rows: whole ? (data?.rows ?? null) : [], elsewhere: whole ? (data?.elsewhere ?? []) : [], reread };
}

/** A refusal that is the order's state, in the page's words; for another device taking payment for
 *  the bill, what it took there as the bill, read again, has it; for a dish a paid bill holds, the
 *  dish and its bill. */
async function stateRefusalText(orderLocalId: string, message: string, words: Words, line?: { id: string; item: string }): Promise<string> {
  if (line && isPaidLineMessage(message)) return paidLineRefusal(orderLocalId, line.id, line.item, message);
  if (heldRefusal(message, () => null, words) === null) return translateCoreMessage(message) ?? message;
  const view = await callCommand('quote_bill', {
    request: { orderLocalId, split: { mode: 'none' }, serviceCharge: true, tips: {} },
  }).catch(() => null);
  const said = heldRefusal(message, (device) => sharesOf(view, device), words)!;
  return translate(said.key, said.params);
}

/** The void's dry run: the refusal, in the page's words, when the order's state does not let the
 *  void go (none when it does, or the check could not be made: the void itself decides). Asked
 *  again whenever the order or its bill changes; the last answer stands until the new one comes,
 *  so a refused void never offers the manager's PIN while it is asked again. */
function useStateRefusal(order: OrderRecord, line: EntryLine | null, itemName: string, me: string | null, words: Words, on: boolean): string | null {
  const { data } = useQuery({
    queryKey: queryKeys.bill('void-check', order.local_id, line?.line_id ?? null, order.modified),
    enabled: on,
    staleTime: 0,
    retry: false,
    placeholderData: keepPreviousData,
    queryFn: async (): Promise<string | null> => {
      const { name, payload } = orderPayloads.void({
        local_id: order.local_id,
        ...(line ? { line_ids: [line.line_id] } : {}),
        reason: '',
        voided_by: me,
        dry_run: true,
      });
      try {
        await callCommand(name, { payload });
        return null;
      } catch (e) {
        const error = normaliseError(e);
        if (beforePin({ ok: false, code: error.code, message: error.message }) === 'pin') return null;
        return stateRefusalText(order.local_id, error.message, words, line ? { id: line.line_id, item: itemName } : undefined);
      }
    },
  });
  return on ? (data ?? null) : null;
}

/** One line of the toast of a void that gave money back. */
function backText(b: RefundBack, format: (amount: string) => string, modeName: (mode: string) => string): string {
  switch (b.kind) {
    case 'cash':
      return translate('void.backCash', { amount: format(b.amount) });
    case 'terminal':
      return translate('void.backTerminal', { amount: format(b.amount), mode: modeName(b.mode) });
    case 'account':
      return b.customer ? translate('void.backAccount', { amount: format(b.amount), customer: b.customer }) : translate('void.backAccountSomeone', { amount: format(b.amount) });
  }
}

/** The core's refusal of a line a paid bill holds, in the page's words: the dish and its bill as the
 *  bill, read again, names it (no internal ids), and where its money goes back; for shares of an
 *  equal split held before its invoice, what can be done instead. */
async function paidLineRefusal(orderLocalId: string, lineId: string, item: string, message: string): Promise<string> {
  const view = await callCommand('quote_bill', {
    request: { orderLocalId, split: { mode: 'none' }, serviceCharge: true, tips: {} },
  }).catch(() => null);
  const bills = paidBillsOf(view, lineId).map((b) => translate(b.key, b.params));
  if (isPaidShareLineMessage(message)) {
    return bills.length > 0 ? translate('void.paidShareLine', { item, bill: listJoin(bills) }) : translate('error.core.paidShareLine');
  }
  return bills.length > 0
    ? translate('void.paidLine', { item, bill: listJoin(bills) })
    : translate('void.paidLineSomewhere', { item });
}

function RefundRows({ rows, places, format, modeName }: { rows: TakenRow[]; places: number; format: (amount: string) => string; modeName: (mode: string) => string }) {
  const t = useT();
  const receipts = [...new Set(rows.map((r) => r.receiptNo).filter((n): n is string => typeof n === 'string' && n !== ''))];
  const total = refundTotalLine(rows, places);
  return (
    <ul className="void-refunds" data-testid="void-refunds">
      {rows.map((r, i) => (
        <li key={i} data-testid="void-refund-row">
          {r.onAccount
            ? r.customer
              ? t('void.refundAccount', { amount: format(r.amount), customer: r.customer })
              : t('void.refundAccountSomeone', { amount: format(r.amount) })
            : r.cash
            ? t('void.refundCash', { amount: format(r.amount) })
            : r.reference
              ? t('void.refundCardRef', { amount: format(r.amount), mode: modeName(r.mode), ref: r.reference })
              : t('void.refundCard', { amount: format(r.amount), mode: modeName(r.mode) })}
        </li>
      ))}
      {receipts.map((no) => (
        <li key={no}>{t('void.refundReceipt', { no })}</li>
      ))}
      <li className="void-refund-total" data-testid="void-refund-total">
        {t(total.key, Object.fromEntries(Object.entries(total.amounts).map(([k, v]) => [k, format(v)])))}
      </li>
    </ul>
  );
}

export function VoidDialog({ order, line, itemName, orderLabel, settings, gone = false, givingBack = false, onClose }: VoidDialogProps) {
  const t = useT();
  const upsert = useUpsertOrder();
  const qc = useQueryClient();
  const me = useAppStatus().data?.session.staff?.user ?? null;
  const named = voidReasons(settings);
  const reasons = named.map((r) => r.reason);
  const [choice, setChoice] = useState<string>(reasons[0] ?? OTHER);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  /** The core's word that money was taken on the bill: only a manager voids and refunds it. */
  const [taken, setTaken] = useState<string | null>(null);
  /** The core's refusal of a dish a paid bill holds, in the page's words: nothing voids it here. */
  const [refused, setRefused] = useState<string | null>(null);
  /** The core's word that part of the order was paid since the dialog read what goes back. */
  const [since, setSince] = useState<string | null>(null);
  /** What became of the order elsewhere while the dialog was open: nothing was voided. */
  const [elsewhere, setElsewhere] = useState<Meanwhile | null>(null);
  /** A void on its way: what became of the order is its answer's to say. */
  const sending = useRef(false);
  const reason = (choice === OTHER ? typed : choice).trim();
  const touched = line ? [line] : linesOf(order).filter((l) => l.status !== 'cancelled');
  const outlet = useOutlet();
  const money = outlet.money;
  const { rows: refunds, elsewhere: tookElsewhere, reread } = useTaken(order, line === null);
  const words = useShareWords();
  /** The order's state refuses the void, said before any PIN (the void's dry run). */
  const blocked = useStateRefusal(order, line, itemName, me, words, true);
  const refunding = refunds !== null && refunds.length > 0;
  const needsManager = taken !== null || refunding || (isOn(settings?.void_requires_manager_pin) && touched.some((l) => KITCHEN_HAS.has(l.status)));

  // The order paid, voided or taken away on another screen or till: the screen hears it (the order
  // leaves the list, or lists as paid), the dialog says so. Its own void in flight says for itself.
  // An order already void when the dialog opens is voided again to give back what its bill still
  // holds on this till, and so is one paid elsewhere without a share this till took, when the
  // dialog is opened to give it back: that is no news of another screen.
  const atOpen = useRef(order.status === 'void' || givingBack ? order.status : null);
  const listed = atOpen.current !== null && order.status === atOpen.current ? null : meanwhile(order.status);
  useEffect(() => {
    if (elsewhere !== null || sending.current) return;
    if (!gone || atOpen.current !== null) {
      if (listed !== null) setElsewhere(listed);
      return;
    }
    let live = true;
    void callCommand('get_order', { localId: order.local_id }).then(
      (now) => live && setElsewhere(meanwhile(now.status) ?? 'other'),
      () => live && setElsewhere('other'),
    );
    return () => {
      live = false;
    };
  }, [gone, listed, elsewhere, order.local_id]);

  /** Sends the void; the error text when it fails (null when it went or was handed on). */
  const send = async (approvedBy: string | null, pin: string | null): Promise<string | null> => {
    sending.current = true;
    try {
      return await sendVoid(approvedBy, pin);
    } finally {
      sending.current = false;
    }
  };

  const sendVoid = async (approvedBy: string | null, pin: string | null): Promise<string | null> => {
    // What this dialog shows going back is all the void may give back.
    const shown = line ? [] : (refunds ?? []);
    const { name, payload } = orderPayloads.void({
      local_id: order.local_id,
      ...(line ? { line_ids: [line.line_id] } : {}),
      reason,
      voided_by: me,
      approved_by: approvedBy,
      ...(approvedBy !== null && pin !== null ? { approver_pin: pin } : {}),
      refunds: voidRefunds(shown),
    });
    try {
      const voided = await callCommand(name, { payload });
      upsert(voided);
      const back = refundsBack(shown, money.precision);
      const headline = (b: RefundBack[]) => {
        const { key, amounts } = refundHeadline(b);
        return t(key, { order: orderLabel, ...Object.fromEntries(Object.entries(amounts).map(([k, v]) => [k, money.format(v)])) });
      };
      toast(
        line
          ? t('void.done', { item: itemName })
          : back.length > 0
            ? headline(back)
            : t('void.orderDone', { order: orderLabel }),
        { testId: 'void-done', ...(back.length > 0 ? { detail: back.map((b) => backText(b, (a) => money.format(a), outlet.modeName)).join(' · ') } : {}) },
      );
      onClose();
      return null;
    } catch (e) {
      const error = normaliseError(e);
      if (isOrderPaidMessage(error.message)) {
        // Paid on another screen or till before this screen heard of it: nothing was voided.
        void qc.invalidateQueries({ queryKey: queryKeys.orders });
        setElsewhere('paid');
        return null;
      }
      if (!line && isPaidElsewhereMessage(error.message)) {
        // The order's state, not the PIN: a paired till took money on it, which only a return gives back.
        setRefused(errorText(error));
        return null;
      }
      if (heldRefusal(error.message, () => null, words) !== null || (!line && isOrderInvoicedMessage(error.message))) {
        // The order's state, not the PIN: another device is taking payment for the bill (what it
        // took there said as the bill has it), or the order has invoices on this paired till.
        setRefused(await stateRefusalText(order.local_id, error.message, words));
        return null;
      }
      if (!line && isVoidedSinceMessage(error.message)) {
        // Voided on another screen or till before this screen heard of it: its money went back then.
        void qc.invalidateQueries({ queryKey: queryKeys.orders });
        if (givingBack) setRefused(errorText(error));
        else setElsewhere('void');
        return null;
      }
      if (!line && isPaidSinceMessage(error.message)) {
        // What goes back now, read again, shows before anyone approves again.
        await reread();
        setSince(errorText(error));
        return null;
      }
      if (!line && isHeldMessage(error.message)) {
        onClose();
        openHoldOverride({ orderLocalId: order.local_id, message: error.message });
        return null;
      }
      if (!line && approvedBy === null && isTakenMessage(error.message)) {
        await reread();
        setTaken(error.message);
        return null;
      }
      if (line && isPaidLineMessage(error.message)) {
        // The ticket learns of the payment too.
        void qc.invalidateQueries({ queryKey: ['quote', order.local_id] });
        setRefused(await paidLineRefusal(order.local_id, line.line_id, itemName, error.message));
        return null;
      }
      if (!needsManager) {
        toastError(error);
        return null;
      }
      return error.code === 'auth' || error.code === 'permission' ? pinFailureText(error) : errorText(error);
    }
  };

  // The PIN goes with the void itself: the core checks it for this void of this order.
  const onPin = async (user: string, pin: string): Promise<string | null> => {
    if (reason === '') return t('void.reason');
    return send(user, pin);
  };

  const plainVoid = async () => {
    setBusy(true);
    await send(null, null);
    setBusy(false);
  };

  // Once refused as paid, or the order is paid or gone elsewhere, nothing here voids it: no
  // approval, only Close.
  const over = refused !== null || elsewhere !== null || blocked !== null;
  const approving = needsManager && !over;
  return (
    <Dialog
      title={line ? t('void.title', { item: itemName }) : t('void.orderTitle', { order: orderLabel })}
      subtitle={line ? t('void.subtitle') : t('void.orderSubtitle')}
      onClose={onClose}
      testId="void-dialog"
      className={needsManager ? 'dialog-void' : undefined}
      footer={
        over ? (
          <Button onClick={onClose} testId="void-close">{t('common.close')}</Button>
        ) : approving ? undefined : (
          <>
            <Button onClick={onClose}>{t('common.cancel')}</Button>
            <Button variant="danger" disabled={reason === '' || busy} busy={busy} onClick={plainVoid} testId="void-confirm">
              {line ? t('void.confirm') : t('void.order')}
            </Button>
          </>
        )
      }
    >
      <div className={approving ? 'void-layout' : undefined}>
        <div className="void-what">
          <Field label={t('void.reason')}>
            <div className="void-reasons" role="radiogroup" aria-label={t('void.reason')}>
              {[...reasons, OTHER].map((r) => (
                <button
                  key={r}
                  type="button"
                  role="radio"
                  aria-checked={choice === r}
                  className={`mod-option${choice === r ? ' mod-option-on' : ''}`}
                  onClick={() => setChoice(r)}
                  disabled={over}
                  data-testid={r === OTHER ? 'void-reason-other' : `void-reason-${reasons.indexOf(r)}`}
                >
                  {r === OTHER ? t('void.otherReason') : named[reasons.indexOf(r)]!.label}
                </button>
              ))}
            </div>
          </Field>
          {choice === OTHER ? (
            <input type="text" className="order-input" value={typed} placeholder={t('void.otherPh')} onChange={(e) => setTyped(e.target.value)} maxLength={140} data-testid="void-reason-text" />
          ) : null}
          {since !== null && elsewhere === null ? <Notice tone="danger" title={since} testId="void-paid-since" /> : null}
          {/* Money other tills took on the bill stays there: said before any PIN, with what it was. */}
          {!over && elsewhereTexts(tookElsewhere, words).map((text) => (
            <Notice key={String(text.params?.device)} tone="warning" title={t(text.key, text.params)} testId="void-elsewhere" />
          ))}
          {refunding && refunds && !over ? (
            <Notice tone="warning" title={t('void.refundTitle')}>
              <RefundRows rows={refunds} places={money.precision} format={(a) => money.format(a)} modeName={outlet.modeName} />
            </Notice>
          ) : null}
          {elsewhere !== null ? (
            <Notice tone="danger" title={t(MEANWHILE_KEYS[elsewhere], { order: orderLabel })} testId="void-meanwhile" />
          ) : refused !== null || blocked !== null ? (
            <Notice tone="danger" title={refused ?? blocked} testId="void-refused" />
          ) : needsManager ? (
            <Notice tone="danger" title={t('void.manager')}>
              {refunding ? t('void.refundManagerHint') : (taken ?? (line ? t('void.managerHint') : t('void.orderManagerHint')))}
            </Notice>
          ) : null}
        </div>
        {approving ? (
          // Beside what is voided and why, the manager's PIN: its pad stays whole on the window.
          <div className="void-who">
            <ManagerPinPicker okLabel={line ? t('void.confirm') : t('void.order')} onPin={onPin} noManager={t('void.noManager')} self="confirm" ready={reason !== ''} autoFocusKeyboard={false} />
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
