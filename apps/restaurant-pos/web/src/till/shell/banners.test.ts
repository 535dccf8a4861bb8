import { describe, expect, it } from 'vitest';
import { demoOrder } from '../../shared/demo/records';
import type { HubStatus } from '../../shared/frame/types';
import { foldKitchenReply, printedSince, settledToasts, slipOrderName } from './kitchen';
import { hubChip, hubChipTitle, hubNotServing, hubProblemText, networkBanner, printerGroups, syncBanner, syncPill, syncState, type KotJob } from './banners';

const base: HubStatus = {
  role: 'hub', hubReachable: true, serverReachable: true, hubAddress: '192.168.1.20', devicesOnline: 0, pending: 3,
  blocked: 0, lastSyncedAt: null, revoked: false, charges: 0, syncError: null, authRequired: false, stalled: false, hubProblem: null,
};
const hub = (change: Partial<HubStatus>): HubStatus => ({ ...base, ...change });

describe('the network banner and the sync pill', () => {
  it.each<[string, HubStatus | null, string, string | null, string, string | undefined]>([
    ['no status yet', null, 'online', null, 'net.synced', undefined],
    ['online with changes to send', hub({}), 'online', null, 'net.pending', undefined],
    ['online, nothing to send', hub({ pending: 0 }), 'online', null, 'net.synced', undefined],
    ['hub down', hub({ role: 'terminal', hubReachable: false }), 'hub', 'net.hub.title', 'net.hubDown', undefined],
    ['internet down', hub({ serverReachable: false }), 'internet', 'net.internet.title', 'net.internetDown', undefined],
    ['hub down wins over internet down', hub({ hubReachable: false, serverReachable: false }), 'hub', 'net.hub.title', 'net.hubDown', undefined],
    ['key refused on a hub', hub({ authRequired: true }), 'stalled', 'net.auth.title', 'net.signInAgain', 'sign-in-again'],
    ['key refused on a paired till', hub({ role: 'terminal', authRequired: true }), 'stalled', 'net.stalled.title', 'net.signInAgain', 'retry-sync'],
    ['stalled', hub({ stalled: true, syncError: 'HTTP 500' }), 'stalled', 'net.stalled.title', 'net.stalled', 'retry-sync'],
    // A removed till: the hub refuses it, which the status also reads as a refused sign-in; no sign-in helps.
    ['revoked', hub({ role: 'terminal', revoked: true }), 'online', 'net.revoked.title', 'net.removed', undefined],
    ['revoked, its sign-in refused', hub({ role: 'terminal', revoked: true, authRequired: true }), 'stalled', 'net.revoked.title', 'net.removed', undefined],
  ])('%s', (_what, status, state, title, pill, run) => {
    expect(syncState(status)).toBe(state);
    const banner = networkBanner(status, { unlocked: true, deviceUser: 'owner@site' });
    expect(banner?.title.key ?? null).toBe(title);
    expect(banner?.action?.run).toBe(run);
    expect(syncPill(status).label.key).toBe(pill);
  });

  it('offers signing in again only while unlocked, naming the device user', () => {
    const locked = networkBanner(hub({ authRequired: true }), { unlocked: false, deviceUser: 'owner@site' });
    expect(locked?.action).toBeUndefined();
    expect(locked?.detail).toEqual({ key: 'net.auth.detail', params: { user: 'owner@site' } });
  });

  it('says what the stalled sync answered, or that nothing went through', () => {
    expect(networkBanner(hub({ stalled: true, syncError: 'HTTP 500' }), { unlocked: true, deviceUser: '' })?.detail).toEqual({ key: 'net.stalled.detail', params: { error: 'HTTP 500' } });
    expect(networkBanner(hub({ stalled: true }), { unlocked: true, deviceUser: '' })?.detail).toEqual({ key: 'net.stalled.noAnswer' });
  });

  it('links the revoked banner to the hub settings only while unlocked', () => {
    expect(networkBanner(hub({ revoked: true }), { unlocked: true, deviceUser: '' })?.action?.to).toBe('/settings/hub');
    expect(networkBanner(hub({ revoked: true }), { unlocked: false, deviceUser: '' })?.action).toBeUndefined();
  });
});

