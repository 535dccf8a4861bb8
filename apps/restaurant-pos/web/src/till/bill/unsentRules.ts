// The dishes of an order not sent to the kitchen, as the bill screen speaks of them while it takes
// the last payment: which they are, which came in since its payment dialog opened (another screen
// added them), how they read ("Laban ×2, Water ×1"), and whether the core refused a close for one
// the screen had not shown. A close after the last part names the dishes the screen showed unsent
// (`unsent`): the core closes no order with another dish the kitchen never had. Pure.
import { matchCoreMessage } from '../../shared/frame/coreMessages';
import { isDecimal, normalise } from '../../shared/helpers/decimal';

/** One line of an order as these rules read it. */
export interface UnsentLineLike {
  line_id?: unknown;
  item_code?: unknown;
  item_name?: unknown;
  qty?: unknown;
  status?: unknown;
}

export interface UnsentDish {
  lineId: string;
  itemCode: string;
  itemName: string | null;
  qty: string;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The order's dishes still "new" (rung up, not sent to the kitchen), in order. */
export function unsentDishes(order: { lines?: unknown }): UnsentDish[] {
  const lines = Array.isArray(order.lines) ? (order.lines as UnsentLineLike[]) : [];
  return lines
    .filter((l) => l.status === 'new' && str(l.line_id) !== '')
    .map((l) => ({
      lineId: str(l.line_id),
      itemCode: str(l.item_code),
      itemName: str(l.item_name) || null,
      qty: isDecimal(l.qty) ? normalise(l.qty) : str(l.qty),
    }));
}

/** The ids a close names as left unsent: the dishes the screen showed unsent. */
export function unsentIds(order: { lines?: unknown }): string[] {
  return unsentDishes(order).map((d) => d.lineId);
}

/** The unsent dishes that were not unsent when the payment dialog opened (`atOpen`). */
export function addedSince(order: { lines?: unknown }, atOpen: ReadonlySet<string>): UnsentDish[] {
  return unsentDishes(order).filter((d) => !atOpen.has(d.lineId));
}

/**
 * How the dishes read: each as `dish(name, qty)` (the dictionary's "{name} ×{qty}", the name in
 * the page's language), joined by `join`.
 */
export function dishesText(
  dishes: readonly UnsentDish[],
  nameOf: (d: UnsentDish) => string,
  dish: (name: string, qty: string) => string,
  join: (items: readonly string[]) => string,
): string {
  return join(dishes.map((d) => dish(nameOf(d), d.qty)));
}

/** Whether the core refused a close for a dish not sent to the kitchen that the close did not name. */
export function isNotSentRefusal(message: string): boolean {
  return matchCoreMessage(message)?.key === 'error.core.notSent';
}
