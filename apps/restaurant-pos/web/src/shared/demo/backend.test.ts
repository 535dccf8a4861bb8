import { describe, expect, it, vi } from 'vitest';
import type { AppStatus, HubStatus, OrderRecord, OutletSnapshot } from '../frame/types';
import { UiError } from '../frame/uiError';
import { compare } from '../helpers/decimal';
import { createDemoBackend } from './backend';
import { readScenario } from './scenario';

const NOW = Date.UTC(2025, 2, 7, 12, 0);
const demo = (words = '') => createDemoBackend(words, { now: () => NOW });

async function failure(p: Promise<unknown>): Promise<UiError> {
  const e = await p.then(() => null, (x: unknown) => x);
  expect(e).toBeInstanceOf(UiError);
  return e as UiError;
}

describe('scenario words', () => {
  it('reads a trimmed comma list in any case', () => {
    const s = readScenario(' Till , HUB-DOWN,,india ');
    expect([...s.words].sort()).toEqual(['hub-down', 'india', 'till']);
    expect([s.country, s.role, s.configured, s.signedIn, s.pinLength]).toEqual(['india', 'terminal', true, null, 4]);
  });

  it.each([
    ['', 'oman', 'hub'], ['omr', 'oman', 'hub'], ['inr', 'india', 'hub'], ['aed,standalone', 'uae', 'standalone'], ['sar,revoked', 'ksa', 'terminal'],
  ])('%j is %s as %s', (words, country, role) => {
    const s = readScenario(words);
    expect([s.country, s.role]).toEqual([country, role]);
  });
});

