// Demo commands of the outlet editor, as the core answers them: who may edit (a manager's grant
// for the signed-in cashier, else a signed-in manager), tables and service providers saved on
// this till at once (offline too: the change waits for the server, as a pending count), the
// providers listed with their commissions, and a menu item read and saved (names, group, unit,
// tax, the order types' and providers' prices, whether it is on the menu, and its sizes only
// with the scenario word "sizes"; a company-wide provider's prices ("shared-provider") change
// only with "shared-editable"). Pictures go to the "server" with the manager's grant: refused on
// a paired till ("till") and offline ("internet-down").
import type { AdminData, AdminProviderRecord, ServiceProviderView } from '../../contract';
import type { DemoCommandTable, DemoContext } from '../command';
import { compare, isDecimal, isNegative, normalise, placesOf, roundTo, sub } from '../../helpers/decimal';
import { demoPicture, keepPicture, pictureRefusal } from '../pictures';
import type { DemoState } from '../state';
import { managerFor } from './approvals';

interface DemoSize {
  name: string;
  nameAr: string | null;
  price: string;
  priceDelta: string;
  isDefault: boolean;
}

interface DemoItemEdit {
  dineIn: string | null;
  takeaway: string | null;
  delivery: string | null;
  providers: Record<string, string | null>;
  sizes: DemoSize[];
  disabled: boolean;
}

const edits = new WeakMap<DemoState, Map<string, DemoItemEdit>>();

/** What the outlet list of providers keeps of a provider beyond the snapshot's row. */
type ProviderTerms = Pick<AdminProviderRecord, 'commissionPercent' | 'commissionType' | 'commissionAmount' | 'pending'>;
const NO_TERMS: ProviderTerms = { commissionPercent: '0', commissionType: 'percent', commissionAmount: '0', pending: false };
const terms = new WeakMap<DemoState, Map<string, ProviderTerms>>();

function termsOf(state: DemoState): Map<string, ProviderTerms> {
  let m = terms.get(state);
  if (!m) {
    m = new Map();
    terms.set(state, m);
  }
  return m;
}

function editsOf(state: DemoState): Map<string, DemoItemEdit> {
  let m = edits.get(state);
  if (!m) {
    m = new Map();
    edits.set(state, m);
  }
  return m;
}

/** With "shared-provider", the seeded provider whose prices are company-wide. */
const SHARED_PROVIDER = 'Talabat';

function sharedProvider(state: DemoState, name: string): boolean {
  return state.scenario.has('shared-provider') && name === SHARED_PROVIDER;
}

const NEEDS_INTERNET = 'Needs internet: outlet settings are changed on the server, which cannot be reached now';
const MAIN_TILL_ONLY = 'Change outlet settings on the main till';

const SIZE_PROBLEMS: Record<string, string> = {
  too_few: 'An item with sizes has 2 to 6 sizes',
  too_many: 'An item has at most 6 sizes',
  name_required: "Enter each size's name",
  duplicate_name: 'Two sizes have the same name',
  one_default: 'Choose one default size',
  bad_price: "A size's price is not a price in this currency",
  negative_price: "A size's price cannot be below zero",
  default_price_mismatch: "The default size's price is the item's default price",
};

interface AdminGrant {
  manager: string;
  fullName: string;
  forUser: string;
}

const NEEDS_MANAGER = "A manager's PIN is needed to change outlet settings";
const STAFF_PAGE = 'https://gateway.tavelo.cloud/restaurants/staff';
const grants = new WeakMap<DemoState, AdminGrant>();

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function record(v: unknown): Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

/** The grant of the signed-in user, dropped when it was given to another. */
function grantOf(state: DemoState): AdminGrant | null {
  const grant = grants.get(state) ?? null;
  if (grant && grant.forUser !== state.user) {
    grants.delete(state);
    return null;
  }
  return grant;
}

