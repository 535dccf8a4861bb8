// Every command of the demo backend, called with the arguments a screen sends, answers in the
// shape the core gives (the command schema the C++ build writes, checked with Ajv); the
// arguments themselves are what the core takes. A command the core does not have is refused.
import { describe, expect, it } from 'vitest';
import { loadContract } from '../../../scripts/contract-check.mjs';
import type { ArgsOf, CommandName } from '../contract';
import { UiError } from '../frame/uiError';
import { createDemoBackend } from './backend';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
const MANAGER = { approver: 'amal@demo.tavelo', pin: '1111' };

interface Ids {
  order: string;
  line: string;
  kot: string;
  item: string;
  station: string;
  customer: string;
  expense: string;
  qr: string;
  device: string;
  screen: string;
  shift: string | null;
  bill: string;
  receipt: string;
}

type Typical = { [N in CommandName]?: (ids: Ids) => ArgsOf<N> };

const typical: Typical = {
  get_order: (i) => ({ localId: i.order }),
  list_orders: () => ({ scope: 'active' }),
  order_update: (i) => ({ payload: { local_id: i.order, ops: [{ op: 'notes', line_id: i.line, notes: 'No onions' }] } }),
  order_set_pricing: (i) => ({ localId: i.order, orderType: 'takeaway' }),
  menu_prices: () => ({ orderType: 'takeaway' }),
  quote_bill: (i) => ({ request: { orderLocalId: i.order, split: { mode: 'none' }, serviceCharge: true, tips: {} } }),
  print_bill: (i) => ({ request: { orderLocalId: i.order, split: { mode: 'none' }, serviceCharge: true, tips: {} }, print: false }),
  order_receipts: (i) => ({ orderLocalId: i.order }),
  reserve_bill_part: (i) => ({ request: { orderLocalId: i.order, split: { mode: 'none' }, serviceCharge: true, tips: {} }, partId: '1' }),
  release_bill_part: (i) => ({ request: { orderLocalId: i.order, split: { mode: 'none' }, serviceCharge: true, tips: {} }, partId: '1' }),
  print_order_kots: (i) => ({ localId: i.order }),
  sales_report: () => ({ input: { dateFrom: '2025-03-07', dateTo: '2025-03-07' } }),
  day_closes: () => ({ limit: 10 }),
  day_report: (i) => ({ shiftLocalId: i.shift, print: false }),
  admin_get_item: (i) => ({ itemCode: i.item }),
  admin_item_image: (i) => ({ itemCode: i.item }),
  size_options: () => ({ sizes: [{ name: 'Small', price: '1.000', isDefault: true }, { name: 'Large', price: '1.500' }], defaultPrice: '1.000' }),
  kds_pairing_code: (i) => ({ station: i.station, name: 'Hot Kitchen screen' }),
  device_repair_code: (i) => ({ terminalId: i.device }),
  rename_device: (i) => ({ terminalId: i.device, name: 'Counter till' }),
  credit_customers: () => ({ query: '' }),
  credit_candidates: () => ({ query: '' }),
  credit_account: (i) => ({ customerKey: i.customer }),
  credit_bills: (i) => ({ customerKey: i.customer }),
  credit_receipts: () => ({}),
  expense_quote: () => ({ total: '4.200', withVat: false }),
  qr_reject: (i) => ({ request: i.qr, reason: 'The kitchen has closed' }),
  pin_check: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  verify_manager_pin: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  settings_unlock: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  admin_unlock: () => ({ user: MANAGER.approver, pin: MANAGER.pin }),
  retry_all_sync_events: () => ({ approver: MANAGER.approver, pin: MANAGER.pin }),
};

// Commands that change or end the demo's day, sign out, or leave set-up: called last, in this order.
const LAST: CommandName[] = ['lock', 'close_day', 'unpair_from_hub', 'reset_to_pair', 'reset_device'];

async function firstOf<T>(p: Promise<T[]>): Promise<T | undefined> {
  try {
    return (await p)[0];
  } catch {
    return undefined;
  }
}

describe('the demo backend answers as the core', () => {
  it('answers every command it has in the shape the command schema gives', async () => {
    const contract = loadContract();
    const b = createDemoBackend('manager,kitchen-printers,house-account,qr,credit-cancels', { now: () => NOW });
    const orders = await b.call('list_orders', { scope: 'active' });
    const order = orders.find((o) => o.lines.length > 0) ?? orders[0]!;
    const snapshot = await b.call('outlet_snapshot');
    const ids: Ids = {
      order: order.local_id,
      line: order.lines[0]?.line_id ?? 'L-1',
      kot: order.kots[0]?.local_id ?? 'KOT-1',
      item: snapshot.items[0]!.itemCode,
      station: snapshot.stations[0]?.name ?? 'Hot Kitchen',
      customer: (await firstOf(b.call('credit_customers', { query: '' })))?.localId ?? 'C-1',
      expense: (await firstOf(b.call('expense_list')))?.localId ?? 'E-1',
      qr: (await firstOf(b.call('qr_list')))?.name ?? 'QR-1',
      device: (await firstOf(b.call('paired_devices')))?.terminalId ?? 'T-1',
      screen: (await firstOf(b.call('paired_screens')))?.clientId ?? 'hc-1',
      shift: (await b.call('day_status').catch(() => null))?.shift?.localId ?? null,
      bill: 'B-1',
      receipt: 'R-1',
    };
    const names = [...contract.names.filter((n) => !LAST.includes(n as CommandName)), ...LAST] as CommandName[];
    const problems: string[] = [];
    let answered = 0;
    for (const name of names) {
      const args = (typical[name] as ((i: Ids) => unknown) | undefined)?.(ids) ?? {};
      let answer: unknown;
      try {
        answer = await (b.call as (n: string, a: unknown) => Promise<unknown>)(name, args);
      } catch (e) {
        if (e instanceof UiError && e.message === `Unknown command ${name}`) continue;
        // A refusal is the core's too; only the typical calls must go through.
        if (typical[name]) problems.push(`${name} refused its typical arguments: ${String(e)}`);
        else problems.push(...contract.command(name, args, false, e instanceof UiError ? { code: e.code, message: e.message } : String(e)));
        continue;
      }
      answered += 1;
      problems.push(...contract.command(name, args, true, answer));
    }
    expect(problems).toEqual([]);
    expect(answered).toBeGreaterThan(80);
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
      lastSyncedAt: null, revoked: false, charges: 0, syncError: null, authRequired: false, stalled: false,
    };
    expect(contract.command('hub_status', {}, true, status)).toEqual([]);
    const { hubReachable, ...renamed } = status;
    expect(contract.command('hub_status', {}, true, { ...renamed, hubOnline: hubReachable }).join('\n')).toMatch(/hubReachable[\s\S]*hubOnline/);
    expect(contract.command('sales_report', { input: { from: '2025-03-07' } }, true, {})[0]).toMatch(/arguments of sales_report.*from/);
  });
});
