// The frame every screen of the till sits in: top bar, kitchen alert, network banner, day-open
// banner, sync banner, the screen, the kitchen strip and the status bar; and the frame's dialogs (the kitchen
// sheet, the hold override and the bill-print question).
import { useState, type ReactNode } from 'react';
import { NavLink, useLocation } from 'react-router';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { useAppStatus, useHubStatus, useOrders, useOutlet, usePrinters, type PrinterState } from '../../shared/frame/reads';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { queryKeys } from '../../shared/frame/queryKeys';
import { normaliseError } from '../../shared/frame/uiError';
import { formatBusinessDate, formatTime, formatWeekday, ltr } from '../../shared/helpers/dates';
import { pickName, useLang, useT } from '../../shared/i18n';
import { Avatar, Button, LanguageToggle, Logo, ThemeToggle, toast, useNow } from '../../shared/ui';
import { Banner, useText } from './BannerStack';
import { dayOpenBanner, hubChip, hubChipTitle, hubNotServing, hubProblemText, printerGroups, syncBanner, syncPill, type PrinterGroup } from './banners';
import { useDayOpen } from './dayOpen';
import { useKitchenQueue, type KotQueueReply } from './kitchen';
import { BillPrintQuestion } from './BillPrintQuestion';
import { bannerLead, kotReasonKey, printerProblemWords, slipReason } from './kitchenRules';
import { HoldOverrideHost } from './HoldOverride';
import { KitchenSheetHost, openKitchenSheet, useGroupName, useKitchenPrinters, useStationName } from './KitchenSheet';
import { KitchenStrip } from './KitchenStrip';
import { NetworkBanner } from './NetworkBanners';
import { useQrAlerts } from './qr';
import { SimulateMenu } from './SimulateMenu';

/**
 * What the top bar and the status bar say of a printer that is not ok: "{name}: {problem}", or
 * for a station that names no printer at all, that no printer is set up for it.
 */
function usePrinterIssue(): (p: PrinterState) => string {
  const t = useT();
  const lang = useLang();
  const station = useStationName();
  const problem = (p: PrinterState) => {
    const words = printerProblemWords(p.name, p.problem, lang);
    return 'key' in words ? t(words.key) : words.text;
  };
  return (p) =>
    p.name.trim() !== ''
      ? t('net.printerIssue', { name: p.name, problem: problem(p) })
      : t('kitchenAlert.toast.noPrinter', { station: station(p.station ?? '') });
}

interface NavItem {
  to: string;
  key: string;
  badge?: number;
}

/** The expenses block of the outlet settings: on, off, or absent. */
function expensesSetting(settings: Record<string, unknown> | null | undefined): 'on' | 'off' | 'absent' {
  const block = settings?.expenses as { enabled?: unknown } | undefined;
  if (!block || typeof block !== 'object') return 'absent';
  return block.enabled === true ? 'on' : 'off';
}

/** The navigation links in their order, with their badges. */
function useNavItems(qrWaiting: number): NavItem[] {
  const snapshot = useOutlet().snapshot;
  const orders = useOrders().data ?? [];
  const expenses = expensesSetting(snapshot.settings);
  // With expenses switched off, the link stays while an entry can still be edited.
  const editable = useQuery({
    queryKey: queryKeys.expenses,
    queryFn: () => callCommand('expense_list', {}),
    enabled: expenses === 'off',
  }).data;
  const drafts = orders.filter((o) => o.status === 'draft').length;
  // The driver sits in the order's delivery details, as the delivery board reads it.
  const unassigned = orders.filter((o) => o.order_type === 'delivery' && !(o.delivery as { driver?: unknown } | null | undefined)?.driver).length;
  const items: NavItem[] = [
    { to: '/floor', key: 'nav.floor' },
    { to: '/orders', key: 'nav.orders', badge: drafts + qrWaiting },
    { to: '/delivery', key: 'nav.delivery', badge: unassigned },
  ];
  if (expenses === 'on' || (expenses === 'off' && (editable ?? []).some((e) => e.editable === true))) items.push({ to: '/expenses', key: 'nav.expenses' });
  if (snapshot.profile.creditOn === true) items.push({ to: '/house-account', key: 'credit.houseAccount' });
  items.push({ to: '/settings/day', key: 'nav.dayClose' }, { to: '/reports', key: 'nav.reports' });
  return items;
}

function Clock({ zone }: { zone: string | null }) {
  const now = useNow(1000);
  const lang = useLang();
  return (
    <span className="top-clock" data-testid="top-clock">
      <span className="top-wide">{formatWeekday(now, zone, lang)} </span>
      {formatTime(now, zone)}
    </span>
  );
}

