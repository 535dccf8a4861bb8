// Names shown for data: staff, items, chosen modifiers, tax rows, and the outlet's payment modes
// and tax labels as reports and day closes name them. In Arabic each picks the Arabic second name
// when there is one (through `pickName`). Pure; reads the current language.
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

export interface PaymentMethodLike {
  modeOfPayment: string;
  labelAr?: string | null;
}

export interface TaxRowWording {
  description?: string | null;
  descriptionAr?: string | null;
}

/** What an outlet calls its modes and tax rows in Arabic, by their names as records carry them. */
export interface OutletWording {
  modes: ReadonlyMap<string, string>;
  taxes: ReadonlyMap<string, string>;
}

function filled(text: unknown): string | null {
  return typeof text === 'string' && text.trim() !== '' ? text.trim() : null;
}

/**
 * The Arabic names of the outlet's payment modes (`labelAr` of its payment methods) and of its tax
 * rows (`descriptionAr` of its tax templates' rows, by their trimmed description; the first wins).
 */
export function outletWording(profile: {
  paymentMethods?: readonly PaymentMethodLike[] | null;
  taxTemplates?: readonly { rows?: readonly TaxRowWording[] | null }[] | null;
}): OutletWording {
  const modes = new Map<string, string>();
  for (const m of profile.paymentMethods ?? []) {
    const ar = filled(m.labelAr);
    if (ar && typeof m.modeOfPayment === 'string' && !modes.has(m.modeOfPayment)) modes.set(m.modeOfPayment, ar);
  }
  const taxes = new Map<string, string>();
  for (const t of profile.taxTemplates ?? []) {
    for (const r of t.rows ?? []) {
      const en = filled(r.description);
      const ar = filled(r.descriptionAr);
      if (en && ar && !taxes.has(en)) taxes.set(en, ar);
    }
  }
  return { modes, taxes };
}

/**
 * A payment mode as the page names it: in Arabic the outlet's Arabic name where it has one, else
 * the mode as the records carry it. Several modes joined by " + " (the cash modes of a drawer) are
 * each named so.
 */
export function modeName(wording: OutletWording, mode: string): string {
  if (mode.includes(' + ')) return mode.split(' + ').map((m) => modeName(wording, m)).join(' + ');
  return pickName(mode, wording.modes.get(mode) ?? null);
}

/** A tax row's label as the page names it: in Arabic the outlet's Arabic wording of it where it has one. */
export function taxName(wording: OutletWording, label: string): string {
  return pickName(label, wording.taxes.get(label.trim()) ?? null);
}

/** Payment modes named in a sentence: "Cash", "Cash and Card", "Cash, Card and Mada"; in Arabic
 *  "نقدًا وبطاقة", "نقدًا، بطاقة ومدى" (the "و" joined to the last name). */
export function modeList(names: readonly string[], arabic: boolean): string {
  const shown = names.filter((n) => n.trim() !== '');
  if (shown.length <= 1) return shown[0] ?? '';
  const head = shown.slice(0, -1).join(arabic ? '، ' : ', ');
  const last = shown[shown.length - 1]!;
  return arabic ? `${head} و${last}` : `${head} and ${last}`;
}

/** The core's name of the mode of a share put on a House Account, where a payment names its mode. */
export const ON_ACCOUNT_MODE = 'House Account';

/** A mode money was taken in, as the page names it: the outlet's mode (`modeName`), or "On account". */
export function takenModeName(modeName: (mode: string) => string, mode: string): string {
  return mode === ON_ACCOUNT_MODE ? translate('common.onAccount') : modeName(mode);
}
