// The shared cached reads of the till and the order cache helper. Each read is keyed by the
// command's name (queryKeys) and answered through `callCommand`.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import type { OrderOwners } from '../contract';
import { moneyFormat, type MoneyFormat } from '../helpers/money';
import { modeName, outletWording, taxName, type OutletWording } from '../helpers/names';
import { callCommand } from './commands';
import { freshness, queryKeys } from './queryKeys';
import type {
  AppStatus, HubStatus, MasterRecord, MenuItem, OrderRecord, OutletSnapshot, PrintOptions, StaffView,
} from './types';
import { DEFAULT_PRINT_OPTIONS } from './types';

export function useAppStatus() {
  return useQuery({ queryKey: queryKeys.app, queryFn: () => callCommand('app_status', {}) });
}

export function useSnapshot(enabled = true) {
  return useQuery({
    queryKey: queryKeys.snapshot,
    queryFn: () => callCommand('outlet_snapshot', {}),
    staleTime: freshness.never,
    enabled,
  });
}

export interface Outlet {
  snapshot: OutletSnapshot;
  itemsByCode: ReadonlyMap<string, MenuItem>;
  stationsByName: ReadonlyMap<string, MasterRecord>;
  tablesByName: ReadonlyMap<string, MasterRecord>;
  groupsByName: ReadonlyMap<string, MasterRecord>;
  staffByUser: ReadonlyMap<string, StaffView>;
  money: MoneyFormat;
  timeZone: string | null;
  /** The outlet's Arabic names of its payment modes and tax rows. */
  wording: OutletWording;
  /** A payment mode in the page's language (`modeName`). */
  modeName(mode: string): string;
  /** A tax row's label in the page's language (`taxName`). */
  taxName(label: string): string;
}

function byKey<T>(list: readonly T[] | null | undefined, key: (t: T) => unknown): Map<string, T> {
  const m = new Map<string, T>();
  for (const t of list ?? []) {
    const k = key(t);
    if (typeof k === 'string') m.set(k, t);
  }
  return m;
}

export function outletOf(snapshot: OutletSnapshot): Outlet {
  const wording = outletWording(snapshot.profile);
  return {
    snapshot,
    itemsByCode: byKey(snapshot.items, (i) => i.itemCode),
    stationsByName: byKey(snapshot.stations, (s) => s.name),
    tablesByName: byKey(snapshot.tables, (t) => t.name),
    groupsByName: byKey(snapshot.modifierGroups, (g) => g.name),
    staffByUser: byKey(snapshot.staff, (s) => s.user),
    money: moneyFormat(snapshot.profile.currencyInfo),
    timeZone: snapshot.profile.siteTimezone ?? null,
    wording,
    modeName: (mode) => modeName(wording, mode),
    taxName: (label) => taxName(wording, label),
  };
}

/** The snapshot with look-up maps; only for screens rendered after it has loaded. */
export function useOutlet(): Outlet {
  const { data } = useSnapshot();
  const outlet = useMemo(() => (data ? outletOf(data) : null), [data]);
  if (!outlet) throw new Error('useOutlet before the outlet snapshot loaded');
  return outlet;
}

export function useOrders() {
  return useQuery({
    queryKey: queryKeys.orders,
    queryFn: () => callCommand('list_orders', { scope: 'active' }),
    staleTime: freshness.never,
  });
}

export function useHubStatus() {
  return useQuery({ queryKey: queryKeys.hub, queryFn: () => callCommand('hub_status', {}), staleTime: freshness.never });
}

export type OrderOwnersReply = OrderOwners;

/**
 * Order local id → the owning device's name (its id when the hub names none); empty unless a
 * paired till is cut off from its hub.
 */
export function ownersMap(reply: OrderOwnersReply | undefined): ReadonlyMap<string, string> {
  if (!reply?.cutOff) return new Map();
  return new Map((reply.elsewhere ?? []).map((e) => [e.localId, e.name ?? e.deviceId ?? '']));
}

export function useOrderOwners() {
  const hub = useHubStatus().data;
  const enabled = hub?.role === 'terminal' && hub.hubReachable === false;
  const q = useQuery({
    queryKey: queryKeys.orderOwners,
    queryFn: () => callCommand('order_owners', {}),
    staleTime: freshness.never,
    enabled,
  });
  return useMemo(() => ownersMap(enabled ? q.data : undefined), [enabled, q.data]);
}

export interface PrinterState {
  name: string;
  station: string | null;
  ok: boolean;
  problem: string | null;
}

export function usePrinters() {
  return useQuery({
    queryKey: queryKeys.printers,
    queryFn: () => callCommand('printers_status', {}),
    staleTime: freshness.printers,
  });
}

export function useUpdateStatus() {
  return useQuery({ queryKey: queryKeys.update, queryFn: () => callCommand('update_status', {}), staleTime: freshness.never });
}

/** The stored print options, or the defaults until they are read. */
export function usePrintOptions(): PrintOptions {
  const { data } = useQuery({
    queryKey: queryKeys.printOptions,
    queryFn: () => callCommand('print_options', {}),
    staleTime: freshness.never,
  });
  return data ?? DEFAULT_PRINT_OPTIONS;
}

/** "code:version|code:version" of the items that have a picture. */
export function pictureSignature(items: readonly MenuItem[] | undefined): string {
  return (items ?? [])
    .filter((i) => i.imageVersion != null && i.imageVersion !== '')
    .map((i) => `${i.itemCode}:${i.imageVersion}`)
    .join('|');
}

export interface ItemImage {
  itemCode: string;
  dataUrl: string;
  kind: string;
}

export function useItemImages(): ReadonlyMap<string, ItemImage> {
  const snapshot = useSnapshot().data;
  const signature = pictureSignature(snapshot?.items);
  const { data } = useQuery({
    queryKey: queryKeys.itemImages(signature),
    queryFn: () => callCommand('item_images', {}),
    staleTime: freshness.never,
    enabled: signature !== '',
  });
  return useMemo(() => new Map((data ?? []).map((i) => [i.itemCode, i])), [data]);
}

/** The amount due on `order`, null until known. */
export function useOrderDue(order: OrderRecord | null | undefined): string | null {
  const { data } = useQuery({
    queryKey: queryKeys.quote(order?.local_id ?? '', order?.modified ?? '', order?.lines?.length ?? 0),
    queryFn: () =>
      callCommand('quote_bill', {
        request: { orderLocalId: order?.local_id ?? '', split: { mode: 'none' }, serviceCharge: true, tips: {} },
      }),
    enabled: !!order,
  });
  return data?.due ?? null;
}

const LISTED: ReadonlySet<string> = new Set(['draft', 'open', 'billed', 'paid']);

/** Puts one order reply into the orders cache; it stays listed only while live. */
export function upsertOrder(qc: QueryClient, order: OrderRecord): void {
  qc.setQueryData<OrderRecord[]>(queryKeys.orders, (old) => {
    // Without a listed answer yet there is nothing to patch: the first read brings the whole list.
    if (old === undefined) return undefined;
    const rest = old.filter((o) => o.local_id !== order.local_id);
    if (!LISTED.has(order.status)) return rest;
    const i = old.findIndex((o) => o.local_id === order.local_id);
    if (i < 0) return [...rest, order];
    const out = [...rest];
    out.splice(i, 0, order);
    return out;
  });
}

export function useUpsertOrder(): (order: OrderRecord) => void {
  const qc = useQueryClient();
  return (order) => upsertOrder(qc, order);
}