function TopBar() {
  const t = useT();
  const text = useText();
  const outlet = useOutlet();
  const app = useAppStatus().data;
  const hub = useHubStatus().data ?? app?.hub ?? null;
  const printers = usePrinters().data ?? [];
  const pill = syncPill(hub);
  const staff = app?.session?.staff ?? null;
  const badPrinter = printers.find((p) => !p.ok);
  const printerIssue = usePrinterIssue();
  const chip = hubChip(hub);
  const qrWaiting = useQrAlerts();
  const nav = useNavItems(qrWaiting);
  return (
    <header className="top-bar" data-testid="top-bar">
      <Logo size={32} />
      <nav className="top-nav" aria-label={t('app.pos')}>
        {nav.map(({ to, key, badge }) => (
          <NavLink key={to} to={to} className="top-link" data-testid={`nav-${to.slice(1).replace('/', '-')}`}>
            {t(key)}
            {badge ? <span className="top-badge" data-testid={`nav-badge-${to.slice(1)}`}>{badge}</span> : null}
          </NavLink>
        ))}
      </nav>
      <div className="top-end">
        <SimulateMenu />
        {qrWaiting > 0 ? (
          <NavLink to="/orders" className="pill pill-accent" title={t('qr.badge', { n: qrWaiting })} data-testid="qr-badge">
            QR {qrWaiting}
          </NavLink>
        ) : null}
        <span className={`pill pill-${pill.tone}`} data-testid="sync-pill">
          {text(pill.label)}
          {pill.count ? <span className="top-wide"> · {text(pill.count)}</span> : null}
        </span>
        {hub && hub.role !== 'standalone' ? (
          <span className={`pill pill-${chip.ok ? 'success' : 'danger'} hub-chip`} title={hubChipTitle(hub, t) || text(chip.label)} data-testid="hub-chip" data-ok={chip.ok ? 'true' : 'false'}>
            <span className="pill-dot" aria-hidden="true" />
            {/* On narrow screens the dot alone: the sync pill beside it says the same. */}
            <span className="top-mid">{text(chip.label)}</span>
          </span>
        ) : null}
        {printers.length > 0 ? (
          <NavLink to="/settings/printers" className={`pill pill-${badPrinter ? 'warning' : 'success'}`} data-testid="printer-chip" title={badPrinter ? printerIssue(badPrinter) : t('net.printersOk', { ok: printers.length, n: printers.length })}>
            {printers.filter((p) => p.ok).length}/{printers.length}
          </NavLink>
        ) : null}
        <ThemeToggle />
        <LanguageToggle compact />
        <NavLink to="/settings/printers" className="top-link" data-testid="nav-settings">
          {t('nav.settings')}
        </NavLink>
        {staff ? (
          <Button size="sm" variant="ghost" icon={<Avatar name={staff.fullName} size="xs" />} label={t('common.lock')} onClick={() => void callOrToast('lock', {})} testId="lock-button">
            <span className="top-wide">{staff.fullName.split(' ')[0]}</span>
          </Button>
        ) : null}
        <Clock zone={outlet.timeZone} />
      </div>
    </header>
  );
}