describe('what keeps the hub away', () => {
  it.each<[string, Partial<HubStatus>, string | null, boolean, string]>([
    ['nothing known', {}, null, false, 'net.hub.detail'],
    ['the hub cannot open its port: another program holds it', { hubProblem: { kind: 'port_in_use', port: 31148 } }, 'hub.portInUse', true, 'net.hub.detail'],
    ['the hub cannot open its port for another reason', { hubProblem: { kind: 'port_unavailable', port: 80 } }, 'hub.portUnavailable', true, 'net.hub.detail'],
    ['a paired till meets another certificate at the hub', { role: 'terminal', hubReachable: false, hubProblem: { kind: 'certificate', port: null } }, 'net.hub.detail.certificate', false, 'net.hub.detail.certificate'],
    ['a paired till gets no answer in time', { role: 'terminal', hubReachable: false, hubProblem: { kind: 'no_answer', port: null } }, 'net.hub.detail.noAnswer', false, 'net.hub.detail.noAnswer'],
    ['a paired till finds nothing at the address', { role: 'terminal', hubReachable: false, hubProblem: { kind: 'unreachable', port: null } }, 'net.hub.detail.unreachable', false, 'net.hub.detail.unreachable'],
    ['a paired till, hub down, cause not known', { role: 'terminal', hubReachable: false }, null, false, 'net.hub.detail'],
  ])('%s', (_what, change, text, notServing, detail) => {
    const status = hub(change);
    expect(hubProblemText(status)?.key ?? null).toBe(text);
    expect(hubNotServing(status)).toBe(notServing);
    const banner = networkBanner(hub({ role: 'terminal', hubReachable: false, ...change }), { unlocked: true, deviceUser: '' });
    expect(banner?.detail?.key).toBe(detail);
  });

  it('names the port the hub cannot open', () => {
    expect(hubProblemText(hub({ hubProblem: { kind: 'port_in_use', port: 31148 } }))).toEqual({ key: 'hub.portInUse', params: { port: 31148 } });
  });
});

describe('the sync banner', () => {
  it.each<[string, Partial<HubStatus>, string, string | null]>([
    ['nothing refused', {}, '/floor', null],
    ['refused changes', { blocked: 2 }, '/floor', 'sync.banner.title'],
    ['bills to check', { charges: 1 }, '/floor', 'sync.charges.banner.title'],
    ['both: refused changes only', { blocked: 1, charges: 4 }, '/floor', 'sync.banner.title'],
    ['hidden under the sync settings', { blocked: 1 }, '/settings/sync', null],
  ])('%s', (_what, change, path, title) => {
    expect(syncBanner(hub(change), path)?.title.key ?? null).toBe(title);
  });
});

/** A kitchen slip as the core's queue lists it, with what the case does not set left empty. */
function kotJob(j: Pick<KotJob, 'kotLocalId'> & Partial<KotJob>): KotJob {
  return {
    kind: 'ticket', orderLocalId: 'O1', orderNumber: null, table: null, station: null, printer: null, printedNo: null, attempts: 1, lastError: null,
    createdAt: '2026-12-27T11:58:00Z', printerKey: '', ...j,
  };
}