function access(ctx: DemoContext) {
  const grant = grantOf(ctx.state);
  const me = ctx.state.signedIn();
  const manager = grant
    ? { user: grant.manager, fullName: grant.fullName }
    : ctx.state.isManager() && me
      ? { user: me.user, fullName: me.fullName }
      : null;
  return {
    granted: manager !== null,
    manager,
    pinKept: grant !== null,
    online: ctx.state.network !== 'internet-down',
    available: true,
    staffPage: STAFF_PAGE,
  };
}

function adminManager(ctx: DemoContext): string {
  const a = access(ctx);
  if (!a.manager) return ctx.fail('permission', NEEDS_MANAGER);
  return a.manager.user;
}

function changed(ctx: DemoContext): void {
  ctx.state.outletVersion += 1;
  ctx.state.pending += 1;
}

const lower = (s: unknown) => text(s).trim().toLowerCase();

function saveTable(ctx: DemoContext, input: Record<string, unknown>): string {
  const label = text(input.tableLabel).trim();
  const floor = text(input.floor).trim();
  const seats = input.seats;
  const number = input.tableNumber;
  if (label === '') ctx.fail('validation', "Enter the table's name");
  if (floor === '') ctx.fail('validation', 'Choose the floor');
  if (typeof seats !== 'number' || !Number.isInteger(seats) || seats < 1 || seats > 99) ctx.fail('validation', 'Seats must be 1 to 99');
  if (number !== null && number !== undefined && (typeof number !== 'number' || !Number.isInteger(number) || number < 1)) {
    ctx.fail('validation', 'The table number must be 1 or more');
  }
  const snap = ctx.state.snapshot;
  const given = text(input.name).trim();
  const existing = given ? snap.tables.find((t) => t.name === given) : undefined;
  if (given && !existing) ctx.fail('not_found', `Table ${given} not found`);
  if (given && !/^[A-Za-z0-9-]{1,64}$/.test(given)) ctx.fail('validation', `Table ${given} cannot be changed from the till; change it in ERPNext`);
  if (!snap.floors.some((f) => f.name === floor)) ctx.fail('validation', `Floor ${floor} is not a floor of this outlet`);
  const section = text(input.section).trim() || null;
  if (section && !snap.sections.some((s) => s.name === section && s.floor === floor)) {
    ctx.fail('validation', `Section ${section} is not on floor ${floor}`);
  }
  const name = given || `T-D1-${snap.tables.filter((t) => String(t.name).startsWith('T-D1-')).length + 1}`;
  for (const t of snap.tables) {
    if (t.name === name) continue;
    if (lower(t.table_label) === label.toLowerCase()) ctx.fail('validation', `Another table of this outlet is called ${label}`);
    if (typeof number === 'number' && Number(t.table_number) === number) ctx.fail('validation', `Another table of this outlet has number ${number}`);
  }
  const active = typeof input.active === 'boolean' ? (input.active ? 1 : 0) : existing ? Number(existing.active ?? 1) : 1;
  const row = { ...(existing ?? {}), name, table_label: label, table_number: typeof number === 'number' ? number : null, floor, section, seats, active };
  snap.tables = existing ? snap.tables.map((t) => (t.name === name ? row : t)) : [...snap.tables, row];
  changed(ctx);
  return name;
}

