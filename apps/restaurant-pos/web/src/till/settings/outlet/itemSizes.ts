// The item form's size rows and the rules that keep them tied to the item's default price: the
// default size's price is the default price, typed in either place; making a row the default,
// or removing the default row, moves the default price with it. Also the providers whose prices
// the form locks (company-wide ones, unless shared prices are editable here) and the texts of the
// channel differences. Pure functions over the form state.
import { isNegative, isZero } from '../../../shared/helpers/decimal';
import { MAX_SIZES } from './outletChecks';

export interface SizeFormRow {
  name: string;
  nameAr: string;
  price: string;
  isDefault: boolean;
}

export interface SizesState {
  rows: SizeFormRow[];
  defaultPrice: string;
}

const empty = (): SizeFormRow => ({ name: '', nameAr: '', price: '', isDefault: false });

/** "Add sizes": two rows, the first the default at the item's default price. */
export function startSizes(defaultPrice: string): SizeFormRow[] {
  return [{ ...empty(), price: defaultPrice, isDefault: true }, empty()];
}

/** "Add a size": one empty row more, up to six. */
export function addSize(rows: readonly SizeFormRow[]): SizeFormRow[] {
  return rows.length >= MAX_SIZES ? [...rows] : [...rows, empty()];
}

/** The default price typed: the default size's price follows. */
export function typeDefaultPrice(rows: readonly SizeFormRow[], price: string): SizesState {
  return { rows: rows.map((r) => (r.isDefault ? { ...r, price } : r)), defaultPrice: price };
}

/** A size's field typed; a typed price of the default size becomes the item's default price. */
export function typeSize(state: SizesState, index: number, patch: Partial<Omit<SizeFormRow, 'isDefault'>>): SizesState {
  const rows = state.rows.map((r, i) => (i === index ? { ...r, ...patch } : r));
  const row = rows[index];
  const defaultPrice = row?.isDefault && patch.price !== undefined ? patch.price : state.defaultPrice;
  return { rows, defaultPrice };
}

/** Row `index` made the default: its own price when typed, else the item's default price, which it then sets. */
export function makeDefault(state: SizesState, index: number): SizesState {
  const chosen = state.rows[index];
  if (!chosen) return state;
  const price = chosen.price.trim() !== '' ? chosen.price : state.defaultPrice;
  return {
    rows: state.rows.map((r, i) => ({ ...r, isDefault: i === index, price: i === index ? price : r.price })),
    defaultPrice: price,
  };
}

/** Row `index` removed; when it was the default the first remaining row becomes the default. */
export function removeSize(state: SizesState, index: number): SizesState {
  const removed = state.rows[index];
  const rows = state.rows.filter((_, i) => i !== index);
  if (!removed?.isDefault || rows.length === 0) return { rows, defaultPrice: state.defaultPrice };
  return makeDefault({ rows, defaultPrice: state.defaultPrice }, 0);
}

/** The rows as admin_save_item and size_options take them (trimmed; a blank Arabic name is null). */
export function sizesInput(rows: readonly SizeFormRow[]): { name: string; nameAr: string | null; price: string; isDefault: boolean }[] {
  return rows.map((r) => ({ name: r.name.trim(), nameAr: r.nameAr.trim() || null, price: r.price.trim(), isDefault: r.isDefault }));
}

/** A channel difference as the row shows it: "+" before a positive one. */
export function deltaText(delta: string): string {
  const d = delta.trim();
  return isNegative(d) || isZero(d) || d.startsWith('+') ? d : `+${d}`;
}

/** Whether a provider's price is read-only in the form: company-wide, and shared prices not editable here. */
export function priceLocked(provider: { shared?: boolean }, sharedEditable: boolean): boolean {
  return provider.shared === true && !sharedEditable;
}

/** The providers in the form's order: by sort order, then name. */
export function providerOrder<P extends { name: string; sortOrder?: number }>(providers: readonly P[]): P[] {
  return [...providers].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}
