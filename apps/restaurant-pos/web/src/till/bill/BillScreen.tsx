// The bill screen ("/bill/<local id>", "?split=item" opens it by item, "?pay=1" pays what is due
// at once): the bill preview, the service charge switch, the split (shown as it stands and not
// offered while a part is paid, or held or accepted on a device of the outlet), one card per part,
// other tills' holds, the shares other tills took (paid, in their drawers), the payment dialog with its settlement (with the House Account tender and
// the manager's approvals it asks for), and what follows the last part.
//
// When another screen (of this till or another) goes first: the open payment dialog follows its
// part as the bill changes (the screen hears "orders://changed" and reads the bill again), and
// says by how much; a part paid, emptied or split away meanwhile closes it, the screen saying
// so above the bill as it stands, naming the parts paid there and the split as it now is (an
// equal part is one of the parts its dialog opened on: "Part 1 of 2" is not "Part 1 of 3"). A sale the core refuses is checked against the bill read again:
// when the part moved at that instant, the dialog says so and asks for what is due now. An order
// paid or voided elsewhere takes the screen to the floor with a toast saying what became of it.
// The part a payment dialog opens on is held for this screen (`screenName`) as for this till:
// another screen of the till that opens it is told who is paying it here, as another till is.
// A dish another screen adds meanwhile and leaves unsent is named in the dialog, which can send
// it; the close after the last part names the dishes the screen showed unsent, and when the core
// refuses it for one that came in after that, the order stays paid and a toast offers to send it.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router';
import { callCommand, callOrToast, holdOrderOf, toastError } from '../../shared/frame/commands';
import { isHeldMessage, translateCoreMessage } from '../../shared/frame/coreMessages';
import { openHoldOverride } from '../../shared/frame/overlays';
import { screenName } from '../../shared/frame/storage';
import { normaliseError } from '../../shared/frame/uiError';
import { decimalSetting, isOn } from '../../shared/helpers/checkField';
import { queryKeys } from '../../shared/frame/queryKeys';
import { upsertOrder, useOrders, useOutlet, usePrintOptions, type Outlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { add, compare, isDecimal, isZero } from '../../shared/helpers/decimal';
import { itemName } from '../../shared/helpers/names';
import { showPrintResult, type PrintOutcome } from '../../shared/helpers/printResult';
import { pickName, translate, useLang, useT } from '../../shared/i18n';
import { Badge, Button, Notice, Segmented, Spinner, Switch, toast, useKeys } from '../../shared/ui';
import { billActionKey, printBill } from '../orders/billPrint';
import { numberBeside, orderLabel, orderNumber, tableLabel } from '../orders/labels';
import { seatsTaken } from '../orders/orderState';
import { ScreenFrame } from '../shell/ScreenFrame';
import { BillParts, useShareWords, useTitle } from './BillParts';
import { BillPreview } from './BillPreview';
import { PaymentComplete, ReleaseDialog, ShareDialog, type Completed, type ShareCandidate } from './BillDialogs';
import type { BillHold, BillLineView, BillRequest, BillView, Paying, SettleReply, SplitMode, SplitRequest } from './billTypes';
import { sharesLine, sharesOf } from './heldShares';
import { PaymentDialog, ProviderDialog, type HouseChoice, type PartChange } from './PaymentDialog';
import { approvalAsked, earlyActions, isLastPart, settleIdentity, SettleApprovals, type CreditAction, type CreditApproval } from './creditSettle';
import { earlyApprovalSubject } from '../houseAccount/billingRules';
import { CreditApprovalDialog, type ApprovalTarget } from '../houseAccount/CreditApprovalDialog';
import { creditSwitches } from '../houseAccount/creditTypes';
import { afterPayRoute, closesWhenPaid, equalStart, followsHeld, heldSplit, holdTitle, holdsWholeBill, isOtherScreenHold, partLeftText, partNow, partTitle, payTarget, reopenedSplit, splitToFollow, stepParts, stillToPay, withOtherScreens, MAX_PARTS, MIN_PARTS, type SettlePayments } from './payRules';
import { meanwhile } from '../orders/orderState';
import { orderActions } from '../orders/actions';
import { addedSince, dishesText, isNotSentRefusal, unsentDishes, unsentIds, type UnsentDish } from './unsentRules';
import { listJoin } from '../order/announce';
import { lineChoices, optionNames } from '../order/entryRules';
import './bill.css';
import type { SettleInput } from '../../shared/contract';

const LIVE = new Set(['draft', 'open', 'billed']);

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function showReceipt(result: PrintOutcome): void {
  showPrintResult(result, translate('pay.receiptPrinted'), translate('pay.receiptFailed'));
}

async function printReceiptOf(invoiceLocalId: string): Promise<void> {
  const result = await callOrToast('print_receipt', { invoiceLocalId });
  if (result) showReceipt(result);
}

/** The change handed back, formatted; null when there is none. */
function changeText(change: string, money: Outlet['money']): string | null {
  return isDecimal(change) && !isZero(change) ? money.format(change) : null;
}

export function BillRoute({ id }: { id: string }) {
  const orders = useOrders();
  // After the last part the screen shows "Payment complete" or is on its way to the next one,
  // whatever the paid order's status says.
  const [done, setDone] = useState<Completed | 'leaving' | null>(null);
  // The order as this screen last showed it open: once it is not, the screen says what became of it.
  const seen = useRef<OrderRecord | null>(null);
  if (done === 'leaving') return <ScreenFrame><div className="bill-loading" /></ScreenFrame>;
  if (done) return <BillDone done={done} />;
  if (!orders.data) return <ScreenFrame><div className="bill-loading" data-testid="screen-bill" data-order={id} /></ScreenFrame>;
  const order = orders.data.find((o) => o.local_id === id);
  if (!order || !LIVE.has(order.status)) {
    const left = seen.current?.local_id === id ? seen.current : null;
    return left ? <BillLeft order={left} /> : <Navigate to="/floor" replace />;
  }
  seen.current = order;
  return <BillScreen key={id} order={order} onDone={setDone} />;
}

const LEFT_KEYS = { paid: 'bill.leftPaid', void: 'bill.leftVoid', other: 'bill.leftOther' } as const;

/** An order this screen was billing that was paid, voided or taken away elsewhere: the floor, and
 *  a toast saying what became of it (its status read again). */
function BillLeft({ order }: { order: OrderRecord }) {
  const outlet = useOutlet();
  const label = orderLabel(order, outlet.tablesByName);
  useEffect(() => {
    void callCommand('get_order', { localId: order.local_id }).then(
      (now) => meanwhile(now.status) ?? 'other',
      () => 'other' as const,
    ).then((what) => toast(translate(LEFT_KEYS[what], { order: label }), { tone: 'warning', duration: 9_000, testId: 'bill-left' }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <Navigate to="/floor" replace />;
}

function BillDone({ done }: { done: Completed }) {
  const outlet = useOutlet();
  const navigate = useNavigate();
  return (
    <ScreenFrame>
      <div className="bill-screen" data-testid="screen-bill" data-order="" />
      <PaymentComplete done={done} changeText={changeText(done.change, outlet.money)} onPrint={() => printReceiptOf(done.invoiceLocalId)} onFloor={() => navigate('/floor')} />
    </ScreenFrame>
  );
}

interface SplitState {
  mode: SplitMode;
  parts: number;
  bills: number;
  assign: Record<string, number>;
  shares: Record<string, number[]>;
}

function splitOf(s: SplitState): SplitRequest {
  switch (s.mode) {
    case 'none':
      return { mode: 'none' };
    case 'equal':
      return { mode: 'equal', parts: s.parts };
    case 'item':
      return { mode: 'item', bills: s.bills, assign: s.assign, shares: s.shares };
    case 'seat':
      return { mode: 'seat', shares: s.shares };
  }
}

/** The screen's split state for a split the core kept, the counts it does not name as they were. */
function splitStateOf(kept: SplitRequest, s: SplitState): SplitState {
  switch (kept.mode) {
    case 'none':
      return { ...s, mode: 'none', assign: {}, shares: {} };
    case 'equal':
      return { ...s, mode: 'equal', parts: kept.parts, assign: {}, shares: {} };
    case 'item':
      return { ...s, mode: 'item', bills: Math.max(1, kept.bills), assign: { ...(kept.assign ?? {}) }, shares: { ...(kept.shares ?? {}) } };
    case 'seat':
      return { ...s, mode: 'seat', assign: {}, shares: { ...(kept.shares ?? {}) } };
  }
}

function serviceSetting(outlet: Outlet, order: OrderRecord) {
  const sc = (outlet.snapshot.settings?.service_charge ?? null) as { percent?: unknown; dine_in_only?: unknown; mode?: unknown; taxable?: unknown } | null;
  const percent = (sc ? decimalSetting(sc.percent) : null) ?? '0';
  const shown = compare(percent, '0') > 0 && (!isOn(sc?.dine_in_only) || order.order_type === 'dine_in');
  return { shown, percent, taxable: sc?.mode !== 'tax_row' && isOn(sc?.taxable) };
}

function tipsSetting(outlet: Outlet) {
  const tips = (outlet.snapshot.settings?.tips ?? null) as { enabled?: unknown; presets?: unknown } | null;
  const presets = Array.isArray(tips?.presets) ? tips.presets.map((p) => String(p)).filter(isDecimal) : [];
  return { enabled: isOn(tips?.enabled), presets };
}

function receiptToast(reply: SettleReply, money: Outlet['money'], reprint: () => void) {
  const t = translate;
  const shown = changeText(reply.change, money);
  const change = shown !== null ? t('paid.change', { amount: shown }) : undefined;
  const action = { label: t('paid.reprint'), run: reprint, testId: 'paid-reprint' };
  const r = reply.receipt;
  if (r && !r.ok) {
    toast(t('paid.printFailed'), { tone: 'error', detail: [r.problem ?? '', t('paid.reprintLater')].filter((x) => x !== '').join(' · '), big: change, action, duration: 15_000, testId: 'paid-toast' });
  } else if (r && r.unconfirmed) {
    toast(t('paid.printUnconfirmed'), { tone: 'warning', detail: [r.printer ?? '', t('print.unconfirmedHint')].filter((x) => x !== '').join(' · '), big: change, action, duration: 15_000, testId: 'paid-toast' });
  } else {
    toast(t(r ? 'paid.printed' : 'paid.done'), {
      tone: 'success',
      detail: reply.receiptNo ? t('pay.receiptNo', { no: reply.receiptNo }) : undefined,
      big: change,
      duration: change ? 9_000 : 4_500,
      testId: 'paid-toast',
    });
  }
}

function BillScreen({ order, onDone }: { order: OrderRecord; onDone: (done: Completed | 'leaving') => void }) {
  const t = useT();
  const title = useTitle();
  const words = useShareWords();
  const outlet = useOutlet();
  const money = outlet.money;
  const qc = useQueryClient();
  const navigate = useNavigate();
  const { search } = useLocation();
  const params = useMemo(() => new URLSearchParams(search), [search]);
  const printOptions = usePrintOptions();
  const settings = outlet.snapshot.settings ?? {};

  const [split, setSplit] = useState<SplitState>(() => ({
    mode: params.get('split') === 'item' ? 'item' : 'none',
    parts: equalStart(order.covers),
    bills: 2,
    assign: {},
    shares: {},
  }));
  const [serviceOn, setServiceOn] = useState(true);
  const [tips, setTips] = useState<Record<string, string>>({});
  const [picked, setPicked] = useState<string | null>(null);
  const [sharing, setSharing] = useState<BillLineView | null>(null);
  const [paying, setPaying] = useState<Paying | null>(null);
  const [releasing, setReleasing] = useState<BillHold | null>(null);
  /** How the part being paid changed while its dialog was open. */
  const [changed, setChanged] = useState<PartChange | null>(null);
  /** What another screen did to the part this screen was paying, said above the bill as it stands. */
  const [changedNote, setChangedNote] = useState<string | null>(null);
  /** The dishes not sent to the kitchen when the payment dialog opened. */
  const unsentAtOpen = useRef<ReadonlySet<string>>(new Set());
  const [sendingUnsent, setSendingUnsent] = useState(false);
  /** A sale on its way: its answer, not the bill read meanwhile, says what became of the part. */
  const settling = useRef(false);
  const [asking, setAsking] = useState<{ target: ApprovalTarget; answer: (a: CreditApproval | null) => void } | null>(null);
  const approvals = useRef(new SettleApprovals());
  const switches = creditSwitches(outlet.snapshot.profile as Record<string, unknown>);
  /** Opens the credit approval dialog; resolves to the approval, or null when it was closed. */
  const ask = (action: CreditAction, subject: string | null, name: string) =>
    new Promise<CreditApproval | null>((resolve) => {
      setAsking({
        target: { kind: 'subject', action, subject, name },
        answer: (a) => {
          setAsking(null);
          resolve(a);
        },
      });
    });

  const draftRequest: BillRequest = { orderLocalId: order.local_id, split: splitOf(split), serviceCharge: serviceOn, tips };
  const quote = useQuery({
    queryKey: queryKeys.bill(order.local_id, order.modified, draftRequest),
    // Named for this screen: the answer says which parts the till's other screens hold.
    queryFn: () => callCommand('quote_bill', { request: draftRequest, screen: screenName() }),
    placeholderData: keepPreviousData,
    retry: false,
  });
  const fetched = quote.data ?? null;
  // A bill whose payments were all given back opens in the split they were taken in (the cashier
  // may still choose another): the first view names it, and the parts show once it is priced.
  const [opening, setOpening] = useState<'checking' | 'reopening' | 'open'>('checking');
  useEffect(() => {
    if (opening === 'open' || !fetched) return;
    if (opening === 'reopening') {
      if (!quote.isPlaceholderData || quote.isError) setOpening('open');
      return;
    }
    const kept = reopenedSplit(fetched);
    if (kept) setSplit((s) => splitStateOf(kept, s));
    setOpening(kept ? 'reopening' : 'open');
  }, [fetched, opening, quote.isPlaceholderData, quote.isError]);
  // The parts the till's other screens hold count as held here, as another till's do.
  const otherScreen = t('bill.otherScreen');
  const view = useMemo(() => (opening === 'open' && fetched ? withOtherScreens(fetched, otherScreen) : null), [opening, fetched, otherScreen]);
  // A part held or accepted on a device (another till, the hub, or this till with its payment
  // started) keeps its split: the screen shows it and offers no other until it is paid or released.
  const held = heldSplit(view);
  const heldKey = held ? JSON.stringify(held) : '';
  const shownKey = JSON.stringify(splitOf(split));
  useEffect(() => {
    if (!held || paying !== null || !followsHeld(held, splitOf(split))) return;
    setPicked(null);
    setSplit((s) => splitStateOf(held, s));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [heldKey, shownKey, paying]);
  // Another screen of this till pays a part of a split this screen does not show: it shows it,
  // once for each split the other screen holds (the cashier here may then choose another).
  const otherSplit = splitToFollow(opening === 'open' ? fetched : null, splitOf(split));
  const followKey = otherSplit ? JSON.stringify(otherSplit) : '';
  const followedSplit = useRef('');
  useEffect(() => {
    if (!otherSplit || held || paying !== null || followedSplit.current === followKey) return;
    followedSplit.current = followKey;
    setSplit((s) => splitStateOf(otherSplit, s));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [followKey]);
  // Once a part is paid the core's split holds: every further request carries it.
  const request: BillRequest = view?.locked ? { ...draftRequest, split: view.split } : draftRequest;
  const locked = view?.locked ?? false;
  /** The split cannot change: a part is paid, or held or accepted on a device. */
  const fixed = locked || held !== null;
  const mode: SplitMode = locked && view ? view.split.mode : split.mode;
  const provider = settings.service_provider_mode === true && str(order.source_platform) !== '';
  // What was chosen for each line, named in the language shown, as the order screen shows it.
  const lang = useLang();
  const options = useMemo(() => optionNames(outlet.snapshot.modifierGroups), [outlet.snapshot.modifierGroups]);
  const choices = useMemo(() => {
    const byLine = new Map(order.lines.map((l) => [str(l.line_id), lineChoices(options, l)]));
    return (lineId: string) => byLine.get(lineId) ?? { modifiers: '', note: null };
    // The language changes the names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [order.lines, options, lang]);
  const service = serviceSetting(outlet, order);
  const tipSetting = tipsSetting(outlet);
  const label = orderLabel(order, outlet.tablesByName);
  const number = orderNumber(order);
  const beside = numberBeside(label, number);
  const guests = seatsTaken(order);
  const otherHolds = (view?.holds ?? []).filter((h) => !h.mine);
  const dialogOpen = paying !== null || sharing !== null || releasing !== null;
  const refresh = () => void qc.invalidateQueries({ queryKey: queryKeys.bill(order.local_id) });

  const partName = (partId: string): string => {
    const named = holdTitle(partId, view ?? null);
    return named ? title(named) : partId;
  };

  const reserve = async (partId: string, amount: string, name: string) => {
    const reply = await callOrToast('reserve_bill_part', { request, partId, screen: screenName() });
    if (!reply) {
      refresh();
      return;
    }
    setChanged(null);
    setChangedNote(null);
    unsentAtOpen.current = new Set(unsentIds(order));
    setPaying({ partId, amount, title: name, hubDown: reply.hubUnreachable === true, equalParts: view?.equalAmounts?.length ?? null });
  };

  const closePayment = () => {
    if (asking) return;
    if (paying) void callCommand('release_bill_part', { request, partId: paying.partId, screen: screenName() }).catch(() => undefined);
    setPaying(null);
    setChanged(null);
    refresh();
  };

  /**
   * The part being paid against the bill `now` as it stands: its dialog follows what it asks now
   * (saying by how much it changed; `atSend` once the core refused the sale), or closes when the
   * part was paid, emptied or split away, the screen saying so. True when the part changed.
   */
  const follow = (now: BillView, atSend: boolean): boolean => {
    if (!paying) return false;
    const part = partNow(now, paying.partId, paying.equalParts ?? null);
    if (part.kind === 'due') {
      if (compare(part.amount, paying.amount) === 0) return false;
      setChanged((c) => ({ was: paying.amount, now: part.amount, atSend, seq: (c?.seq ?? 0) + 1 }));
      setPaying({ ...paying, amount: part.amount });
      return true;
    }
    if (part.kind !== 'paid') void callCommand('release_bill_part', { request, partId: paying.partId, screen: screenName() }).catch(() => undefined);
    const said = partLeftText(now, part.kind, paying.title, title, listJoin);
    setChangedNote(t(said.key, said.params));
    setChanged(null);
    setPaying(null);
    return true;
  };

  // The bill read again while the dialog is open (another screen changed the order): the dialog
  // follows its part, once for each read. Not from the bill of the previous read (a refused sale
  // reads the bill itself), nor while a sale is on its way.
  const followed = useRef<BillView | null>(null);
  useEffect(() => {
    if (!paying || !view || settling.current || quote.isPlaceholderData || view === followed.current) return;
    followed.current = view;
    follow(view, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view, paying, quote.isPlaceholderData]);

  // "?pay=1": what is due is reserved once, as soon as the first view arrives: the whole bill,
  // or once a part is paid the one part still to pay (with several left, the cashier picks one).
  const payAtOnce = useRef(params.get('pay') === '1');
  useEffect(() => {
    if (!payAtOnce.current || !view) return;
    payAtOnce.current = false;
    const target = payTarget(view);
    if (target) void reserve(target.partId, target.amount, title(target.title));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view]);

  const settle = async (payments: SettlePayments | null, printReceipt: boolean, credit: HouseChoice | null = null) => {
    if (!paying || !view) return;
    // What the screen showed unsent as Complete was pressed: the close names these.
    const shownUnsent = unsentIds(order);
    const input: Omit<SettleInput, 'approvals'> = {
      request,
      partId: paying.partId,
      payments: payments?.payments ?? [],
      tendered: payments?.tendered ?? '0',
      printReceipt,
      completeForProvider: payments === null,
      ...(credit ? { credit: { customerKey: credit.customerKey, amount: credit.amount } } : {}),
    };
    const identity = settleIdentity(input.partId, input.payments, input.tendered ?? '0', credit);
    if (credit && !isLastPart(view, paying.partId)) {
      // An earlier equal part: the manager approves before the guest leaves.
      const subject = earlyApprovalSubject(credit.customerKey, add(view.creditSoFar?.amount ?? '0', credit.amount));
      for (const action of earlyActions(credit.over, switches.approvals)) {
        if (approvals.current.hasEarly(action, subject)) continue;
        const approval = await ask(action, subject, credit.customerName);
        if (!approval) return;
        approvals.current.addEarly(approval);
      }
    }
    let reply: SettleReply | null = null;
    settling.current = true;
    try {
      // Each round either settles, stops, or adds one approval the core asked for.
      for (let round = 0; round < 4 && reply === null; round++) {
        try {
          reply = await callCommand('settle_bill', { input: { ...input, approvals: approvals.current.sent(identity) } });
        } catch (e) {
          const error = normaliseError(e);
          const asked = error.code === 'approval_required' ? approvalAsked(error.message) : null;
          if (asked) {
            const approval = await ask(asked.action, asked.subject, credit?.customerName ?? '');
            if (!approval) return;
            approvals.current.addFor(identity, approval);
            continue;
          }
          // The bill may have changed on another screen at that instant: read it again, and when
          // the part moved, say so and show it as it stands rather than the core's refusal.
          // (Read at once, not through the screen's query, which the orders read again may move on.)
          const fresh = await callCommand('quote_bill', { request: draftRequest }).catch(() => null);
          void qc.invalidateQueries({ queryKey: queryKeys.orders });
          refresh();
          if (fresh && follow(fresh, true)) return;
          toastError(error);
          const args = { input };
          const held = holdOrderOf('settle_bill', args);
          if (held !== null && isHeldMessage(error.message)) openHoldOverride({ orderLocalId: held, message: error.message });
          return;
        }
      }
    } finally {
      settling.current = false;
    }
    if (!reply) return;
    approvals.current.spent();
    // The part is paid: this screen no longer holds it against the till's other screens.
    void callCommand('release_bill_part', { request, partId: paying.partId, screen: screenName() }).catch(() => undefined);
    if (credit) {
      void qc.invalidateQueries({ queryKey: ['credit_account'] });
      void qc.invalidateQueries({ queryKey: ['credit_customers'] });
    }
    if (reply.settled) onDone('leaving');
    if (reply.order) upsertOrder(qc, reply.order);
    const { title: name, hubDown } = paying;
    setPaying(null);
    setChanged(null);
    if (!reply.settled) {
      // A share before the last gets its payment slip: the receipt comes with the last share.
      if (reply.receipt) {
        if (view.equalAmounts) showPrintResult(reply.receipt, translate('pay.slipPrinted'), translate('pay.slipFailed'));
        else showReceipt(reply.receipt);
      }
      const parts = view.equalAmounts ? view.equalAmounts.length : view.parts.filter((p) => p.lines.length > 0).length;
      const shown = changeText(reply.change, money);
      const change = shown !== null ? t('paid.change', { amount: shown }) : undefined;
      toast(t('pay.donePart', { part: name, n: stillToPay(parts, view.paidParts.length) }), { tone: 'success', big: change, duration: 9_000, testId: 'paid-toast' });
      refresh();
      return;
    }
    const paidOrder = reply.order ?? order;
    if (printOptions.receiptMode === 'ask') {
      if (reply.receipt) showReceipt(reply.receipt);
      const table = str(paidOrder.table) !== '' ? tableLabel(outlet.tablesByName, paidOrder.table) : null;
      onDone({ change: reply.change, receiptNo: reply.receiptNo, invoiceLocalId: reply.invoiceLocalId, table, number: orderNumber(paidOrder) });
    } else {
      receiptToast(reply, money, () => void printReceiptOf(reply.invoiceLocalId));
      navigate(afterPayRoute(paidOrder, printOptions.afterPay));
    }
    if (!hubDown && closesWhenPaid(paidOrder)) {
      try {
        const closed = await callCommand('order_close', { payload: { local_id: paidOrder.local_id, at: new Date().toISOString(), unsent: shownUnsent } });
        upsertOrder(qc, closed);
      } catch (e) {
        // A paid order that could not be closed stays on the floor as "Paid · clear table"; one
        // with a dish the screen had not shown unsent is said, with the dish sent from the toast.
        if (isNotSentRefusal(normaliseError(e).message)) void sayNotClosed(paidOrder.local_id);
      }
    }
  };

  const dishesOf = (dishes: readonly UnsentDish[]) =>
    dishesText(dishes, (d) => itemName(outlet.itemsByCode, d.itemCode, d.itemName), (name, qty) => translate('unsent.dish', { name, qty }), listJoin);

  /** Sends the dishes the toast named, then closes the order naming none left unsent (a dish that
   *  came in since keeps it open, and the core says so). */
  const sendAndClose = async (localId: string, dishes: readonly UnsentDish[]) => {
    const fired = await orderActions(qc).fire(localId, dishes.map((d) => d.lineId));
    if (!fired) return;
    const closed = await orderActions(qc).close(localId, []);
    if (!closed) return;
    toast(translate('unsent.sentClosed', { dishes: dishesOf(dishes) }), { tone: 'success', testId: 'unsent-closed' });
  };

  const sayNotClosed = async (localId: string) => {
    const now = await callCommand('get_order', { localId }).catch(() => null);
    if (!now) return;
    upsertOrder(qc, now);
    const dishes = unsentDishes(now);
    if (dishes.length === 0) return;
    toast(translate('unsent.notClosed', { dishes: dishesOf(dishes) }), {
      tone: 'warning',
      detail: translate('unsent.notClosedNote'),
      action: { label: translate('unsent.send'), run: () => void sendAndClose(localId, dishes), testId: 'unsent-send' },
      duration: 30_000,
      testId: 'unsent-toast',
    });
  };

  // Dishes another screen added while the payment dialog is open, not sent to the kitchen.
  const added = paying ? addedSince(order, unsentAtOpen.current) : [];
  const sendAdded = async () => {
    if (sendingUnsent || added.length === 0) return;
    setSendingUnsent(true);
    try {
      await orderActions(qc).fire(order.local_id, added.map((d) => d.lineId));
    } finally {
      setSendingUnsent(false);
    }
  };

  const printLabel = t(billActionKey(printOptions.billMode));
  const print = () => void printBill(qc, printOptions.billMode, view ? { ...request, split: view.split } : request).then(refresh);
  useKeys(
    {
      F9: print,
      Escape: () => navigate(`/order/${order.local_id}`),
    },
    !dialogOpen,
  );

  const setMode = (m: SplitMode) => {
    setPicked(null);
    setSplit((s) => ({ ...s, mode: m, shares: m === s.mode ? s.shares : {}, assign: m === s.mode ? s.assign : {} }));
  };
  const wholeHeld = otherHolds.length > 0;
  const due = view?.due ?? '0';
  const headerPay = mode === 'none' && view !== null;

  const shareCandidates = (): ShareCandidate[] =>
    (view?.parts ?? [])
      .map((p, index) => ({ p, index }))
      .filter(({ p }) => (mode === 'seat' ? p.seat !== null : true))
      .map(({ p, index }) => ({ index, partId: p.id, title: title(partTitle(p, index)) }));

  return (
    <ScreenFrame hints={[['F9', printLabel], ['Esc', t('common.back')]]} strip={false}>
      <div className="bill-screen" data-testid="screen-bill" data-order={order.local_id}>
        <header className="bill-head">
          <Button variant="ghost" onClick={() => navigate(`/order/${order.local_id}`)} testId="bill-back" keyHint="Esc">
            {t('bill.backOrder')}
          </Button>
          <h1 className="bill-title">{t('bill.title', { t: label })}</h1>
          {beside !== null ? <span className="bill-muted" data-testid="bill-number">{beside}</span> : null}
          <span className="bill-muted">{t('common.guests', { n: guests })}</span>
          {order.status === 'billed' ? <Badge tone="bill">{t('bill.printed')}</Badge> : null}
          {quote.isFetching ? <Spinner size={16} /> : null}
          <span className="bill-head-gap" />
          <Button onClick={print} testId="bill-print" keyHint="F9">{printLabel}</Button>
          {headerPay ? (
            <Button variant="success" size="lg" disabled={isZero(due) || wholeHeld} onClick={() => void reserve('all', due, t('bill.splitNone'))} testId="bill-pay">
              {t(provider ? 'pay.provider.completeAmount' : 'bill.payAll', { amount: money.amount(due) })}
            </Button>
          ) : null}
        </header>

        {changedNote !== null ? (
          <Notice tone="warning" testId="bill-changed">
            {changedNote}
          </Notice>
        ) : null}

        {otherHolds.length > 0 ? (
          <Notice tone="warning" testId="holds-banner">
            <ul className="bill-holds">
              {otherHolds.map((h) => {
                const part = holdsWholeBill(h) ? t('bill.heldWhole') : partName(h.partId);
                return (
                  <li key={h.partId}>
                    <span>{h.cashierName ? t('bill.held', { part, device: h.deviceName, cashier: h.cashierName }) : t('bill.heldNoName', { part, device: h.deviceName })}</span>
                    {/* Another screen of this till ends its own payment: no release. */}
                    {isOtherScreenHold(view, h, otherScreen) ? null : <Button size="sm" onClick={() => setReleasing(h)} testId={`hold-release-${h.partId}`}>{t('bill.release')}</Button>}
                  </li>
                );
              })}
            </ul>
          </Notice>
        ) : null}

        <div className="bill-body">
          {view ? <BillPreview outlet={outlet} order={order} view={view} label={label} number={number} /> : null}
          <section className="bill-main">
            <div className="bill-controls">
              {service.shown ? (
                <div className="bill-service">
                  <Switch
                    checked={serviceOn}
                    onChange={setServiceOn}
                    disabled={locked}
                    label={`${t('bill.serviceRate', { rate: service.percent })} · ${t(service.taxable ? 'bill.serviceTaxable' : 'bill.serviceNotTaxable')}`}
                    testId="service-switch"
                  />
                </div>
              ) : null}
              <div className="bill-split">
                <span className="bill-split-label">{t('bill.split')}</span>
                <Segmented
                  label={t('bill.split')}
                  value={mode}
                  onChange={setMode}
                  options={(['none', 'equal', 'item', 'seat'] as const).map((m) => ({
                    value: m,
                    label: t({ none: 'bill.splitNone', equal: 'bill.splitEqual', item: 'bill.splitItem', seat: 'bill.splitSeat' }[m]),
                    testId: `split-${m}`,
                    disabled: fixed,
                  }))}
                />
                {mode === 'equal' && !fixed ? (
                  <span className="bill-equal">
                    <Button size="sm" label="−" disabled={split.parts <= MIN_PARTS} onClick={() => setSplit((s) => ({ ...s, parts: stepParts(s.parts, -1) }))} testId="equal-minus">−</Button>
                    <strong data-testid="equal-count">{split.parts}</strong>
                    <Button size="sm" label="+" disabled={split.parts >= MAX_PARTS} onClick={() => setSplit((s) => ({ ...s, parts: stepParts(s.parts, 1) }))} testId="equal-plus">+</Button>
                  </span>
                ) : null}
              </div>
              {locked ? (
                <p className="bill-hint">{t('bill.locked')}</p>
              ) : held ? (
                <p className="bill-hint" data-testid="split-stays">
                  {translateCoreMessage(view?.splitStays) ?? t('bill.splitHeld')}
                </p>
              ) : mode === 'item' ? (
                <p className="bill-hint">{t('bill.assignHint')}</p>
              ) : null}
            </div>
            {view && view.heldElsewhere.length > 0 ? (
              <Notice tone="accent" title={t('bill.elsewhere.title')} testId="held-elsewhere">
                <ul className="bill-elsewhere">
                  {view.heldElsewhere.map((h) => {
                    const line = sharesLine(h, words);
                    return <li key={h.deviceName} data-testid="held-elsewhere-line">{t(line.key, line.params)}</li>;
                  })}
                </ul>
              </Notice>
            ) : null}
            {view ? (
              <BillParts
                outlet={outlet}
                view={view}
                picked={picked}
                moving={mode === 'item' && !fixed}
                sharing={(mode === 'item' || mode === 'seat') && !fixed}
                provider={provider}
                tips={tipSetting}
                choices={choices}
                actions={{
                  pay: (partId, amount, name) => void reserve(partId, amount, name),
                  pick: (lineId) => setPicked((p) => (p === lineId ? null : lineId)),
                  assign: (index) => {
                    if (picked === null) return;
                    const line = picked;
                    setSplit((s) => {
                      const shares = { ...s.shares };
                      delete shares[line];
                      return { ...s, assign: { ...s.assign, [line]: index }, shares };
                    });
                    setPicked(null);
                  },
                  share: (line) => setSharing(line),
                  tip: (partId, amount) => setTips((x) => ({ ...x, [partId]: amount })),
                }}
              />
            ) : (
              <div className="bill-loading"><Spinner /></div>
            )}
            {view && mode === 'item' && !fixed ? (
              <button type="button" className="bill-add" onClick={() => setSplit((s) => ({ ...s, bills: s.bills + 1 }))} data-testid="add-bill">
                + {t('bill.addPart')}
              </button>
            ) : null}
            {view && Object.keys(view.shareErrors).length > 0 ? (
              <Notice tone="danger" testId="share-errors">
                <ul className="bill-share-errors">
                  {Object.entries(view.shareErrors).map(([lineId, code]) => {
                    const line = order.lines.find((l) => l.line_id === lineId);
                    const item = outlet.itemsByCode.get(str(line?.item_code));
                    const dish = itemName(outlet.itemsByCode, str(line?.item_code), str(line?.item_name));
                    const n = new Set((split.shares[lineId] ?? []).filter((i) => i >= 0)).size;
                    const qty = money.qty(str(line?.qty));
                    return (
                      <li key={lineId}>
                        {code === 'whole_uom' ? t('bill.shareWhole', { item: dish, uom: str(line?.uom) || item?.uom || '', qty, n }) : t('bill.shareSmall', { qty, n })}
                      </li>
                    );
                  })}
                </ul>
              </Notice>
            ) : null}
          </section>
        </div>
      </div>

      {paying && view && !provider ? (
        <PaymentDialog
          outlet={outlet}
          paying={paying}
          subtitle={`${label} · ${paying.title}`}
          receiptMode={printOptions.receiptMode}
          house={switches.on ? { orderLocalId: order.local_id, soFar: view.creditSoFar ?? null, last: isLastPart(view, paying.partId) } : null}
          shareSlip={view.equalAmounts !== null && !isLastPart(view, paying.partId)}
          changed={changed}
          unsentAdded={added.length > 0 ? { dishes: dishesOf(added), sending: sendingUnsent, onSend: () => void sendAdded() } : null}
          onClose={closePayment}
          onComplete={(payments, printReceipt, credit) => settle(payments, printReceipt, credit)}
        />
      ) : null}
      {paying && view && provider ? (
        <ProviderDialog
          outlet={outlet}
          provider={providerName(outlet, str(order.source_platform))}
          amount={paying.amount}
          receiptMode={printOptions.receiptMode}
          title={paying.title}
          changed={changed}
          onClose={closePayment}
          onComplete={(printReceipt) => settle(null, printReceipt)}
        />
      ) : null}
      {asking ? <CreditApprovalDialog target={asking.target} onApproved={(a) => asking.answer(a)} onClose={() => asking.answer(null)} /> : null}
      {sharing ? (
        <ShareDialog
          item={itemName(outlet.itemsByCode, sharing.itemCode, sharing.itemName)}
          candidates={shareCandidates()}
          current={split.shares[sharing.lineId]}
          onApply={(indexes) => {
            setSplit((s) => ({ ...s, shares: { ...s.shares, [sharing.lineId]: indexes } }));
            setSharing(null);
          }}
          onUndo={() => {
            setSplit((s) => {
              const shares = { ...s.shares };
              delete shares[sharing.lineId];
              return { ...s, shares };
            });
            setSharing(null);
          }}
          onClose={() => setSharing(null)}
        />
      ) : null}
      {releasing ? (
        <ReleaseDialog
          orderLocalId={order.local_id}
          hold={releasing}
          took={sharesOf(view, releasing.deviceName)}
          onDone={() => {
            setReleasing(null);
            refresh();
          }}
          onRefused={refresh}
          onClose={() => setReleasing(null)}
        />
      ) : null}
    </ScreenFrame>
  );
}

function providerName(outlet: Outlet, name: string): string {
  const p = (outlet.snapshot.providers ?? []).find((x) => x.name === name);
  return p ? pickName(str(p.providerName) || name, str(p.providerNameAr) || null) : name;
}
