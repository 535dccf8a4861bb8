// The kitchen display's board: the header (tabs with counts, the view's figures, the late beep,
// recall, theme, language, clock), the hub-down bar, the void notices and ticket cards of the
// view or the expo view, and the footer. Every timer here ticks each second.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router';
import type { LineModifierRecord, OrderLineRecord, OrderUpdatePayloadInput } from '../shared/contract';

type OrderOp = OrderUpdatePayloadInput['ops'][number];
import { callCommand, callOrToast } from '../shared/frame/commands';
import { useCoreEvents } from '../shared/frame/events';
import { queryKeys } from '../shared/frame/queryKeys';
import { outletOf, useSnapshot } from '../shared/frame/reads';
import type { HubStatus, MasterRecord, OrderRecord } from '../shared/frame/types';
import { isOn } from '../shared/helpers/checkField';
import { formatTime } from '../shared/helpers/dates';
import { staffName } from '../shared/helpers/names';
import { pickName, useLang, useT } from '../shared/i18n';
import { BagIcon, BellIcon, CheckIcon, DeliveryIcon, ReceiptIcon } from '../shared/ui/icons';
import { sourceBadge } from '../shared/ui/Badge';
import { Button, LanguageToggle, Spinner, ThemeToggle, toast, useNow } from '../shared/ui';
import { beep } from './beep';
import type { HubBackend } from './hubBackend';
import {
  averageMinutes, dismissVoid, expoGroups, kdsStations, lateness, lineState, placeOf, readDismissed, recallTarget, resolveView, stationProgress,
  tapTarget, ticketNumber, ticketsOf, timerText, viewTickets, type Rec, type Ticket,
} from './rules';
import { Simulate } from './Simulate';

