// Demo commands of the outlet-hub settings, as the core answers them: the till's place in the
// outlet (hub, paired till or on its own), becoming the hub and back, pairing and repair codes,
// the paired devices (confirmed, renamed, removed, let back in) and a paired till leaving its hub,
// reset to pair, or coming back with a repair code. Every command needs the manager's grant of
// the settings, as on the core. The hub scenario starts with a till, a phone waiting for a
// manager and a removed phone; scenario word "no-devices" starts with none, "hub-port-taken" with
// another program holding the hub's port (the hub does not serve until it is made the hub on another
// port). Codes are the demo's fixed pairing code, valid five minutes.
import type { DemoCommandTable, DemoContext } from '../command';
import { APPROVER_ROLES, hubPortTaken, type DemoState } from '../state';
import { DEMO_HUB, DEMO_PAIRING_CODE } from './setup';

export const DEMO_REPAIR_CODE = '135790';
export const DEMO_HUB_ADDRESSES = ['192.168.1.20:8456', '10.0.0.5:8456'];
const CODE_LIFE_MS = 5 * 60_000;
const DEVICE_TYPES = ['restaurant_pos', 'waiter', 'kds'];
const NAME_LIMIT = 64;

export interface DemoPairedDevice {
  terminalId: string;
  name: string;
  deviceShort: string | null;
  deviceType: string | null;
  claimedType: string | null;
  confirmedBy: string | null;
  confirmedAt: string | null;
  awaitingConfirmation: boolean;
  platform: string | null;
  appVersion: string | null;
  suggestedType: string;
  lastSeenAt: string | null;
  online: boolean;
  pendingAtTerminal: number | null;
  revoked: boolean;
  /** What the device holds of the hub's bills. */
  holds: { orderLocalId: string; order: string; status: string; amount: string; modes: string[] }[];
}

export interface DemoPairedScreen {
  clientId: string;
  name: string;
  kind: string;
  scope: { station?: string };
  createdAt: string;
  lastSeenAt: string | null;
  revoked: boolean;
}

interface HubDemo {
  devices: DemoPairedDevice[];
  screens: DemoPairedScreen[];
  /** Repair codes given out, by terminal id. */
  repairs: Set<string>;
  lastContactAt: string | null;
}

const hubs = new WeakMap<DemoState, HubDemo>();

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function isPhone(platform: string | null): boolean {
  const p = (platform ?? '').trim().toLowerCase();
  return p === 'android' || p === 'ios';
}

/** The type a device most likely is, as the core suggests it. */
export function demoSuggestedType(platform: string | null, claimed: string | null): string {
  if (isPhone(platform)) return claimed === 'waiter' || claimed === 'kds' ? claimed : 'waiter';
  return claimed && DEVICE_TYPES.includes(claimed) ? claimed : 'restaurant_pos';
}

function device(over: Partial<DemoPairedDevice> & Pick<DemoPairedDevice, 'terminalId' | 'name'>): DemoPairedDevice {
  const d: DemoPairedDevice = {
    deviceShort: null, deviceType: null, claimedType: null, confirmedBy: null, confirmedAt: null, awaitingConfirmation: false,
    platform: null, appVersion: null, suggestedType: '', lastSeenAt: null, online: false, pendingAtTerminal: null, revoked: false, holds: [], ...over,
  };
  d.suggestedType = demoSuggestedType(d.platform, d.claimedType);
  return d;
}

function seedDevices(state: DemoState): DemoPairedDevice[] {
  if (state.scenario.has('no-devices') || state.role !== 'hub') return [];
  const seen = new Date(state.now() - 90_000).toISOString();
  return [
    device({
      terminalId: 'TERM-0002', name: 'Bar till', deviceShort: '0002', deviceType: 'restaurant_pos', claimedType: 'restaurant_pos', platform: 'windows', appVersion: '0.11.2', lastSeenAt: seen, online: true, pendingAtTerminal: 0,
      // Demo words "device-holds": the bar till took a share of a bill paid in equal parts.
      holds: state.scenario.has('device-holds') ? [{ orderLocalId: 'demo-9', order: 'Order 9', status: 'open', amount: '3.150', modes: ['Cash'] }] : [],
    }),
    device({ terminalId: 'TERM-0003', name: 'Sara phone', deviceShort: '0003', claimedType: 'restaurant_pos', awaitingConfirmation: true, platform: 'android', appVersion: '0.11.2', lastSeenAt: seen, online: true, pendingAtTerminal: 0 }),
    device({ terminalId: 'TERM-0004', name: 'Old phone', deviceShort: '0004', deviceType: 'waiter', claimedType: 'waiter', platform: 'ios', appVersion: '0.10.4', lastSeenAt: new Date(state.now() - 86_400_000).toISOString(), pendingAtTerminal: 2, revoked: true }),
  ];
}

