import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../backend';
import { DEMO_HUB, DEMO_PAIRING_CODE } from './setup';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));

describe('the demo backend for the gate', () => {
  it('"setup" starts a till that is not set up, which registers and then refuses a second registration', async () => {
    const b = createDemoBackend('setup');
    expect((await b.call('app_status')).configured).toBe(false);
    expect(await fails(b.call('outlet_snapshot'))).toEqual({ code: 'not_configured', message: 'This till is not set up yet' });
    expect(await fails(b.call('setup_register', { posProfile: 'Qurum Kitchen', deviceName: 'C1' }))).toMatchObject({ code: 'not_configured' });
    expect(await fails(b.call('setup_find_site', { username: ' ', password: 'x' }))).toEqual({ code: 'validation', message: 'Enter the user and the password' });
    expect(await fails(b.call('setup_find_site', { username: 'owner@demo.tavelo', password: 'x' }))).toEqual({ code: 'auth', message: 'Invalid username or password' });
    expect(await fails(b.call('setup_find_site', { username: 'group@demo.tavelo', password: 'demo' }))).toMatchObject({ code: 'permission' });
    await b.call('setup_find_site', { username: 'owner@demo.tavelo', password: 'demo' });
    expect(await fails(b.call('setup_register', { posProfile: 'Qurum Deli Counter', deviceName: 'C1' }))).toEqual({
      code: 'validation',
      message: 'Restaurant Mode is off for POS Profile Qurum Deli Counter; tick it in ERPNext or choose another outlet',
    });
    const app = await b.call('setup_register', { posProfile: 'Qurum Kitchen', deviceName: ' C1 ' });
    expect(app).toMatchObject({ configured: true, session: { locked: true }, device: { deviceName: 'C1' } });
    expect(await fails(b.call('setup_register', { posProfile: 'Qurum Kitchen', deviceName: 'C2' }))).toMatchObject({ code: 'locked' });
  });

  it('answers offline while the internet is down', async () => {
    const b = createDemoBackend('setup,internet-down');
    expect(await fails(b.call('setup_find_site', { username: 'owner@demo.tavelo', password: 'demo' }))).toMatchObject({ code: 'offline' });
  });

  it('pairs with the demo hub only with its code and fingerprint; "hub-down" finds no hub', async () => {
    const b = createDemoBackend('setup');
    expect(await b.call('discover_hubs')).toEqual([DEMO_HUB]);
    expect(await b.call('probe_hub', { address: '192.168.1.20:8456' })).toEqual(DEMO_HUB);
    expect(await fails(b.call('probe_hub', { address: '10.1.1.1' }))).toMatchObject({ code: 'offline' });
    const pair = (code: string) => b.call('pair_with_hub', { address: DEMO_HUB.address, code, fingerprint: DEMO_HUB.fingerprint, deviceName: 'Bar' });
    expect(await fails(pair('000000'))).toMatchObject({ code: 'pairing_code' });
    expect(await pair(DEMO_PAIRING_CODE)).toMatchObject({ configured: true, hub: { role: 'terminal' } });
    expect(await createDemoBackend('setup,hub-down').call('discover_hubs')).toEqual([]);
  });

  it('"till,hub-down" is a paired till cut off from its hub', async () => {
    const hub = await createDemoBackend('till,hub-down').call('hub_status');
    expect(hub).toMatchObject({ role: 'terminal', hubReachable: false, serverReachable: true });
  });

  it('"key-refused" asks to sign in again until the right password', async () => {
    const b = createDemoBackend('key-refused');
    expect(await b.call('hub_status')).toMatchObject({ authRequired: true });
    expect(await fails(b.call('sign_in_again', { password: '' }))).toEqual({ code: 'validation', message: 'Password is required' });
    expect(await fails(b.call('sign_in_again', { password: 'x' }))).toMatchObject({ code: 'auth' });
    expect(await b.call('sign_in_again', { password: 'demo' })).toMatchObject({ authRequired: false });
    expect(await fails(createDemoBackend('till,key-refused').call('sign_in_again', { password: 'demo' }))).toMatchObject({ code: 'validation' });
  });

  it('"pin6" gives six-digit PINs; the early check answers only at 4 or 5 digits', async () => {
    const b = createDemoBackend('pin6');
    expect(await fails(b.call('pin_check', { user: 'amal@demo.tavelo', pin: '111111' }))).toEqual({ code: 'validation', message: 'A PIN is checked while typed at 4 to 5 digits' });
    expect(await b.call('pin_check', { user: 'amal@demo.tavelo', pin: '1111' })).toBe(false);
    expect(await fails(b.call('unlock', { user: 'amal@demo.tavelo', pin: '1111' }))).toEqual({ code: 'auth', message: 'Wrong PIN' });
    expect(await b.call('unlock', { user: 'amal@demo.tavelo', pin: '111111' })).toMatchObject({ session: { locked: false } });
  });

  it.each([
    ['', 'online', 1],
    ['dir-one', 'online', 1],
    ['dir-many', 'online', 3],
    ['dir-cached', 'cached', 3],
    ['dir-builtin', 'builtin', 1],
    ['dir-none', 'builtin', 0],
  ])('"%s" gives a %s server list of %i', async (words, source, n) => {
    const dir = await createDemoBackend(`setup,${words}`).call('server_directory');
    expect(dir.source).toBe(source);
    expect(dir.servers).toHaveLength(n);
    expect(dir.fetchedAt === null).toBe(source === 'builtin');
  });

  it('opens the settings for the signed-in user with a manager PIN', async () => {
    const b = createDemoBackend('unlocked');
    expect(await b.call('manager_access')).toMatchObject({ granted: false });
    expect(await fails(b.call('settings_unlock', { user: 'bilal@demo.tavelo', pin: '2222' }))).toMatchObject({ code: 'permission' });
    expect(await fails(b.call('settings_unlock', { user: 'amal@demo.tavelo', pin: '2222' }))).toEqual({ code: 'auth', message: 'Wrong PIN' });
    expect(await b.call('settings_unlock', { user: 'amal@demo.tavelo', pin: '1111' })).toMatchObject({ granted: true, manager: { fullName: 'Amal Rahman' } });
  });
});
