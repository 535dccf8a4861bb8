// The order entry screen: "/order/<local id>" shows one live order, "/order/new" an unsaved
// counter order that is created with its first dish. Header, pricing bar, banners, the menu and
// the ticket; the item dialog and the void dialog. An order that leaves the open ones while the
// screen shows it (paid or voided on another screen or till) takes the screen to the floor, but
// an open void dialog stays to say what became of it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Navigate, useNavigate } from 'react-router';
import { callCommand, callOrToast, toastError } from '../../shared/frame/commands';
import { isPaidLineMessage, pinFailureText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { upsertOrder, useAppStatus, useItemImages, useOrderOwners, useOrders, useOutlet, usePrintOptions, type Outlet } from '../../shared/frame/reads';
import type { MenuItem, OrderRecord } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { compare, isDecimal } from '../../shared/helpers/decimal';
import { printsWithKds } from '../../shared/helpers/flags';
import { staffName } from '../../shared/helpers/names';
import { wholeOrder } from '../../shared/helpers/wholeOrder';
import { pickName, useLang, useT } from '../../shared/i18n';
import { ManagerApprovalDialog } from '../../shared/pin/ManagerApprovalDialog';
import { Badge, Button, Notice, Segmented, SourceBadge, toast, useKeys, useNow } from '../../shared/ui';
import { newLineId, useOrderActions, type CreateFields, type FireReply } from '../orders/actions';
import { numberTag, orderLabel, orderNumber, orderTypeText } from '../orders/labels';
import { canVoidWhole, isPrepaid, minutesSince, ordersOfTable, seatsOf, seatsTaken, usedSeats } from '../orders/orderState';
import { ScreenFrame } from '../shell/ScreenFrame';
import { useKitchenPrinters, usePrinterLabel, useStationName } from '../shell/KitchenSheet';
import { announceKept, announcePrints, listJoin, sentToast, type PrintResult } from './announce';
import {
  canChange, courseIds, dishGroups, dishModifiers, heldLineIds, itemCount, linesOf, lineChoices, linesWithoutTicket, menuGroups, menuItems, optionNames,
  newLine, pickOp, sendableIds, stepOp, ticketGroups, ticketsToPrint, type DishPick, type EntryLine, type FiredKot, type TicketView,
} from './entryRules';
import { ContactDialog } from './ContactDialog';
import { ItemDialog } from './ItemDialog';
import { MenuPanel } from './MenuPanel';
import { TicketPanel, TicketTotals, type LineActions } from './TicketPanel';
import { canPay, paidBillsOf, sharesHeld, totalRows } from './orderBill';
import type { BillView } from '../bill/billTypes';
import { VoidDialog } from './VoidDialog';
import './orderEntry.css';
import { unsentIds } from '../bill/unsentRules';

type PageOrder = OrderRecord & { unsaved?: true };
type PricingChange = { orderType?: string; provider?: string | null };

// The order before its first save: an open quick sale with nothing in it.
const UNSAVED: PageOrder = { ...wholeOrder({ order_type: 'quick_sale', covers: 1 }), unsaved: true };

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function flag(v: unknown): boolean {
  return v === true || v === 1;
}

/** The pricing state of an order: closed, paid, needs a manager, or free. */
function pricingState(order: PageOrder): 'closed' | 'paid' | 'manager' | 'free' {
  if (order.status === 'void' || order.status === 'closed' || order.status === 'draft') return 'closed';
  const invoiced = order.invoiced_total;
  const shared = (order.lines ?? []).some((l) => Array.isArray(l.shares) && (l.shares as { sales_invoice?: unknown }[]).some((s) => str(s?.sales_invoice) !== ''));
  if (order.status === 'paid' || (isDecimal(invoiced) && compare(invoiced, '0') > 0) || shared || isPrepaid(order)) return 'paid';
  return order.status === 'billed' ? 'manager' : 'free';
}

/** The order's bill as one bill (once a part is paid, the core answers it in the split it was
 *  paid in): the whole order's figures, what is paid and due, and the parts with their lines. */
function useBill(order: PageOrder): BillView | null {
  return (
    useQuery({
      queryKey: queryKeys.quote(order.local_id, order.modified, order.lines.length),
      queryFn: () =>
        callCommand('quote_bill', {
          request: { orderLocalId: order.local_id, split: { mode: 'none' }, serviceCharge: true, tips: {} },
        }),
      enabled: !order.unsaved,
    }).data ?? null
  );
}

function useChannelRates(outlet: Outlet, order: PageOrder): Record<string, string | null> | null {
  const on = outlet.snapshot.pricing !== null && outlet.snapshot.pricing !== undefined;
  const type = str(order.order_type) || 'dine_in';
  const provider = str(order.source_platform) || null;
  const { data } = useQuery({
    queryKey: ['menu_prices', type, provider ?? '', outlet.snapshot],
    queryFn: () => callCommand('menu_prices', { orderType: type, provider }),
    enabled: on,
    staleTime: Infinity,
  });
  return on ? (data ?? null) : null;
}

export function OrderEntryRoute({ id }: { id: string | null }) {
  const orders = useOrders();
  // The order as this screen last listed it, for a dialog still open once it is gone.
  const seen = useRef<OrderRecord | null>(null);
  if (id === null) return <OrderEntry stored={null} />;
  if (!orders.data) return <ScreenFrame><div className="order-loading" data-testid="screen-order" /></ScreenFrame>;
  const order = orders.data.find((o) => o.local_id === id);
  if (order) seen.current = order;
  if (!order) return seen.current?.local_id === id ? <OrderEntry stored={seen.current} gone /> : <Navigate to="/floor" replace />;
  return <OrderEntry stored={order} />;
}

function OrderEntry({ stored, gone = false }: { stored: OrderRecord | null; gone?: boolean }) {
  const t = useT();
  const lang = useLang();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const outlet = useOutlet();
  const actions = useOrderActions();
  const printOptions = usePrintOptions();
  const images = useItemImages();
  const owners = useOrderOwners();
  const allOrders = useOrders().data ?? [];
  const me = useAppStatus().data?.session.staff ?? null;
  const settings = outlet.snapshot.settings ?? {};
  const now = useNow(15_000);

  const [draft, setDraft] = useState<PageOrder>(UNSAVED);
  const order: PageOrder = stored ?? draft;
  const lines = useMemo(() => linesOf(order), [order]);
  const changeable = canChange(order);

  const [group, setGroup] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [view, setView] = useState<TicketView>('course');
  const [dialog, setDialog] = useState<{ kind: 'item'; item: MenuItem } | { kind: 'void'; line: EntryLine | null } | { kind: 'approve'; change: PricingChange } | { kind: 'contact'; change: PricingChange } | null>(null);
  const [flashing, setFlashing] = useState<ReadonlySet<string>>(new Set());
  const [sending, setSending] = useState(false);
  const [printing, setPrinting] = useState(false);
  const creating = useRef(false);
  // From a pick to the frame that shows the changed ticket (performance marks for the benchmark).
  const measuring = useRef(false);
  useLayoutEffect(() => {
    if (!measuring.current) return;
    measuring.current = false;
    const count = lines.length;
    performance.mark('order:ticket');
    performance.measure('order:add-line-dom', { start: 'order:pick', end: 'order:ticket', detail: { lines: count } });
    // The frame that shows the change is painted right after its animation frame callbacks: a
    // message posted from one arrives once that paint is done.
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        performance.mark('order:drawn');
        performance.measure('order:add-line', { start: 'order:pick', end: 'order:drawn', detail: { lines: count } });
      };
      channel.port2.postMessage(null);
    });
  }, [order.modified, lines.length]);
  const searchRef = useRef<HTMLInputElement>(null);
  useEffect(() => searchRef.current?.focus(), []);

  const mods = useMemo(() => dishModifiers(outlet.snapshot.itemModifiers), [outlet.snapshot.itemModifiers]);
  const withModifiers = useMemo(() => {
    const s = new Set<string>();
    for (const [code, m] of mods) if (dishGroups(m.groups, outlet.snapshot.modifierGroups).length > 0) s.add(code);
    return s;
  }, [mods, outlet.snapshot.modifierGroups]);
  const rates = useChannelRates(outlet, order);
  const items = useMemo(() => menuItems(outlet.snapshot.items, rates), [outlet.snapshot.items, rates]);
  const groups = useMemo(() => menuGroups(items, outlet.snapshot.itemGroups), [items, outlet.snapshot.itemGroups]);
  const held = useMemo(() => heldLineIds(lines, flag(settings.course_firing)), [lines, settings.course_firing]);
  const sendable = useMemo(() => sendableIds(lines, held), [lines, held]);
  const guests = Math.max(1, Math.trunc(Number(order.covers)) || 1);
  const ticket = useMemo(() => ticketGroups(lines, view, guests, held), [lines, view, guests, held]);
  const bill = useBill(order);
  // The lines a paid bill holds, named as the bill screen names its parts: they go back with a
  // return, not a void.
  const paidOn = useMemo(() => {
    const out = new Map<string, string>();
    for (const l of lines) {
      const bills = paidBillsOf(bill, l.line_id);
      if (bills.length > 0) out.set(l.line_id, listJoin(bills.map((b) => t(b.key, b.params))));
    }
    return out;
    // The language changes the names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bill, lines, lang]);
  const kots = (Array.isArray(order.kots) ? order.kots : []) as FiredKot[];
  const toPrint = ticketsToPrint(kots, outlet.stationsByName, printsWithKds(settings));
  const kitchenPrinters = useKitchenPrinters(true).data?.printers ?? [];
  const printerLabel = usePrinterLabel(kitchenPrinters);
  const stationName = useStationName();
  const label = order.unsaved ? t('order.newOrder') : orderLabel(order, outlet.tablesByName);
  const owner = owners.get(order.local_id);

  // Every option by group and id, for the names of the chosen modifiers in the UI language.
  const options = useMemo(() => optionNames(outlet.snapshot.modifierGroups), [outlet.snapshot.modifierGroups]);
  const names = useCallback(
    (l: EntryLine) => {
      const item = outlet.itemsByCode.get(l.item_code);
      return {
        name: (item ? pickName(item.itemName, item.itemNameAr) : '') || l.item_name || l.item_code,
        modifiers: lineChoices(options, l).modifiers,
      };
    },
    // The language changes the names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [outlet, options, lang],
  );

  const toggleLine = useCallback((id: string) => setSelected((s) => (s === id ? null : id)), []);
  const refocus = () => searchRef.current?.focus();
  /** Brings a line into view once it is drawn. */
  const showLine = (id: string | null) => {
    if (id === null) return;
    requestAnimationFrame(() => document.querySelector(`[data-testid="line-${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'nearest' }));
  };

  /** Adds a pick: creates the unsaved order with it, or joins/adds on the saved one. */
  const addPick = async (pick: DishPick) => {
    setDialog(null);
    performance.mark('order:pick');
    measuring.current = true;
    if (order.unsaved) {
      if (creating.current) return;
      creating.current = true;
      const created = await actions.create({
        order_type: order.order_type as CreateFields['order_type'],
        covers: 1,
        source_platform: order.source_platform ?? null,
        customer_name: order.customer_name ?? null,
        customer_phone: order.customer_phone ?? null,
        items: [newLine(pick, newLineId())],
      });
      creating.current = false;
      if (created) navigate(`/order/${created.local_id}`, { replace: true });
    } else {
      let op = pickOp(lines, pick, newLineId());
      let updated: OrderRecord | null;
      if (op.op === 'qty') {
        // A line a paid bill part holds keeps its quantity: more of the dish is a new line.
        try {
          updated = await callCommand('order_update', { payload: { local_id: order.local_id, ops: [op] } });
          upsertOrder(qc, updated);
        } catch (e) {
          const error = normaliseError(e);
          if (!isPaidLineMessage(error.message)) {
            toastError(error);
            updated = null;
          } else {
            op = { op: 'add', line: newLine(pick, newLineId()) };
            updated = await actions.update(order.local_id, [op]);
          }
        }
      } else {
        updated = await actions.update(order.local_id, [op]);
      }
      if (updated) showLine(op.op === 'add' ? op.line.line_id : op.op === 'qty' ? op.line_id : null);
    }
    setSearch('');
    refocus();
  };

  const pick = (item: MenuItem) => {
    if (!changeable || item.soldOut || item.rate === null) return;
    const m = mods.get(item.itemCode);
    const dishGroupsOf = dishGroups(m?.groups ?? [], outlet.snapshot.modifierGroups);
    if (dishGroupsOf.length > 0) {
      setDialog({ kind: 'item', item });
      return;
    }
    void addPick({ itemCode: item.itemCode, itemName: item.itemName, uom: item.uom, rate: item.rate, qty: '1', modifiers: [], notes: null, seat: null, course: m?.defaultCourse ?? null });
  };

  // Tiles keep one handler, so that a changed ticket leaves the menu's tiles as they are.
  const latestPick = useRef(pick);
  latestPick.current = pick;
  const onPick = useCallback((item: MenuItem) => latestPick.current(item), []);
  const toFloor = useCallback(() => navigate('/floor'), [navigate]);

  const fire = async (ids: string[]) => {
    if (ids.length === 0 || sending || order.unsaved) return;
    setSending(true);
    const reply: FireReply | null = await actions.fire(order.local_id, ids);
    setSending(false);
    if (!reply) return;
    const fired = (reply.kots ?? []) as FiredKot[];
    const { title, detail } = sentToast(fired, ids.length, linesWithoutTicket(reply.order, ids), printOptions.kotMode === 'manual', stationName);
    toast(title, { detail: detail || undefined, testId: 'sent-toast' });
    // The kitchen banner reads the queue again at once: a failure it shows gets no toast.
    void announcePrints((reply.printed ?? []) as PrintResult[], printerLabel, stationName).then(() => qc.invalidateQueries({ queryKey: queryKeys.kotQueue }));
    refocus();
  };

  const printKots = async () => {
    if (printing || order.unsaved) return;
    setPrinting(true);
    const waiting = toPrint.map((k) => str(k.local_id));
    const reply = await callOrToast('print_order_kots', { localId: order.local_id });
    setPrinting(false);
    if (!reply) return;
    upsertOrder(qc, reply.order);
    const done = (reply.printed ?? []).filter((p) => p.ok !== false && p.unconfirmed !== true).map((p) => p.kot);
    const numbers = kots.filter((k) => done.includes(str(k.local_id))).map((k) => String(k.kot_no ?? k.printed_no ?? '—'));
    toast(t('order.kotPrinted'), { detail: numbers.join(', ') || undefined, testId: 'kot-printed' });
    if ((reply.printed ?? []).length > 0) void announcePrints(reply.printed, printerLabel, stationName).then(() => qc.invalidateQueries({ queryKey: queryKeys.kotQueue }));
    else void announceKept(waiting, printerLabel);
  };

  const lineActions: LineActions = {
    step: (l, s) => void actions.update(order.local_id, [stepOp(l, s)]).then((o) => o && stepOp(l, s).op === 'remove' && setSelected(null)),
    remove: (l) => void actions.update(order.local_id, [{ op: 'remove', line_id: l.line_id }]).then(() => setSelected(null)),
    saveNote: (l, note) => void actions.update(order.local_id, [{ op: 'notes', line_id: l.line_id, notes: note.trim() === '' ? null : note.trim() }]),
    serve: (l) => void actions.update(order.local_id, [{ op: 'status', line_ids: [l.line_id], status: 'served' }]),
    void: (l) => setDialog({ kind: 'void', line: l }),
    fireCourse: (c) => void fire(courseIds(lines, c)),
  };

  // Pricing.
  const pricing = pricingState(order);
  /** Shows the repriced order: the lines whose rate changed flash. */
  const repriced = (reply: OrderRecord) => {
    const before = new Map(lines.map((l) => [l.line_id, l.rate]));
    upsertOrder(qc, reply);
    const changed = linesOf(reply).filter((l) => before.has(l.line_id) && before.get(l.line_id) !== l.rate).map((l) => l.line_id);
    setFlashing(new Set(changed));
    window.setTimeout(() => setFlashing(new Set()), 2400);
    toast(changed.length > 0 ? t('pricing.repriced', { n: changed.length }) : t('pricing.unchanged'));
  };
  const setPricing = async (change: { orderType?: string; provider?: string | null }, approvedBy: string | null) => {
    if (order.unsaved) {
      setDraft((d) => ({ ...d, ...(change.orderType ? { order_type: change.orderType } : {}), ...(change.provider !== undefined ? { source_platform: change.provider } : {}) }));
      return;
    }
    const reply = await callOrToast('order_set_pricing', { localId: order.local_id, ...change, approvedBy });
    if (reply) repriced(reply);
  };
  /** A printed bill's new prices: the manager's PIN goes with the change itself. */
  const setPricingApproved = async (change: PricingChange, approvedBy: string, approverPin: string): Promise<string | null> => {
    try {
      const reply = await callCommand('order_set_pricing', { localId: order.local_id, ...change, approvedBy, approverPin });
      setDialog(null);
      repriced(reply);
      return null;
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
  };
  const applyPricing = (change: PricingChange) => {
    if (pricing === 'manager') setDialog({ kind: 'approve', change });
    else void setPricing(change, null);
  };
  /** The outlet's own delivery needs the customer's name and mobile number first. */
  const choosePricing = (change: PricingChange) => {
    const provider = change.provider !== undefined ? change.provider : (order.source_platform as string | null | undefined) ?? null;
    const type = change.orderType ?? order.order_type;
    const known = (str(order.customer_name) !== '' || str(order.customer) !== '') && str(order.customer_phone) !== '';
    if (type === 'delivery' && !provider && !known) setDialog({ kind: 'contact', change });
    else applyPricing(change);
  };
  const saveContact = async (contact: { customer_name: string | null; customer_phone: string | null }, change: PricingChange) => {
    setDialog(null);
    if (order.unsaved) setDraft((d) => ({ ...d, ...contact }));
    else if (!(await actions.update(order.local_id, [{ op: 'header', ...contact }]))) return;
    applyPricing(change);
  };

  // Guests: with shared tables one more must still fit.
  const table = str(order.table);
  const others = table ? ordersOfTable(allOrders, table).filter((o) => o.local_id !== order.local_id) : [];
  const seats = seatsOf(outlet.tablesByName.get(table) as { seats?: unknown } | undefined);
  const full = flag(settings.multi_order_tables) && others.length > 0 && usedSeats(others) + seatsTaken(order) + 1 > seats;

  const paid = order.status === 'paid';
  const payOpen = !order.unsaved && canPay(str(order.status), bill);
  const providerMode = flag(settings.service_provider_mode) && str(order.source_platform) !== '';
  const dialogOpen = dialog !== null;
  useKeys(
    {
      F8: () => void fire(sendable),
      F9: () => !order.unsaved && lines.length > 0 && navigate(`/bill/${order.local_id}`),
      F10: () => payOpen && navigate(`/bill/${order.local_id}?pay=1`),
      Escape: (e) => {
        if (e.target === searchRef.current) return;
        navigate('/floor');
      },
    },
    !dialogOpen,
  );

  const payLabel = providerMode ? t('pay.provider.complete') : t('order.pay');
  const types = ['dine_in', 'takeaway', 'delivery', 'quick_sale'].filter((ty) => (ty === 'dine_in' ? table !== '' : ty === 'quick_sale' ? order.order_type === 'quick_sale' : true));
  const providers = (outlet.snapshot.providers ?? [])
    .filter((p) => p.enabled !== false || p.name === order.source_platform)
    .sort((a, b) => (Number(a.sortOrder) || 0) - (Number(b.sortOrder) || 0) || str(a.providerName).localeCompare(str(b.providerName)));
  const opened = minutesSince(order.opened_at, now);
  const held_n = lines.filter((l) => held.has(l.line_id)).length;
  const sendNote = held_n > 0 ? `${t('order.unsent', { n: sendable.length })} · ${t('order.held', { n: held_n })}` : sendable.length > 0 ? t('order.unsent', { n: sendable.length }) : t('order.allSent');

  const footer = (
    <div className="ticket-foot">
      {bill ? <TicketTotals rows={totalRows(bill)} money={outlet.money} /> : null}
      {printOptions.kotMode === 'manual' && !order.unsaved ? (
        <Button onClick={printKots} busy={printing} testId="print-kot">
          {t('order.printKot')} · {toPrint.length > 0 ? t('order.printKotWaiting', { n: toPrint.length }) : t('order.printKotDone')}
        </Button>
      ) : null}
      <div className="ticket-buttons">
        <Button variant="primary" size="lg" keyHint="F8" busy={sending} disabled={sendable.length === 0 || !changeable} onClick={() => void fire(sendable)} testId="send-kot">
          <span className="send-label">
            <span>
              {t('order.sendKot')}
              {sendable.length > 0 ? <span className="send-badge">{sendable.length}</span> : null}
            </span>
            <small data-testid="send-note">{sendNote}</small>
          </span>
        </Button>
        <Button variant="bill" keyHint="F9" disabled={order.unsaved || lines.length === 0} onClick={() => navigate(`/bill/${order.local_id}`)} testId="bill">
          {t('order.bill')}
        </Button>
        <Button variant="success" keyHint="F10" disabled={!payOpen} onClick={() => navigate(`/bill/${order.local_id}?pay=1`)} testId="pay">
          {payLabel}
        </Button>
      </div>
    </div>
  );

  const item = dialog?.kind === 'item' ? dialog.item : null;
  const voidLine = dialog?.kind === 'void' ? dialog.line : undefined;
  // Gone from the open orders: the floor, unless the void dialog is there to say what became of it.
  useEffect(() => {
    if (gone && voidLine === undefined) navigate('/floor', { replace: true });
  }, [gone, voidLine, navigate]);

  return (
    <ScreenFrame hints={[['F8', t('order.sendKot')], ['F9', t('order.bill')], ['F10', payLabel], ['Esc', t('order.floor')]]} strip={false}>
      <div className="order-screen" data-testid="screen-order" data-order={order.local_id}>
        <header className="order-head">
          <Button variant="ghost" onClick={() => navigate('/floor')} testId="order-back">
            ‹ {t('order.floor')}
          </Button>
          <h1 className="order-label" data-testid="order-label">{label}</h1>
          <span className="order-type">
            {orderTypeText(order.order_type)}
            {table ? ` · ${numberTag(orderNumber(order))}` : ''}
            {!order.unsaved ? ` · ${t('order.opened', { time: t('common.min', { n: opened }) })}` : ''}
          </span>
          {order.order_type === 'dine_in' ? (
            <span className="order-guests">
              <Button size="sm" label="−" disabled={guests <= 1 || !changeable} onClick={() => void actions.update(order.local_id, [{ op: 'header', covers: guests - 1 }])} testId="guests-minus">−</Button>
              <span data-testid="guests">{t('common.guests', { n: guests })}</span>
              <Button size="sm" label="+" disabled={full || !changeable} title={full ? t('order.coversFull') : undefined} onClick={() => void actions.update(order.local_id, [{ op: 'header', covers: guests + 1 }])} testId="guests-plus">+</Button>
            </span>
          ) : (
            <span className="order-customer">
              {str(order.customer_name) || t('order.counter')}
              {order.customer_phone ? ` · ${str(order.customer_phone)}` : ''}
              {str((order.delivery as { address_text?: unknown } | undefined)?.address_text) ? ` · ${str((order.delivery as { address_text?: unknown }).address_text)}` : ''}
            </span>
          )}
          {order.order_type === 'dine_in' && order.waiter ? <span className="order-waiter">{staffName(outlet.staffByUser, str(order.waiter), true)}</span> : null}
          <SourceBadge source={str(order.source) || 'pos'} />
          {outlet.snapshot.pricing == null && order.source_platform ? <Badge>{str(order.source_platform)}</Badge> : null}
          {!order.unsaved && canVoidWhole(order) ? (
            <Button variant="danger" size="sm" onClick={() => setDialog({ kind: 'void', line: null })} testId="void-order">
              {t('void.order')}
            </Button>
          ) : null}
        </header>
        <div className="order-pricing" data-testid="pricing-bar" title={pricing === 'paid' ? t('pricing.paidReason') : undefined}>
          <Segmented
            label={t('pricing.type')}
            size="sm"
            value={str(order.order_type)}
            onChange={(v) => v !== order.order_type && choosePricing({ orderType: v })}
            options={types.map((ty) => ({ value: ty, label: orderTypeText(ty), testId: `pricing-type-${ty}`, disabled: pricing === 'closed' || pricing === 'paid' }))}
          />
          {outlet.snapshot.pricing != null ? (
            providers.length > 0 ? (
              <Segmented
                label={t('pricing.provider')}
                size="sm"
                value={str(order.source_platform)}
                onChange={(v) => v !== str(order.source_platform) && choosePricing({ provider: v === '' ? null : v })}
                options={[
                  { value: '', label: t('pricing.none'), testId: 'pricing-provider-none', disabled: pricing === 'closed' || pricing === 'paid' },
                  ...providers.map((p) => ({
                    value: str(p.name),
                    label: pickName(str(p.providerName) || str(p.name), str(p.providerNameAr) || null),
                    testId: `pricing-provider-${p.name}`,
                    disabled: pricing === 'closed' || pricing === 'paid' || (p.enabled === false && p.name !== order.source_platform),
                  })),
                ]}
              />
            ) : me?.roles.some((r) => r === 'Restaurant Manager' || r === 'System Manager') ? (
              <Button size="sm" variant="ghost" onClick={() => navigate('/settings/providers')}>{t('pricing.addProvider')}</Button>
            ) : (
              <span className="order-muted">{t('pricing.noProviders')}</span>
            )
          ) : null}
          {pricing === 'paid' ? <span className="order-muted">{t('pricing.paidShort')}</span> : null}
        </div>
        {owner !== undefined ? (
          <Notice tone="warning" title={t(table ? 'offline.tableElsewhere' : 'offline.orderElsewhere', { owner: owner || t('offline.anotherDevice') })} />
        ) : null}
        {order.status === 'draft' ? (
          <Notice tone="warning" title={t('order.qrBanner')}>
            <Button size="sm" variant="primary" onClick={() => void fire(lines.filter((l) => l.status === 'new').map((l) => l.line_id))} testId="confirm-send">
              {t('order.confirmSend')}
            </Button>
          </Notice>
        ) : null}
        {paid ? (
          <Notice tone="accent" title={t('order.paidBanner')}>
            <Button size="sm" onClick={() => void actions.close(order.local_id, unsentIds(order)).then((o) => o && navigate('/floor'))} testId="clear-table">
              {t('ctx.clear')}
            </Button>
          </Notice>
        ) : null}
        <div className="order-bands">
          <MenuPanel
            items={items}
            groups={groups}
            group={group}
            onGroup={setGroup}
            search={search}
            onSearch={setSearch}
            onPick={onPick}
            onEscape={toFloor}
            withModifiers={withModifiers}
            images={images}
            money={outlet.money}
            canPick={changeable}
            searchRef={searchRef}
          />
          <TicketPanel
            groups={ticket}
            count={itemCount(lines)}
            view={view}
            onView={setView}
            held={held}
            selected={selected}
            onSelect={toggleLine}
            changeable={changeable}
            names={names}
            flashing={flashing}
            paidOn={paidOn}
            sharesHeld={sharesHeld(bill)}
            money={outlet.money}
            actions={lineActions}
            footer={footer}
          />
        </div>
      </div>
      {item ? (
        <ItemDialog
          item={{ itemCode: item.itemCode, itemName: item.itemName, itemNameAr: item.itemNameAr, code: item.code, uom: item.uom, rate: item.rate ?? '0' }}
          groups={dishGroups(mods.get(item.itemCode)?.groups ?? [], outlet.snapshot.modifierGroups)}
          defaultCourse={mods.get(item.itemCode)?.defaultCourse ?? null}
          guests={guests}
          money={outlet.money}
          onAdd={(p) => void addPick(p)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {voidLine !== undefined && !order.unsaved ? (
        <VoidDialog
          order={order}
          line={voidLine}
          itemName={voidLine ? names(voidLine).name : ''}
          orderLabel={label}
          settings={settings}
          gone={gone}
          onClose={() => {
            setDialog(null);
            setSelected(null);
          }}
        />
      ) : null}
      {dialog?.kind === 'contact' ? (
        <ContactDialog
          codes={Array.isArray(outlet.snapshot.profile.phoneCountryCodes) ? (outlet.snapshot.profile.phoneCountryCodes as { code: string; iso: string }[]) : []}
          defaultCode={str(outlet.snapshot.profile.phoneCountryCode)}
          onContinue={(contact) => void saveContact(contact, dialog.change)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === 'approve' ? (
        <ManagerApprovalDialog
          title={t('pricing.approveTitle')}
          hint={t('pricing.approveHint')}
          okLabel={t('pricing.approve')}
          onPin={(user, pin) => setPricingApproved(dialog.change, user, pin)}
          check={() => callCommand('order_set_pricing', { localId: order.local_id, ...dialog.change, dryRun: true })}
          onApproved={() => undefined}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </ScreenFrame>
  );
}