describe('kitchen printer groups', () => {
  // An older core gave a whole ticket no key at all.
  const job = (kotLocalId: string, printerKey: string | null, printerName: string, nextTrySeconds: number): KotJob =>
    kotJob({ kotLocalId, printerKey: printerKey as string, printerName, nextTrySeconds });
  it('counts distinct tickets, keeps the smallest wait and sorts by tickets then name', () => {
    const groups = printerGroups([
      job('K1', 'grill', 'Grill', 12), job('K1', 'grill', 'Grill', 4), job('K2', 'bar', 'Bar', 9), job('K3', 'bar', 'Bar', 15), job('K4', null, 'Cold', -2),
    ]);
    expect(groups.map((g) => [g.key, g.tickets, g.nextTry])).toEqual([['bar', 2, 9], ['name:Cold', 1, 0], ['grill', 1, 4]]);
  });

  // Whole tickets come with an empty key (the core's answer): by their printer, or, with none at
  // all, by their station, each station a group of its own.
  it.each([
    ['a whole ticket for a named printer', { printerKey: '', printer: 'Grill printer', printerName: null, station: 'Hot' }, 'name:Grill printer', 'Grill printer', null],
    ['a whole ticket that found no printer', { printerKey: '', printer: null, printerName: null, station: 'Hot' }, 'station:Hot', '', 'Hot'],
    ['an older core without the key', { printerKey: null as unknown as string, printer: null, printerName: null, station: 'Cold' }, 'station:Cold', '', 'Cold'],
    ['a kept slip', { printerKey: 'p1', printer: 'Grill', printerName: 'Grill', station: 'Hot' }, 'p1', 'Grill', null],
  ] as const)('%s', (_what, slip, key, name, station) => {
    const [g] = printerGroups([kotJob({ kotLocalId: 'K1', nextTrySeconds: 3, ...slip })]);
    expect([g?.key, g?.name, g?.station]).toEqual([key, name, station]);
  });

  it('keeps two stations without a printer apart', () => {
    const none = (kotLocalId: string, station: string): KotJob => kotJob({ kotLocalId, printerKey: '', printerName: null, printer: null, station, nextTrySeconds: 1 });
    expect(printerGroups([none('K1', 'Hot'), none('K2', 'Bar'), none('K3', 'Hot')]).map((g) => [g.key, g.tickets])).toEqual([['station:Hot', 2], ['station:Bar', 1]]);
  });
});

describe('the hub slips kept for the kitchen banner', () => {
  const job = (kotLocalId: string, onHub: boolean): KotJob => kotJob({ kotLocalId, printerKey: 'grill', printerName: 'Grill', nextTrySeconds: 5, onHub });
  it('remembers the hub slips, shows them while the hub is away and forgets them on a till alone', () => {
    const first = foldKitchenReply([], { hub: 'answered', jobs: [job('K1', true), job('K2', false)] });
    expect(first.memory.map((j) => j.kotLocalId)).toEqual(['K1']);
    expect(first.view.stale).toBe(false);
    const away = foldKitchenReply(first.memory, { hub: 'unreachable', jobs: [job('K2', false)] });
    expect(away.view.jobs.map((j) => j.kotLocalId)).toEqual(['K2', 'K1']);
    expect(away.view.stale).toBe(true);
    expect(foldKitchenReply([], { hub: 'unreachable', jobs: [] }).view.stale).toBe(false);
    expect(foldKitchenReply(first.memory, { hub: 'none', jobs: [] }).memory).toEqual([]);
  });
});