export const kitchenOrdersKey = [...queryKeys.orders, 'kitchen'] as const;

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function pageStore() {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

/** Wires the core's events, and on the hub connection its hello, reset and lost stream. */
function useKitchenEvents(hub: HubBackend | null): boolean {
  useCoreEvents();
  const qc = useQueryClient();
  const [lost, setLost] = useState(false);
  useEffect(() => {
    if (!hub) return;
    const again = () => void qc.invalidateQueries();
    const offs = [hub.onHello(again), hub.onReset(again), hub.onLink(setLost)];
    return () => offs.forEach((off) => off());
  }, [hub, qc]);
  return lost;
}

const nowIso = () => new Date().toISOString();

async function update(localId: string, ops: OrderOp[], after: () => void): Promise<void> {
  const done = await callOrToast('order_update', { payload: { local_id: localId, ops } });
  if (done !== null) after();
}

export function Board({ home, hub }: { home: string; hub: HubBackend | null }) {
  const t = useT();
  const lang = useLang();
  const location = useLocation();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const lost = useKitchenEvents(hub);
  const now = useNow(1000);
  const snapshot = useSnapshot();
  const orders = useQuery({ queryKey: kitchenOrdersKey, queryFn: () => callCommand('list_orders', { scope: 'kitchen' }), staleTime: Infinity });
  const hubStatus = useQuery({ queryKey: queryKeys.hub, queryFn: () => callCommand('hub_status', {}), staleTime: Infinity });
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set(readDismissed(pageStore())));
  const [sound, setSound] = useState(true);
  const lateSeen = useRef<{ view: string; ids: Set<string> } | null>(null);

  const outlet = useMemo(() => (snapshot.data ? outletOf(snapshot.data) : null), [snapshot.data]);
  const stations = useMemo(() => (snapshot.data ? kdsStations(snapshot.data) : []), [snapshot.data]);
  const names = useMemo(() => stations.map((s) => text(s.name)), [stations]);
  const tickets = useMemo(() => ticketsOf(orders.data ?? []), [orders.data]);
  const settings = snapshot.data?.settings ?? {};
  const expoEnabled = isOn(settings.expo_enabled);
  const resolved = outlet ? resolveView(location.pathname, names, expoEnabled, home) : null;
  const view = resolved && 'view' in resolved ? resolved.view : null;
  const station = view === null || view === 'all' || view === 'expo' ? null : view;
  const shown = useMemo(() => (view && view !== 'expo' ? viewTickets(tickets, names, station, dismissed, now) : { notices: [], open: [] }), [tickets, names, station, dismissed, now, view]);
  const lateIds = useMemo(
    () => (outlet ? shown.open.filter((tk) => lateness(tk, outlet.stationsByName, settings.kds_warn_percent, now) === 'late').map((tk) => tk.id) : []),
    [shown.open, outlet, settings.kds_warn_percent, now],
  );
  const beepOn = isOn(settings.kds_late_beep);

  useEffect(() => {
    if (view === null || view === 'expo') return;
    const ids = new Set(lateIds);
    const seen = lateSeen.current;
    if (seen !== null && seen.view === view && beepOn && sound && lateIds.some((id) => !seen.ids.has(id))) beep();
    lateSeen.current = { view, ids };
  }, [lateIds, view, beepOn, sound]);

  if (!outlet || !resolved) {
    return (
      <div className="kds-center" data-testid="kds-loading">
        <Spinner size={32} />
      </div>
    );
  }
  if ('redirect' in resolved) return <Navigate to={resolved.redirect} replace />;

  const stationsByName = outlet.stationsByName;
  const stationLabel = (name: string) => {
    const s = stationsByName.get(name);
    return s ? pickName(text(s.station_name) || name, text(s.station_name_ar)) : name;
  };
  const countFor = (s: string | null) => viewTickets(tickets, names, s, dismissed, now).open.length;
  const expo = expoGroups(orders.data ?? []);
  const hubDown = lost || hubStatus.data?.hubReachable === false;
  const reload = () => void qc.invalidateQueries({ queryKey: queryKeys.orders });
  const lateCount = lateIds.length;

  const recall = async () => {
    const target = recallTarget(tickets, names, station);
    if (!target) {
      toast(t('kds.nothingToRecall'), { tone: 'info' });
      return;
    }
    const done = await callOrToast('order_update', { payload: { local_id: target.order.local_id, ops: [{ op: 'kot_recall', kot: target.id, at: nowIso() }] } });
    if (done !== null) {
      toast(t('kds.recalled', { no: ticketNumber(target.kot) }), { tone: 'success' });
      reload();
    }
  };

  const dismiss = (id: string) => setDismissed(new Set(dismissVoid(pageStore(), id)));

  const tabs: { path: string; label: string; count: number; id: string }[] = [
    { path: 'all', label: t('kds.all'), count: countFor(null), id: 'all' },
    ...names.map((n) => ({ path: n, label: stationLabel(n), count: countFor(n), id: n })),
    ...(expoEnabled ? [{ path: 'expo', label: t('kds.expo'), count: expo.ready.length, id: 'expo' }] : []),
  ];

  return (
    <div className="kds-page" data-testid="kds-board" data-view={view}>
      <header className="kds-head">
        <div className="kds-brand">{t('app.kds')}</div>
        <nav className="kds-tabs" role="tablist">
          {tabs.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={tab.id === view}
              className={`kds-tab${tab.id === view ? ' kds-tab-on' : ''}`}
              data-testid={`kds-tab-${tab.id}`}
              onClick={() => navigate(`/${encodeURIComponent(tab.path)}`)}
            >
              <span>{tab.label}</span>
              <span className="kds-tab-count">{tab.count}</span>
            </button>
          ))}
        </nav>
        <div className="kds-figures">
          {view !== 'expo' ? (
            <>
              <span data-testid="kds-count">{t('kds.tickets', { n: shown.open.length })}</span>
              <span data-testid="kds-avg">{t('kds.avg', { m: averageMinutes(shown.open, now) })}</span>
              {lateCount > 0 ? (
                <span className="kds-late-text" data-testid="kds-late-count">
                  {t('kds.late', { n: lateCount })}
                </span>
              ) : null}
            </>
          ) : null}
        </div>
        <div className="kds-tools">
          {beepOn ? (
            <button
              type="button"
              className={`btn btn-ghost btn-sm kds-sound${sound ? ' kds-sound-on' : ''}`}
              aria-label={t('kds.sound')}
              aria-pressed={sound}
              title={sound ? t('kds.soundOn') : t('kds.soundOff')}
              data-testid="kds-sound"
              onClick={() => setSound((s) => !s)}
            >
              <BellIcon />
            </button>
          ) : null}
          {view !== 'expo' ? (
            <Button size="sm" testId="kds-recall" onClick={() => void recall()}>
              {t('kds.recall')}
            </Button>
          ) : null}
          <ThemeToggle />
          <LanguageToggle compact />
          <span className="kds-clock" dir="ltr" data-testid="kds-clock">
            {formatTime(now, outlet.timeZone)}
          </span>
        </div>
      </header>
      {hubDown ? (
        <div className="kds-hub-down" role="status" data-testid="kds-hub-down">
          {t('kds.hubDown')}
        </div>
      ) : null}
      <main className="kds-main">
        {view === 'expo' ? (
          <Expo ready={expo.ready} cooking={expo.cooking} stations={outlet.snapshot.stations} now={now} onServed={reload} place={(o) => placeText(o, outlet.tablesByName, t)} stationLabel={stationLabel} itemName={(l) => englishName(outlet.itemsByCode, l)} />
        ) : shown.notices.length === 0 && shown.open.length === 0 ? (
          <div className="kds-clear" data-testid="kds-clear">
            <CheckIcon size={48} />
            <div className="kds-clear-title">{t('kds.clear')}</div>
            <div className="kds-muted">{t('kds.clearSub')}</div>
          </div>
        ) : (
          <div className="kds-cards">
            {shown.notices.map((tk) => (
              <VoidNotice key={`v-${tk.id}`} ticket={tk} allView={station === null} place={placeText(tk.order, outlet.tablesByName, t)} stationLabel={stationLabel} itemName={(l) => englishName(outlet.itemsByCode, l)} onDismiss={() => dismiss(tk.id)} />
            ))}
            {shown.open.map((tk) => (
              <TicketCard
                key={tk.id}
                ticket={tk}
                allView={station === null}
                now={now}
                lang={lang}
                state={lateness(tk, stationsByName, settings.kds_warn_percent, now)}
                place={placeText(tk.order, outlet.tablesByName, t)}
                waiter={staffName(outlet.staffByUser, text(tk.order.waiter) || null, true)}
                stationLabel={stationLabel}
                station={stationsByName.get(tk.station) ?? null}
                outlet={outlet}
                onChanged={reload}
              />
            ))}
          </div>
        )}
      </main>
      <footer className="kds-foot">
        <span className="kds-muted">{t('kds.tapHint')}</span>
        <span className="kds-legend">
          <i className="kds-dot kds-ok" /> {t('kds.onTime')} <i className="kds-dot kds-warn" /> {t('kds.warning')} <i className="kds-dot kds-late" /> {t('kds.lateLbl')}
        </span>
        <Simulate />
      </footer>
    </div>
  );
}

