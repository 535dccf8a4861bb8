// The core's views as the screens read them (camelCase views, snake_case order records).
// Only the fields the frame itself relies on are spelt out; the rest pass through untouched.

export type StaffRole = 'manager' | 'captain' | 'kitchen' | 'cashier';

export interface StaffView {
  user: string;
  fullName: string;
  fullNameAr: string | null;
  roles: string[];
  role: StaffRole;
  hasPin: boolean;
}

export interface SessionView {
  locked: boolean;
  staff: StaffView | null;
}

export interface HubStatus {
  role: 'standalone' | 'hub' | 'terminal';
  hubReachable: boolean;
  serverReachable: boolean;
  hubAddress: string | null;
  devicesOnline: number;
  pending: number;
  blocked: number;
  lastSyncedAt: string | null;
  revoked: boolean;
  charges: number;
  syncError: string | null;
  authRequired: boolean;
  stalled: boolean;
}

export interface DeviceView {
  deviceId: string;
  deviceShort: string;
  deviceName: string;
  serverUrl: string;
  siteName: string | null;
  user: string;
}

export interface AppStatus {
  configured: boolean;
  device: DeviceView | null;
  outlet: string | null;
  session: SessionView;
  hub: HubStatus;
  appVersion: string;
  defaultServerUrl: string | null;
}

export interface ManagerApproval {
  user: string;
  fullName: string;
}

export interface ManagerAccess {
  granted: boolean;
  manager: ManagerApproval | null;
  approverRoles: string[];
}

export interface CurrencyInfoView {
  code: string;
  symbol: string | null;
  symbolOnRight: boolean;
  numberFormat: string;
  precision: number;
  smallestFraction: string | null;
  rounding: string;
}

export interface ProfileView {
  name: string;
  company: string;
  currency: string;
  currencyInfo: CurrencyInfoView;
  siteTimezone: string | null;
  [key: string]: unknown;
}

export interface MenuItem {
  itemCode: string;
  itemName: string;
  itemNameAr: string | null;
  itemGroup: string;
  uom: string;
  uomWholeNumber: boolean;
  rate: string | null;
  itemTaxTemplate: string | null;
  code: string | null;
  soldOut: boolean;
  imageVersion: string | null;
}

/** A raw master record of the outlet, as stored. */
export type MasterRecord = Record<string, unknown> & { name: string };

export interface OutletSnapshot {
  profile: ProfileView;
  settings: Record<string, unknown> | null;
  floors: MasterRecord[];
  sections: MasterRecord[];
  tables: MasterRecord[];
  stations: MasterRecord[];
  modifierGroups: MasterRecord[];
  itemModifiers: Record<string, unknown>[];
  itemTranslations: Record<string, unknown>[];
  itemGroups: { name: string; itemGroupNameAr: string | null; parentItemGroup: string | null; lft: number; rgt: number }[];
  items: MenuItem[];
  staff: StaffView[];
  drivers: Record<string, unknown>[];
  printers: Record<string, unknown>[];
  outletName: string;
  outletNameAr: string | null;
  branchName: string | null;
  pricing: { defaultPriceList: string; orderTypePriceLists: Record<string, string | null> } | null;
  providers: Record<string, unknown>[];
  dateFormat: string | null;
}

export type OrderStatus = 'draft' | 'open' | 'billed' | 'paid' | 'closed' | 'void' | 'merged_into';

export interface OrderRecord {
  local_id: string;
  status: OrderStatus;
  modified: string;
  lines: Record<string, unknown>[];
  [key: string]: unknown;
}

export interface PrintOptions {
  kotMode: 'auto' | 'manual' | 'off';
  kotCopies: number;
  kotOnBillPrinter: boolean;
  billMode: 'always' | 'ask' | 'never';
  receiptMode: 'always' | 'ask' | 'never';
  receiptCopies: number;
  afterPay: 'order' | 'floor';
}

export const DEFAULT_PRINT_OPTIONS: Readonly<PrintOptions> = Object.freeze({
  kotMode: 'auto',
  kotCopies: 1,
  kotOnBillPrinter: false,
  billMode: 'always',
  receiptMode: 'always',
  receiptCopies: 1,
  afterPay: 'order',
});