function saveProvider(ctx: DemoContext, input: Record<string, unknown>): string {
  const snap = ctx.state.snapshot;
  const display = text(input.providerName).trim();
  if (display === '') ctx.fail('validation', "Enter the provider's name");
  if ([...display].length > 133) ctx.fail('validation', "A provider's name has at most 133 characters");
  if (/[<>]/.test(display)) ctx.fail('validation', "A provider's name cannot have < or >");
  const percentText = String(input.commissionPercent ?? '').trim() || '0';
  if (!/^\d+(\.\d+)?$/.test(percentText)) ctx.fail('validation', 'The commission is not a number');
  if (Number(percentText) > 100) ctx.fail('validation', 'The commission must be 0 to 100%');
  if ((percentText.split('.')[1] ?? '').length > 2) ctx.fail('validation', 'The commission has at most 2 decimals');
  const type = text(input.commissionType).trim() || 'percent';
  if (type !== 'percent' && type !== 'fixed') ctx.fail('validation', 'Choose a percentage or a fixed amount');
  const given = text(input.name).trim();
  const existing = given ? snap.providers.find((p) => p.name === given) : undefined;
  if (given && !existing) ctx.fail('validation', `Service provider ${given} not found`);
  for (const p of snap.providers) {
    if (existing && p.name === existing.name) continue;
    if (lower(p.providerName) === display.toLowerCase() || lower(p.name) === display.toLowerCase()) {
      ctx.fail('validation', `Another service provider is called ${display}`);
    }
  }
  const name = given || display;
  const sortOrder = existing ? existing.sortOrder : Math.max(0, ...snap.providers.map((p) => Number(p.sortOrder) || 0)) + 1;
  const row: ServiceProviderView = {
    ...(existing ?? { priceList: `${display} Prices` }),
    name,
    providerName: display,
    providerNameAr: text(input.providerNameAr).trim() || null,
    enabled: typeof input.enabled === 'boolean' ? input.enabled : existing ? existing.enabled !== false : true,
    sortOrder,
  };
  termsOf(ctx.state).set(name, {
    commissionPercent: type === 'fixed' ? '0' : String(Number(percentText)),
    commissionType: type,
    commissionAmount: type === 'fixed' ? String(input.commissionAmount ?? '0').trim() || '0' : '0',
    pending: true,
  });
  snap.providers = existing ? snap.providers.map((p) => (p.name === name ? row : p)) : [...snap.providers, row];
  changed(ctx);
  return name;
}

function precision(ctx: DemoContext): number {
  const info = record(record(ctx.state.snapshot.profile).currencyInfo);
  return typeof info.precision === 'number' ? info.precision : 2;
}

function itemOf(ctx: DemoContext, code: string) {
  const item = ctx.state.snapshot.items.find((i) => i.itemCode === code);
  if (!item) return ctx.fail('not_found', `Item ${code} not found`);
  const edit = editsOf(ctx.state).get(code);
  const providers: Record<string, string | null> = {};
  for (const p of ctx.state.snapshot.providers) providers[text(p.name)] = edit?.providers[text(p.name)] ?? null;
  return {
    itemCode: item.itemCode,
    itemName: item.itemName,
    itemNameAr: item.itemNameAr,
    itemGroup: item.itemGroup,
    uom: item.uom,
    itemTaxTemplate: item.itemTaxTemplate,
    disabled: edit?.disabled ?? false,
    prices: { default: item.rate, dineIn: edit?.dineIn ?? null, takeaway: edit?.takeaway ?? null, delivery: edit?.delivery ?? null, providers },
    sizes: edit?.sizes ?? [],
    sizeGroup: edit && edit.sizes.length > 0 ? sizeGroupName(code) : null,
    sharedPricesEditable: ctx.state.scenario.has('shared-editable'),
  };
}

function checkedPrice(ctx: DemoContext, label: string, value: unknown, places: number): string | null {
  const t = typeof value === 'number' ? String(value) : text(value).trim();
  if (t === '') return null;
  if (!/^-?\d+(\.\d+)?$/.test(t)) ctx.fail('validation', `${label}: ${t} is not a price`);
  if (t.startsWith('-')) ctx.fail('validation', `${label}: a price is 0 or more`);
  if ((t.split('.')[1] ?? '').replace(/0+$/, '').length > places) ctx.fail('validation', `${label}: a price has at most ${places} decimals`);
  return t;
}

