// The money of a void, as its dialog shows it and the void carries it: the rows the core's bill
// gives as what a whole-order void gives back (`taken`), the same rows as the void's payload
// carries them (the core refuses the void when what it would give back differs), and what the
// toast says went back, mode by mode as the refund slip says it, under a headline that tells the
// money refunded to the guest from what went back on a House Account; the dialog's last line sums
// them the same way. And what the dialog says, before any PIN, of a void the order's state refuses
// because another device is taking payment for the bill (`heldRefusal`). Pure.
import { add, compare, roundTo } from '../../shared/helpers/decimal';
import { matchCoreMessage } from '../../shared/frame/coreMessages';
import type { HeldShares, Text, Words } from '../bill/heldShares';
import type { OrderVoidPayloadInput } from '../../shared/contract';
import type { TakenRow } from '../bill/billTypes';

export type VoidRefund = NonNullable<OrderVoidPayloadInput['refunds']>[number];

/** The rows a void's dialog showed going back, as the void carries them. */
export function voidRefunds(rows: readonly TakenRow[]): VoidRefund[] {
  return rows.map((r) => ({
    mode: r.mode,
    amount: r.amount,
    ...(r.receiptNo ? { receipt_no: r.receiptNo } : {}),
    ...(r.onAccount ? { on_account: true } : {}),
  }));
}

/** One line of what went back: cash out of the drawer, a mode on its terminal, or a customer's account. */
export type RefundBack =
  | { kind: 'cash'; mode: string; amount: string }
  | { kind: 'terminal'; mode: string; amount: string }
  | { kind: 'account'; customer: string | null; amount: string };

/** What went back, by mode (cash, each other mode, each customer's account), in the order first shown;
 *  nothing for rows that add up to zero. */
export function refundsBack(rows: readonly TakenRow[], places: number): RefundBack[] {
  const out: RefundBack[] = [];
  for (const r of rows) {
    const customer = r.customer ?? null;
    const same = out.find((b) =>
      r.onAccount ? b.kind === 'account' && b.customer === customer : b.kind !== 'account' && b.mode === r.mode);
    if (same) same.amount = add(same.amount, r.amount);
    else if (r.onAccount) out.push({ kind: 'account', customer, amount: r.amount });
    else out.push({ kind: r.cash ? 'cash' : 'terminal', mode: r.mode, amount: r.amount });
  }
  return out
    .map((b) => ({ ...b, amount: roundTo(b.amount, places) }))
    .filter((b) => compare(b.amount, '0') > 0);
}

/** The dialog's last line of what a void gives back (a dictionary key and its amounts): the
 *  refund handed back to the guest (cash and terminals), what goes back on House Accounts, or
 *  both, each at the currency's places; money back on an account is never counted as refunded. */
export function refundTotalLine(rows: readonly TakenRow[], places: number): { key: string; amounts: Record<string, string> } {
  let refunded = '0';
  let credited = '0';
  for (const r of rows) {
    if (r.onAccount) credited = add(credited, r.amount);
    else refunded = add(refunded, r.amount);
  }
  refunded = roundTo(refunded, places);
  credited = roundTo(credited, places);
  const anyCredited = compare(credited, '0') > 0;
  if (anyCredited && compare(refunded, '0') > 0) return { key: 'void.refundTotalBoth', amounts: { refunded, credited } };
  if (anyCredited) return { key: 'void.refundTotalAccount', amounts: { amount: credited } };
  return { key: 'void.refundTotal', amounts: { amount: refunded } };
}

/** The toast's headline of a void that gave money back (a dictionary key and its amounts): what
 *  was refunded to the guest (cash and terminals), what went back on House Accounts, or both. */
export function refundHeadline(back: readonly RefundBack[]): { key: string; amounts: Record<string, string> } {
  let refunded = '0';
  let credited = '0';
  for (const b of back) {
    if (b.kind === 'account') credited = add(credited, b.amount);
    else refunded = add(refunded, b.amount);
  }
  const anyRefunded = compare(refunded, '0') > 0;
  const anyCredited = compare(credited, '0') > 0;
  if (anyRefunded && anyCredited) return { key: 'void.refundDoneBoth', amounts: { refunded, credited } };
  if (anyCredited) return { key: 'void.refundDoneAccount', amounts: { amount: credited } };
  return { key: 'void.refundDone', amounts: { amount: refunded } };
}

const BUSY_KEYS: Readonly<Record<string, 'bill' | 'part'>> = {
  'error.core.billBusy': 'bill',
  'error.core.billBusyStale': 'bill',
  'error.core.partBusy': 'part',
  'error.core.partBusyStale': 'part',
};

/**
 * What the void dialog says of the core's refusal `message` when another device is taking payment
 * for the order's bill ("This bill is being paid on Counter 2 by Bilal Karim"): no PIN voids the
 * order while it does. When that device took shares of the bill (`took`, the bill's shares held
 * elsewhere by that device's name), what it took, and the road: the rest of the bill taken there,
 * or the void made there, which gives that money back; else who is paying there, and that the void
 * waits for that payment. Null for any other refusal.
 */
export function heldRefusal(message: string | null | undefined, took: (device: string) => HeldShares | null, words: Words): Text | null {
  const m = matchCoreMessage(message);
  const kind = m ? BUSY_KEYS[m.key] : undefined;
  if (!m || !kind) return null;
  const device = m.params.device ?? '';
  const shares = took(device);
  if (shares) return { key: 'void.heldTook', params: { device, amount: words.amount(shares.amount), modes: words.modes(shares.modes) } };
  return { key: kind === 'bill' ? 'void.heldPaying' : 'void.heldPayingPart', params: { device, who: m.params.who ?? '' } };
}

/**
 * What the void of the whole order says of the money other tills took on its bill and hold (the
 * bill's shares held elsewhere, once no hold stops the void, say after a manager released it):
 * one sentence a till, naming what it took and that it goes back there, not with this void.
 */
export function elsewhereTexts(elsewhere: readonly HeldShares[] | null | undefined, words: Pick<Words, 'amount' | 'modes'>): Text[] {
  return (elsewhere ?? [])
    .filter((h) => compare(h.amount, '0') > 0)
    .map((h) => ({ key: 'void.elsewhereBack', params: { device: h.deviceName, amount: words.amount(h.amount), modes: words.modes(h.modes) } }));
}