describe('demo backend', () => {
  it('starts as a set-up, locked, online outlet hub in Oman', async () => {
    const b = demo();
    expect(b.kind).toBe('mock');
    const app = await b.call('app_status');
    expect(app).toMatchObject({ configured: true, outlet: 'Qurum Kitchen POS', appVersion: '0.11.2', session: { locked: true, staff: null } });
    expect(app.hub).toMatchObject({ role: 'hub', hubReachable: true, serverReachable: true, revoked: false });
    const snap = await b.call('outlet_snapshot');
    expect(snap.profile.currencyInfo).toMatchObject({ code: 'OMR', precision: 3, numberFormat: '#,###.###', rounding: 'half_even' });
    expect(snap.items.length).toBeGreaterThan(0);
  });

  it('refuses like the core: not set up, locked', async () => {
    expect(await failure(demo('setup').call('outlet_snapshot'))).toMatchObject({ code: 'not_configured', message: 'This till is not set up yet' });
    expect(await failure(demo().call('list_orders', { scope: 'active' }))).toMatchObject({ code: 'locked', message: 'The till is locked' });
    await expect(demo('setup').call('app_status')).resolves.toMatchObject({ configured: false, device: null, outlet: null });
  });

  it('signs in with a PIN, publishes the session and locks again', async () => {
    const b = demo();
    const sessions: unknown[] = [];
    b.listen('session://changed', (p) => sessions.push(p));
    const staff = b.controls.state.staff.find((m) => m.role === 'manager')!;
    expect(await failure(b.call('unlock', { user: staff.user, pin: '0000' }))).toMatchObject({ code: 'auth', message: 'Wrong PIN' });
    const app = await b.call('unlock', { user: ` ${staff.user} `, pin: staff.pin });
    expect(app.session).toMatchObject({ locked: false, staff: { user: staff.user, role: 'manager' } });
    expect(JSON.stringify(app)).not.toContain('"pin"');
    await expect(b.call('list_orders', { scope: 'active' })).resolves.toHaveLength(9);
    await b.call('lock');
    expect(sessions).toEqual([expect.objectContaining({ locked: false }), { locked: true, staff: null }]);
  });

  it.each([
    ['', '1111', 'amal@demo.tavelo', true],
    ['', '1112', 'amal@demo.tavelo', false],
    ['', '111', 'amal@demo.tavelo', 'A PIN is checked while typed at 4 to 5 digits'],
    ['', '111111', 'amal@demo.tavelo', 'A PIN is checked while typed at 4 to 5 digits'],
    ['', '11a1', 'amal@demo.tavelo', 'A PIN is checked while typed at 4 to 5 digits'],
    ['', '1111', '  ', 'Choose who enters the PIN'],
    ['pin6', '11111', 'amal@demo.tavelo', false],
  ])('pin_check in %j of %s for %j answers %j', async (words, pin, user, want) => {
    const p = demo(words).call('pin_check', { user, pin });
    if (typeof want === 'boolean') await expect(p).resolves.toBe(want);
    else expect(await failure(p)).toMatchObject({ code: 'validation', message: want });
  });

  it('needs six digits with pin6', async () => {
    const b = demo('pin6');
    const m = b.controls.state.staff[0]!;
    expect(m.pin).toHaveLength(6);
    await expect(b.call('unlock', { user: m.user, pin: m.pin })).resolves.toMatchObject({ session: { locked: false } });
  });

  it('signs in from the scenario and checks manager rights', async () => {
    const waiter = demo('waiter');
    await expect(waiter.call('manager_access')).resolves.toMatchObject({ granted: false, manager: null, approverRoles: ['Restaurant Manager', 'System Manager'] });
    expect(await failure(waiter.call('save_print_options', { options: { kotMode: 'off' } }))).toMatchObject({
      code: 'permission',
      message: "Only a manager can change this device's settings (needs the Restaurant Manager or System Manager role)",
    });
    const manager = demo('manager,kot-manual');
    await expect(manager.call('print_options')).resolves.toMatchObject({ kotMode: 'manual', billMode: 'always', receiptCopies: 1 });
    await expect(manager.call('save_print_options', { options: { kotMode: 'off' } })).resolves.toMatchObject({ kotMode: 'off' });
  });

  it('a paired till with the hub down works alone and knows who holds orders', async () => {
    const b = demo('till,hub-down,unlocked');
    const hub = await b.call('hub_status');
    expect(hub).toMatchObject({ role: 'terminal', hubReachable: false, serverReachable: true });
    await expect(b.call('order_owners')).resolves.toMatchObject({ cutOff: true });
    const pushed: HubStatus[] = [];
    b.listen('hub://status', (p) => pushed.push(p as HubStatus));
    b.controls.setNetwork('online');
    expect(pushed).toHaveLength(1);
    expect(pushed[0]).toMatchObject({ hubReachable: true });
    b.controls.setNetwork('internet-down');
    expect(pushed[1]).toMatchObject({ serverReachable: false });
    b.controls.setNetwork('key-refused');
    expect(pushed[2]).toMatchObject({ authRequired: true, serverReachable: true });
  });

  it('controls push the events the core would', async () => {
    const b = demo('unlocked');
    const qr = vi.fn();
    const hub = vi.fn();
    const off = b.listen('qr://changed', qr);
    b.listen('hub://status', hub);
    b.controls.addQrRequest('call');
    await expect(b.call('qr_list')).resolves.toHaveLength(1);
    b.controls.addRefusedChange();
    expect(hub).toHaveBeenLastCalledWith(expect.objectContaining({ blocked: 1 }));
    off();
    b.controls.addQrRequest('bill');
    expect(qr).toHaveBeenCalledTimes(1);
  });

  it('the first sync brings the data and a new outlet version', async () => {
    const b = demo('first-sync,unlocked');
    const v1 = await b.call('outlet_version');
    await expect(b.call('outlet_snapshot')).resolves.toMatchObject({ items: [] });
    b.controls.completeFirstSync();
    expect(await b.call('outlet_version')).not.toEqual(v1);
    expect((await b.call('outlet_snapshot')).items.length).toBeGreaterThan(0);
    await expect(b.call('hub_status')).resolves.toMatchObject({ lastSyncedAt: new Date(NOW).toISOString() });
  });

  // As the core's lists: every order but a void one says what the guest pays, taxes included; the
  // kitchen's list prices nothing.
  it('lists each order with what the guest pays, taxes included', async () => {
    const b = demo('unlocked');
    const orders = await b.call('list_orders', { scope: 'active' });
    expect(orders.length).toBeGreaterThan(0);
    for (const o of orders) {
      expect(typeof o.grand_total, o.local_id).toBe('string');
      expect(compare(o.grand_total!, o.subtotal), o.local_id).toBeGreaterThanOrEqual(0);
    }
    expect(orders.some((o) => compare(o.grand_total!, o.subtotal) > 0)).toBe(true);
    for (const o of await b.call('list_orders', { scope: 'kitchen' })) expect(o.grand_total, o.local_id).toBeUndefined();
  });

  it('replies are copies and unknown commands are refused', async () => {
    const b = demo('unlocked');
    const orders = await b.call('list_orders', { scope: 'active' });
    orders[0]!.status = 'void';
    const again = await b.call('list_orders', { scope: 'active' });
    expect(again[0]!.status).not.toBe('void');
    expect(await failure((b.call as (n: string) => Promise<unknown>)('no_such_command'))).toMatchObject({ code: 'internal' });
  });

  it.each([
    ['oman', 'OMR', 3], ['india', 'INR', 2], ['uae', 'AED', 2], ['ksa', 'SAR', 2],
  ])('%s prices are exact decimals at the currency places', async (word, code, places) => {
    const snap = await demo(word).call('outlet_snapshot');
    expect(snap.profile.currency).toBe(code);
    for (const item of snap.items) expect(item.rate).toMatch(new RegExp(`^\\d+\\.\\d{${places}}$`));
  });
});