function seedScreens(state: DemoState): DemoPairedScreen[] {
  if (state.scenario.has('no-devices') || state.role !== 'hub') return [];
  const at = (ms: number) => new Date(state.now() - ms).toISOString();
  return [
    { clientId: 'SCREEN-HOT', name: 'Hot Kitchen screen', kind: 'kds', scope: { station: 'Hot Kitchen' }, createdAt: at(86_400_000), lastSeenAt: at(20_000), revoked: false },
    { clientId: 'SCREEN-BAR', name: 'شاشة البار', kind: 'kds', scope: { station: 'Drinks Bar' }, createdAt: at(86_400_000), lastSeenAt: at(45_000), revoked: false },
  ];
}

/** The devices as "paired_devices" answers them: each with the others that share its short id. */
function listedDevices(h: HubDemo): (DemoPairedDevice & { sharesShortWith: string[] })[] {
  const shortOf = (d: DemoPairedDevice) => (d.revoked ? '' : (d.deviceShort ?? '').trim().toLowerCase());
  return h.devices.map((d) => ({
    ...d,
    sharesShortWith: shortOf(d) === '' ? [] : h.devices.filter((o) => o !== d && shortOf(o) === shortOf(d)).map((o) => o.name),
  }));
}

/** Removed screens last, each group in the order paired. */
function screensInOrder(h: HubDemo): DemoPairedScreen[] {
  return [...h.screens.filter((x) => !x.revoked), ...h.screens.filter((x) => x.revoked)];
}

function hubOf(state: DemoState): HubDemo {
  let h = hubs.get(state);
  if (!h) {
    h = {
      devices: seedDevices(state),
      screens: seedScreens(state),
      repairs: new Set(),
      lastContactAt: new Date(state.now() - 30_000).toISOString(),
    };
    hubs.set(state, h);
  }
  return h;
}

/** The devices of the demo hub (tests). */
export function demoPairedDevices(state: DemoState): DemoPairedDevice[] {
  return hubOf(state).devices;
}

/**
 * A till pairs with the demo hub with its code, as one would over the network: it waits for a
 * manager, the hub's status and its page's device list are told.
 */
export function demoPairDevice(ctx: DemoContext, name: string): DemoPairedDevice {
  const h = hubOf(ctx.state);
  const n = h.devices.length + 2;
  const d = device({
    terminalId: `TERM-${String(n).padStart(4, '0')}`, name, deviceShort: String(n).padStart(4, '0'), claimedType: 'restaurant_pos',
    awaitingConfirmation: true, platform: 'linux', appVersion: '0.11.2', pendingAtTerminal: 0,
  });
  h.devices.push(d);
  publish(ctx);
  devicesChanged(ctx);
  return d;
}

