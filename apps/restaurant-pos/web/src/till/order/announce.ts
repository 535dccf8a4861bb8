// What the screen says after sending lines to the kitchen or printing their tickets by hand:
// the sent toast with its ticket numbers, a warning per printer that took a ticket without
// confirming it, one notice per cause of failure naming every printer it holds (stations
// without a printer, printers not set up on this till, printers that did not print, each reason
// apart), and the tickets kept for a printer. A cause whose tickets wait in the kitchen queue is
// said by the frame's kitchen banner, above the screen, with its Reprint all and View buttons: no
// toast says it again over the dishes. Only a cause the banner does not show (its tickets are
// not in the queue as read, or the queue cannot be read) gets a sticky toast with Reprint and
// Details, updated by later failures of that cause and tied to its slips so that it goes once
// they printed.
import type { PrintedKot, PrintedSlip } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { currentLang, translate } from '../../shared/i18n';
import { dismissToast, toast, updateToast } from '../../shared/ui';
import { groupKey, type KotJob } from '../shell/banners';
import { registerKitchenToast, slipKey, type KotQueueReply, type SlipRef } from '../shell/kitchen';
import { kotReason, kotReasonKey } from '../shell/kitchenRules';
import { openKitchenSheet } from '../shell/KitchenSheet';
import { kotNumber, ticketStations, type FiredKot } from './entryRules';

export type PrintSlip = PrintedSlip;
export type PrintResult = PrintedKot;
/** The list separator of the language of the moment: the Arabic comma in Arabic. */
export function listJoin(items: readonly string[]): string {
  return items.join(currentLang() === 'ar' ? '، ' : ', ');
}

/** The sent toast: its title and detail. */
export function sentToast(kots: readonly FiredKot[], sent: number, withoutTicket: number, manual: boolean, stationName: (s: string) => string) {
  const stations = listJoin(ticketStations(kots).map(stationName));
  // Without a ticket there is no station to name: the title ends at the count.
  const full = translate('order.sent', { n: sent, stations });
  const title = stations === '' ? full.replace(/[\s·\u2068\u2069]+$/u, '') : full;
  const parts: string[] = [];
  if (kots.length > 0) parts.push(translate('order.sentKot', { numbers: kots.map(kotNumber).join(', ') }));
  if (withoutTicket > 0) parts.push(translate('order.noStation', { n: withoutTicket }));
  if (manual && kots.length > 0) parts.push(translate('order.printKotLater'));
  return { title, detail: parts.join(' · ') };
}

export interface Failure {
  key: string;
  printer: string;
  /** No printer at all was found for the station's tickets. */
  noPrinter: boolean;
  slips: SlipRef[];
  kots: Set<string>;
  reason: string | null;
  problem: string | null;
}

/** The slips of one result: its own slips, or the result itself as one slip of the whole ticket (no key). */
function slipsOf(r: PrintResult): PrintSlip[] {
  if (Array.isArray(r.slips) && r.slips.length > 0) return r.slips;
  return [{ printer: r.printer ?? '', printerKey: '', lines: [], ok: r.ok, problem: r.problem ?? null, reason: r.reason ?? null, unconfirmed: r.unconfirmed ?? false }];
}

/** Failures grouped per printer (by its key, else "name:" and its name). */
export function failuresByPrinter(results: readonly PrintResult[], name: (r: PrintResult, s: PrintSlip) => string): Failure[] {
  const out = new Map<string, Failure>();
  for (const r of results) {
    for (const s of slipsOf(r)) {
      if (s.ok !== false) continue;
      const printer = name(r, s);
      const rawPrinter = s.printer || r.printer || '';
      const key = groupKey({ printerKey: s.printerKey, printer: rawPrinter, station: r.station });
      const reason = s.reason ?? r.reason ?? null;
      const f = out.get(key) ?? { key, printer, noPrinter: rawPrinter === '', slips: [], kots: new Set<string>(), reason, problem: s.problem ?? null };
      // A result of a fire or a print by hand is a kitchen ticket.
      f.slips.push({ kot: r.kot, kind: 'ticket', printerKey: s.printerKey });
      f.kots.add(r.kot);
      out.set(key, f);
    }
  }
  return [...out.values()];
}

