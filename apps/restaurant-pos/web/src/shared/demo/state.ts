// The in-memory state of the demo backend and the views built from it.
import type { QrLineView, QrModifierView, QrRequestView } from '../contract';
import type { AppStatus, HubStatus, ManagerAccess, OrderRecord, OutletSnapshot, PrintOptions, SessionView } from '../frame/types';
import { DEFAULT_PRINT_OPTIONS } from '../frame/types';
import { demoOrders, demoSnapshot, demoStaff, type DemoStaff } from './data';
import { readScenario, type DemoRole, type Scenario } from './scenario';

export type NetworkState = 'online' | 'internet-down' | 'hub-down' | 'key-refused';

export const APP_VERSION = '0.11.2';
export const DEMO_HUB_PORT = 8456;
export const APPROVER_ROLES = ['Restaurant Manager', 'System Manager'];

/** Whether this till is the outlet hub and another program holds its port ("hub-port-taken"). */
export function hubPortTaken(state: Pick<DemoState, 'role' | 'hubPort' | 'takenPort'>): boolean {
  return state.role === 'hub' && state.takenPort === state.hubPort;
}

export type DemoQrModifier = QrModifierView;
export type DemoQrLine = QrLineView;

/** A guest QR request as the core's request view shows it. */
export type DemoQrRequest = QrRequestView & { kind: 'order' | 'call_waiter' | 'request_bill' };

export interface DemoState {
  readonly scenario: Scenario;
  readonly now: () => number;
  configured: boolean;
  /** Outlet hub, paired till or a till on its own; pairing at set-up makes it a paired till. */
  role: DemoRole;
  deviceName: string;
  /** The site found at set-up, until the till registers. */
  setupSite: { user: string; profiles: { name: string; company: string; currency: string; restaurantMode: boolean; restaurantModeKnown: boolean }[] } | null;
  /** The manager who opened the settings on this till, for the signed-in user it was given to. */
  settingsGrant: { manager: string; fullName: string; forUser: string } | null;
  /** The signed-in user, or null. */
  user: string | null;
  network: NetworkState;
  staff: DemoStaff[];
  snapshot: OutletSnapshot;
  orders: Map<string, OrderRecord>;
  /** Changes whenever the master data changes. */
  outletVersion: number;
  lastSyncedAt: string | null;
  pending: number;
  blocked: number;
  charges: number;
  printOptions: PrintOptions;
  qrRequests: DemoQrRequest[];
  firstSyncPending: boolean;
  /** A paired till the outlet hub has removed, until it is let back in. */
  linkRevoked: boolean;
  /** The port the outlet hub serves on, and the one another program holds ("hub-port-taken"), if any. */
  hubPort: number;
  takenPort: number | null;
  switches: Record<string, unknown>;
  locked(): boolean;
  signedIn(): DemoStaff | null;
  isManager(): boolean;
  session(): SessionView;
  hubStatus(): HubStatus;
  appStatus(): AppStatus;
  managerAccess(): ManagerAccess;
  finishFirstSync(): void;
}

function publicStaff(s: DemoStaff) {
  const { pin: _pin, ...view } = s;
  return view;
}

