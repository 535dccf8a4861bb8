// The "Menu" tab: the snapshot's items, searched, and the item form (admin_get_item to open,
// admin_save_item to save): names, group, unit, tax, the default price, the order types' and the
// providers' prices (company-wide providers' locked unless editable here), the item's sizes when
// the outlet has them, its picture and whether it is on the menu.
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import type { AdminItemInput } from '../../../shared/contract';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { useOutlet, useSnapshot } from '../../../shared/frame/reads';
import type { MenuItem } from '../../../shared/frame/types';
import { normaliseError } from '../../../shared/frame/uiError';
import { roundTo } from '../../../shared/helpers/decimal';
import { pickName, useLang, useT } from '../../../shared/i18n';
import { Badge, Button, Field, Switch, toast } from '../../../shared/ui';
import { EditDialog } from './EditDialog';
import { useOutletSave } from './useOutletSave';
import { ItemPicture } from './ItemPicture';
import { ItemSizes } from './ItemSizes';
import { type SizeFormRow, priceLocked, providerOrder, sizesInput, typeDefaultPrice } from './itemSizes';
import { type AdminData, OutletGate } from './OutletGate';
import { OutletList } from './OutletList';
import { useMenuMarks } from './menuMarks';
import { checkPrice, type Problem, sizesProblem } from './outletChecks';
import './outlet.css';

interface AdminItem {
  itemCode: string;
  itemName: string;
  itemNameAr: string | null;
  itemGroup: string;
  uom: string;
  itemTaxTemplate: string | null;
  disabled: boolean;
  prices: { default: string | null; dineIn: string | null; takeaway: string | null; delivery: string | null; providers: Record<string, string | null> };
  sizes?: { name: string; nameAr: string | null; price: string | null; priceDelta?: string | null; isDefault: boolean }[];
  sizeGroup?: string | null;
  sharedPricesEditable?: boolean;
}

export interface MenuProvider {
  name: string;
  providerName: string;
  providerNameAr?: string | null;
  enabled: boolean;
  sortOrder?: number;
  shared?: boolean;
}

interface MenuData extends AdminData {
  itemGroups?: { name: string; itemGroupNameAr?: string | null }[];
  uoms?: { name: string }[];
  defaultUom?: string | null;
  taxTemplates?: { name: string; title: string }[];
  providers?: MenuProvider[];
}

interface ItemForm {
  itemCode: string | null;
  itemName: string;
  itemNameAr: string;
  itemGroup: string;
  uom: string;
  itemTaxTemplate: string;
  onMenu: boolean;
  prices: Record<string, string>;
  sizes: SizeFormRow[];
  /** The item had sizes when opened: saving sends its sizes (an empty list removes them). */
  hadSizes: boolean;
  sharedEditable: boolean;
}

const CHANNELS = [
  ['dineIn', 'type.dine_in'],
  ['takeaway', 'type.takeaway'],
  ['delivery', 'type.delivery'],
] as const;

/** A price as the form starts it: rounded half to even to the currency precision; blank for none. */
function startPrice(price: string | null | undefined, precision: number): string {
  if (price === null || price === undefined || price.trim() === '') return '';
  try {
    return roundTo(price.trim(), precision);
  } catch {
    return price;
  }
}

function formOf(item: AdminItem | null, data: MenuData, profileEditable: boolean): ItemForm {
  const precision = data.currencyPrecision;
  const prices: Record<string, string> = {};
  if (item) {
    prices.default = startPrice(item.prices.default, precision);
    for (const [key] of CHANNELS) prices[key] = startPrice(item.prices[key], precision);
    for (const [name, price] of Object.entries(item.prices.providers ?? {})) prices[`p:${name}`] = startPrice(price, precision);
  }
  const sizes = (item?.sizes ?? []).map((s) => ({ name: s.name, nameAr: s.nameAr ?? '', price: startPrice(s.price, precision), isDefault: s.isDefault }));
  return {
    itemCode: item?.itemCode ?? null,
    itemName: item?.itemName ?? '',
    itemNameAr: item?.itemNameAr ?? '',
    itemGroup: item?.itemGroup ?? data.itemGroups?.[0]?.name ?? '',
    uom: item?.uom ?? data.defaultUom ?? data.uoms?.[0]?.name ?? 'Nos',
    itemTaxTemplate: item?.itemTaxTemplate ?? '',
    onMenu: item ? !item.disabled : true,
    prices,
    sizes,
    hadSizes: sizes.length > 0,
    sharedEditable: item ? item.sharedPricesEditable === true : profileEditable,
  };
}