type Outlet = ReturnType<typeof outletOf>;

/** "#" and the order's number, nothing while it has none. */
function OrderNumber({ order }: { order: OrderRecord }) {
  const n = order.order_number;
  if ((typeof n !== 'number' || !Number.isFinite(n)) && (typeof n !== 'string' || n === '')) return null;
  return (
    <span className="kds-num" dir="ltr">
      #{String(n)}
    </span>
  );
}

function typeIcon(type: unknown) {
  if (type === 'takeaway') return <BagIcon size={18} />;
  if (type === 'delivery') return <DeliveryIcon size={18} />;
  if (type === 'quick_sale') return <ReceiptIcon size={18} />;
  return null;
}

function placeText(order: OrderRecord, tables: ReadonlyMap<string, MasterRecord>, t: (k: string) => string): string {
  const withIcon = typeIcon(order.order_type) !== null;
  const tableLabel = (name: string) => {
    const tb = tables.get(name);
    return tb ? text(tb.table_label) || text(tb.label) || null : null;
  };
  return placeOf(order, tableLabel, t(`type.${text(order.order_type) || 'dine_in'}`), withIcon);
}

function englishName(items: Outlet['itemsByCode'], l: OrderLineRecord): string {
  const code = text(l.item_code);
  return text(items.get(code)?.itemName).trim() || text(l.item_name).trim() || code;
}

function secondName(outlet: Outlet, code: string, lang2: string): string | null {
  if (lang2 === '') return null;
  for (const tr of outlet.snapshot.itemTranslations ?? []) {
    if (tr.item_code !== code) continue;
    const name = (tr.translations as Record<string, unknown> | undefined)?.[lang2];
    return typeof name === 'string' && name.trim() !== '' ? name : null;
  }
  return null;
}

function modifierTexts(outlet: Outlet, m: LineModifierRecord, lang2: string): { en: string; second: string | null } {
  const group = outlet.groupsByName.get(text(m.group));
  const options = Array.isArray(group?.options) ? (group.options as Rec[]) : [];
  const option = options.find((o) => o.id === m.option);
  const en = text(option?.name) || text(m.name) || text(m.option);
  let second: string | null = null;
  if (option && lang2 !== '') {
    const tr = (option.translations as Record<string, unknown> | undefined)?.[lang2];
    second = typeof tr === 'string' && tr !== '' ? tr : lang2 === 'ar' && text(option.name_ar) !== '' ? text(option.name_ar) : null;
  }
  return { en, second };
}

