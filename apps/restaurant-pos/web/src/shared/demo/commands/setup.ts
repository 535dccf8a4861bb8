// Demo commands of the till's gate: the server list, finding the site and registering at set-up,
// pairing with an outlet hub, signing in again, the manager gate of the settings and the sync
// retry. Messages and codes are the core's.
import type { ServerDirectory } from '../../contract';
import type { DemoCommandTable, DemoContext } from '../command';
import { APPROVER_ROLES } from '../state';

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The demo site's accounts: the password is "demo" for all of them. */
const ACCOUNTS: Record<string, 'restaurant' | 'retail' | 'many'> = {
  'owner@demo.tavelo': 'restaurant',
  'shop@demo.tavelo': 'retail',
  'group@demo.tavelo': 'many',
};
export const DEMO_PASSWORD = 'demo';

const RESTAURANT_PROFILES = [
  { name: 'Qurum Kitchen', company: 'Saffron Lane Foods LLC', currency: 'OMR', restaurantMode: true, restaurantModeKnown: true },
  { name: 'Marina Kitchen', company: 'Saffron Lane Foods FZ-LLC', currency: 'AED', restaurantMode: true, restaurantModeKnown: true },
];
const RETAIL_PROFILE = { name: 'Qurum Deli Counter', company: 'Saffron Lane Foods LLC', currency: 'OMR', restaurantMode: false, restaurantModeKnown: true };

export const DEMO_HUB = {
  name: 'Front counter',
  address: '192.168.1.20:8456',
  fingerprint: '3f9a0c2be417d85a6c01f4e9b2d37a58c6e01f9d4b7a25e3c8f061d9a4b2e7c5',
};
export const DEMO_PAIRING_CODE = '246810';

const SERVERS = [
  { name: 'Tavelo Demo', url: 'https://demo.tavelo.example' },
  { name: 'Saffron Lane', url: 'https://saffron.erp.example' },
  { name: 'Harbour Cafés', url: 'https://harbour.erp.example' },
];

function serverDirectory(ctx: DemoContext): ServerDirectory {
  const has = ctx.state.scenario.has;
  if (has('dir-none')) return { servers: [], source: 'builtin', fetchedAt: null };
  if (has('dir-builtin')) return { servers: SERVERS.slice(0, 1), source: 'builtin', fetchedAt: null };
  if (has('dir-cached')) return { servers: SERVERS, source: 'cached', fetchedAt: new Date(ctx.state.now() - 3 * 86_400_000).toISOString() };
  if (has('dir-many')) return { servers: SERVERS, source: 'online', fetchedAt: new Date(ctx.state.now()).toISOString() };
  return { servers: SERVERS.slice(0, 1), source: 'online', fetchedAt: new Date(ctx.state.now()).toISOString() };
}

function offline(ctx: DemoContext): boolean {
  return ctx.state.network === 'internet-down';
}

function publishSession(ctx: DemoContext): void {
  ctx.emit('session://changed', ctx.state.session());
}

