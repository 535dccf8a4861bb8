// The demo backend's simulation switches, used by the top bar's "Simulate" menu and by tests.
// Types only, so the frame can name them without loading the demo.
import type { DemoState, NetworkState } from './state';

export type QrRequestKind = 'order' | 'call' | 'bill';

export interface DemoControls {
  /** The current network state. */
  network(): NetworkState;
  /** "online", "internet-down", "hub-down" or "key-refused". */
  setNetwork(state: NetworkState): void;
  /** A guest QR request of the given kind arrives. */
  addQrRequest(kind: QrRequestKind): void;
  /** The server refuses a change that was waiting to sync. */
  addRefusedChange(): void;
  /** Moves the demo's business date one day on (the open day falls behind). */
  nextBusinessDay(): void;
  /** Finishes the first sync of the "first-sync" scenario now. */
  completeFirstSync(): void;
  /** Test switches ("chargeProblem", "cancelRefused", "enableRefused", "creditDays", "settleDelayMs", "expensesOn"). */
  setSwitch(name: string, value: unknown): void;
  /** A till named `name` pairs with the demo hub (the hub's page is told, as by the core). */
  pairDevice(name: string): void;
  /** Pushes an event as the core would. */
  emit(event: string, payload: unknown): void;
  /** The demo state, for tests. */
  readonly state: DemoState;
}