function KitchenBanner() {
  const t = useT();
  const qc = useQueryClient();
  const lang = useLang();
  const { view, readAt } = useKitchenQueue();
  const now = useNow(1000);
  const [busy, setBusy] = useState(false);
  // One line, so the screen under it keeps its room; a tap on the words shows them all.
  const [open, setOpen] = useState(false);
  const waiting = (view?.jobs.length ?? 0) > 0;
  const groupName = useGroupName(useKitchenPrinters(waiting).data?.printers ?? []);
  if (!view || !waiting) return null;
  const groups = printerGroups(view.jobs);
  const elapsed = Math.floor((now - readAt) / 1000);
  const wait = Math.max(0, Math.min(...groups.map((g) => g.nextTry)) - elapsed);
  const reasonOf = (g: PrinterGroup) => slipReason(g.jobs[0] ?? {});
  const lead = bannerLead(groups.map(reasonOf));
  const names = groups
    .map((g) => {
      const named = t('kitchenAlert.banner.printer', { name: groupName(g), n: g.tickets });
      return lead.each ? `${named}: ${t(kotReasonKey(reasonOf(g)))}` : named;
    })
    .join(lang === 'ar' ? '، ' : ', ');
  const tail = view.stale ? t('kitchenAlert.hubDown') : wait > 0 ? t('kitchenAlert.banner.nextTry', { s: wait }) : t('kitchenAlert.banner.trying');
  const reprintAll = async () => {
    setBusy(true);
    try {
      const reply = await callCommand('reprint_all_kot_slips', {});
      if (reply.hub === 'unreachable') toast(t('kitchenAlert.hubDown'), { tone: 'error' });
      else if (reply.jobs.length > 0) toast(t('kitchenAlert.stillWaiting', { printer: printerGroups(reply.jobs).map((g) => groupName(g)).join(lang === 'ar' ? '، ' : ', ') }), { tone: 'error' });
    } catch (e) {
      toast(t('kitchenAlert.reprintFailed'), { tone: 'error', detail: normaliseError(e).message });
    } finally {
      setBusy(false);
      void qc.invalidateQueries({ queryKey: queryKeys.kotQueue });
    }
  };
  return (
    <div className={`banner banner-danger banner-kitchen${open ? ' banner-open' : ''}`} role="status" data-testid="banner-kitchen">
      <button type="button" className="banner-body banner-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-testid="banner-kitchen-words">
        <span className="banner-title">
          {t(lead.key)} {names}
        </span>
        <span className="banner-detail">· {tail}</span>
      </button>
      <Button size="sm" variant="inverse" busy={busy} onClick={() => void reprintAll()} testId="kitchen-reprint-all">
        {t('kitchenAlert.reprintAll')}
      </Button>
      <Button size="sm" variant="inverse" onClick={() => openKitchenSheet(groups[0]?.key ?? null)} testId="kitchen-view">
        {t('kitchenAlert.view')}
      </Button>
    </div>
  );
}

function StatusBar({ hints }: { hints: [string, string][] }) {
  const text = useText();
  const outlet = useOutlet();
  const app = useAppStatus().data;
  const hub = useHubStatus().data ?? app?.hub ?? null;
  const printers = usePrinters().data ?? [];
  const { day } = useDayOpen();
  const pill = syncPill(hub);
  const bad = printers.find((p) => !p.ok);
  const printerIssue = usePrinterIssue();
  const t = useT();
  const hubProblem = hubNotServing(hub) ? hubProblemText(hub) : null;
  return (
    <footer className="status-bar" data-testid="status-bar">
      <span>
        {app?.device?.deviceName ?? ''} · {pickName(outlet.snapshot.outletName || outlet.snapshot.profile.name, outlet.snapshot.outletNameAr)}
      </span>
      {day?.shiftBusinessDate ? <span> · {t('dayOpen.statusDay', { date: ltr(formatBusinessDate(day.shiftBusinessDate, outlet.snapshot.dateFormat)) })}</span> : null}
      <span className={`status-dot status-${pill.tone}`}>{text(pill.label)}</span>
      {hubProblem ? <span className="status-hub-problem" data-testid="status-hub-problem">{text(hubProblem)}</span> : null}
      {bad ? <span data-testid="status-printer">{printerIssue(bad)}</span> : null}
      <span className="status-hints">
        {hints.map(([k, label]) => (
          <span key={k}>
            <kbd className="kbd">{k}</kbd> {label}
          </span>
        ))}
      </span>
    </footer>
  );
}

export interface ScreenFrameProps {
  children: ReactNode;
  hints?: [string, string][];
  strip?: boolean;
  dayOpenBanner?: boolean;
}

export function ScreenFrame({ children, hints = [], strip = true, dayOpenBanner: withDayBanner = true }: ScreenFrameProps) {
  const { pathname } = useLocation();
  const app = useAppStatus().data;
  const hub = useHubStatus().data ?? app?.hub ?? null;
  const { blocked, day } = useDayOpen();
  const outlet = useOutlet();
  const refused = syncBanner(hub, pathname);
  return (
    <div className="screen-frame" data-testid="screen-frame">
      <TopBar />
      <div className="banner-stack">
        <KitchenBanner />
        <NetworkBanner />
        {withDayBanner && blocked && pathname !== '/day-open' ? <Banner banner={dayOpenBanner(day?.shiftBusinessDate ? ltr(formatBusinessDate(day.shiftBusinessDate, outlet.snapshot.dateFormat)) : null)} /> : null}
        {refused ? <Banner banner={refused} /> : null}
      </div>
      <div className="screen-body">{children}</div>
      {strip ? <KitchenStrip /> : null}
      <StatusBar hints={hints} />
      <KitchenSheetHost />
      <HoldOverrideHost />
      <BillPrintQuestion />
    </div>
  );
}
