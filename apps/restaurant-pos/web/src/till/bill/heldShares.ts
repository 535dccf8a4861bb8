// The shares of an equal split that other tills of the outlet took and hold (the bill view's
// `heldElsewhere`: money in that till's drawer, counted paid on every device), as the bill screen,
// the order screen's totals and the release dialog name them; and what the release dialog says of
// the hold it would release before a manager confirms. Each text is a dictionary key with its
// parameters; amounts, modes and where each mode's money is come written out by the caller's
// `Words`. Pure.
import { ON_ACCOUNT_MODE } from '../../shared/helpers/names';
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
  /** Where each mode's money is, as one sentence in the page's language (`wherePlaces`). */
  places(places: readonly ModePlace[]): string;
}

/**
 * Where money a till took in one mode is: cash in its drawer, a card (a "Bank" mode) on its card
 * terminal, a House Account share on the customer's account, any other mode under that mode's
 * own name (a voucher, a transfer: never in the drawer).
 */
export type MoneyPlace = 'drawer' | 'terminal' | 'account' | 'mode';

export interface ModePlace {
  mode: string;
  place: MoneyPlace;
}

/** The outlet's payment modes as far as this rule reads them. */
export interface ModeKind {
  modeOfPayment: string;
  type?: string | null;
}

export function moneyPlace(mode: string, methods: readonly ModeKind[]): MoneyPlace {
  if (mode === ON_ACCOUNT_MODE) return 'account';
  const type = methods.find((m) => m.modeOfPayment === mode)?.type;
  if (type === 'Cash') return 'drawer';
  if (type === 'Bank') return 'terminal';
  return 'mode';
}

/** Each mode's place, in the order the modes were taken. */
export function wherePlaces(modes: readonly string[], methods: readonly ModeKind[]): ModePlace[] {
  return modes.map((mode) => ({ mode, place: moneyPlace(mode, methods) }));
}

/** The dictionary key of one mode's place. */
export function placeKey(place: MoneyPlace): string {
  return `bill.release.where.${place}`;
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
 * took shares of the bill, what it took, where each mode's money is (`methods`: the outlet's modes)
 * and what a release does.
 */
export function releaseTexts(hold: Pick<BillHold, 'deviceName' | 'until'>, took: HeldShares | null, words: Words, methods: readonly ModeKind[]): Text[] {
  const device = hold.deviceName;
  const out: Text[] = [{ key: hold.until ? 'bill.release.subtitle' : 'bill.release.subtitleKept', params: { device } }];
  if (took) {
    const where = words.places(wherePlaces(took.modes, methods));
    out.push({ key: 'bill.release.took', params: { device, amount: words.amount(took.amount), modes: words.modes(took.modes), where } });
  }
  return out;
}
