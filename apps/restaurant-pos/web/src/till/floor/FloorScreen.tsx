// The floor: the till's home screen. Tables floor by floor in a grid by section or on the plan,
// coloured by what happens at each; seating, opening, moving, merging, handing over, billing and
// clearing; counter orders; and the panel of what needs staff now. Everything comes from the
// cached order list and the outlet snapshot; each action puts its answer into the list.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { callCommand } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useHubStatus, useOrderOwners, useOrders, useOutlet, usePrintOptions, useSnapshot } from '../../shared/frame/reads';
import { isOn } from '../../shared/helpers/checkField';
import type { OrderRecord } from '../../shared/frame/types';
import { elapsedSince, kitchenTimerState, type StationTimes } from '../../shared/helpers/kitchenTimer';
import { staffName } from '../../shared/helpers/names';
import { pickName, useT } from '../../shared/i18n';
import { Badge, Button, Segmented, Spinner, TableStateBadge, toast, useKeys, useNow, type PressPoint, type TableState } from '../../shared/ui';
import { pendingRequests, useQrList } from '../shell/qr';
import { ScreenFrame } from '../shell/ScreenFrame';
import { useOrderActions } from '../orders/actions';
import { billActionKey, printBill, wholeOrderBill } from '../orders/billPrint';
import { orderLabel } from '../orders/labels';
import { minutesSince, orderFloorState, readyCount } from '../orders/orderState';
import { AttentionList } from './AttentionPanel';
import { CounterOrderDialog, SeatDialog, TableMenu, TableOrdersDialog, TransferDialog, type MenuItemView, type OrderRowView } from './FloorDialogs';
import {
  attentionItems, chosenFloor, moneyToGiveBack, defaultWaiter, mergeFit, floorCounts, floorSummary, floorTables, groupBySection, mayMerge, nonZero, pickTarget, planLayout,
  sectionFilter, sectionsOf, shownFloors, shownTables, tapAction, unpaidAmount, waiterSees, type FloorTable, type PickKind, type PickTarget,
} from './floorRules';
import { TableTile, type TileView } from './TableTile';
import './floor.css';

type Open =
  | { kind: 'menu'; table: string; at: PressPoint }
  | { kind: 'seat'; table: string; further: boolean }
  | { kind: 'orders'; table: string; merging: OrderRecord | null }
  | { kind: 'transfer'; order: OrderRecord }
  | { kind: 'counter'; type: 'takeaway' | 'delivery' }
  | { kind: 'drawer' }
  | null;

interface Pick {
  kind: PickKind;
  order: OrderRecord;
}

const STATES: readonly TableState[] = ['free', 'seated', 'ordered', 'ready', 'bill', 'paid'];

/**
 * Measures, for each arrival of the floor's data (the order list or the snapshot, or the screen's
 * own start when they were there before it), the time to the tiles laid out ("floor:render")
 * and to the frame after they were painted ("floor:painted").
 */
function useRenderMarks(dataAt: number, tableCount: number) {
  const mounted = useRef(0);
  if (mounted.current === 0 && typeof performance !== 'undefined') mounted.current = performance.timeOrigin + performance.now();
  const seen = useRef(0);
  useLayoutEffect(() => {
    if (dataAt === 0 || dataAt === seen.current || typeof performance === 'undefined' || typeof performance.measure !== 'function') return;
    seen.current = dataAt;
    const start = Math.max(0, Math.max(dataAt, mounted.current) - performance.timeOrigin);
    const detail = { tables: tableCount };
    performance.measure('floor:render', { start, end: performance.now(), detail });
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() => requestAnimationFrame(() => performance.measure('floor:painted', { start, end: performance.now(), detail })));
  }, [dataAt, tableCount]);
}

/** Tiles drawn in the first frame of a floor: more than a screenful at the largest window size. */
const FIRST_TILES = 48;

/**
 * How many tiles of the grid to draw: a first screenful when `key` (the floor and whether the
 * orders are in) changes, all of them from the next frame on, so the visible tiles paint first.
 */
