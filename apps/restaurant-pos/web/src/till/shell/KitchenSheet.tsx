// The sheet of kitchen tickets waiting to print, opened from the kitchen banner's "View" and
// from the order screens' kitchen toasts (`openKitchenSheet`): the printer groups (the focused
// one first), each slip with what it is, why it did not print and when it is tried again, and
// per slip "Reprint" and "Send to another printer". A reprint of a slip is single-flight.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState, useSyncExternalStore } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import { useOrders, useOutlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { createListeners } from '../../shared/helpers/listeners';
import { pickName, useLang, useT } from '../../shared/i18n';
import { Button, Dialog, Spinner, toast, useNow } from '../../shared/ui';
import { printerGroups, type KotJob, type PrinterGroup } from './banners';
import { jobSlip, slipKey, useKitchenQueue, type SlipRef } from './kitchen';
import { kitchenPrinterName, kotReasonKey, slipReason } from './kitchenRules';
import { numberTag } from '../orders/labels';

// ---- the sheet's store: closed (undefined) or open with a focused group key (or none) ----

let sheet: { focus: string | null } | undefined;
const sheetListeners = createListeners();

export function openKitchenSheet(focus: string | null): void {
  sheet = { focus };
  sheetListeners.notify();
}

export function closeKitchenSheet(): void {
  sheet = undefined;
  sheetListeners.notify();
}

export interface KitchenPrinter {
  id: string;
  name: string;
  nameAr?: string | null;
  active: boolean;
  setUpHere: boolean;
}

interface KitchenPrinters {
  printers: KitchenPrinter[];
}

export function useKitchenPrinters(enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.kitchenPrinters,
    queryFn: () => callCommand('kitchen_printers', {}),
    staleTime: freshness.kitchenPrinters,
    enabled,
  });
}

/** The printers a slip may be sent to instead: active, set up here and not its own. */
export function otherPrinters(printers: readonly KitchenPrinter[], job: Pick<KotJob, 'printerName' | 'printer'>): KitchenPrinter[] {
  const own = job.printerName ?? job.printer ?? '';
  return printers.filter((p) => p.active && p.setUpHere && p.name !== own);
}

/** The groups with the focused one first. */
export function focusedFirst(groups: readonly PrinterGroup[], focus: string | null): PrinterGroup[] {
  const i = groups.findIndex((g) => g.key === focus);
  return i <= 0 ? [...groups] : [groups[i] as PrinterGroup, ...groups.slice(0, i), ...groups.slice(i + 1)];
}

/** How a printer is named on screen, with the Arabic name kitchen_printers gives. */
export function usePrinterLabel(printers: readonly KitchenPrinter[]): (name: string | null | undefined) => string {
  const t = useT();
  const lang = useLang();
  return (name) => {
    const known = printers.find((p) => p.name === name);
    return kitchenPrinterName(name, known?.nameAr ?? null, lang) ?? t('kitchenAlert.anonymousPrinter');
  };
}

/** How a kitchen station is named on screen: its Arabic name in Arabic when it has one. */
export function useStationName(): (station: string) => string {
  const stations = useOutlet().stationsByName;
  useLang();
  return useCallback(
    (s: string) => {
      const st = stations.get(s);
      const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
      return st ? pickName(text(st.station_name) || s, text(st.station_name_ar) || null) : s;
    },
    [stations],
  );
}

/** A printer group's name: its printer's, else that of the station whose tickets found none. */
export function useGroupName(printers: readonly KitchenPrinter[]): (g: Pick<PrinterGroup, 'name' | 'station'>) => string {
  const label = usePrinterLabel(printers);
  const station = useStationName();
  return (g) => (g.name === '' && g.station ? station(g.station) : label(g.name));
}

function orderLabel(order: OrderRecord | undefined, job: KotJob): string {
  if (order?.table) return String(order.table);
  const no = order?.order_number ?? job.orderNumber;
  return no !== undefined && no !== null ? numberTag(String(no)) : '';
}

function itemCount(job: KotJob, order: OrderRecord | undefined): number {
  if (Array.isArray(job.lines) && job.lines.length > 0) return job.lines.length;
  return (order?.lines ?? []).filter((l) => l.kot === job.kotLocalId && l.status !== 'cancelled').length;
}

const KIND_KEYS: Record<string, string> = { ticket: 'kotQueue.ticket', cancel: 'kotQueue.cancel', void: 'kotQueue.void' };