function TicketCard({
  ticket, allView, now, state, place, waiter, stationLabel, station, outlet, onChanged,
}: {
  ticket: Ticket;
  allView: boolean;
  now: number;
  lang: string;
  state: 'ok' | 'warn' | 'late';
  place: string;
  waiter: string;
  stationLabel: (n: string) => string;
  station: MasterRecord | null;
  outlet: Outlet;
  onChanged: () => void;
}) {
  const t = useT();
  const { kot, order } = ticket;
  const rush = Boolean(kot.rush);
  const lang2 = text(station?.second_language);
  const src = sourceBadge(text(order.source) || null);
  const icon = typeIcon(order.order_type);
  return (
    <article className={`kds-card kds-${state}${rush ? ' kds-rush' : ''}`} data-testid={`kds-ticket-${ticket.id}`} data-state={state}>
      <div className="kds-card-head">
        {icon}
        <span className="kds-place">{place}</span>
        <OrderNumber order={order} />
        <span className="kds-timer" dir="ltr" data-testid="kds-timer">
          {timerText(kot.fired_at, now)}
        </span>
      </div>
      <div className="kds-card-sub">
        <span>{t(src.key)}</span>
        {waiter ? <span>· {waiter}</span> : null}
        {allView ? <span className="kds-station">{stationLabel(ticket.station)}</span> : null}
        <span dir="ltr">KOT {ticketNumber(kot)}</span>
      </div>
      {rush || kot.refire ? (
        <div className="kds-badges">
          {rush ? <span className="kds-badge kds-badge-rush">{t('kds.rush')}</span> : null}
          {kot.refire ? <span className="kds-badge kds-badge-refire">{t('kds.refire')}</span> : null}
        </div>
      ) : null}
      <ul className="kds-lines">
        {ticket.lines.map((l) => {
          const st = lineState(l.status);
          const target = tapTarget(l.status);
          const code = text(l.item_code);
          const second = secondName(outlet, code, lang2);
          const mods = Array.isArray(l.modifiers) ? l.modifiers : [];
          const body = (
            <>
              <span className="kds-qty" dir="ltr">{text(l.qty) || String(l.qty ?? '')}</span>
              <span className="kds-item">
                <span className="kds-item-en" lang="en" dir="ltr">{englishName(outlet.itemsByCode, l)}</span>
                {second ? <span className="kds-item-2" lang={lang2} dir="auto">{second}</span> : null}
                {mods.map((m, i) => {
                  const mt = modifierTexts(outlet, m, lang2);
                  return (
                    <span key={i} className="kds-mod">
                      → <span lang="en" dir="ltr">{mt.en}</span>
                      {mt.second ? <span lang={lang2} dir="auto"> {mt.second}</span> : null}
                    </span>
                  );
                })}
                {text(l.notes) ? <span className="kds-note">✎ {text(l.notes)}</span> : null}
                {st === 'void' && text(l.void_reason) ? <span className="kds-reason">{text(l.void_reason)}</span> : null}
              </span>
              {st === 'void' ? <span className="kds-badge kds-badge-void">{t('kds.void')}</span> : <span className={`kds-chip kds-chip-${st}`}>{t(`kds.st.${st}`)}</span>}
            </>
          );
          return (
            <li key={text(l.line_id)} className={`kds-line kds-line-${st}`} data-testid={`kds-line-${text(l.line_id)}`} data-state={st}>
              {target ? (
                <button
                  type="button"
                  className="kds-line-btn"
                  onClick={() => void update(order.local_id, [{ op: 'status', line_ids: [l.line_id], status: target, at: nowIso() }], onChanged)}
                >
                  {body}
                </button>
              ) : (
                <div className="kds-line-btn">{body}</div>
              )}
            </li>
          );
        })}
      </ul>
      <div className="kds-card-actions">
        <button
          type="button"
          className={`btn btn-sm kds-rush-btn${rush ? ' kds-rush-on' : ''}`}
          aria-pressed={rush}
          data-testid={`kds-rush-${ticket.id}`}
          onClick={() => void update(order.local_id, [{ op: 'kot_rush', kot: ticket.id, rush: !rush }], onChanged)}
        >
          {t('kds.rush')}
        </button>
        <Button variant="success" size="md" testId={`kds-bump-${ticket.id}`} onClick={() => void update(order.local_id, [{ op: 'kot_bump', kot: ticket.id, at: nowIso() }], onChanged)}>
          {t('kds.bump')}
        </Button>
      </div>
    </article>
  );
}

