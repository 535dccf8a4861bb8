// The core's views as the screens read them, by their names in the command schema (the types are
// generated from it: shared/contract). Kept here under the names the screens have always used.
import type { PrintOptions } from '../contract';

export type {
  AppStatus, CurrencyInfoView, DeviceView, HubStatus, ManagerAccess, ManagerApproval, MasterRecord, MenuItem, OrderRecord,
  OutletSnapshot, PrintOptions, ProfileView, SessionView, StaffView,
} from '../contract';

export type StaffRole = 'manager' | 'captain' | 'kitchen' | 'cashier';

export type OrderStatus = 'draft' | 'open' | 'billed' | 'paid' | 'closed' | 'void' | 'merged_into';

export const DEFAULT_PRINT_OPTIONS: Readonly<PrintOptions> = Object.freeze({
  kotMode: 'auto',
  kotCopies: 1,
  kotOnBillPrinter: false,
  billMode: 'always',
  receiptMode: 'always',
  receiptCopies: 1,
  afterPay: 'order',
});
