// What the frame's banners and sync pill say, from the hub status, the kitchen queue and the
// day-open status. Each answer is a dictionary key with its parameters; screens translate. Pure.
import type { KotPrintJob } from '../../shared/contract';
import type { HubStatus } from '../../shared/frame/types';
import type { Params } from '../../shared/i18n';
import { listenProblemText } from '../settings/hub/hubRules';

export type SyncState = 'online' | 'hub' | 'internet' | 'stalled';

export function syncState(hub: HubStatus | null | undefined): SyncState {
  if (!hub) return 'online';
  if (hub.hubReachable === false) return 'hub';
  if (hub.serverReachable === false) return 'internet';
  if (hub.stalled || hub.authRequired) return 'stalled';
  return 'online';
}

export type Tone = 'danger' | 'warning' | 'accent' | 'success';

export interface Text {
  key: string;
  params?: Params;
}

export interface BannerView {
  id: string;
  tone: Tone;
  title: Text;
  detail?: Text;
  /** The banner's button: a path to open, or an action the frame runs. */
  action?: { label: Text; to?: string; run?: 'sign-in-again' | 'retry-sync' | 'reprint-all' | 'view-kitchen' };
}

export interface PillView {
  tone: Tone;
  label: Text;
  count?: Text;
}

/**
 * The sync pill. A till the hub removed says so: the hub refuses it, which reads as a refused
 * sign-in, and no sign-in lets it back in.
 */
export function syncPill(hub: HubStatus | null | undefined): PillView {
  const state = syncState(hub);
  const count = { key: 'net.pending', params: { n: hub?.pending ?? 0 } };
  if (hub?.revoked) return { tone: 'danger', label: { key: 'net.removed' }, count };
  switch (state) {
    case 'hub':
      return { tone: 'danger', label: { key: 'net.hubDown' }, count };
    case 'stalled':
      return { tone: 'danger', label: { key: hub?.authRequired ? 'net.signInAgain' : 'net.stalled' }, count };
    case 'internet':
      return { tone: 'warning', label: { key: 'net.internetDown' }, count };
    default:
      return (hub?.pending ?? 0) > 0 ? { tone: 'accent', label: count } : { tone: 'success', label: { key: 'net.synced' } };
  }
}

/**
 * What keeps the outlet hub from this till, as a sentence: on the hub, the port it cannot open
 * (another program holds it, or the system refuses it); on a paired till that cannot reach its
 * hub, what it saw at the hub's address. Null when nothing is known to be wrong.
 */
export function hubProblemText(hub: HubStatus | null | undefined): Text | null {
  const problem = hub?.hubProblem;
  if (!hub || !problem) return null;
  switch (problem.kind) {
    case 'port_in_use':
    case 'port_unavailable':
      return listenProblemText({ kind: problem.kind, port: problem.port });
    case 'certificate':
      return { key: 'net.hub.detail.certificate' };
    case 'no_answer':
      return { key: 'net.hub.detail.noAnswer' };
    case 'unreachable':
      return { key: 'net.hub.detail.unreachable' };
    default:
      return null;
  }
}

/** Whether this till is the outlet hub and its server does not run (its port cannot be opened). */
export function hubNotServing(hub: HubStatus | null | undefined): boolean {
  return hub?.role === 'hub' && (hub.hubProblem?.kind === 'port_in_use' || hub.hubProblem?.kind === 'port_unavailable');
}

export interface NetworkContext {
  unlocked: boolean;
  /** The device's ERP user, for the sign-in case. */
  deviceUser: string;
}

/** The network banner: revoked, the stall banner, hub down or internet down; null when online. */
export function networkBanner(hub: HubStatus | null | undefined, ctx: NetworkContext): BannerView | null {
  if (!hub) return null;
  if (hub.revoked) {
    return {
      id: 'revoked',
      tone: 'danger',
      title: { key: 'net.revoked.title' },
      detail: { key: 'net.revoked.detail' },
      action: ctx.unlocked ? { label: { key: 'net.revoked.open' }, to: '/settings/hub' } : undefined,
    };
  }
  const n = hub.pending ?? 0;
  switch (syncState(hub)) {
    case 'hub': {
      // A paired till names what it saw at the hub's address, when it knows.
      const seen = hub.hubProblem && !hub.hubProblem.kind.startsWith('port_') ? hubProblemText(hub) : null;
      return { id: 'hub', tone: 'danger', title: { key: 'net.hub.title' }, detail: seen ?? { key: 'net.hub.detail' } };
    }
    case 'internet':
      return { id: 'internet', tone: 'warning', title: { key: 'net.internet.title' }, detail: { key: 'net.internet.detail', params: { n } } };
    case 'stalled':
      if (hub.authRequired && hub.role !== 'terminal') {
        return {
          id: 'auth',
          tone: 'danger',
          title: { key: 'net.auth.title', params: { n } },
          detail: { key: 'net.auth.detail', params: { user: ctx.deviceUser } },
          action: ctx.unlocked ? { label: { key: 'net.signInAgain' }, run: 'sign-in-again' } : undefined,
        };
      }
      return {
        id: 'stalled',
        tone: 'danger',
        title: { key: 'net.stalled.title', params: { n } },
        detail: hub.syncError ? { key: 'net.stalled.detail', params: { error: hub.syncError } } : { key: 'net.stalled.noAnswer' },
        action: { label: { key: 'net.retry' }, run: 'retry-sync' },
      };
    default:
      return null;
  }
}