function saveItem(ctx: DemoContext, input: Record<string, unknown>): string {
  const name = text(input.itemName).trim();
  const group = text(input.itemGroup).trim();
  if (name === '') ctx.fail('validation', "Enter the item's name");
  if (group === '') ctx.fail('validation', 'Choose the item group');
  if (text(input.uom).trim() === '') ctx.fail('validation', 'Choose the unit');
  const places = precision(ctx);
  const prices = record(input.prices);
  const base = checkedPrice(ctx, 'Default price', prices.default, places);
  if (base === null) ctx.fail('validation', 'Enter the default price');
  for (const [label, key] of [['Dine-in price', 'dineIn'], ['Takeaway price', 'takeaway'], ['Delivery price', 'delivery']] as const) {
    checkedPrice(ctx, label, prices[key], places);
  }
  const channel = Object.fromEntries(
    ([['Dine-in price', 'dineIn'], ['Takeaway price', 'takeaway'], ['Delivery price', 'delivery']] as const).map(([label, key]) => [key, checkedPrice(ctx, label, prices[key], places)]),
  ) as Record<'dineIn' | 'takeaway' | 'delivery', string | null>;
  const sizesGiven = Array.isArray(input.sizes) ? input.sizes : [];
  if (sizesGiven.length > 0 && !ctx.state.scenario.has('sizes')) ctx.fail('validation', 'Update tavelo_restaurant on ERPNext to add sizes from the till');
  const sizes = sizesGiven.length > 0 ? checkedSizes(ctx, sizesGiven, base, places) : [];
  const snap = ctx.state.snapshot;
  const given = text(input.itemCode).trim();
  if (given && !/^[A-Za-z0-9-]{1,64}$/.test(given)) ctx.fail('validation', `Item ${given} cannot be changed from the till (its code); change it in ERPNext`);
  const code = given || `M-D1-${snap.items.filter((i) => i.itemCode.startsWith('M-D1-')).length + 1}`;
  const existing = snap.items.find((i) => i.itemCode === code);
  const before = editsOf(ctx.state).get(code);
  const sent = record(prices.providers);
  const providerPrices: Record<string, string | null> = {};
  for (const p of snap.providers) {
    const pname = text(p.name);
    const sharedLocked = sharedProvider(ctx.state, pname) && !ctx.state.scenario.has('shared-editable');
    const price = checkedPrice(ctx, `${text(p.providerName) || pname} price`, sent[pname], places);
    const was = before?.providers[pname] ?? null;
    if (sharedLocked && (price === null ? was !== null : was === null || compare(price, was) !== 0)) {
      ctx.fail('validation', `${text(p.providerName) || pname} is shared by the company: only a System Manager changes its prices`);
    }
    providerPrices[pname] = price;
  }
  const row = {
    ...(existing ?? { uomWholeNumber: true, code: null, soldOut: false, imageVersion: null }),
    itemCode: code,
    itemName: name,
    itemNameAr: text(input.itemNameAr).trim() || null,
    itemGroup: group,
    uom: text(input.uom).trim(),
    rate: base,
    itemTaxTemplate: text(input.itemTaxTemplate).trim() || null,
  };
  snap.items = existing ? snap.items.map((i) => (i.itemCode === code ? row : i)) : [...snap.items, row];
  const keptSizes = input.sizes === undefined ? (before?.sizes ?? []) : sizes;
  editsOf(ctx.state).set(code, { ...channel, providers: providerPrices, sizes: keptSizes, disabled: input.disabled === true });
  sellSizes(ctx.state, row, keptSizes);
  changed(ctx);
  return code;
}

// A price within the precision (trailing zeros dropped), else null.
function sizePrice(value: unknown, places: number): string | null {
  const t = text(value).trim();
  if (!isDecimal(t) || /e/i.test(t)) return null;
  const n = normalise(t);
  return placesOf(n) <= places ? n : null;
}