function JobRow({ job, printers, elapsed, label, where }: { job: KotJob; printers: KitchenPrinter[]; elapsed: number; label: (name: string | null | undefined) => string; where: string }) {
  const t = useT();
  const qc = useQueryClient();
  const order = (useOrders().data ?? []).find((o) => o.local_id === job.orderLocalId);
  const [unfolded, setUnfolded] = useState(false);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const wait = Math.max(0, (job.nextTrySeconds ?? 0) - elapsed);
  const name = orderLabel(order, job);
  const table = job.table ?? (order?.table as string | null | undefined) ?? null;
  const others = otherPrinters(printers, job);

  const reprint = async (to: string | null) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    const slip: SlipRef = jobSlip(job);
    try {
      const left = await callCommand('reprint_kot_slip', { kot: slip.kot, kind: slip.kind, printerKey: slip.printerKey, to });
      const remaining = Array.isArray(left) ? left : [];
      if (remaining.some((j) => slipKey(jobSlip(j)) === slipKey(slip))) toast(t('kitchenAlert.stillWaiting', { printer: where }), { tone: 'error' });
      else if (remaining.length > 0) toast(t('kitchenAlert.printedOn', { printers: to ? label(to) : where }));
    } catch (e) {
      toast(t('kitchenAlert.reprintFailed'), { tone: 'error', detail: normaliseError(e).message });
    } finally {
      running.current = false;
      setBusy(false);
      void qc.invalidateQueries({ queryKey: queryKeys.kotQueue });
    }
  };

  const kindTone = job.kind === 'ticket' ? '' : ' kitchen-job-stop';
  return (
    <li className="kitchen-job" data-testid={`kitchen-job-${job.kotLocalId}-${job.kind}`}>
      <div className="kitchen-job-what">
        <span className={`kitchen-job-kind${kindTone}`}>{t(KIND_KEYS[job.kind] ?? 'kotQueue.ticket')}</span>
        {job.printedNo !== undefined && job.printedNo !== null ? <span>{numberTag(job.printedNo)}</span> : null}
        {name ? <span className="kitchen-job-order">{name}</span> : null}
        {table !== name ? <span>{table ?? t('kitchenAlert.row.takeaway')}</span> : null}
        <span>{t('common.items', { n: itemCount(job, order) })}</span>
      </div>
      <div className="kitchen-job-why">
        <span>{where}</span>
        {job.onHub ? <span>{t('kitchenAlert.row.onHub')}</span> : null}
        <span data-testid="kitchen-job-reason">{t(kotReasonKey(slipReason(job)))}</span>
        {(job.attempts ?? 0) > 0 ? <span>{t('kitchenAlert.row.attempts', { n: job.attempts ?? 0 })}</span> : null}
        <span>{wait > 0 ? t('kitchenAlert.banner.nextTry', { s: wait }) : t('kitchenAlert.banner.trying')}</span>
      </div>
      <div className="kitchen-job-actions">
        <Button size="sm" variant="primary" busy={busy} onClick={() => void reprint(null)} testId="kitchen-job-reprint">
          {t('kitchenAlert.reprint')}
        </Button>
        {job.printerKey ? (
          <Button size="sm" variant="ghost" onClick={() => setUnfolded((u) => !u)} testId="kitchen-job-send">
            {t('kitchenAlert.sendTo')}
          </Button>
        ) : null}
      </div>
      {unfolded ? (
        <div className="kitchen-job-others" data-testid="kitchen-job-others">
          <p className="kitchen-job-hint">{t('kitchenAlert.sendTo.hint')}</p>
          {others.length === 0 ? (
            <p>{t('kitchenAlert.sendTo.none')}</p>
          ) : (
            others.map((p) => (
              <Button key={p.id} size="sm" variant="secondary" disabled={busy} onClick={() => void reprint(p.name)} testId={`kitchen-job-to-${p.id}`}>
                {label(p.name)}
              </Button>
            ))
          )}
        </div>
      ) : null}
    </li>
  );
}

/** The sheet while it is open; rendered once by the frame. */
export function KitchenSheetHost() {
  const open = useSyncExternalStore(sheetListeners.subscribe, () => sheet);
  return open ? <KitchenSheet focus={open.focus} /> : null;
}

function KitchenSheet({ focus }: { focus: string | null }) {
  const t = useT();
  const { view, readAt } = useKitchenQueue();
  const printers = useKitchenPrinters(true).data?.printers ?? [];
  const label = usePrinterLabel(printers);
  const groupName = useGroupName(printers);
  const now = useNow(1000);
  const elapsed = Math.max(0, Math.floor((now - readAt) / 1000));
  const groups = focusedFirst(printerGroups(view?.jobs ?? []), focus);
  return (
    <Dialog title={t('kitchenAlert.sheet.title')} subtitle={t('kitchenAlert.sheet.subtitle')} onClose={closeKitchenSheet} testId="kitchen-sheet" className="dialog-wide">
      {/* Until the queue is read nothing is known: "every ticket printed" is said only of a queue read empty. */}
      {view === null ? (
        <p className="kitchen-sheet-empty" data-testid="kitchen-sheet-reading">
          <Spinner size={20} />
        </p>
      ) : groups.length === 0 ? (
        <p className="kitchen-sheet-empty" data-testid="kitchen-sheet-empty">
          {t('kitchenAlert.sheet.empty')}
        </p>
      ) : (
        groups.map((g) => (
          <section key={g.key} className="kitchen-group" data-testid={`kitchen-group-${g.key}`}>
            <h3 className="kitchen-group-title">{t('kitchenAlert.banner.printer', { name: groupName(g), n: g.tickets })}</h3>
            <ul className="kitchen-jobs">
              {g.jobs.map((job) => (
                <JobRow key={slipKey(jobSlip(job))} job={job} printers={printers} elapsed={elapsed} label={label} where={groupName(g)} />
              ))}
            </ul>
          </section>
        ))
      )}
    </Dialog>
  );
}
