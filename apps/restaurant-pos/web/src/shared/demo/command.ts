// What a demo command is: the context its handler runs in (the demo state, the event sender and
// the core's way of failing), what it needs before it runs, and the table a command module
// registers. The backend and every command module import these from here.
import type { Args } from '../frame/backendTypes';
import type { ErrorCode } from '../frame/uiError';
import type { DemoState } from './state';

/** What a command needs before its handler runs. */
export type Needs = 'none' | 'configured' | 'unlocked';

export interface DemoContext {
  readonly state: DemoState;
  emit(event: string, payload: unknown): void;
  fail(code: ErrorCode, message: string): never;
}

export interface DemoCommand {
  needs: Needs;
  run(ctx: DemoContext, args: Args): unknown | Promise<unknown>;
}

export type DemoCommandTable = Readonly<Record<string, DemoCommand>>;