/** The sizes checked as the core checks them, each with its difference from the default price. */
function checkedSizes(ctx: DemoContext, list: unknown, defaultPrice: unknown, places: number): DemoSize[] {
  const rows = (Array.isArray(list) ? list : []).map(record);
  const refuse = (code: string): never => ctx.fail('validation', SIZE_PROBLEMS[code] ?? code);
  if (rows.length < 2) refuse('too_few');
  if (rows.length > 6) refuse('too_many');
  const seen = new Set<string>();
  for (const r of rows) {
    const name = text(r.name).trim();
    if (name === '') refuse('name_required');
    if (seen.has(name.toLocaleLowerCase('und'))) refuse('duplicate_name');
    seen.add(name.toLocaleLowerCase('und'));
  }
  if (rows.filter((r) => r.isDefault === true).length !== 1) refuse('one_default');
  const prices = rows.map((r) => {
    const price = sizePrice(r.price, places);
    if (price === null) return refuse('bad_price');
    if (isNegative(price)) return refuse('negative_price');
    return price;
  });
  const base = sizePrice(defaultPrice, places);
  if (base === null) return refuse('bad_price');
  const chosen = rows.findIndex((r) => r.isDefault === true);
  if (compare(prices[chosen] ?? '', base) !== 0) refuse('default_price_mismatch');
  return rows.map((r, i) => ({
    name: text(r.name).trim(),
    nameAr: text(r.nameAr).trim() || null,
    price: roundTo(prices[i] ?? '0', places),
    priceDelta: roundTo(sub(prices[i] ?? '0', base), places),
    isDefault: r.isDefault === true,
  }));
}

/** The size group of an item, as the core names it. */
function sizeGroupName(code: string): string {
  return `SIZE-${code}`;
}

/** The item's sizes as the order screen sells them, as the core keeps them: a required one-of group
 *  named from the item's names ("Hummus · Size", "حمص · الحجم"), linked first to the item. */
function sellSizes(state: DemoState, item: { itemCode: string; itemName: string; itemNameAr: string | null }, sizes: readonly DemoSize[]): void {
  const snap = state.snapshot;
  const code = item.itemCode;
  const group = sizeGroupName(code);
  snap.modifierGroups = snap.modifierGroups.filter((g) => g.name !== group);
  snap.itemModifiers = snap.itemModifiers.map((m) =>
    m.item_code === code ? { ...m, modifier_groups: (Array.isArray(m.modifier_groups) ? m.modifier_groups : []).filter((g) => g !== group) } : m,
  );
  if (sizes.length === 0) return;
  snap.modifierGroups = [
    ...snap.modifierGroups,
    {
      name: group,
      group_name: `${item.itemName} · Size`,
      group_name_ar: item.itemNameAr ? `${item.itemNameAr} · الحجم` : null,
      min: 1, max: 1, required: 1, disabled: 0,
      options: sizes.map((z, i) => ({
        id: `${group}-${i + 1}`, name: z.name, name_ar: z.nameAr, price_delta: z.priceDelta, item_code: null, is_default: z.isDefault ? 1 : 0, disabled: 0,
      })),
    },
  ];
  const linked = snap.itemModifiers.some((m) => m.item_code === code);
  snap.itemModifiers = linked
    ? snap.itemModifiers.map((m) => (m.item_code === code ? { ...m, modifier_groups: [group, ...(m.modifier_groups as string[])] } : m))
    : [...snap.itemModifiers, { item_code: code, modifier_groups: [group], default_course: null }];
}

/** A picture call's checks on the "server" side: the main till, online, with a manager's PIN held. */
function pictureCall(ctx: DemoContext): void {
  if (ctx.state.role === 'terminal') ctx.fail('validation', MAIN_TILL_ONLY);
  if (!grantOf(ctx.state)) ctx.fail('permission', NEEDS_MANAGER);
  if (ctx.state.network === 'internet-down') ctx.fail('offline', NEEDS_INTERNET);
}

