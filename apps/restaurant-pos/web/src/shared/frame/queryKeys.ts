// Keys of the page's cached reads: each is an array beginning with the command's name, so
// that marking stale by prefix ("bill", "qr_list") reaches every variant.
export const queryKeys = {
  app: ['app_status'],
  snapshot: ['outlet_snapshot'],
  orders: ['list_orders'],
  hub: ['hub_status'],
  printers: ['printers_status'],
  staff: ['list_staff'],
  update: ['update_status'],
  printerSettings: ['printer_settings'],
  printOptions: ['print_options'],
  managerAccess: ['manager_access'],
  syncProblems: ['sync_problems'],
  pairedDevices: ['paired_devices'],
  pairedScreens: ['paired_screens'],
  outletHub: ['outlet_hub'],
  kotQueue: ['kot_print_queue'],
  kitchenPrinters: ['kitchen_printers'],
  orderOwners: ['order_owners'],
  adminAccess: ['admin_access'],
  adminData: ['admin_data'],
  adminProviders: ['admin_providers'],
  expenseSetup: ['expense_setup'],
  expenses: ['expense_list'],
  qrList: ['qr_list'],
  dayStatus: ['day_status'],
  logFolder: ['log_folder'],
  discoverHubs: ['discover_hubs'],
  orderReceipts: (orderId: string) => ['order_receipts', orderId],
  itemImages: (pictures: string) => ['item_images', pictures],
  creditAccount: (customer: string, second: string | null) => ['credit_account', customer, second],
  creditReceipts: (x: string) => ['credit_receipts', x],
  creditBills: (x: string) => ['credit_bills', x],
  dayOpenStatus: (dayOpenRequired: boolean) => ['day_open_status', dayOpenRequired],
  quote: (orderLocalId: string, modified: string, lineCount: number) => ['quote', orderLocalId, modified, lineCount],
  bill: (...parts: unknown[]) => ['bill', ...parts],
} as const;

/** Freshness of the shared reads, in milliseconds. */
export const freshness = {
  default: 5_000,
  never: Infinity,
  printers: 60_000,
  managerAccess: 30_000,
  kitchenPrinters: 60_000,
  /** The kitchen print queue and the guest QR list are polled at this interval. */
  pollInterval: 20_000,
} as const;
