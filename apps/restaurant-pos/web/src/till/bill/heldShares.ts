// The shares of an equal split that other tills of the outlet took and hold (the bill view's
// `heldElsewhere`: money in that till's drawer, counted paid on every device), as the bill screen,
// the order screen's totals and the release dialog name them; and what the release dialog says of
// the hold it would release before a manager confirms. Each text is a dictionary key with its
// parameters; amounts and modes come written out by the caller's `Words`. Pure.
import type { Params } from '../../shared/i18n';
import type { BillHold, BillView } from './billTypes';

export type HeldShares = BillView['heldElsewhere'][number];

export interface Text {
  key: string;
  params?: Params;
}

/** How the screen writes an amount and a list of modes money was taken in. */
export interface Words {
  amount(amount: string): string;
  modes(modes: readonly string[]): string;
}

/** One till's shares: "64.40 by Card on Till A". */
export function sharesLine(h: HeldShares, words: Words): Text {
  return { key: 'bill.elsewhere.line', params: { amount: words.amount(h.amount), modes: words.modes(h.modes), device: h.deviceName } };
}

/** The shares the till named `device` took on the bill, or null when it took none. */
export function sharesOf(view: Pick<BillView, 'heldElsewhere'> | null, device: string): HeldShares | null {
  return view?.heldElsewhere.find((h) => h.deviceName === device) ?? null;
}

/**
 * What the release dialog says of another till's hold: a hold with an end runs out by itself
 * after a few minutes; one without (its till started taking the bill) does not. When that till
 * took shares of the bill, what it took, that the money is in its drawer and what a release does.
 */
export function releaseTexts(hold: Pick<BillHold, 'deviceName' | 'until'>, took: HeldShares | null, words: Words): Text[] {
  const device = hold.deviceName;
  const out: Text[] = [{ key: hold.until ? 'bill.release.subtitle' : 'bill.release.subtitleKept', params: { device } }];
  if (took) out.push({ key: 'bill.release.took', params: { device, amount: words.amount(took.amount), modes: words.modes(took.modes) } });
  return out;
}