/**
 * What a failure is said as, one notice for each: a station that found no printer at all, a
 * printer not set up on this till, or a printer that did not print, by its reason.
 */
export function failureCause(f: Pick<Failure, 'noPrinter' | 'reason' | 'problem'>): string {
  const reason = kotReason(f.reason, f.problem);
  if (reason === 'not_set_up') return f.noPrinter ? 'no_printer' : 'not_set_up';
  return `offline:${reason}`;
}

/** One notice: the printers (or stations) that failed for one cause, and every slip they hold. */
export interface FailureNotice {
  cause: string;
  /** The printers' (for no printer, the stations') names in the order they first failed, each once. */
  printers: string[];
  /** Their group keys, as the kitchen sheet and the queue know them. */
  keys: string[];
  noPrinter: boolean;
  reason: string | null;
  problem: string | null;
  slips: SlipRef[];
  kots: Set<string>;
}

function sameSlipOnce(slips: readonly SlipRef[]): SlipRef[] {
  return slips.filter((s, i, all) => all.findIndex((x) => slipKey(x) === slipKey(s)) === i);
}

/** Adds `failures` to the notices of `earlier` (kept as they are), one notice per cause, in the order causes first appear. */
export function noticesByCause(failures: readonly Failure[], earlier: readonly FailureNotice[] = []): FailureNotice[] {
  const out = new Map<string, FailureNotice>(earlier.map((n) => [n.cause, { ...n, printers: [...n.printers], keys: [...n.keys], slips: [...n.slips], kots: new Set(n.kots) }]));
  for (const f of failures) {
    const cause = failureCause(f);
    const n = out.get(cause) ?? { cause, printers: [], keys: [], noPrinter: f.noPrinter, reason: f.reason, problem: f.problem, slips: [], kots: new Set<string>() };
    if (!n.printers.includes(f.printer)) n.printers.push(f.printer);
    if (!n.keys.includes(f.key)) n.keys.push(f.key);
    n.slips = sameSlipOnce([...n.slips, ...f.slips]);
    for (const k of f.kots) n.kots.add(k);
    out.set(cause, n);
  }
  return [...out.values()];
}

/** What a failure toast says first: no printer for the stations, printers not set up here, or printers offline. */
export function failureTitle(f: Pick<Failure, 'noPrinter' | 'reason' | 'problem'> & { printers: readonly string[] }): string {
  const reason = kotReason(f.reason, f.problem);
  const names = listJoin(f.printers);
  const many = f.printers.length > 1;
  if (reason === 'not_set_up') {
    if (f.noPrinter) return translate('kitchenAlert.toast.noPrinter', { station: names });
    return translate(many ? 'kitchenAlert.toast.notSetUpMany' : 'kitchenAlert.toast.notSetUp', many ? { printers: names } : { printer: names });
  }
  return translate(many ? 'kitchenAlert.toast.offlineMany' : 'kitchenAlert.toast.offline', many ? { printers: names } : { printer: names });
}

/** Whether a queued job is one of the notice's slips (a slip of a whole ticket has no printer key). */
function holds(n: Pick<FailureNotice, 'slips'>, j: KotJob): boolean {
  return n.slips.some((s) => s.kot === j.kotLocalId && s.kind === j.kind && (s.printerKey === '' || s.printerKey === (j.printerKey ?? '')));
}

/**
 * Whether the kitchen banner already says this notice's cause: some slip of it waits in the queue
 * as read, which the banner lists with its printer and reason.
 */
export function bannerShows(n: Pick<FailureNotice, 'slips'>, jobs: readonly KotJob[]): boolean {
  return jobs.some((j) => holds(n, j));
}

// The notice shown for each cause, while its toast stands.
const openNotices = new Map<string, { id: number; notice: FailureNotice }>();

async function queue(): Promise<KotJob[]> {
  try {
    return (await callCommand('kitchen_queue', {})).jobs ?? [];
  } catch {
    return [];
  }
}