function VoidNotice({
  ticket, allView, place, stationLabel, itemName, onDismiss,
}: {
  ticket: Ticket;
  allView: boolean;
  place: string;
  stationLabel: (n: string) => string;
  itemName: (l: OrderLineRecord) => string;
  onDismiss: () => void;
}) {
  const t = useT();
  return (
    <article className="kds-card kds-void-card" data-testid={`kds-void-${ticket.id}`}>
      <div className="kds-card-head">
        <span className="kds-place">{place}</span>
        <OrderNumber order={ticket.order} />
      </div>
      <div className="kds-void-title">{t('kds.voidTicket')}</div>
      <div className="kds-card-sub">
        {allView ? <span className="kds-station">{stationLabel(ticket.station)}</span> : null}
        <span dir="ltr">KOT {ticketNumber(ticket.kot)}</span>
      </div>
      <ul className="kds-lines">
        {ticket.lines.map((l) => (
          <li key={text(l.line_id)} className="kds-line kds-line-void">
            <div className="kds-line-btn">
              <span className="kds-qty" dir="ltr">{text(l.qty)}</span>
              <span className="kds-item">
                <span className="kds-item-en" lang="en" dir="ltr">{itemName(l)}</span>
                {text(l.void_reason) ? <span className="kds-reason">{text(l.void_reason)}</span> : null}
              </span>
            </div>
          </li>
        ))}
      </ul>
      <div className="kds-card-actions">
        <Button variant="danger" testId={`kds-dismiss-${ticket.id}`} onClick={onDismiss}>
          {t('kds.dismiss')}
        </Button>
      </div>
    </article>
  );
}

function Expo({
  ready, cooking, stations, now, onServed, place, stationLabel, itemName,
}: {
  ready: OrderRecord[];
  cooking: OrderRecord[];
  stations: MasterRecord[];
  now: number;
  onServed: () => void;
  place: (o: OrderRecord) => string;
  stationLabel: (n: string) => string;
  itemName: (l: OrderLineRecord) => string;
}) {
  const t = useT();
  const stationOfLine = (o: OrderRecord) => (l: OrderLineRecord) =>
    text(l.station) || text((o.kots ?? []).find((k) => k.local_id === l.kot)?.station);
  return (
    <div className="kds-expo" data-testid="kds-expo">
      <section>
        <h2>
          {t('kds.readyToServe')} · {ready.length}
        </h2>
        <div className="kds-cards">
          {ready.map((o) => {
            const lines = o.lines.filter((l) => l.status === 'ready');
            const of = stationOfLine(o);
            return (
              <article key={o.local_id} className="kds-card kds-ok" data-testid={`kds-expo-ready-${o.local_id}`}>
                <div className="kds-card-head">
                  <span className="kds-place">{place(o)}</span>
                  <OrderNumber order={o} />
                  <span className="kds-timer" dir="ltr">{timerText(o.opened_at, now)}</span>
                </div>
                <ul className="kds-lines">
                  {lines.map((l) => (
                    <li key={text(l.line_id)} className="kds-line">
                      <div className="kds-line-btn">
                        <span className="kds-qty" dir="ltr">{text(l.qty)}</span>
                        <span className="kds-item">
                          <span className="kds-item-en" lang="en" dir="ltr">{itemName(l)}</span>
                        </span>
                        <span className="kds-station">{stationLabel(of(l))}</span>
                      </div>
                    </li>
                  ))}
                </ul>
                <div className="kds-card-actions">
                  <Button variant="success" testId={`kds-served-${o.local_id}`} onClick={() => void update(o.local_id, [{ op: 'status', line_ids: lines.map((l) => l.line_id), status: 'served' }], onServed)}>
                    {t('kds.served')}
                  </Button>
                </div>
              </article>
            );
          })}
        </div>
      </section>
      <section>
        <h2>
          {t('kds.inProgress')} · {cooking.length}
        </h2>
        <div className="kds-cooking">
          {cooking.map((o) => (
            <div key={o.local_id} className="kds-cooking-row" data-testid={`kds-expo-cooking-${o.local_id}`}>
              <span className="kds-place">{place(o)}</span>
              <OrderNumber order={o} />
              <span className="kds-timer" dir="ltr">{timerText(o.opened_at, now)}</span>
              {stationProgress(o, stations, stationOfLine(o)).map((p) => (
                <span key={p.station} className={`kds-chip${p.done ? ' kds-chip-done' : ''}`}>
                  {p.done ? <CheckIcon size={14} /> : null} {p.done ? stationLabel(p.station) : `${stationLabel(p.station)} · ${t('kds.left', { n: p.left })}`}
                </span>
              ))}
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