/** An item group's shown name: the Arabic one in Arabic when given. */
function groupName(data: { itemGroups?: { name: string; itemGroupNameAr?: string | null }[] }, name: string, ar: boolean): string {
  const g = data.itemGroups?.find((x) => x.name === name);
  return ar && g?.itemGroupNameAr ? g.itemGroupNameAr : name;
}

/** The items whose name, Arabic name, code, barcode or shown group holds the search text (case ignored). */
export function matchItems(items: readonly MenuItem[], search: string, groupOf: (group: string) => string = (g) => g): MenuItem[] {
  const s = search.trim().toLowerCase();
  if (s === '') return [...items];
  return items.filter((i) => [i.itemName, i.itemNameAr, i.itemCode, i.code, groupOf(i.itemGroup)].some((v) => (v ?? '').toLowerCase().includes(s)));
}

/** The menu's rows: by item group, then by name. */
export function sortItems(items: readonly MenuItem[]): MenuItem[] {
  const by = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return [...items].sort((a, b) => by(a.itemGroup, b.itemGroup) || by(a.itemName.toLowerCase(), b.itemName.toLowerCase()) || by(a.itemCode, b.itemCode));
}

function ItemDialog({ initial, data, onClose }: { initial: ItemForm; data: MenuData; onClose: () => void }) {
  const t = useT();
  const ar = useLang() === 'ar';
  const navigate = useNavigate();
  const outlet = useOutlet();
  const profile = useSnapshot().data?.profile;
  const sizesOn = profile?.itemSizesOn === true;
  const company = (profile?.companyInfo ?? null) as { taxName?: string | null; taxNameAr?: string | null } | null;
  const taxLabel = (ar ? company?.taxNameAr || company?.taxName : company?.taxName) || t('admin.item.tax');
  const [form, setForm] = useState(initial);
  const [tried, setTried] = useState(false);
  const { save: run, saving, error } = useOutletSave();
  const precision = data.currencyPrecision;
  const currency = { ...outlet.snapshot.profile.currencyInfo, precision };
  const text = (p: Problem | null) => (p ? t(p.key, p.values) : null);
  const providers = providerOrder(data.providers ?? []);
  const priceKeys = ['default', ...CHANNELS.map(([k]) => k), ...providers.map((p) => `p:${p.name}`)];
  const checked = Object.fromEntries(priceKeys.map((k) => [k, checkPrice(form.prices[k] ?? '', currency, k === 'default')]));
  const sizeProblem = sizesOn ? sizesProblem(form.sizes, form.prices.default ?? '', precision) : null;
  const nameProblem = form.itemName.trim() === '' ? t('admin.required') : null;
  const blocked = nameProblem !== null || sizeProblem !== null || Object.values(checked).some((c) => c.problem !== null);
  const locked = (p: MenuProvider) => priceLocked(p, form.sharedEditable);
  const set = (patch: Partial<ItemForm>) => setForm((f) => ({ ...f, ...patch }));
  const setPrice = (key: string, value: string) =>
    setForm((f) => {
      if (key !== 'default') return { ...f, prices: { ...f.prices, [key]: value } };
      const tied = typeDefaultPrice(f.sizes, value);
      return { ...f, sizes: tied.rows, prices: { ...f.prices, default: tied.defaultPrice } };
    });
  const save = async () => {
    setTried(true);
    if (blocked || saving) return;
    const input: AdminItemInput = {
      itemCode: form.itemCode,
      itemName: form.itemName.trim(),
      itemNameAr: form.itemNameAr.trim() || null,
      itemGroup: form.itemGroup,
      uom: form.uom,
      itemTaxTemplate: form.itemTaxTemplate || null,
      disabled: !form.onMenu,
      prices: {
        default: checked.default?.value ?? null,
        dineIn: checked.dineIn?.value ?? null,
        takeaway: checked.takeaway?.value ?? null,
        delivery: checked.delivery?.value ?? null,
        providers: Object.fromEntries(providers.map((p) => [p.name, checked[`p:${p.name}`]?.value ?? null])),
      },
    };
    if (sizesOn && (form.sizes.length > 0 || form.hadSizes)) input.sizes = sizesInput(form.sizes);
    if (await run('admin_save_item', { input }, t('admin.saved', { name: pickName(input.itemName, input.itemNameAr) }))) onClose();
  };
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') void save();
  };
  const defaultShown = checked.default?.value ? outlet.money.amount(checked.default.value) : '';
  const moneyInput = (key: string, readOnly = false) => (
    <span className="money-input">
      <input
        inputMode="decimal"
        value={form.prices[key] ?? ''}
        readOnly={readOnly}
        placeholder={key === 'default' ? undefined : defaultShown}
        onChange={(e) => setPrice(key, e.target.value)}
        onKeyDown={enter}
        data-testid={`item-price-${key}`}
      />
      <span className="money-input-label">{outlet.money.label}</span>
    </span>
  );
  const priceField = (key: string, label: string) => (
    <Field key={key} label={key === 'default' ? label : t('common.optionalField', { label })} error={tried ? text(checked[key]?.problem ?? null) : null}>
      {moneyInput(key)}
    </Field>
  );
  const anyLocked = providers.some(locked);
  const anyOff = providers.some((p) => !p.enabled);
  return (
    <EditDialog
      title={form.itemCode ? t('admin.item.edit', { name: ar && initial.itemNameAr ? initial.itemNameAr : initial.itemName }) : t('admin.menu.add')}
      subtitle={form.itemCode ?? undefined}
      className="dialog-wide"
      name="item"
      onClose={onClose}
      onSave={() => void save()}
      saving={saving}
      error={error}
    >
      <Field label={t('admin.item.name')} error={tried ? nameProblem : null}>
        <input value={form.itemName} onChange={(e) => set({ itemName: e.target.value })} onKeyDown={enter} data-testid="item-name" />
      </Field>
      <Field label={t('common.optionalField', { label: t('admin.item.nameAr') })}>
        <input dir="rtl" value={form.itemNameAr} onChange={(e) => set({ itemNameAr: e.target.value })} onKeyDown={enter} data-testid="item-name-ar" />
      </Field>
      <Field label={t('admin.item.group')}>
        <select value={form.itemGroup} onChange={(e) => set({ itemGroup: e.target.value })} data-testid="item-group">
          {(data.itemGroups ?? []).map((g) => (
            <option key={g.name} value={g.name}>{ar && g.itemGroupNameAr ? g.itemGroupNameAr : g.name}</option>
          ))}
        </select>
      </Field>
      <Field label={t('admin.item.uom')}>
        <select value={form.uom} onChange={(e) => set({ uom: e.target.value })} data-testid="item-uom">
          {[...new Set([form.uom, ...(data.uoms ?? []).map((u) => u.name)])].map((u) => (
            <option key={u} value={u}>{u}</option>
          ))}
        </select>
      </Field>
      <Field label={taxLabel}>
        <select value={form.itemTaxTemplate} onChange={(e) => set({ itemTaxTemplate: e.target.value })} data-testid="item-tax">
          <option value="">{t('admin.item.outletTaxes')}</option>
          {(data.taxTemplates ?? []).map((tt) => (
            <option key={tt.name} value={tt.name}>{tt.title || tt.name}</option>
          ))}
        </select>
      </Field>
      <ItemPicture itemCode={form.itemCode} />
      <h3 className="field-label">{t('admin.item.prices')}</h3>
      {priceField('default', t('admin.item.default'))}
      {CHANNELS.map(([key, label]) => priceField(key, t(label)))}
      <h3 className="field-label">{t('admin.item.providers')}</h3>
      {providers.length === 0 ? (
        <div className="item-no-providers" data-testid="item-no-providers">
          <p className="gate-muted">{t('admin.item.providersEmpty')}</p>
          <Button
            variant="secondary"
            onClick={() => {
              onClose();
              void navigate('/settings/providers');
            }}
            testId="item-open-providers"
          >
            {t('admin.item.providersOpen')}
          </Button>
        </div>
      ) : (
        <>
          {providers.map((p) => {
            const key = `p:${p.name}`;
            const shownName = ar && p.providerNameAr ? p.providerNameAr : p.providerName;
            const label = p.enabled ? shownName : t('admin.item.providerOff', { name: shownName });
            const isLocked = locked(p);
            return (
              <Field
                key={key}
                label={t('common.optionalField', { label })}
                error={tried ? text(checked[key]?.problem ?? null) : null}
                testId={`item-provider-${p.name}`}
              >
                <span className="item-provider-price">
                  {moneyInput(key, isLocked)}
                  {p.shared ? <Badge>{t('admin.item.providerShared')}</Badge> : null}
                  {isLocked ? <span className="item-price-lock" role="img" aria-label={t('admin.item.providerSharedHint')} data-testid={`item-lock-${p.name}`}>🔒</span> : null}
                  {p.enabled ? null : <Badge>{t('admin.item.off')}</Badge>}
                </span>
              </Field>
            );
          })}
          {anyLocked ? <p className="gate-muted" data-testid="item-shared-note">{t('admin.item.providerSharedHint')}</p> : null}
          {anyOff ? <p className="gate-muted">{t('admin.item.offHint')}</p> : null}
        </>
      )}
      <p className="gate-muted">{t('admin.item.pricesHint')}</p>
      {sizesOn ? (
        <ItemSizes
          state={{ rows: form.sizes, defaultPrice: form.prices.default ?? '' }}
          onChange={(next) => setForm((f) => ({ ...f, sizes: next.rows, prices: { ...f.prices, default: next.defaultPrice } }))}
          problem={tried ? text(sizeProblem) : null}
          checkedDefault={sizeProblem === null ? (checked.default?.value ?? null) : null}
        />
      ) : null}
      {form.itemCode ? (
        <Field label={t('admin.item.onMenu')} hint={t('admin.item.onMenuHint')}>
          <Switch checked={form.onMenu} onChange={(onMenu: boolean) => set({ onMenu })} label={t('admin.item.onMenu')} />
        </Field>
      ) : null}
    </EditDialog>
  );
}

