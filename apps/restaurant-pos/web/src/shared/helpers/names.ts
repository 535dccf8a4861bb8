// Names shown for data: staff, items, chosen modifiers and tax rows. In Arabic each picks the
// Arabic second name when there is one (through `pickName`). Pure; reads the current language.
import { pickName, translate } from '../i18n';

export interface StaffLike {
  user: string;
  fullName?: string | null;
  fullNameAr?: string | null;
}

/** The staff member's full name, or the user's text before "@" when unknown. */
export function staffName(
  staffByUser: ReadonlyMap<string, StaffLike> | undefined,
  user: string | null | undefined,
  firstWordOnly = false,
): string {
  if (!user) return '';
  const s = staffByUser?.get(user);
  const full = s ? pickName(s.fullName, s.fullNameAr).trim() : '';
  const name = full !== '' ? full : (user.split('@')[0] ?? user);
  return firstWordOnly ? (name.split(/\s+/)[0] ?? name) : name;
}

export interface ItemLike {
  itemCode: string;
  itemName?: string | null;
  itemNameAr?: string | null;
}

/** The item's name, or `fallback`, or the code. */
export function itemName(
  itemsByCode: ReadonlyMap<string, ItemLike> | undefined,
  code: string,
  fallback?: string | null,
): string {
  const item = itemsByCode?.get(code);
  const name = item ? pickName(item.itemName, item.itemNameAr).trim() : '';
  if (name !== '') return name;
  if (fallback != null && fallback.trim() !== '') return fallback;
  return code;
}

export interface ModifierOption {
  id: string;
  name?: string | null;
  name_ar?: string | null;
}

export interface ModifierGroupLike {
  name: string;
  options?: readonly ModifierOption[] | null;
}

/** A chosen option on an order line. */
export interface ChosenModifier {
  group?: string | null;
  option_id?: string | null;
  name?: string | null;
}

/** Each chosen option's name from its group, else the stored name, else the option id. */
export function modifierNames(
  chosen: readonly ChosenModifier[] | null | undefined,
  groupsByName: ReadonlyMap<string, ModifierGroupLike> | undefined,
): string[] {
  return (chosen ?? []).map((c) => {
    const option = c.group ? groupsByName?.get(c.group)?.options?.find((o) => o.id === c.option_id) : undefined;
    const fromGroup = option ? pickName(option.name, option.name_ar).trim() : '';
    if (fromGroup !== '') return fromGroup;
    if (c.name != null && c.name.trim() !== '') return c.name;
    return c.option_id ?? '';
  });
}

export interface TaxRowLike {
  label: string;
  rate: string;
  inclusive?: boolean;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** True when `label` already shows `rate` as a percentage ("VAT 5%", not "VAT 15%"). */
export function labelShowsRate(label: string, rate: string): boolean {
  const r = escapeRegExp(rate.trim());
  if (r === '') return false;
  return new RegExp(`(?:^|[^\\d.,])${r}\\s*%`).test(label);
}

/** The label of a tax row on a bill. */
export function taxRowLabel(row: TaxRowLike): string {
  const base = labelShowsRate(row.label, row.rate) ? row.label : translate('bill.taxRow', { label: row.label, rate: row.rate });
  return row.inclusive ? translate('bill.taxIncluded', { label: base }) : base;
}