export const setupCommands: DemoCommandTable = {
  server_directory: { needs: 'none', run: (ctx) => serverDirectory(ctx) },
  setup_find_site: {
    needs: 'none',
    run(ctx, args) {
      const username = text(args.username).trim();
      const password = text(args.password);
      if (username === '' || password === '') ctx.fail('validation', 'Enter the user and the password');
      if (offline(ctx)) ctx.fail('offline', 'Could not reach the ERPNext sites. Check the internet connection and try again.');
      const account = ACCOUNTS[username.toLowerCase()];
      if (account === 'many') ctx.fail('permission', 'This account is on more than one site. Please contact your administrator.');
      if (!account || password !== DEMO_PASSWORD) ctx.fail('auth', 'Invalid username or password');
      const profiles = account === 'restaurant' ? [RETAIL_PROFILE, ...RESTAURANT_PROFILES] : [RETAIL_PROFILE];
      ctx.state.setupSite = { user: username.toLowerCase(), profiles };
      return { user: username.toLowerCase(), serverVersion: 'frappe 15.40.0 / erpnext 15.38.0', siteName: 'Tavelo Demo', profiles };
    },
  },
  setup_register: {
    needs: 'none',
    run(ctx, args) {
      const state = ctx.state;
      // A registered till moves to another profile only while unlocked, and a paired till never.
      if (state.configured && state.locked()) ctx.fail('locked', 'The till is locked. Enter your PIN to continue.');
      if (state.configured && state.role === 'terminal') ctx.fail('validation', 'This till gets its POS Profile from the branch master');
      const site = state.setupSite;
      if (!site) return ctx.fail('not_configured', 'Connect this till to the tavelo erp server first');
      const name = text(args.posProfile);
      const profile = site.profiles.find((p) => p.name === name);
      if (profile && !profile.restaurantMode) {
        ctx.fail('validation', `Restaurant Mode is off for POS Profile ${name}; tick it in ERPNext or choose another outlet`);
      }
      if (!profile) ctx.fail('validation', `POS Profile ${name} is not open to ${site.user}`);
      const deviceName = text(args.deviceName).trim();
      if (deviceName === '') ctx.fail('validation', 'Enter a name for this device');
      if (deviceName.length > 64) ctx.fail('validation', 'Device name is too long');
      state.configured = true;
      state.deviceName = deviceName;
      state.user = null;
      state.setupSite = null;
      publishSession(ctx);
      return state.appStatus();
    },
  },
  discover_hubs: {
    needs: 'none',
    run: (ctx) => (ctx.state.network === 'hub-down' ? [] : [DEMO_HUB]),
  },
  probe_hub: {
    needs: 'none',
    run(ctx, args) {
      const address = text(args.address).trim().toLowerCase();
      if (address === '') ctx.fail('validation', 'Enter the hub address');
      const known = address === DEMO_HUB.address || address === DEMO_HUB.address.split(':')[0];
      if (!known || ctx.state.network === 'hub-down') ctx.fail('offline', `The outlet hub at ${address} did not answer`);
      return DEMO_HUB;
    },
  },
  pair_with_hub: {
    needs: 'none',
    run(ctx, args) {
      const state = ctx.state;
      if (state.configured) ctx.fail('validation', 'This till is already set up; reset it before pairing');
      const code = text(args.code);
      if (!/^[0-9]{6}$/.test(code)) ctx.fail('validation', 'The pairing code has 6 digits');
      const deviceName = text(args.deviceName).trim();
      if (deviceName === '') ctx.fail('validation', 'Enter a name for this device');
      if (state.network === 'hub-down') ctx.fail('offline', `The outlet hub at ${text(args.address)} did not answer`);
      if (code !== DEMO_PAIRING_CODE || text(args.fingerprint).toLowerCase() !== DEMO_HUB.fingerprint) {
        ctx.fail('pairing_code', 'The outlet hub did not accept the pairing code');
      }
      state.configured = true;
      state.role = 'terminal';
      state.deviceName = deviceName;
      state.user = null;
      publishSession(ctx);
      return state.appStatus();
    },
  },
  sign_in_again: {
    needs: 'none',
    run(ctx, args) {
      const state = ctx.state;
      const password = text(args.password);
      if (password === '') ctx.fail('validation', 'Password is required');
      if (password.length > 256) ctx.fail('validation', 'Password is too long');
      if (!state.configured) ctx.fail('not_configured', 'This till is not set up yet');
      if (state.role === 'terminal') ctx.fail('validation', 'This till signs in through its branch master; unpair it and pair it again');
      if (password !== DEMO_PASSWORD) ctx.fail('auth', 'Invalid username or password');
      if (state.network === 'key-refused') state.network = 'online';
      const hub = state.hubStatus();
      ctx.emit('hub://status', hub);
      return hub;
    },
  },
  sync_now: {
    needs: 'configured',
    run: (ctx) => {
      const hub = ctx.state.hubStatus();
      ctx.emit('hub://status', hub);
      return hub;
    },
  },
  settings_unlock: {
    needs: 'unlocked',
    run(ctx, args) {
      const state = ctx.state;
      const user = text(args.user).trim();
      const member = state.staff.find((m) => m.user === user);
      if (!member) return ctx.fail('validation', 'Choose a manager');
      if (!member.roles.some((r) => APPROVER_ROLES.includes(r))) {
        ctx.fail('permission', `${member.fullName} may not open these settings (needs the ${APPROVER_ROLES.join(' or ')} role)`);
      }
      if (!member.hasPin || text(args.pin) !== member.pin) ctx.fail('auth', 'Wrong PIN');
      const signedIn = state.signedIn();
      if (signedIn) state.settingsGrant = { manager: member.user, fullName: member.fullName, forUser: signedIn.user };
      return state.managerAccess();
    },
  },
};
