// The House Account side of settling a bill part: which part is the last one (no approval is
// asked ahead there), the approvals an earlier equal part asks before it is sent, reading the
// core's `approval_required` answer ("<action>@<subject>"), when a standing's "as of" time is
// shown, and the approvals gathered while paying: early ones kept for the page's life, the
// ones a refusal asked for tied to the request they were given for and dropped once that
// request changes. Pure.
import type { BillView } from './billTypes';
import type { Approval } from '../../shared/contract';

/** A manager's one-use approval as approve_credit answers it; the settlement hands it back. */
export type CreditApproval = Approval;

export type CreditAction = 'credit_sale' | 'credit_over_limit' | 'return';

const RETRIED: ReadonlySet<string> = new Set(['credit_sale', 'credit_over_limit', 'return']);

/** The action and subject of an `approval_required` message, or null when it is not one of ours. */
export function approvalAsked(message: string): { action: CreditAction; subject: string | null } | null {
  const m = /^([a-z_]+)(?:@([\s\S]*))?$/.exec(message);
  if (!m || !RETRIED.has(m[1]!)) return null;
  return { action: m[1] as CreditAction, subject: m[2] === undefined ? null : m[2] };
}

/**
 * Whether paying `partId` pays the bill's last part: any split other than equal parts, or the
 * last unpaid equal part.
 */
export function isLastPart(view: Pick<BillView, 'equalAmounts' | 'paidParts'>, partId: string): boolean {
  if (!view.equalAmounts) return true;
  const unpaid = view.equalAmounts.map((_, i) => `part-${i + 1}`).filter((id) => !view.paidParts.includes(id));
  return unpaid.length <= 1 && (unpaid.length === 0 || unpaid[0] === partId);
}

/** The approvals an earlier equal part asks before it is sent, in the order they are asked. */
export function earlyActions(overLimit: boolean, creditApprovals: readonly string[]): CreditAction[] {
  const out: CreditAction[] = [];
  if (overLimit) out.push('credit_over_limit');
  if (creditApprovals.includes('credit_sale')) out.push('credit_sale');
  return out;
}

export const AS_OF_AFTER_MS = 300_000;

/**
 * Whether the standing's time shows: the outstanding amount is known and the standing is
 * offline, has no readable time, or is more than 300 s old.
 */
export function asOfShown(outstanding: string | null, offline: boolean, asOf: string | null, nowMs: number): boolean {
  if (outstanding === null) return false;
  if (offline) return true;
  const at = asOf === null ? Number.NaN : Date.parse(asOf);
  if (Number.isNaN(at)) return true;
  return nowMs - at > AS_OF_AFTER_MS;
}

/**
 * The approvals of one payment dialog's settlements. Early approvals (asked before an earlier
 * part is sent) stay for the page's life; an approval a refusal asked for belongs to the
 * request it was given for and is dropped when the next request differs. `sent` lists what goes
 * with a request; `spent` forgets what a successful settlement used up (each is single use).
 */
export class SettleApprovals {
  private early: CreditApproval[] = [];
  private identity: string | null = null;
  private retried: CreditApproval[] = [];

  hasEarly(action: string, subject: string | null): boolean {
    return this.early.some((a) => a.action === action && a.subject === subject);
  }

  addEarly(approval: CreditApproval): void {
    this.early.push(approval);
  }

  /** What goes with the request of `identity`; a changed request drops the retried ones. */
  sent(identity: readonly unknown[]): CreditApproval[] {
    const key = JSON.stringify(identity);
    if (key !== this.identity) {
      this.identity = key;
      this.retried = [];
    }
    return [...this.early, ...this.retried];
  }

  /** Adds an approval for the request of `identity` (and its own retries). */
  addFor(identity: readonly unknown[], approval: CreditApproval): void {
    this.sent(identity);
    this.retried.push(approval);
  }

  spent(): void {
    this.early = [];
    this.retried = [];
    this.identity = null;
  }
}

/** What a settlement asks, as far as its approvals go: the part, the payments and the House Account. */
export function settleIdentity(partId: string, payments: unknown, tendered: string, credit: { customerKey: string; amount: string } | null): unknown[] {
  return [partId, payments, tendered, credit ? [credit.customerKey, credit.amount] : null];
}
