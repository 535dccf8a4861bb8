// Every command of the demo backend, called with the arguments a screen sends, answers in the
// shape the core gives (the command schema the C++ build writes, checked with Ajv); the
// arguments themselves are what the core takes. Each command that takes arguments has its
// typical ones here (tsc asks for a new command's), and each must go through: a refusal of them
// is a problem too. A command the core does not have is refused.
import { describe, expect, it } from 'vitest';
import { loadContract } from '../../../scripts/contract-check.mjs';
import type { ArgsOf, CommandName } from '../contract';
import type { Backend } from '../frame/backendTypes';
import { UiError } from '../frame/uiError';
import { createDemoBackend } from './backend';
import { DAY_AHEAD_SWITCH } from './commands/day';
import { DEMO_REPAIR_CODE } from './commands/hub';
import { DEMO_HUB, DEMO_PAIRING_CODE, DEMO_PASSWORD } from './commands/setup';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };
const CASHIER = { user: 'bilal@demo.tavelo', pin: '2222' };
// The words of the backend most commands run on: a manager signed in on the outlet hub, with
// kitchen printers, a bill printer, House Accounts, guest QR orders, refused changes and a
// bill another till is paying, and an update to download.
const WORDS = 'manager,kitchen-printers,bill-printer,credit,credit-cancels,qr,refused,refused-order,bill-held,update';
// A few-byte JPEG (its first bytes are what the core looks at).
const JPEG = btoa('\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9');
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==';

/** What a typical call may read or make first: the backend it runs on. */
interface Ctx {
  b: Backend;
}
type Entry<N extends CommandName> = (c: Ctx) => ArgsOf<N> | Promise<ArgsOf<N>>;
type NeedsArgs = { [N in CommandName as object extends ArgsOf<N> ? never : N]: Entry<N> };
type Typical = NeedsArgs & { [N in CommandName]?: Entry<N> };

const call = <N extends CommandName>(b: Backend, name: N, args: ArgsOf<N>) => (b.call as (n: N, a: ArgsOf<N>) => Promise<Awaited<ReturnType<Backend['call']>>>)(name, args);
const line = (id: string, code: string) => ({ op: 'add' as const, line: { line_id: id, item_code: code, item_name: code, qty: '1', rate: '1.500' } });
const whole = (orderLocalId: string) => ({ orderLocalId, split: { mode: 'none' as const }, serviceCharge: true, tips: {} });
const approvalOf = (b: Backend, action: ArgsOf<'approve_credit'>['action'], subject: string | null) => b.call('approve_credit', { action, subject, ...MANAGER });
const expense = { modeOfPayment: 'Cash', withVat: true, lines: [{ category: 'ICE', amount: '4.200' }], payeeName: 'Fresh Ice Co.', billNo: 'B-7' };

/** Orders made for the calls that change them, each with one unsent dish. */
async function orders(b: Backend): Promise<void> {
  for (const [id, type, table] of [['C-EDIT', 'takeaway', null], ['C-VOID', 'takeaway', null], ['C-MOVE', 'dine_in', 'T1'], ['C-PAID', 'takeaway', null], ['C-SETTLE', 'takeaway', null]] as const) {
    await b.call('order_create', { payload: { local_id: id, order_type: type, table, covers: 2, customer_name: 'Walk-in guest' } });
    await b.call('order_update', { payload: { local_id: id, ops: [line(`${id}-L1`, 'HUMMUS')] } });
  }
  await settle(b, 'C-PAID');
}

async function settle(b: Backend, orderLocalId: string) {
  const due = (await b.call('quote_bill', { request: whole(orderLocalId) })).due;
  return call(b, 'settle_bill', {
    input: { request: whole(orderLocalId), partId: 'all', payments: [{ modeOfPayment: 'Cash', amount: due }], tendered: due, printReceipt: false, completeForProvider: false },
  });
}