describe('verify_manager_pin', () => {
  const NEEDED = { code: 'validation', message: 'Choose a manager and enter the PIN' };
  const amal = { user: 'amal@demo.tavelo', fullName: 'Amal Rahman' };

  it.each([
    ['the signed-in manager without a PIN', 'manager', 'amal@demo.tavelo', '', amal],
    ['another manager without a PIN', 'manager', 'hamid@demo.tavelo', '', NEEDED],
    ['a manager for a cashier, with the PIN', 'unlocked', ' amal@demo.tavelo ', '1111', amal],
    ['a manager for a cashier, without one', 'unlocked', 'amal@demo.tavelo', '', NEEDED],
    ['a wrong PIN', 'unlocked', 'amal@demo.tavelo', '1112', { code: 'auth', message: 'Wrong PIN' }],
    ['a cashier', 'unlocked', 'bilal@demo.tavelo', '2222', { code: 'permission', message: 'Bilal Karim may not approve voids (needs the Restaurant Manager or System Manager role)' }],
    ['somebody unknown', 'unlocked', 'zoe@demo.tavelo', '1111', { code: 'auth', message: 'Unknown user' }],
    ['no one', 'unlocked', '  ', '1111', NEEDED],
    ['a PIN over 32 bytes', 'unlocked', 'amal@demo.tavelo', '١'.repeat(17), NEEDED],
    ['a locked till', '', 'amal@demo.tavelo', '1111', { code: 'locked', message: 'The till is locked' }],
    ['a paired till, with the PIN', 'till,unlocked', 'amal@demo.tavelo', '1111', amal],
    ['a paired till, the signed-in manager without a PIN', 'till,manager', 'amal@demo.tavelo', '', NEEDED],
    ['a paired till with the hub down', 'till,hub-down,unlocked', 'amal@demo.tavelo', '1111', {
      code: 'offline', message: "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when the hub is back",
    }],
  ])('%s', async (_what, words, user, pin, want) => {
    const p = demo(words).call('verify_manager_pin', { user, pin });
    if ('code' in want) expect(await failure(p)).toMatchObject(want);
    else await expect(p).resolves.toEqual(want);
  });
});
