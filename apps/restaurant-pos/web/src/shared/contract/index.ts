// The core's commands as the front ends call them: each command's arguments and answer, and the
// outlet hub's methods the pages call, as TypeScript types generated from the command schema that
// the C++ build writes (`generated/commands.ts`, by scripts/contract-types.mjs; never edited by
// hand). A screen names its records by their names here (`OrderRecord`, `DayReport`, ...).
// Types only: importing this module loads no code.
import type { TillContract } from './generated/commands';

export type * from './generated/commands';

export type Commands = TillContract['commands'];
export type CommandName = keyof Commands & string;
/** What `name` takes: its arguments object, as the core reads it. */
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
/** What `name` answers, as the core writes it. */
export type AnswerOf<N extends CommandName> = Commands[N]['answer'];
/** The arguments of a call: optional when every key of them is. */
export type ArgsParam<N extends CommandName> = object extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

export type HubMethods = TillContract['hubMethods'];
export type HubMethodName = keyof HubMethods & string;
export type HubAnswerOf<M extends HubMethodName> = HubMethods[M]['answer'];