async function reprint(slips: readonly SlipRef[]): Promise<void> {
  for (const s of slips) {
    try {
      await callCommand('reprint_kot_slip', { kot: s.kot, kind: s.kind, printerKey: s.printerKey, to: null });
    } catch {
      // The kitchen sheet shows what is still waiting.
    }
  }
}

/** Announces the print results of a send or a manual print. */
export async function announcePrints(results: readonly PrintResult[], printerName: (name: string | null | undefined) => string, stationName: (s: string) => string): Promise<void> {
  const name = (r: PrintResult, s: PrintSlip) => {
    const printer = s.printer || r.printer;
    return printer ? printerName(printer) : stationName(r.station);
  };
  const unconfirmed = new Set<string>();
  for (const r of results) for (const s of slipsOf(r)) if (s.ok !== false && s.unconfirmed === true) unconfirmed.add(name(r, s));
  for (const printer of unconfirmed) {
    toast(translate('kitchenAlert.toast.unconfirmed', { printer }), { tone: 'warning', detail: translate('print.unconfirmedHint'), duration: 12_000 });
  }
  const failures = failuresByPrinter(results, name);
  if (failures.length === 0) return;
  const jobs = await queue();
  for (const fresh of noticesByCause(failures)) {
    const shown = openNotices.get(fresh.cause);
    if (bannerShows(fresh, jobs)) {
      // The banner says it now: a toast of this cause still shown goes, so one notice stands.
      if (shown) {
        dismissToast(shown.id);
        openNotices.delete(fresh.cause);
      }
      continue;
    }
    const show = (n: FailureNotice) => {
      const waiting = jobs.filter((j) => n.keys.includes(groupKey({ printerKey: j.printerKey, printer: j.printerName ?? j.printer, station: j.station }))).length || n.kots.size;
      const reason = translate(kotReasonKey(kotReason(n.reason, n.problem)));
      const options = {
        tone: 'error' as const,
        sticky: true,
        kind: 'kitchen',
        detail: [translate(n.printers.length > 1 ? 'kitchenAlert.toast.waitingMany' : 'kitchenAlert.toast.waiting', { n: waiting }), reason].join(' · '),
        testId: 'kitchen-toast',
        actions: [
          { label: translate('kitchenAlert.reprint'), run: () => void reprint(n.slips), testId: 'kitchen-toast-reprint' },
          { label: translate('kitchenAlert.details'), run: () => openKitchenSheet(n.keys.length === 1 ? (n.keys[0] as string) : null), testId: 'kitchen-toast-details' },
        ],
      };
      return { title: failureTitle(n), options };
    };
    // A toast of this cause still shown takes the new printers and slips; else a new one says them.
    const merged = shown ? (noticesByCause(failures.filter((f) => failureCause(f) === fresh.cause), [shown.notice])[0] as FailureNotice) : null;
    const again = merged ? show(merged) : null;
    const kept = shown !== undefined && again !== null && updateToast(shown.id, again.title, again.options);
    const notice = kept && merged ? merged : fresh;
    let id = shown?.id ?? 0;
    if (!kept) {
      const first = show(fresh);
      id = toast(first.title, first.options);
    }
    openNotices.set(fresh.cause, { id, notice });
    registerKitchenToast(id, notice.slips);
  }
}

/** After a manual print that printed nothing: the tickets kept, per printer. */
export async function announceKept(kotIds: readonly string[], printerName: (name: string | null | undefined) => string): Promise<void> {
  const wanted = new Set(kotIds);
  const jobs = (await queue()).filter((j) => wanted.has(j.kotLocalId));
  const printers: string[] = [];
  for (const j of jobs) {
    const n = printerName(j.printerName ?? j.printer);
    if (!printers.includes(n)) printers.push(n);
  }
  if (printers.length === 0) return;
  const first = jobs[0];
  toast(translate('kitchenAlert.toast.kept', { printers: listJoin(printers) }), {
    tone: 'error',
    detail: translate('kitchenAlert.toast.keptHint'),
    actions: [{ label: translate('kitchenAlert.details'), run: () => openKitchenSheet(first?.printerKey ?? null) }],
  });
}
