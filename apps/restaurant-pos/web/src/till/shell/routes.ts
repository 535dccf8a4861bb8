// The till's addresses: which screen a path shows, where unknown paths and tabs go, and when
// billing waits for the business day. Pure.

export const SETTINGS_TABS = ['day', 'tables', 'staff', 'menu', 'providers', 'printers', 'hub', 'sync', 'updates', 'device'] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export const REPORT_TABS = ['daily', 'items', 'categories', 'providers', 'payments', 'cashiers'] as const;
/** The reports screen's tabs: the report kinds, then the day closes. */
export const REPORT_SCREEN_TABS = [...REPORT_TABS, 'closes'] as const;
export type ReportTab = (typeof REPORT_SCREEN_TABS)[number];

export type RouteMatch =
  | { kind: 'redirect'; to: string }
  | { kind: 'screen'; screen: 'floor' | 'order-new' | 'order' | 'orders' | 'delivery' | 'day-open'; id?: string }
  | { kind: 'screen'; screen: 'bill' | 'expenses' | 'house-account'; id?: string; dayGated: true }
  | { kind: 'settings'; tab: SettingsTab }
  | { kind: 'reports'; tab: ReportTab };

/** The screen of `path` (the part of the address after "#", without its query). */
export function matchRoute(path: string): RouteMatch {
  const parts = path.split('?')[0]!.split('/').filter((p) => p !== '');
  const [head, second, ...rest] = parts;
  if (rest.length > 0) return { kind: 'redirect', to: '/floor' };
  switch (head) {
    case 'floor':
      return second === undefined ? { kind: 'screen', screen: 'floor' } : { kind: 'redirect', to: '/floor' };
    case 'order':
      if (second === undefined) break;
      return second === 'new' ? { kind: 'screen', screen: 'order-new' } : { kind: 'screen', screen: 'order', id: second };
    case 'bill':
      if (second === undefined) break;
      return { kind: 'screen', screen: 'bill', id: second, dayGated: true };
    case 'orders':
    case 'delivery':
    case 'day-open':
      if (second !== undefined) break;
      return { kind: 'screen', screen: head };
    case 'expenses':
    case 'house-account':
      if (second !== undefined) break;
      return { kind: 'screen', screen: head, dayGated: true };
    case 'settings':
      if (second === undefined) return { kind: 'redirect', to: '/settings/printers' };
      if (second === 'devices') return { kind: 'redirect', to: '/settings/hub' };
      if (!(SETTINGS_TABS as readonly string[]).includes(second)) return { kind: 'redirect', to: '/settings/printers' };
      return { kind: 'settings', tab: second as SettingsTab };
    case 'reports':
      if (second === undefined || !(REPORT_SCREEN_TABS as readonly string[]).includes(second)) return { kind: 'redirect', to: '/reports/daily' };
      return { kind: 'reports', tab: second as ReportTab };
    default:
      break;
  }
  return { kind: 'redirect', to: '/floor' };
}

/** The day-open status fields the billing rule reads. */
export interface DayOpenState {
  required: boolean;
  shift?: unknown;
  behind?: boolean;
  continued?: boolean;
  shiftBusinessDate?: string | null;
}

/** Billing waits while a day is required and no usable day of this counter is open. */
export function dayBlocked(day: DayOpenState | null | undefined): boolean {
  if (!day || day.required !== true) return false;
  const open = day.shift !== undefined && day.shift !== null;
  return !(open && (day.behind !== true || day.continued === true));
}