const typical: Typical = {
  get_order: () => ({ localId: 'C-EDIT' }),
  list_orders: () => ({ scope: 'active' }),
  order_create: () => ({ payload: { local_id: 'C-NEW', order_type: 'takeaway', customer_name: 'Sara', items: [line('C-NEW-L1', 'KUNAFA').line] } }),
  order_update: () => ({ payload: { local_id: 'C-EDIT', ops: [{ op: 'notes', line_id: 'C-EDIT-L1', notes: 'No onions' }] } }),
  order_close: () => ({ payload: { local_id: 'C-PAID' } }),
  order_set_pricing: () => ({ localId: 'C-EDIT', orderType: 'takeaway' }),
  menu_prices: () => ({ orderType: 'takeaway' }),
  quote_bill: () => ({ request: whole('C-EDIT') }),
  print_bill: () => ({ request: whole('C-EDIT'), print: false }),
  print_receipt: async ({ b }) => ({ invoiceLocalId: (await b.call('order_receipts', { orderLocalId: 'C-PAID' }))[0]!.invoiceLocalId }),
  settle_bill: async ({ b }) => {
    const due = (await b.call('quote_bill', { request: whole('C-SETTLE') })).due;
    return { input: { request: whole('C-SETTLE'), partId: 'all', payments: [{ modeOfPayment: 'Card', amount: due, reference: '4471' }], tendered: '0', printReceipt: true } };
  },
  order_receipts: () => ({ orderLocalId: 'C-PAID' }),
  override_order_hold: () => ({ orderLocalId: 'demo-3', ...MANAGER, reason: 'The other till is switched off' }),
  override_bill_hold: () => ({ orderLocalId: 'demo-3', partId: 'all', ...MANAGER }),
  reserve_bill_part: () => ({ request: whole('C-EDIT'), partId: 'all' }),
  release_bill_part: () => ({ request: whole('C-EDIT'), partId: 'all' }),
  order_fire: () => ({ payload: { local_id: 'C-EDIT' } }),
  order_void: () => ({ payload: { local_id: 'C-VOID', line_ids: ['C-VOID-L1'], reason: 'Guest changed mind', voided_by: 'amal@demo.tavelo' } }),
  order_transfer: () => ({ payload: { local_id: 'C-MOVE', table: 'T6' } }),
  printer_paper_status: async ({ b }) => ({ printer: (await b.call('printer_settings'))[0]! }),
  save_print_options: () => ({ options: { kotMode: 'auto', kotCopies: 2 } }),
  save_printer_settings: async ({ b }) => ({ printers: await b.call('printer_settings') }),
  test_print: async ({ b }) => ({ printer: (await b.call('printer_settings'))[0]! }),
  print_order_kots: () => ({ localId: 'C-EDIT' }),
  reprint_kot_slip: () => ({ kot: 'KOT-12', kind: 'ticket', printerKey: 'KP-GRILL', to: 'Bar printer' }),
  retry_sync_event: () => ({ eventId: 'ev-sale-1', ...MANAGER }),
  retry_all_sync_events: () => ({ ...MANAGER }),
  dismiss_sync_event: () => ({ eventId: 'ev-order-3a', ...MANAGER, reason: 'Table T4 was taken out' }),
  close_day: async ({ b }) => ({ input: { counted: (await b.call('day_status')).report!.expected, reason: null, carryOver: true, print: false } }),
  continue_open_day: ({ b }) => {
    b.controls!.setSwitch(DAY_AHEAD_SWITCH, 1);
    return { approval: { ...MANAGER, reason: 'Closed late after the party' } };
  },
  day_closes: () => ({ limit: 10 }),
  day_report: () => ({ shiftLocalId: null, print: false }),
  open_day: () => ({ openingFloat: '20' }),
  sales_report: () => ({ input: { dateFrom: '2025-03-07', dateTo: '2025-03-07' } }),
  admin_get_item: () => ({ itemCode: 'KUNAFA' }),
  admin_item_image: () => ({ itemCode: 'HUMMUS' }),
  admin_save_item: () => ({ input: { itemCode: 'KUNAFA', itemName: 'Kunafa', itemNameAr: 'كنافة', itemGroup: 'Desserts', uom: 'Nos', prices: { default: '1.800' } } }),
  admin_save_item_image: () => ({ input: { itemCode: 'KUNAFA', fileName: 'kunafa.png', data: PNG } }),
  admin_save_provider: () => ({ input: { providerName: 'Careem', commissionType: 'percent', commissionPercent: '12.5' } }),
  admin_save_table: () => ({ input: { tableLabel: 'Terrace 9', floor: 'Terrace', seats: 4 } }),
  admin_unlock: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  settings_unlock: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  size_options: () => ({ sizes: [{ name: 'Small', price: '1.000', isDefault: true }, { name: 'Large', price: '1.500' }], defaultPrice: '1.000' }),
  confirm_device: () => ({ terminalId: 'TERM-0003', deviceType: 'waiter' }),
  device_repair_code: () => ({ terminalId: 'TERM-0004' }),
  kds_pairing_code: () => ({ station: 'Hot Kitchen', name: 'Hot Kitchen screen' }),
  pair_with_hub: () => ({ address: DEMO_HUB.address, code: DEMO_PAIRING_CODE, fingerprint: DEMO_HUB.fingerprint, deviceName: 'Bar till' }),
  probe_hub: () => ({ address: DEMO_HUB.address }),
  rename_device: () => ({ terminalId: 'TERM-0002', name: 'Bar till by the door' }),
  repair_hub_link: () => ({ code: DEMO_REPAIR_CODE }),
  revoke_device: () => ({ terminalId: 'TERM-0002' }),
  revoke_screen: () => ({ clientId: 'SCREEN-HOT' }),
  qr_approve: async ({ b }) => {
    const request = (await b.call('qr_list')).find((r) => r.kind === 'order' && r.status === 'pending')!;
    // Into the table's open order, as the screen offers when the table has one.
    const open = (await b.call('list_orders', { scope: 'active' })).find((o) => o.table === request.table && o.status === 'open');
    return { input: { request: request.name, lines: null, targetOrder: open?.local_id ?? null, covers: 2 } };
  },
  qr_quote: async ({ b }) => {
    const request = (await b.call('qr_list')).find((r) => r.kind === 'order' && r.status === 'pending')!;
    return { input: { request: request.name, lines: [{ lineNo: 1, qty: '1' }], targetOrder: null, covers: 1 } };
  },
  qr_done: async ({ b }) => ({ request: (await b.call('qr_list')).find((r) => r.kind !== 'order' && r.status === 'pending')!.name }),
  qr_reject: async ({ b }) => ({ request: (await b.call('qr_list')).find((r) => r.kind === 'order' && r.status === 'pending')!.name, reason: 'The kitchen has closed' }),
  approve_credit: () => ({ action: 'credit_sale', subject: 'credit CUST-0001 1.5', ...MANAGER }),
  bill_credit_customer: () => ({ orderLocalId: 'C-EDIT' }),
  cancel_credit_bill: async ({ b }) => ({
    input: { billKey: 'SINV-0103', reason: 'Guest disputed the bill', refundMode: 'Card', refundSettled: false, approvals: [await approvalOf(b, 'return', 'invoice SINV-0103')], clientRef: 'cancel-1' },
  }),
  create_credit_customer: () => ({ input: { customerName: 'Mariam Al Lawati', mobileNo: '968 9555 1234', location: 'Al Khuwair' } }),
  credit_account: () => ({ customerKey: 'CUST-0001', limit: null }),
  credit_bills: () => ({ customerKey: 'CUST-0001' }),
  credit_candidates: () => ({ query: 'khalid' }),
  credit_customers: () => ({ query: 'hamad' }),
  credit_receipts: () => ({}),
  enable_credit_customer: async ({ b }) => ({ input: { customerKey: 'CUST-0003', creditLimit: '20', creditDays: 30 }, approval: await approvalOf(b, 'credit_facility', 'CUST-0003') }),
  print_credit_cancel: () => ({ billKey: 'SINV-0103' }),
  print_credit_receipt: async ({ b }) => ({
    localId: (await b.call('receive_credit_payment', { input: { customerKey: 'CUST-0001', modeOfPayment: 'Cash', amount: '1', clientRef: 'pay-1' } })).localId,
  }),
  quote_credit_cancel: () => ({ billKey: 'SINV-0101' }),
  receive_credit_payment: () => ({ input: { customerKey: 'CUST-0001', modeOfPayment: 'Card', amount: '2', reference: '5512', clientRef: 'pay-2', invoices: ['SINV-0101'] } }),
  expense_add: () => ({ input: { ...expense, photo: JPEG } }),
  expense_delete: async ({ b }) => ({ localId: (await b.call('expense_add', { input: expense })).localId, reason: 'Typed twice', approval: MANAGER }),
  expense_edit: async ({ b }) => ({
    localId: (await b.call('expense_add', { input: expense })).localId,
    input: { ...expense, lines: [{ category: 'ICE', amount: '5' }], photo: JPEG },
    approval: MANAGER,
  }),
  expense_quote: () => ({ total: '4.200', withVat: true }),
  pin_check: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  setup_find_site: () => ({ username: 'owner@demo.tavelo', password: DEMO_PASSWORD }),
  setup_register: async ({ b }) => {
    await b.call('setup_find_site', { username: 'owner@demo.tavelo', password: DEMO_PASSWORD });
    return { posProfile: 'Qurum Kitchen', deviceName: 'Counter 2' };
  },
  sign_in_again: () => ({ password: DEMO_PASSWORD }),
  unlock: () => CASHIER,
  verify_manager_pin: () => ({ user: MANAGER.approver, pin: MANAGER.pin, action: 'line_void', orderLocalId: 'C-EDIT' }),
};