describe('the hub chip', () => {
  it.each<[string, HubStatus | null, boolean, string]>([
    ['no status yet', null, true, 'net.hubOk'],
    ['a paired till whose hub answers', hub({ role: 'terminal' }), true, 'net.hubOk'],
    ['a paired till whose hub is away', hub({ role: 'terminal', hubReachable: false }), false, 'net.hubDown'],
    ['the hub whose port is taken', hub({ hubProblem: { kind: 'port_in_use', port: 8443 } }), false, 'net.hubNotServing'],
    // The hub answers a removed till, to refuse it: never green.
    ['a till the hub removed', hub({ role: 'terminal', revoked: true, authRequired: true }), false, 'net.hubRemoved'],
  ])('%s', (_what, status, ok, key) => {
    expect(hubChip(status)).toEqual({ ok, label: { key } });
  });

  const t = (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ''}`;
  it.each<[string, Partial<HubStatus>, string]>([
    ['on the hub', { role: 'hub', devicesOnline: 2 }, 'net.hubThis · 192.168.1.20 · net.hubDevices{"n":2}'],
    ['on a paired till', { role: 'terminal' }, '192.168.1.20'],
  ])('%s', (_what, change, want) => {
    expect(hubChipTitle(hub(change), t)).toBe(want);
  });
});

describe('slips printed since the last reply', () => {
  const slip = (kotLocalId: string, kind: string, orderLocalId: string, printedNo: number | null, orderNumber = 9): KotJob =>
    kotJob({ kotLocalId, kind, printerKey: 'grill', printerName: 'Grill', nextTrySeconds: 0, orderLocalId, printedNo: printedNo === null ? null : String(printedNo), orderNumber: String(orderNumber) });
  const order = (local_id: string, kots: { local_id: string; status: string }[]) => demoOrder({ local_id, status: 'open', kots });
  it.each<[string, KotJob[], KotJob[], ReturnType<typeof order>[], string[]]>([
    ['a printed ticket of a live order', [slip('K1', 'ticket', 'O1', 12)], [], [order('O1', [{ local_id: 'K1', status: 'open' }])], ['#12']],
    ['still waiting', [slip('K1', 'ticket', 'O1', 12)], [slip('K1', 'ticket', 'O1', 12)], [order('O1', [{ local_id: 'K1', status: 'open' }])], []],
    ['the order is gone', [slip('K1', 'ticket', 'O1', 12)], [], [], []],
    ['the ticket was cancelled', [slip('K1', 'ticket', 'O1', 12)], [], [order('O1', [{ local_id: 'K1', status: 'cancelled' }])], []],
    ['the ticket is not on the order', [slip('K1', 'ticket', 'O1', 12)], [], [order('O1', [])], []],
    ['a void slip needs only its order', [slip('K1', 'void', 'O1', null, 4)], [], [order('O1', [])], ['#4']],
  ])('%s', (_what, before, after, orders, want) => {
    expect(printedSince(before, after, orders)).toEqual(want);
  });

  it('settles the toasts none of whose slips waits', () => {
    const waiting = [slip('K1', 'ticket', 'O1', 1)];
    const registered = new Map([
      [1, [{ kot: 'K1', kind: 'ticket', printerKey: 'grill' }]],
      [2, [{ kot: 'K2', kind: 'ticket', printerKey: 'grill' }]],
      [3, [{ kot: 'K1', kind: 'void', printerKey: 'grill' }, { kot: 'K1', kind: 'ticket', printerKey: 'grill' }]],
    ]);
    expect(settledToasts(registered, waiting)).toEqual([2]);
  });
});

describe('a slip named by its order as the floor names it', () => {
  const tables = new Map([['T3', { name: 'T3', table_label: 'T3' }], ['Terrace-1', { name: 'Terrace-1', table_label: 'حديقة ١' }]]);
  const slip = (over: Partial<KotJob>): KotJob => kotJob({ kotLocalId: '1957d059-ef11-4a7e-9b1c-0c2f2ab7a001', printerKey: 'cold', printerName: 'Cold Kitchen printer', ...over });
  it.each<[string, KotJob, ReturnType<typeof demoOrder> | undefined, { label: string; beside: string | null }]>([
    ['an order read, at its table', slip({ orderLocalId: 'O1', table: 'T3', orderNumber: '0042' }), demoOrder({ local_id: 'O1', status: 'open', table: 'T3', order_number: '0042' }), { label: 'T3', beside: '#0042' }],
    ['an order read, a takeaway by its number', slip({ orderLocalId: 'O2', orderNumber: '0043' }), demoOrder({ local_id: 'O2', status: 'open', order_number: '0043' }), { label: '#0043', beside: null }],
    ['a void order not among the orders: its table by label', slip({ orderLocalId: 'O3', table: 'Terrace-1', orderNumber: '0044' }), undefined, { label: 'حديقة ١', beside: '#0044' }],
    ['neither order nor table', slip({ orderLocalId: 'O4', table: null, orderNumber: '0045' }), undefined, { label: '#0045', beside: null }],
    ['only its printed number', slip({ orderLocalId: 'O5', table: null, orderNumber: null, printedNo: '12' }), undefined, { label: '#12', beside: null }],
  ])('%s', (_what, job, order, want) => {
    const named = slipOrderName(job, order, tables);
    expect(named).toEqual(want);
    expect(JSON.stringify(named)).not.toContain(job.kotLocalId);
  });
});