/** The refused-changes banner (hidden under "/settings/sync"); refused changes come before bill checks. */
export function syncBanner(hub: HubStatus | null | undefined, path: string): BannerView | null {
  if (!hub || path.startsWith('/settings/sync')) return null;
  const review = { label: { key: 'sync.banner.review' }, to: '/settings/sync' };
  if ((hub.blocked ?? 0) > 0) {
    return { id: 'refused', tone: 'danger', title: { key: 'sync.banner.title', params: { n: hub.blocked } }, detail: { key: 'sync.banner.detail' }, action: review };
  }
  if ((hub.charges ?? 0) > 0) {
    return { id: 'charges', tone: 'warning', title: { key: 'sync.charges.banner.title', params: { n: hub.charges } }, detail: { key: 'sync.charges.banner.detail' }, action: review };
  }
  return null;
}

/** The day-open banner's title: a day left open, or no day open. */
export function dayOpenBanner(shiftBusinessDate: string | null): BannerView {
  return {
    id: 'day',
    tone: 'warning',
    title: shiftBusinessDate ? { key: 'dayOpen.banner.behind', params: { date: shiftBusinessDate } } : { key: 'dayOpen.banner.notOpen' },
    action: { label: { key: 'dayOpen.banner.go' }, to: '/day-open' },
  };
}

/** A kitchen slip that has not printed yet, as the core's kitchen queue lists it. */
export type KotJob = KotPrintJob;

export interface PrinterGroup {
  key: string;
  name: string;
  /** The station whose tickets found no printer at all (the group has no printer name). */
  station: string | null;
  tickets: number;
  nextTry: number;
  jobs: KotJob[];
}

/**
 * The group a slip belongs to: its printer's key, else "name:" and the printer's name, else, for
 * a ticket that found no printer, "station:" and its station.
 */
export function groupKey(slip: { printerKey?: string | null; printer?: string | null; station?: string | null }): string {
  if (slip.printerKey) return slip.printerKey;
  const name = slip.printer ?? '';
  return name === '' && slip.station ? `station:${slip.station}` : `name:${name}`;
}

/** Jobs grouped by printer: most tickets first, then by name. */
export function printerGroups(jobs: readonly KotJob[]): PrinterGroup[] {
  const groups = new Map<string, PrinterGroup & { ids: Set<string> }>();
  for (const job of jobs) {
    const name = job.printerName ?? job.printer ?? '';
    const key = groupKey({ printerKey: job.printerKey, printer: name, station: job.station });
    const station = name === '' ? (job.station ?? null) : null;
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { key, name, station, tickets: 0, nextTry: Number.POSITIVE_INFINITY, jobs: [], ids: new Set() }));
    g.jobs.push(job);
    g.ids.add(job.kotLocalId);
    g.tickets = g.ids.size;
    g.nextTry = Math.min(g.nextTry, Math.max(0, job.nextTrySeconds ?? 0));
  }
  return [...groups.values()]
    .map(({ ids: _ids, ...g }) => g)
    .sort((a, b) => b.tickets - a.tickets || a.name.localeCompare(b.name));
}

export interface ChipView {
  ok: boolean;
  label: Text;
}

/**
 * The hub chip: green "Hub" while the hub answers and serves, else red: the hub not serving (on
 * the hub), not reachable, or, on a till the hub removed, "Not on the hub" (it answers, and
 * refuses this till).
 */
export function hubChip(hub: HubStatus | null | undefined): ChipView {
  if (hub?.revoked) return { ok: false, label: { key: 'net.hubRemoved' } };
  if (hubNotServing(hub)) return { ok: false, label: { key: 'net.hubNotServing' } };
  if (hub && !hub.hubReachable) return { ok: false, label: { key: 'net.hubDown' } };
  return { ok: true, label: { key: 'net.hubOk' } };
}

/** The hub chip's tooltip: on the hub itself its role, address and paired devices online. */
export function hubChipTitle(hub: HubStatus, t: (key: string, params?: Params) => string): string {
  if (hub.role !== 'hub') return hub.hubAddress ?? '';
  return [t('net.hubThis'), hub.hubAddress ?? '', t('net.hubDevices', { n: hub.devicesOnline })].filter((p) => p !== '').join(' · ');
}
