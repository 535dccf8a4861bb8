// What a manager-PIN dialog does with the answer of its command's check, asked before the PIN (the
// command's dry run, which writes nothing): the PIN pad, or the refusal said in its place. A
// refusal the till or its outlet hub makes for a reason no PIN changes (the order paid, closed or
// voided, a bill paid on another till, another device taking payment for the bill, a change of the
// order the hub refused waiting in this till's outbox, ...) is said before anyone types a manager's
// PIN; a refusal that asks for the manager (their PIN, an approval the hub checks, the money taken
// on the bill only a manager refunds, another device's hold a manager overrides) goes on to the PIN
// pad, and so does a check that could not be made (the hub or the core not answering, a failure
// of this interface): the command itself decides again at its commit. Pure.
import { isHeldMessage, isTakenMessage, matchCoreMessage } from '../frame/coreMessages';
import type { ErrorCode } from '../frame/uiError';

/** The answer of a command's check: it would go, or the core's refusal. */
export type CheckAnswer = { ok: true } | { ok: false; code: ErrorCode; message: string };

/** The kinds of refusal that are the state of what the command acts on, not the PIN's. */
const STATE_CODES: ReadonlySet<ErrorCode> = new Set<ErrorCode>(['conflict', 'validation', 'not_found', 'not_configured']);

/** The core's sentences that ask for a manager's PIN or an approval it checks. */
const MANAGER_KEYS: ReadonlySet<string> = new Set([
  'error.core.pinNeeded',
  'error.core.noHubApproval',
  'error.core.approvalAgain',
  'error.core.hubDownApproval',
]);

/** Sentences that ask for the manager without a dictionary entry of their own. */
const MANAGER_SENTENCES: readonly string[] = [
  'approved_by is required',
  "Enter the manager's PIN",
];

/** Sentences of a refusal that passes once what it waits for has gone: the command sends it first. */
const PASSING_KEYS: ReadonlySet<string> = new Set(['error.core.queuedWaiting']);

/** True when the refusal `message` asks only for the manager: their PIN or approval lets the command go. */
export function asksForManager(message: string): boolean {
  if (isTakenMessage(message) || isHeldMessage(message)) return true;
  if (MANAGER_SENTENCES.some((s) => message.includes(s))) return true;
  const key = matchCoreMessage(message)?.key;
  return key !== undefined && MANAGER_KEYS.has(key);
}

/**
 * 'pin' when the dialog goes on to the PIN pad after its check answered `answer`; 'refused' when
 * it says the refusal instead, as the command would be refused whatever PIN is typed.
 */
export function beforePin(answer: CheckAnswer): 'pin' | 'refused' {
  if (answer.ok) return 'pin';
  if (!STATE_CODES.has(answer.code)) return 'pin';
  if (asksForManager(answer.message)) return 'pin';
  const key = matchCoreMessage(answer.message)?.key;
  if (key !== undefined && PASSING_KEYS.has(key)) return 'pin';
  return 'refused';
}
