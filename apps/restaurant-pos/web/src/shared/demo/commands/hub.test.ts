import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../backend';
import type { AppStatus } from '../../frame/types';
import { DEMO_REPAIR_CODE, demoSuggestedType, type DemoPairedDevice } from './hub';
import { DEMO_PAIRING_CODE } from './setup';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));

interface View {
  role: string;
  service: { devices: number; devicesOnline: number; port: number; addresses: string[] } | null;
  hub: { revoked: boolean; online: boolean } | null;
  pending: number;
}

describe('the demo outlet-hub settings', () => {
  it.each([
    ['a cashier without the grant', 'unlocked', 'permission'],
    ['a locked till', '', 'locked'],
  ])('refuses %s', async (_what, words, code) => {
    const b = createDemoBackend(words);
    for (const name of ['outlet_hub', 'paired_devices', 'device_pairing_code', 'hub_disable'] as const) {
      expect(await fails(b.call(name))).toMatchObject({ code });
    }
  });

  it('shows each role its own part of the view', async () => {
    const hub = await createDemoBackend('manager').call('outlet_hub');
    expect(hub).toMatchObject({ role: 'hub', hub: null, service: { devices: 2, devicesOnline: 2, port: 8456 } });
    const till = await createDemoBackend('manager,till').call('outlet_hub');
    expect(till).toMatchObject({ role: 'terminal', service: null, hub: { revoked: false, online: true } });
    const alone = await createDemoBackend('manager,standalone').call('outlet_hub');
    expect(alone).toMatchObject({ role: 'standalone', service: null, hub: null });
  });

  it('keeps a hub with paired devices from stopping until every one is removed', async () => {
    const b = createDemoBackend('manager');
    expect(await fails(b.call('hub_disable'))).toEqual({
      code: 'validation', message: '2 terminals are paired with this branch master; revoke them first (Settings \u2192 Branch terminals)',
    });
    for (const id of ['TERM-0002', 'TERM-0003']) await b.call('revoke_device', { terminalId: id });
    expect(await fails(b.call('revoke_device', { terminalId: 'TERM-0002' }))).toEqual({ code: 'not_found', message: 'Device not found or already removed' });
    expect(await b.call('hub_disable')).toMatchObject({ role: 'standalone', service: null });
    expect(await b.call('app_status')).toMatchObject({ hub: { role: 'standalone' } });
  });

  it('asks to confirm the removal of a till that holds money ("device-holds")', async () => {
    const b = createDemoBackend('manager,device-holds');
    const bar = (await b.call('paired_devices')).find((d) => d.terminalId === 'TERM-0002')!;
    expect(bar.holds).toEqual([{ orderLocalId: 'demo-9', order: 'Order 9', status: 'open', amount: '3.150', modes: ['Cash'] }]);
    expect(await fails(b.call('revoke_device', { terminalId: 'TERM-0002' }))).toEqual({
      code: 'conflict', message: 'Bar till holds 3.150 by Cash of Order 9 (open): once removed it gives that back on its own screen. Confirm to remove it',
    });
    expect((await b.call('revoke_device', { terminalId: 'TERM-0002', confirmHeld: true })).find((d) => d.terminalId === 'TERM-0002')).toMatchObject({ revoked: true });
  });

  it.each([
    ['null takes the usual port', null, 8456],
    ['a chosen port', 9000, 9000],
  ])('makes a till on its own the hub: %s', async (_what, port, expected) => {
    const b = createDemoBackend('manager,standalone');
    const view = await b.call('hub_enable', { port });
    expect(view).toMatchObject({ role: 'hub', service: { port: expected, devices: 0, addresses: [`192.168.1.20:${expected}`, `10.0.0.5:${expected}`] } });
    expect(await b.call('paired_devices')).toEqual([]);
  });

  it('refuses to make a paired till the hub', async () => {
    expect(await fails(createDemoBackend('manager,till').call('hub_enable', { port: null }))).toEqual({
      code: 'validation', message: 'This till is paired with the outlet hub; unpair it before making it the hub',
    });
  });

  it.each([
    ['an Android phone as a till', 'TERM-0003', 'restaurant_pos', { code: 'validation', message: 'A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone' }],
    ['an unknown type', 'TERM-0003', 'printer', { code: 'validation', message: 'Unknown device type "printer"' }],
    ['a removed device', 'TERM-0004', 'waiter', { code: 'not_found', message: 'Device not found or already removed' }],
  ])('refuses to confirm %s', async (_what, terminalId, deviceType, error) => {
    expect(await fails(createDemoBackend('manager').call('confirm_device', { terminalId, deviceType }))).toEqual(error);
  });

  it('confirms a phone as a waiter phone and renames it, trimmed', async () => {
    const b = createDemoBackend('manager');
    expect(await b.call('confirm_device', { terminalId: 'TERM-0003', deviceType: 'waiter' })).toMatchObject({
      deviceType: 'waiter', awaitingConfirmation: false, confirmedBy: 'amal@demo.tavelo',
    });
    const list = await b.call('rename_device', { terminalId: 'TERM-0003', name: '  Sara  ' });
    expect(list.find((d) => d.terminalId === 'TERM-0003')?.name).toBe('Sara');
    expect(await fails(b.call('rename_device', { terminalId: 'TERM-0003', name: '   ' }))).toMatchObject({ code: 'validation' });
  });

  it('gives a repair code only for a removed device', async () => {
    const b = createDemoBackend('manager');
    expect(await fails(b.call('device_repair_code', { terminalId: 'TERM-0002' }))).toEqual({
      code: 'validation', message: 'Bar till is still paired with the branch master; nothing to let back in',
    });
    expect(await b.call('device_repair_code', { terminalId: 'TERM-0004' })).toMatchObject({ code: DEMO_REPAIR_CODE });
    expect(await b.call('device_pairing_code')).toMatchObject({ code: DEMO_PAIRING_CODE, addresses: ['192.168.1.20:8456', '10.0.0.5:8456'] });
  });

  it('lets a removed paired till back in with the repair code only', async () => {
    const b = createDemoBackend('manager,revoked');
    expect(await b.call('outlet_hub')).toMatchObject({ hub: { revoked: true, online: false } });
    expect(await fails(b.call('repair_hub_link', { code: '12345' }))).toEqual({ code: 'validation', message: 'The pairing code has 6 digits' });
    expect(await fails(b.call('repair_hub_link', { code: '000000' }))).toMatchObject({ code: 'pairing_code' });
    const app = await b.call('repair_hub_link', { code: DEMO_REPAIR_CODE });
    expect(app.hub).toMatchObject({ role: 'terminal', revoked: false });
    expect(await fails(b.call('repair_hub_link', { code: DEMO_REPAIR_CODE }))).toEqual({
      code: 'validation', message: 'This till has not been removed from the branch master',
    });
  });

  it('unpairs a paired till only once its changes reached the hub, and it opens set-up', async () => {
    const b = createDemoBackend('manager,till');
    b.controls.state.pending = 1;
    expect(await fails(b.call('unpair_from_hub'))).toEqual({
      code: 'validation', message: '1 documents have not reached the branch master yet; sync before unpairing this till',
    });
    b.controls.state.pending = 0;
    expect(await b.call('unpair_from_hub')).toMatchObject({ configured: false, hub: { role: 'standalone' } });
  });

  it('resets a till on its own to pair, and not a hub', async () => {
    expect(await createDemoBackend('manager,standalone').call('reset_to_pair')).toMatchObject({ configured: false });
    expect(await fails(createDemoBackend('manager').call('reset_to_pair'))).toMatchObject({ code: 'validation' });
  });

  it.each([
    ['android', 'restaurant_pos', 'waiter'],
    [' IOS ', 'kds', 'kds'],
    ['windows', null, 'restaurant_pos'],
    ['linux', 'waiter', 'waiter'],
  ])('suggests for %s claiming %s: %s', (platform, claimed, expected) => {
    expect(demoSuggestedType(platform, claimed)).toBe(expected);
  });
});
