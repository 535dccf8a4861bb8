// What a demo command is: the context its handler runs in (the demo state, the event sender and
// the core's way of failing), what it needs before it runs, and the table a command module
// registers. The backend and every command module import these from here.
import type { AnswerOf, ArgsOf, CommandName } from '../contract';
import type { ErrorCode } from '../frame/uiError';
import type { DemoState } from './state';

/** What a command needs before its handler runs. */
export type Needs = 'none' | 'configured' | 'unlocked';

export interface DemoContext {
  readonly state: DemoState;
  emit(event: string, payload: unknown): void;
  fail(code: ErrorCode, message: string): never;
}

/** A command as the demo answers it: the core's arguments and answer, as the command schema says. */
export interface DemoCommand<N extends CommandName = CommandName> {
  needs: Needs;
  run(ctx: DemoContext, args: ArgsOf<N>): AnswerOf<N> | Promise<AnswerOf<N>>;
}

export type DemoCommandTable = { readonly [N in CommandName]?: DemoCommand<N> };