export function createDemoState(words: string, now: () => number): DemoState {
  const scenario = readScenario(words);
  const staff = demoStaff(scenario.pinLength);
  const byRole = (role: string) => staff.find((m) => m.role === role) ?? null;
  const startUser = scenario.signedIn === 'manager' ? byRole('manager') : scenario.signedIn === 'waiter' ? byRole('captain') : scenario.signedIn === 'cashier' ? byRole('cashier') : null;
  const firstSync = scenario.has('first-sync');
  const fullSnapshot = demoSnapshot(scenario, staff.map(publicStaff));
  const network: NetworkState = scenario.has('hub-down') ? 'hub-down' : scenario.has('internet-down') ? 'internet-down' : scenario.has('key-refused') ? 'key-refused' : 'online';

  const state: DemoState = {
    scenario,
    now,
    configured: scenario.configured,
    role: scenario.role,
    deviceName: 'Front counter',
    setupSite: null,
    settingsGrant: null,
    user: startUser?.user ?? null,
    network,
    staff,
    snapshot: firstSync ? { ...fullSnapshot, items: [], itemGroups: [], tables: [] } : fullSnapshot,
    orders: new Map((firstSync ? [] : demoOrders(scenario, now())).map((o) => [o.local_id, o])),
    outletVersion: 1,
    lastSyncedAt: firstSync ? null : new Date(now() - 60_000).toISOString(),
    pending: 0,
    blocked: scenario.has('refused') ? 1 : 0,
    charges: scenario.has('charge') ? 1 : 0,
    printOptions: {
      ...DEFAULT_PRINT_OPTIONS,
      kotMode: scenario.has('kot-manual') ? 'manual' : scenario.has('kot-off') ? 'off' : 'auto',
      kotOnBillPrinter: scenario.has('kot-on-bill-printer'),
      billMode: scenario.has('bill-ask') ? 'ask' : scenario.has('bill-never') ? 'never' : 'always',
      receiptMode: scenario.has('receipt-ask') ? 'ask' : scenario.has('receipt-never') ? 'never' : 'always',
      afterPay: scenario.has('after-pay-floor') ? 'floor' : 'order',
    },
    qrRequests: [],
    firstSyncPending: firstSync,
    linkRevoked: scenario.has('revoked'),
    hubPort: DEMO_HUB_PORT,
    takenPort: scenario.has('hub-port-taken') ? DEMO_HUB_PORT : null,
    switches: {},
    locked() {
      return this.user === null;
    },
    signedIn() {
      return this.staff.find((m) => m.user === this.user) ?? null;
    },
    isManager() {
      return this.signedIn()?.role === 'manager';
    },
    session() {
      const s = this.signedIn();
      return { locked: s === null, staff: s ? publicStaff(s) : null };
    },
    hubStatus() {
      const role = this.role;
      const terminal = role === 'terminal';
      return {
        role,
        hubReachable: terminal ? this.network !== 'hub-down' : true,
        serverReachable: this.network !== 'internet-down',
        hubAddress: role === 'standalone' ? null : '192.168.1.20',
        devicesOnline: role === 'hub' ? 2 : 0,
        pending: this.pending,
        blocked: this.blocked,
        lastSyncedAt: this.lastSyncedAt,
        revoked: terminal && this.linkRevoked,
        charges: this.charges,
        syncError: this.network === 'internet-down' ? 'Could not reach the server' : null,
        authRequired: this.network === 'key-refused',
        stalled: false,
        hubProblem:
          hubPortTaken(this)
            ? { kind: 'port_in_use' as const, port: this.hubPort }
            : terminal && this.network === 'hub-down'
              ? { kind: 'unreachable' as const, port: null }
              : null,
      };
    },
    appStatus() {
      return {
        configured: this.configured,
        device: this.configured
          ? { deviceId: 'DEV-DEMO-0001', deviceShort: '0001', deviceName: this.deviceName, serverUrl: 'https://demo.tavelo.example', siteName: 'Tavelo Demo', user: 'device@demo.tavelo' }
          : null,
        outlet: this.configured ? this.snapshot.profile.name : null,
        session: this.session(),
        hub: this.hubStatus(),
        appVersion: APP_VERSION,
        defaultServerUrl: null,
      };
    },
    managerAccess() {
      const s = this.signedIn();
      const grant = this.settingsGrant;
      if (s && grant && grant.forUser === s.user) {
        return { granted: true, manager: { user: grant.manager, fullName: grant.fullName }, approverRoles: [...APPROVER_ROLES] };
      }
      const granted = s?.role === 'manager';
      return { granted, manager: granted && s ? { user: s.user, fullName: s.fullName } : null, approverRoles: [...APPROVER_ROLES] };
    },
    finishFirstSync() {
      this.snapshot = fullSnapshot;
      this.orders = new Map(demoOrders(scenario, now()).map((o) => [o.local_id, o]));
      this.outletVersion += 1;
      this.lastSyncedAt = new Date(now()).toISOString();
      this.firstSyncPending = false;
    },
  };
  return state;
}