function useFirstScreenful(key: string): number {
  const [whole, setWhole] = useState<string | null>(null);
  useEffect(() => {
    if (whole === key || typeof requestAnimationFrame !== 'function') return undefined;
    const id = requestAnimationFrame(() => startTransition(() => setWhole(key)));
    return () => cancelAnimationFrame(id);
  }, [key, whole]);
  return whole === key || typeof requestAnimationFrame !== 'function' ? Infinity : FIRST_TILES;
}

function num(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

export function FloorScreen() {
  const t = useT();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const outlet = useOutlet();
  const { snapshot, tablesByName, staffByUser, stationsByName, money } = outlet;
  const settings = snapshot.settings ?? {};
  const shared = isOn(settings.multi_order_tables);
  const ordersQuery = useOrders();
  const orders = useMemo(() => ordersQuery.data ?? [], [ordersQuery.data]);
  const user = useAppStatus().data?.session?.staff?.user ?? null;
  const owners = useOrderOwners();
  const qr = pendingRequests(useQrList().data);
  const billMode = usePrintOptions().billMode;
  const actions = useOrderActions();
  const now = useNow(15_000);

  const [floorChoice, setFloor] = useState<string | null>(null);
  const [view, setView] = useState<'grid' | 'plan'>(settings.floor_view === 'plan' ? 'plan' : 'grid');
  const [search, setSearch] = useState('');
  const [mineOnly, setMineOnly] = useState(true);
  const [pick, setPick] = useState<Pick | null>(null);
  const [open, setOpen] = useState<Open>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  const floors = useMemo(() => shownFloors(snapshot.floors), [snapshot.floors]);
  const floor = chosenFloor(floors, floorChoice);
  const kept = useRef<ReadonlyMap<string, FloorTable>>(new Map());
  const all = useMemo(() => {
    const next = keepUnchanged(floorTables(snapshot.tables, orders), kept.current);
    kept.current = new Map(next.map((x) => [x.name, x]));
    return next;
  }, [snapshot.tables, orders]);
  const mine = useMemo(() => sectionsOf(snapshot.sections, user), [snapshot.sections, user]);
  const filter = sectionFilter(waiterSees(settings), mine);
  const mySections = filter.applies && (!filter.toggle || mineOnly) ? mine : null;
  const shown = useMemo(() => shownTables(all, { mySections, search, tablesByName }), [all, mySections, search, tablesByName]);
  const onFloor = useMemo(() => shown.filter((x) => x.floor === floor), [shown, floor]);
  const counts = floorCounts(shown);
  const summary = floorSummary(shown);
  const byName = useMemo(() => new Map(all.map((x) => [x.name, x])), [all]);
  const snapshotAt = useSnapshot().dataUpdatedAt;
  const shownTiles = useFirstScreenful(`${floor}|${ordersQuery.data === undefined}`);
  useRenderMarks(ordersQuery.data === undefined ? 0 : Math.max(ordersQuery.dataUpdatedAt, snapshotAt), onFloor.length);

  const captains = useMemo(() => snapshot.staff.filter((s) => s.role === 'captain'), [snapshot.staff]);
  const printLabel = t(billActionKey(billMode));
  const labelOf = useCallback((o: OrderRecord) => orderLabel(o, tablesByName), [tablesByName]);
  const held = useMoneyToGiveBack();
  const tableText = useCallback((name: unknown) => (typeof name === 'string' ? (byName.get(name)?.label ?? name) : ''), [byName]);

  const tileView = (x: FloorTable): TileView => {
    const { orders: list, state } = x.occ;
    const unpaid = list.filter((o) => o.status !== 'paid');
    const amount = unpaidAmount(list);
    const waiters = new Set(list.map((o) => o.waiter).filter((w): w is string => typeof w === 'string' && w !== ''));
    const ready = unpaid.reduce((acc, o) => {
      const r = readyCount(o);
      return { ready: acc.ready + r.ready, total: acc.total + r.total };
    }, { ready: 0, total: 0 });
    const opened = list.map((o) => (typeof o.opened_at === 'string' ? o.opened_at : '')).filter((s) => s !== '').sort()[0];
    const late = list.some((o) => (Array.isArray(o.kots) ? o.kots : []).some((k) => {
      const kot = k as Record<string, unknown>;
      if (kot.status === 'done' || kot.status === 'cancelled' || kot.status === 'served') return false;
      const station = (typeof kot.station === 'string' ? stationsByName.get(kot.station) : undefined) as StationTimes | undefined;
      return kitchenTimerState(elapsedSince(typeof kot.fired_at === 'string' ? kot.fired_at : null, now), station, settings.kds_warn_percent as number) === 'late';
    }));
    const requests = qr.filter((r) => r.table === x.name);
    const provider = list.find((o) => typeof o.source_platform === 'string' && o.source_platform !== '')?.source_platform as string | undefined;
    const providerRecord = provider ? snapshot.providers.find((p) => p.name === provider) : undefined;
    const elsewhere = list.length > 0 && list.every((o) => owners.has(o.local_id)) ? (owners.get(list[0]!.local_id) ?? t('offline.anotherDevice')) : null;
    const single = list.length === 1 ? list[0]! : null;
    return {
      minutes: minutesSince(opened, now),
      late,
      amount: state !== 'paid' && nonZero(amount) ? money.format(amount) : null,
      guests: unpaid.reduce((n, o) => n + Math.max(0, Math.trunc(num(o.covers))), 0),
      ready,
      waiterName: waiters.size === 1 ? staffName(staffByUser, [...waiters][0]) : null,
      provider: providerRecord ? pickName(String(providerRecord.providerName ?? provider), typeof providerRecord.providerNameAr === 'string' ? providerRecord.providerNameAr : null) : (provider ?? null),
      qr: requests.some((r) => r.kind === 'order') ? 'guest' : list.some((o) => o.status === 'draft') ? 'draft' : null,
      calling: requests.some((r) => r.kind === 'call_waiter'),
      askingBill: requests.some((r) => r.kind === 'request_bill'),
      owner: elsewhere,
      dimmed: pick !== null && isDimmed(targetFor(pick, x)),
      printLabel: single && state !== 'paid' && state !== 'free' && nonZero(unpaidAmount([single])) ? printLabel : null,
      canView: single !== null && state === 'bill',
    };
  };

  function targetFor(p: Pick, x: FloorTable): PickTarget {
    return pickTarget(p.kind, p.order, x, shared);
  }

  // Latest values for the stable tile handlers.
  const latest = useRef({ pick, byName, shared, billMode });
  latest.current = { pick, byName, shared, billMode };

  const openOrder = useCallback((o: OrderRecord) => navigate(`/order/${o.local_id}`), [navigate]);
  const openBill = useCallback((o: OrderRecord) => navigate(`/bill/${o.local_id}`), [navigate]);
  const clear = useCallback(async (o: OrderRecord) => {
    const done = await actions.close(o.local_id);
    if (done) toast(t('ctx.cleared', { table: labelOf(o) }), { tone: 'success' });
  }, [actions, t, labelOf]);
  const print = useCallback((o: OrderRecord) => {
    void printBill(qc, latest.current.billMode, wholeOrderBill(o.local_id));
  }, [qc]);

  const noSeatsToast = (x: FloorTable, r: Extract<PickTarget, { kind: 'full' }>) =>
    toast(t('ctx.noSeats', { t: x.label, free: r.free, seats: r.seats, n: r.guests }), { tone: 'error' });

  const finishPick = useCallback(async (p: Pick, x: FloorTable, r: PickTarget) => {
    if (r.kind === 'move') {
      const done = await actions.transfer(p.order.local_id, { table: x.name });
      if (done) {
        toast(t('ctx.moved', { from: labelOf(p.order), to: x.label }), { tone: 'success' });
        setPick(null);
      }
    } else if (r.kind === 'merge') {
      const done = await actions.transfer(p.order.local_id, { merge_into: r.into.local_id });
      if (done) {
        toast(t('ctx.merged', { from: labelOf(p.order), to: labelOf(r.into) }), { tone: 'success' });
        setPick(null);
      }
    }
  }, [actions, t, labelOf]);

  const onTap = useCallback((name: string) => {
    const { pick: p, byName: tables, shared: sharedNow } = latest.current;
    const x = tables.get(name);
    if (!x) return;
    if (p) {
      const r = pickTarget(p.kind, p.order, x, sharedNow);
      if (r.kind === 'dim') return;
      if (r.kind === 'full') {
        if (sharedNow) noSeatsToast(x, r);
        return;
      }
      if (r.kind === 'choose') {
        setOpen({ kind: 'orders', table: name, merging: p.order });
        return;
      }
      void finishPick(p, x, r);
      return;
    }
    const a = tapAction(x, sharedNow);
    if (a.kind === 'seat') setOpen({ kind: 'seat', table: name, further: false });
    else if (a.kind === 'orders') setOpen({ kind: 'orders', table: name, merging: null });
    else if (a.kind === 'clear') void clear(a.order);
    else if (a.kind === 'open') openOrder(a.order);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [finishPick, clear, openOrder]);

  const onMenu = useCallback((name: string, at: PressPoint) => {
    if (latest.current.pick) return;
    setOpen({ kind: 'menu', table: name, at });
  }, []);

  const startPick = (kind: PickKind, order: OrderRecord) => {
    if (kind === 'merge' && !mayMerge(order)) {
      toast(t('ctx.mergePaid'), { tone: 'error' });
      return;
    }
    setPick({ kind, order });
  };

  const dialogOpen = open !== null;
  useKeys({
    F2: () => searchBox.current?.focus(),
    Escape: () => setPick(null),
  }, !dialogOpen);

  // The chosen floor falls back to the first one when it disappears.
  useEffect(() => {
    if (floorChoice !== null && floor !== floorChoice) setFloor(floor);
  }, [floor, floorChoice]);

  const create = async (fields: Record<string, unknown>): Promise<boolean> => {
    const o = await actions.create(fields);
    if (!o) return false;
    openOrder(o);
    return true;
  };

  const rowsOf = (x: FloorTable): OrderRowView[] =>
    x.occ.orders.map((o) => ({
      order: o,
      owner: owners.get(o.local_id) ?? null,
      waiterName: typeof o.waiter === 'string' ? staffName(staffByUser, o.waiter, true) : '',
      amount: nonZero(unpaidAmount([o])) ? money.format(unpaidAmount([o])) : null,
      printLabel: orderFloorState(o) !== 'paid' && nonZero(unpaidAmount([o])) ? printLabel : null,
    }));

  const menuItems = (x: FloorTable): MenuItemView[] => {
    const { orders: list, state, free } = x.occ;
    const items: MenuItemView[] = [];
    if (state === 'free' && x.active) items.push({ key: 'seat', label: t('ctx.seat'), run: () => setOpen({ kind: 'seat', table: x.name, further: false }) });
    if (list.length > 1) items.push({ key: 'orders', label: t('ctx.orders'), run: () => setOpen({ kind: 'orders', table: x.name, merging: null }) });
    if (shared && x.active && state !== 'free' && free > 0) items.push({ key: 'new', label: t('ctx.newOrder'), run: () => setOpen({ kind: 'seat', table: x.name, further: true }) });
    if (list.length === 1) {
      const o = list[0]!;
      const s = orderFloorState(o);
      if (s !== 'free' && s !== 'paid') {
        items.push(
          { key: 'open', label: t('ctx.open'), run: () => openOrder(o) },
          { key: 'move', label: t('ctx.move'), run: () => startPick('move', o) },
          { key: 'merge', label: t('ctx.merge'), run: () => startPick('merge', o) },
          { key: 'transfer', label: t('ctx.transfer'), run: () => setOpen({ kind: 'transfer', order: o }) },
          { key: 'split', label: t('ctx.split'), run: () => navigate(`/bill/${o.local_id}?split=item`) },
          { key: 'print', label: printLabel, run: () => print(o) },
        );
      } else if (s === 'paid') {
        items.push({ key: 'clear', label: t('ctx.clear'), run: () => void clear(o) });
      }
    }
    return items;
  };

  const renderTile = (x: FloorTable, compact: boolean, style?: React.CSSProperties) => (
    <TableTile key={x.name} table={x} view={tileView(x)} shared={shared} compact={compact} picking={pick !== null} style={style} onTap={onTap} onMenu={onMenu} onPrint={print} onView={openBill} />
  );

  const planArea = useRef<HTMLDivElement>(null);
  const [planSize, setPlanSize] = useState({ width: 900, height: 500 });
  useLayoutEffect(() => {
    const node = planArea.current;
    if (!node || view !== 'plan') return undefined;
    const measure = () => setPlanSize({ width: node.clientWidth, height: node.clientHeight });
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(node);
    return () => ro?.disconnect();
  }, [view]);

  const tables = () => {
    if (onFloor.length === 0) return <div className="floor-empty" data-testid="floor-empty">{t('floor.noTables')}</div>;
    if (view === 'plan') {
      const box = planLayout(onFloor.map((x) => x.table), planSize.width, planSize.height);
      return (
        <div className="floor-plan" ref={planArea} dir="ltr" data-testid="floor-plan">
          {onFloor.map((x) =>
            renderTile(x, true, {
              left: box.offsetX + (num(x.table.x) - box.minX) * box.scale,
              top: box.offsetY + (num(x.table.y) - box.minY) * box.scale,
              width: Math.max(44, num(x.table.w) * box.scale),
              height: Math.max(44, num(x.table.h) * box.scale),
            }),
          )}
        </div>
      );
    }
    let tileBudget = shownTiles;
    return (
      <div className="floor-grid" data-testid="floor-grid">
        {groupBySection(onFloor, snapshot.sections, floor ?? '').map((g) => (
          <section key={g.key || '-'} className="floor-section" data-testid={`section-${g.key || 'other'}`}>
            <h3 className="floor-section-title">
              {g.section ? pickName(String(g.section.section_name ?? g.section.name), typeof g.section.section_name_ar === 'string' ? g.section.section_name_ar : null) : t('floor.otherTables')}
              <span className="floor-section-count">{t('floor.tablesIn', { n: g.tables.length })}</span>
            </h3>
            <div className="floor-tiles">{g.tables.map((x) => (tileBudget-- > 0 ? renderTile(x, false) : null))}</div>
          </section>
        ))}
      </div>
    );
  };

  const openTable = open && 'table' in open ? byName.get(open.table) : undefined;
  const sectionWaiters = (x: FloorTable): string[] => {
    const s = snapshot.sections.find((sec) => sec.name === x.section);
    return Array.isArray(s?.waiters) ? (s.waiters as string[]) : [];
  };
  const counterProviders = snapshot.pricing
    ? snapshot.providers.filter((p) => p.enabled !== false).sort((a, b) => num(a.sortOrder) - num(b.sortOrder) || String(a.providerName ?? '').localeCompare(String(b.providerName ?? '')))
    : [];
  const profile = snapshot.profile as Record<string, unknown>;
  const codes = Array.isArray(profile.phoneCountryCodes) ? (profile.phoneCountryCodes as { code: string; iso: string }[]) : [];
  const attention = <AttentionList orders={orders} held={held} labelOf={labelOf} onDone={() => setOpen(null)} />;

  if (ordersQuery.data === undefined && !ordersQuery.isError) {
    return (
      <ScreenFrame hints={[['F2', t('floor.find')], ['Esc', t('common.cancel')]]}>
        <div className="floor-empty" data-testid="floor-loading">
          <Spinner size={28} />
        </div>
      </ScreenFrame>
    );
  }

  return (
    <ScreenFrame hints={[['F2', t('floor.find')], ['Esc', t('common.cancel')]]}>
      <div className={`floor${pick ? ' floor-picking' : ''}`} data-testid="screen-floor">
        <div className="floor-main">
          <div className="floor-bar">
            <div className="floor-tabs" role="tablist">
              {floors.map((f) => {
                const c = counts.get(f.name) ?? { busy: 0, total: 0 };
                return (
                  <button key={f.name} type="button" role="tab" aria-selected={f.name === floor} className={`floor-tab${f.name === floor ? ' floor-tab-on' : ''}`} onClick={() => setFloor(f.name)} data-testid={`floor-tab-${f.name}`}>
                    {pickName(String(f.floor_name ?? f.name), typeof f.floor_name_ar === 'string' ? f.floor_name_ar : null)}
                    <span className="floor-tab-count">{`${c.busy}/${c.total}`}</span>
                  </button>
                );
              })}
            </div>
            <input ref={searchBox} type="search" className="floor-search" placeholder={t('floor.find')} aria-label={t('floor.find')} value={search} onChange={(e) => setSearch(e.target.value)} data-testid="floor-search" />
            {filter.toggle ? (
              <Segmented label={t('floor.mySections')} size="sm" value={mineOnly ? 'mine' : 'all'} onChange={(v) => setMineOnly(v === 'mine')} options={[{ value: 'mine', label: t('floor.mySections'), testId: 'floor-mine' }, { value: 'all', label: t('floor.allTables'), testId: 'floor-all' }]} />
            ) : null}
            <Segmented label={t('floor.view')} size="sm" value={view} onChange={setView} options={[{ value: 'grid', label: t('floor.grid'), testId: 'floor-view-grid' }, { value: 'plan', label: t('floor.plan'), testId: 'floor-view-plan' }]} />
            <span className="floor-counter">
              <Button onClick={() => setOpen({ kind: 'counter', type: 'takeaway' })} testId="floor-takeaway">{t('floor.takeaway')}</Button>
              <Button onClick={() => setOpen({ kind: 'counter', type: 'delivery' })} testId="floor-delivery">{t('floor.delivery')}</Button>
              <Button variant="primary" onClick={() => void create({ order_type: 'quick_sale', covers: 1 })} testId="floor-quick">{t('floor.quick')}</Button>
            </span>
            <Button className="floor-attention-button" onClick={() => setOpen({ kind: 'drawer' })} testId="floor-attention-open">
              {t('floor.attention')} <Badge tone="accent">{attentionCount(orders, held)}</Badge>
            </Button>
          </div>
          {pick ? (
            <div className="floor-pickbar" role="status" data-testid="floor-pickbar">
              <strong>{labelOf(pick.order)}</strong>
              <span>{t(pick.kind === 'merge' ? 'ctx.pickMerge' : shared ? 'ctx.pickSeats' : 'ctx.pickTable')}</span>
              <Button variant="inverse" size="sm" onClick={() => setPick(null)} testId="floor-pick-cancel" keyHint="Esc">{t('common.cancel')}</Button>
            </div>
          ) : null}
          <div className="floor-tables">{tables()}</div>
          <div className="floor-legend" data-testid="floor-legend">
            {STATES.map((s) => (
              <span key={s} className="floor-legend-item">
                <span className={`floor-swatch tile-${s}`} aria-hidden="true" />
                {t(`status.table.${s}`)}
              </span>
            ))}
            <span className="floor-summary" data-testid="floor-summary">{t('floor.summary', summary)}</span>
            <span className="floor-hint">{t('floor.legendHint')}</span>
          </div>
        </div>
        <aside className="floor-attention" aria-label={t('floor.attention')} data-testid="floor-attention">
          <h2 className="floor-attention-title">
            {t('floor.attention')} <Badge tone="accent">{attentionCount(orders, held)}</Badge>
          </h2>
          {attention}
        </aside>
      </div>
      {open?.kind === 'drawer' ? (
        <div className="floor-drawer" data-testid="floor-drawer">
          <div className="floor-drawer-backdrop" onClick={() => setOpen(null)} />
          <aside className="floor-drawer-panel" aria-label={t('floor.attention')}>
            <h2 className="floor-attention-title">
              {t('floor.attention')} <Badge tone="accent">{attentionCount(orders, held)}</Badge>
              <Button size="sm" variant="ghost" onClick={() => setOpen(null)}>{t('common.close')}</Button>
            </h2>
            {attention}
          </aside>
        </div>
      ) : null}
      {open?.kind === 'menu' && openTable ? (
        <TableMenu
          at={open.at}
          title={openTable.occ.orders.length === 1 ? labelOf(openTable.occ.orders[0]!) : openTable.label}
          chip={<TableStateBadge state={openTable.occ.state} />}
          items={menuItems(openTable)}
          onClose={() => setOpen(null)}
        />
      ) : null}
      {open?.kind === 'seat' && openTable ? (
        <SeatDialog
          table={openTable}
          further={open.further}
          captains={captains}
          defaultWaiter={defaultWaiter(captains.map((c) => c.user), user, sectionWaiters(openTable))}
          onStart={(covers, waiter) => create({ order_type: 'dine_in', table: openTable.name, covers, waiter })}
          onClose={() => setOpen(null)}
        />
      ) : null}
      {open?.kind === 'orders' && openTable ? (
        <TableOrdersDialog
          table={openTable}
          rows={rowsOf(openTable)}
          merging={open.merging}
          now={now}
          onRow={(o) => {
            if (open.merging) {
              const p = { kind: 'merge' as const, order: open.merging };
              const r = mergeFit(p.order, o, openTable, shared);
              if (r.kind === 'full') {
                noSeatsToast(openTable, r);
                return;
              }
              setOpen(null);
              void finishPick(p, openTable, r);
            } else if (orderFloorState(o) === 'paid') {
              setOpen(null);
              void clear(o);
            } else {
              setOpen(null);
              openOrder(o);
            }
          }}
          onPrint={print}
          onView={openBill}
          onNew={() => setOpen({ kind: 'seat', table: openTable.name, further: true })}
          onClose={() => setOpen(null)}
        />
      ) : null}
      {open?.kind === 'transfer' ? (
        <TransferDialog
          label={labelOf(open.order)}
          current={typeof open.order.waiter === 'string' ? open.order.waiter : null}
          captains={captains}
          onPick={(waiter, name) => {
            const order = open.order;
            setOpen(null);
            void actions.transfer(order.local_id, { waiter }).then((done) => {
              if (done) toast(t('ctx.transferred', { table: labelOf(order), name }), { tone: 'success' });
            });
          }}
          onClose={() => setOpen(null)}
        />
      ) : null}
      {open?.kind === 'counter' ? (
        <CounterOrderDialog
          type={open.type}
          providers={counterProviders}
          codes={codes}
          defaultCode={typeof profile.phoneCountryCode === 'string' ? profile.phoneCountryCode : ''}
          onStart={create}
          onClose={() => setOpen(null)}
        />
      ) : null}
    </ScreenFrame>
  );
}

/** The tables of `next`, each replaced by the one of `before` when its record and orders are the same objects. */
function keepUnchanged(next: FloorTable[], before: ReadonlyMap<string, FloorTable>): FloorTable[] {
  return next.map((x) => {
    const old = before.get(x.name);
    if (!old || old.table !== x.table || old.occ.orders.length !== x.occ.orders.length) return x;
    return old.occ.orders.every((o, i) => o === x.occ.orders[i]) ? old : x;
  });
}

/** Tables that cannot take the picked order are dimmed; one too small still answers a tap with why. */
function isDimmed(r: PickTarget): boolean {
  return r.kind === 'dim' || r.kind === 'full';
}

/** The money this till holds on orders voided elsewhere, read again as the sync problems change. */
function useMoneyToGiveBack() {
  const qc = useQueryClient();
  const hub = useHubStatus().data;
  const problems = useQuery({ queryKey: queryKeys.syncProblems, queryFn: () => callCommand('sync_problems', {}), staleTime: 0, refetchInterval: 30_000 });
  const blocked = hub?.blocked ?? 0;
  useEffect(() => {
    void qc.invalidateQueries({ queryKey: queryKeys.syncProblems });
  }, [qc, blocked]);
  return useMemo(() => moneyToGiveBack(problems.data), [problems.data]);
}

function attentionCount(orders: readonly OrderRecord[], held: readonly unknown[] = []): number {
  return attentionItems(orders).length + held.length;
}
