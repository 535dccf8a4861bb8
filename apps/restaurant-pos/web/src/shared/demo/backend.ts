// The demo backend: an in-page imitation of the core for running, showing and testing the
// interfaces in an ordinary browser. It answers command names with the core's argument keys,
// reply shapes, error codes and English sentences, and pushes the core's events. Its state
// lives in memory and is lost on reload; nothing reaches a server, printer or database.
//
// Commands live in small modules under `commands/` that register a table of handlers; each
// handler says what the command needs (nothing, a set-up till, an unlocked session) and the
// common checks run first with the core's messages. Replies are copies, so callers may keep
// or change them freely. Single-threaded, like the page.
import type { AnswerOf, ArgsOf, ArgsParam, CommandName } from '../contract';
import type { Backend } from '../frame/backendTypes';
import { UiError, type ErrorCode } from '../frame/uiError';
import type { DemoCommand, DemoCommandTable, DemoContext } from './command';
import { COUNTRIES } from './data';
import { createDemoState, type NetworkState } from './state';
import { adminCommands } from './commands/admin';
import { approvalCommands } from './commands/approvals';
import { billCommands } from './commands/bill';
import { creditCommands } from './commands/credit';
import { DAY_AHEAD_SWITCH, dayCommands } from './commands/day';
import { EXPENSES_SWITCH, expenseCommands, switchExpenses } from './commands/expenses';
import { floorCommands } from './commands/floor';
import { frameCommands } from './commands/frame';
import { demoPairDevice, hubCommands } from './commands/hub';
import { kitchenCommands } from './commands/kitchen';
import { orderCommands } from './commands/orders';
import { printerCommands } from './commands/printers';
import { reportCommands } from './commands/reports';
import { demoGuestChoices, demoQrRequest, qrCommands } from './commands/qr';
import { setupCommands } from './commands/setup';
import { syncProblemCommands } from './commands/syncProblems';
import type { DemoControls } from './controls';

/** Command tables of the demo; later screens add their own tables here. */
const TABLES: DemoCommandTable[] = [
  frameCommands,
  approvalCommands,
  expenseCommands,
  setupCommands,
  syncProblemCommands,
  kitchenCommands,
  floorCommands,
  orderCommands,
  billCommands,
  dayCommands,
  reportCommands,
  printerCommands,
  adminCommands,
  qrCommands,
  creditCommands,
  hubCommands,
];

export type { DemoCommand, DemoCommandTable, DemoContext, Needs } from './command';
export type { DemoControls, QrRequestKind } from './controls';

export const NETWORK_LABELS: Readonly<Record<NetworkState, string>> = {
  online: 'All online',
  'internet-down': 'Internet down',
  'hub-down': 'Hub down',
  'key-refused': 'ERPNext refuses the key',
};

export interface DemoOptions {
  /** Time source in milliseconds (tests pass a fixed clock). */
  now?: () => number;
  /** Extra command tables (tests). */
  tables?: DemoCommandTable[];
}

export function createDemoBackend(words: string, options: DemoOptions = {}): Backend & { controls: DemoControls } {
  const now = options.now ?? (() => Date.now());
  const state = createDemoState(words, now);
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const commands = new Map<string, DemoCommand<CommandName>>();
  for (const table of [...TABLES, ...(options.tables ?? [])]) {
    for (const [name, cmd] of Object.entries(table)) commands.set(name, cmd as DemoCommand<CommandName>);
  }

  const emit = (event: string, payload: unknown) => {
    for (const h of [...(handlers.get(event) ?? [])]) {
      try {
        h(structuredClone(payload));
      } catch (e) {
        console.error(`demo: a handler of ${event} failed`, e);
      }
    }
  };
  const fail = (code: ErrorCode, message: string): never => {
    throw new UiError(code, message);
  };
  const ctx: DemoContext = { state, emit, fail };

  const pushHub = () => emit('hub://status', state.hubStatus());

  const controls: DemoControls = {
    state,
    network: () => state.network,
    setNetwork(n) {
      if (state.network === n) return;
      state.network = n;
      pushHub();
    },
    addQrRequest(kind) {
      const places = state.snapshot.profile.currencyInfo.precision;
      const taxRate = state.scenario.has('no-tax') ? '0' : COUNTRIES[state.scenario.country].taxRate;
      state.qrRequests.push(demoQrRequest(state.qrRequests.length + 1, kind, 'T3', new Date(now()).toISOString(), state.snapshot.items, places, taxRate,
        (code) => demoGuestChoices(state, code)));
      emit('qr://changed', {});
    },
    addRefusedChange() {
      state.blocked += 1;
      pushHub();
    },
    nextBusinessDay() {
      state.switches[DAY_AHEAD_SWITCH] = Number(state.switches[DAY_AHEAD_SWITCH] ?? 0) + 1;
      emit('orders://changed', null);
    },
    completeFirstSync() {
      if (!state.firstSyncPending) return;
      state.finishFirstSync();
      pushHub();
    },
    pairDevice(name) {
      demoPairDevice(ctx, name);
    },
    setSwitch(name, value) {
      state.switches[name] = value;
      if (name === EXPENSES_SWITCH) switchExpenses(state, value !== false);
    },
    emit,
  };

  if (state.firstSyncPending && typeof window !== 'undefined') {
    window.setTimeout(() => controls.completeFirstSync(), 2500);
  }

  return {
    kind: 'mock',
    controls,
    async call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
      await Promise.resolve();
      const cmd = commands.get(name) as DemoCommand<N> | undefined;
      if (!cmd) throw new UiError('internal', `Unknown command ${name}`);
      if (cmd.needs !== 'none' && !state.configured) fail('not_configured', 'This till is not set up yet');
      if (cmd.needs === 'unlocked' && state.locked()) fail('locked', 'The till is locked');
      const reply = await cmd.run(ctx, (args[0] ?? {}) as ArgsOf<N>);
      return (reply === undefined ? null : structuredClone(reply)) as AnswerOf<N>;
    },
    listen(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      const own = (payload: unknown) => handler(payload);
      set.add(own);
      return () => {
        handlers.get(event)?.delete(own);
      };
    },
  };
}