// Commands run on a backend of their own, whose words they need (set up, a paired till, a
// removed one, a till on its own, a hub without devices, a locked till).
const ELSEWHERE: { [N in CommandName]?: string } = {
  copy_hub_printers: 'till,manager',
  hub_disable: 'manager,no-devices',
  pair_with_hub: 'setup',
  setup_find_site: 'setup',
  setup_register: 'setup',
  repair_hub_link: 'revoked,manager',
  unpair_from_hub: 'till,manager',
  reset_to_pair: 'standalone,manager',
  unlock: '',
  reset_device: 'manager',
};
// The refused changes are dismissed and retried one by one before all are; the day is closed,
// opened again and let run into the next day, and the till signed out, last.
const FIRST: CommandName[] = ['dismiss_sync_event', 'retry_sync_event'];
const LAST: CommandName[] = ['close_day', 'open_day', 'continue_open_day', 'lock'];

describe('the demo backend answers as the core', () => {
  it('answers every command it has, with its typical arguments, in the shape the command schema gives', async () => {
    const contract = loadContract();
    const b = createDemoBackend(WORDS, { now: () => NOW });
    await b.call('admin_unlock', { user: MANAGER.approver, pin: MANAGER.pin });
    await orders(b);
    b.controls!.addQrRequest('order');
    b.controls!.addQrRequest('order');
    b.controls!.addQrRequest('call');
    const all = contract.names as CommandName[];
    const names = [...FIRST, ...all.filter((n) => !FIRST.includes(n) && !LAST.includes(n)), ...LAST];
    const problems: string[] = [];
    let answered = 0;
    for (const name of names) {
      const words = ELSEWHERE[name];
      const on = words === undefined ? b : createDemoBackend(words, { now: () => NOW });
      let args: unknown = {};
      let answer: unknown;
      try {
        args = (await (typical[name] as Entry<CommandName> | undefined)?.({ b: on })) ?? {};
        answer = await (on.call as (n: string, a: unknown) => Promise<unknown>)(name, args);
      } catch (e) {
        if (e instanceof UiError && e.message === `Unknown command ${name}`) continue;
        problems.push(`${name} refused its typical arguments ${JSON.stringify(args).slice(0, 200)}: ${String(e)}`);
        problems.push(...contract.command(name, args, false, e instanceof UiError ? { code: e.code, message: e.message } : String(e)));
        continue;
      }
      answered += 1;
      problems.push(...contract.command(name, args, true, answer));
    }
    expect(problems).toEqual([]);
    expect(answered).toBeGreaterThan(110);
  });

  it('refuses a command the core does not have', async () => {
    const contract = loadContract();
    expect(contract.names).not.toContain('hub_reboot');
    const b = createDemoBackend('manager', { now: () => NOW });
    await expect((b.call as (n: string) => Promise<unknown>)('hub_reboot')).rejects.toMatchObject({ code: 'internal' });
  });

  it('fails the check on an answer the core does not give', () => {
    const contract = loadContract();
    const status = {
      role: 'hub', hubReachable: true, serverReachable: true, hubAddress: null, devicesOnline: 0, pending: 0, blocked: 0,
      lastSyncedAt: null, revoked: false, charges: 0, syncError: null, authRequired: false, stalled: false, hubProblem: null,
    };
    expect(contract.command('hub_status', {}, true, status)).toEqual([]);
    const { hubReachable, ...renamed } = status;
    expect(contract.command('hub_status', {}, true, { ...renamed, hubOnline: hubReachable }).join('\n')).toMatch(/hubReachable[\s\S]*hubOnline/);
    expect(contract.command('sales_report', { input: { from: '2025-03-07' } }, true, {})[0]).toMatch(/arguments of sales_report.*from/);
  });
});