/** The manager who opened the settings, as the core requires for every hub command. */
function requireManager(ctx: DemoContext): string {
  const access = ctx.state.managerAccess();
  if (!access.granted || !access.manager) {
    return ctx.fail('permission', `Only a manager can change this device's settings (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
  return access.manager.user;
}

function requireHub(ctx: DemoContext): HubDemo {
  requireManager(ctx);
  if (ctx.state.role !== 'hub') ctx.fail('validation', 'This device is not the outlet hub: devices pair with the hub till');
  return hubOf(ctx.state);
}

function addresses(state: DemoState): string[] {
  return DEMO_HUB_ADDRESSES.map((a) => `${a.split(':')[0]}:${state.hubPort}`);
}

function portInUse(port: number): string {
  return `Port ${port} is already in use on this PC; choose another port`;
}

/** The hub's port problem while another program holds its port ("hub-port-taken"). */
function portProblem(state: DemoState): { kind: 'port_in_use'; port: number; detail: string } | null {
  if (!hubPortTaken(state)) return null;
  return { kind: 'port_in_use', port: state.hubPort, detail: portInUse(state.hubPort) };
}

export function outletHubView(state: DemoState) {
  const h = hubOf(state);
  const active = h.devices.filter((d) => !d.revoked);
  const problem = portProblem(state);
  const online = state.network !== 'hub-down' && !state.linkRevoked;
  return {
    role: state.role,
    service:
      state.role === 'hub'
        ? { listening: problem === null, addresses: problem === null ? addresses(state) : [], port: state.hubPort, fingerprint: DEMO_HUB.fingerprint, devices: active.length, devicesOnline: active.filter((d) => d.online).length, problem }
        : null,
    hub:
      state.role === 'terminal'
        ? { name: DEMO_HUB.name, address: DEMO_HUB.address, fingerprint: DEMO_HUB.fingerprint, online, lastContactAt: h.lastContactAt, revoked: state.linkRevoked, trouble: online ? null : ('unreachable' as const) }
        : null,
    pending: state.pending,
    blocked: state.blocked,
  };
}

function code(ctx: DemoContext, digits: string) {
  return { code: digits, expiresAt: new Date(ctx.state.now() + CODE_LIFE_MS).toISOString(), addresses: addresses(ctx.state), fingerprint: DEMO_HUB.fingerprint };
}

function found(ctx: DemoContext, id: unknown): DemoPairedDevice {
  const d = hubOf(ctx.state).devices.find((x) => x.terminalId === text(id));
  if (!d || d.revoked) return ctx.fail('not_found', 'Device not found or already removed');
  return d;
}

/** The hub status changed: the shell's indicators follow. */
function publish(ctx: DemoContext) {
  ctx.emit('hub://status', ctx.state.hubStatus());
}

/** The paired devices changed (one paired, let back in or removed): the hub's page reads them again. */
function devicesChanged(ctx: DemoContext) {
  ctx.emit('hub://devices', {});
}

export const hubCommands: DemoCommandTable = {
  outlet_hub: {
    needs: 'unlocked',
    run(ctx) {
      requireManager(ctx);
      return outletHubView(ctx.state);
    },
  },
  hub_enable: {
    needs: 'unlocked',
    run(ctx, args) {
      requireManager(ctx);
      if (ctx.state.role === 'terminal') ctx.fail('validation', 'This till is paired with the outlet hub; unpair it before making it the hub');
      const port = args.port;
      if (port !== null && port !== undefined && (typeof port !== 'number' || !Number.isInteger(port) || port < 1 || port > 65535)) {
        ctx.fail('validation', 'port must be a whole number from 0 to 65535');
      }
      hubOf(ctx.state);
      const wanted = typeof port === 'number' ? port : ctx.state.hubPort;
      // The hub keeps serving where it was when the new port is taken.
      if (wanted === ctx.state.takenPort) ctx.fail('validation', portInUse(wanted));
      ctx.state.hubPort = wanted;
      ctx.state.role = 'hub';
      publish(ctx);
      return outletHubView(ctx.state);
    },
  },
  hub_disable: {
    needs: 'unlocked',
    run(ctx) {
      const h = requireHub(ctx);
      const paired = h.devices.filter((d) => !d.revoked).length;
      if (paired > 0) {
        ctx.fail('validation', `${paired} terminals are paired with this branch master; revoke them first (Settings \u2192 Branch terminals)`);
      }
      ctx.state.role = 'standalone';
      publish(ctx);
      return outletHubView(ctx.state);
    },
  },
  device_pairing_code: {
    needs: 'unlocked',
    run(ctx) {
      requireHub(ctx);
      return code(ctx, DEMO_PAIRING_CODE);
    },
  },
  kds_pairing_code: {
    needs: 'unlocked',
    run(ctx, args) {
      requireHub(ctx);
      const station = ctx.state.snapshot.stations.find((s) => s.name === text(args.station));
      if (!station) ctx.fail('validation', 'Choose the station this kitchen screen shows');
      const name = text(args.name).trim();
      if (name === '') ctx.fail('validation', 'Screen name is required');
      if (name.length > NAME_LIMIT) ctx.fail('validation', `Screen name is longer than ${NAME_LIMIT} characters`);
      return { ...code(ctx, DEMO_PAIRING_CODE), ext: 'restaurant', kind: 'kds', name };
    },
  },
  device_repair_code: {
    needs: 'unlocked',
    run(ctx, args) {
      const h = requireHub(ctx);
      const d = h.devices.find((x) => x.terminalId === text(args.terminalId));
      if (!d) return ctx.fail('not_found', 'Device not found');
      if (!d.revoked) ctx.fail('validation', `${d.name} is still paired with the branch master; nothing to let back in`);
      h.repairs.add(d.terminalId);
      return code(ctx, DEMO_REPAIR_CODE);
    },
  },
  paired_devices: { needs: 'unlocked', run: (ctx) => listedDevices(requireHub(ctx)) },
  paired_screens: { needs: 'unlocked', run: (ctx) => screensInOrder(requireHub(ctx)) },
  revoke_screen: {
    needs: 'unlocked',
    run(ctx, args) {
      const h = requireHub(ctx);
      const s = h.screens.find((x) => x.clientId === text(args.clientId) && !x.revoked);
      if (!s) return ctx.fail('not_found', 'Screen not found or already removed');
      s.revoked = true;
      return screensInOrder(h);
    },
  },
  device_types: { needs: 'unlocked', run: () => [...DEVICE_TYPES] },
  confirm_device: {
    needs: 'unlocked',
    run(ctx, args) {
      const manager = requireManager(ctx);
      requireHub(ctx);
      const type = text(args.deviceType).trim();
      if (!DEVICE_TYPES.includes(type)) ctx.fail('validation', `Unknown device type "${type}"`);
      const d = found(ctx, args.terminalId);
      if (type === 'restaurant_pos' && isPhone(d.platform)) ctx.fail('validation', 'A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone');
      Object.assign(d, { deviceType: type, awaitingConfirmation: false, confirmedBy: manager, confirmedAt: new Date(ctx.state.now()).toISOString() });
      return listedDevices(requireHub(ctx)).find((x) => x.terminalId === d.terminalId)!;
    },
  },
  rename_device: {
    needs: 'unlocked',
    run(ctx, args) {
      const h = requireHub(ctx);
      const name = text(args.name).trim();
      if (name === '') ctx.fail('validation', 'Device name is required');
      if ([...name].length > NAME_LIMIT) ctx.fail('validation', `Device name is longer than ${NAME_LIMIT} characters`);
      found(ctx, args.terminalId).name = name;
      return listedDevices(h);
    },
  },
  revoke_device: {
    needs: 'unlocked',
    run(ctx, args) {
      const h = requireHub(ctx);
      const d = found(ctx, args.terminalId);
      if (d.holds.length > 0 && args.confirmHeld !== true) {
        const held = d.holds.map((x) => `${x.amount} by ${x.modes.join(' and ')} of ${x.order} (${x.status})`).join(', ');
        ctx.fail('conflict', `${d.name} holds ${held}: once removed it gives that back on its own screen. Confirm to remove it`);
      }
      Object.assign(d, { revoked: true, online: false, awaitingConfirmation: false });
      publish(ctx);
      devicesChanged(ctx);
      return listedDevices(h);
    },
  },
  unpair_from_hub: {
    needs: 'unlocked',
    run(ctx) {
      requireManager(ctx);
      const state = ctx.state;
      if (state.role !== 'terminal') ctx.fail('validation', 'This till is not paired with a branch master');
      if (state.pending > 0) ctx.fail('validation', `${state.pending} documents have not reached the branch master yet; sync before unpairing this till`);
      state.role = 'standalone';
      state.configured = false;
      state.user = null;
      state.linkRevoked = false;
      return state.appStatus();
    },
  },
  reset_to_pair: {
    needs: 'unlocked',
    run(ctx) {
      requireManager(ctx);
      const state = ctx.state;
      if (state.role !== 'standalone') ctx.fail('validation', 'Only a till on its own is reset to pair with the outlet hub');
      if (state.pending > 0) ctx.fail('validation', `${state.pending} changes have not reached the server yet; sync before resetting this till`);
      state.configured = false;
      state.user = null;
      return state.appStatus();
    },
  },
  repair_hub_link: {
    needs: 'unlocked',
    run(ctx, args) {
      requireManager(ctx);
      const state = ctx.state;
      const h = hubOf(state);
      if (state.role !== 'terminal') ctx.fail('validation', 'This till is not paired with a branch master');
      if (!state.linkRevoked) ctx.fail('validation', 'This till has not been removed from the branch master');
      const digits = text(args.code).trim();
      if (!/^[0-9]{6}$/.test(digits)) ctx.fail('validation', 'The pairing code has 6 digits');
      if (state.network === 'hub-down') ctx.fail('offline', `No Tavelo POS branch master answered at ${DEMO_HUB.address}. Check the address and that both PCs are on the same network.`);
      if (digits !== DEMO_REPAIR_CODE) ctx.fail('pairing_code', 'The outlet hub did not accept the pairing code');
      state.linkRevoked = false;
      h.lastContactAt = new Date(state.now()).toISOString();
      publish(ctx);
      return state.appStatus();
    },
  },
};