function adminData(ctx: DemoContext): AdminData {
  const snap = ctx.state.snapshot;
  return {
    floors: snap.floors.map((f) => ({
      name: f.name,
      floorName: text(f.floor_name) || f.name,
      sections: snap.sections.filter((s) => s.floor === f.name).map((s) => ({ name: s.name, sectionName: text(s.section_name) || s.name })),
    })),
    itemGroups: snap.itemGroups.map((g) => ({ name: g.name, itemGroupNameAr: g.itemGroupNameAr })),
    uoms: [{ name: 'Nos', wholeNumber: true }],
    defaultUom: 'Nos',
    taxTemplates: [],
    priceLists: { default: snap.pricing?.defaultPriceList ?? text(snap.profile.priceList), dineIn: null, takeaway: null, delivery: null },
    providers: snap.providers.map((p) => ({ ...p, providerNameAr: p.providerNameAr ?? null, enabled: p.enabled !== false, shared: sharedProvider(ctx.state, text(p.name)) })),
    currency: text(record(snap.profile).currency),
    currencyPrecision: precision(ctx),
  };
}

export const adminCommands: DemoCommandTable = {
  admin_data: {
    needs: 'unlocked',
    run(ctx) {
      adminManager(ctx);
      return adminData(ctx);
    },
  },
  admin_get_item: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      return itemOf(ctx, text(args.itemCode));
    },
  },
  admin_save_item: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      return { itemCode: saveItem(ctx, record(args.input)) };
    },
  },
  size_options: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      return checkedSizes(ctx, args.sizes, args.defaultPrice, precision(ctx)).map(({ name, nameAr, priceDelta, isDefault }) => ({ name, nameAr, priceDelta, isDefault }));
    },
  },
  admin_item_image: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      pictureCall(ctx);
      const code = text(args.itemCode).trim();
      if (!ctx.state.snapshot.items.some((i) => i.itemCode === code)) ctx.fail('not_found', `Item ${code} not found`);
      return demoPicture(ctx.state, code);
    },
  },
  admin_save_item_image: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      const input = record(args.input);
      const code = text(input.itemCode).trim();
      if (code === '') ctx.fail('validation', 'Choose the item');
      const data = text(input.data).trim();
      const refused = pictureRefusal(data);
      if (refused) ctx.fail('validation', refused);
      pictureCall(ctx);
      if (!ctx.state.snapshot.items.some((i) => i.itemCode === code)) ctx.fail('not_found', `Item ${code} not found`);
      return keepPicture(ctx.state, code, data);
    },
  },
  admin_access: { needs: 'unlocked', run: (ctx) => access(ctx) },
  admin_unlock: {
    needs: 'unlocked',
    run(ctx, args) {
      const user = text(args.user);
      const pin = text(args.pin);
      if (pin === '') ctx.fail('validation', 'Choose a manager and enter the PIN');
      const manager = managerFor(ctx, user, pin, 'approve voids');
      grants.set(ctx.state, { manager: manager.user, fullName: manager.fullName, forUser: ctx.state.user ?? '' });
      return access(ctx);
    },
  },
  admin_save_table: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      return { name: saveTable(ctx, record(args.input)) };
    },
  },
  admin_save_provider: {
    needs: 'unlocked',
    run(ctx, args) {
      adminManager(ctx);
      return { name: saveProvider(ctx, record(args.input)) };
    },
  },
  admin_providers: {
    needs: 'unlocked',
    run(ctx) {
      adminManager(ctx);
      return ctx.state.snapshot.providers
        .map((p): AdminProviderRecord => ({
          name: text(p.name),
          providerName: text(p.providerName),
          providerNameAr: p.providerNameAr ?? null,
          priceList: p.priceList,
          enabled: p.enabled !== false,
          sortOrder: Number(p.sortOrder) || 0,
          ...(termsOf(ctx.state).get(p.name) ?? NO_TERMS),
        }))
        .sort((a, b) => a.sortOrder - b.sortOrder || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    },
  },
};