function MenuPage({ data }: { data: MenuData }) {
  const t = useT();
  const ar = useLang() === 'ar';
  const snapshotRead = useSnapshot();
  const snapshot = snapshotRead.data;
  const outlet = useOutlet();
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState<ItemForm | null>(null);
  const profileEditable = snapshot?.profile?.sharedPricesEditable === true;
  const groups = { itemGroups: snapshot?.itemGroups ?? data.itemGroups };
  const shownGroup = (g: string) => groupName(groups, g, ar);
  const sorted = useMemo(() => sortItems(snapshot?.items ?? []), [snapshot?.items]);
  const rows = useMemo(() => matchItems(sorted, search, (g) => groupName(groups, g, ar)), [sorted, search, groups.itemGroups, ar]);
  const typed = useMenuMarks(snapshot ? snapshotRead.dataUpdatedAt : 0, snapshot?.items.length ?? 0, search, rows.length);
  const openItem = async (code: string) => {
    try {
      setOpen(formOf(await callCommand('admin_get_item', { itemCode: code }), data, profileEditable));
    } catch (e) {
      const err = normaliseError(e);
      toast(err.code === 'offline' ? t('admin.offline.title') : errorText(err), { tone: 'error' });
    }
  };
  return (
    <OutletList
      name="menu"
      title={t('admin.menu.title')}
      hint={t('admin.menu.hint')}
      addLabel={t('admin.menu.add')}
      onAdd={() => setOpen(formOf(null, data, profileEditable))}
      search={search}
      onSearch={(text, at) => {
        typed(text, at);
        setSearch(text);
      }}
      columns={[t('admin.item.name'), t('admin.item.group'), t('admin.item.default')]}
      rows={rows}
      rowKey={(i) => i.itemCode}
      rowTestId={(i) => `menu-row-${i.itemCode}`}
      onOpen={(i) => void openItem(i.itemCode)}
      cells={(i) => [
        <>
          <div>{ar && i.itemNameAr ? i.itemNameAr : i.itemName}</div>
          <div className="gate-muted menu-row-code">{i.itemCode}</div>
        </>,
        shownGroup(i.itemGroup),
        <span data-testid={`menu-rate-${i.itemCode}`}>{i.rate ? outlet.money.format(i.rate) : t('order.noPrice')}</span>,
      ]}
    >
      {open ? <ItemDialog initial={open} data={data} onClose={() => setOpen(null)} /> : null}
    </OutletList>
  );
}

export function MenuTab() {
  return <OutletGate>{(data) => <MenuPage data={data as MenuData} />}</OutletGate>;
}
