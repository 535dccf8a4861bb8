// The "Providers" tab: the service providers with their commissions (admin_providers), searched,
// and a form that saves one through admin_save_provider (kept on this till at once, offline too).
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { AdminProviderRecord } from '../../../shared/contract';
import { callCommand } from '../../../shared/frame/commands';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { pickName, useT } from '../../../shared/i18n';
import { Badge, Field, Segmented, Spinner, Switch } from '../../../shared/ui';
import { EditDialog } from './EditDialog';
import { useOutletSave } from './useOutletSave';
import { OutletList } from './OutletList';
import { type AdminData, OutletGate } from './OutletGate';
import { commissionAmountProblem, commissionProblem, providerNameProblem, type Problem } from './outletChecks';

export type ProviderRow = AdminProviderRecord;

interface ProviderForm {
  name: string | null;
  providerName: string;
  providerNameAr: string;
  commissionType: 'percent' | 'fixed';
  commissionPercent: string;
  commissionAmount: string;
  enabled: boolean;
}

const zero = (text: string) => /^0*(\.0*)?$/.test(text.trim());

function formOf(p: ProviderRow | null): ProviderForm {
  if (!p) return { name: null, providerName: '', providerNameAr: '', commissionType: 'percent', commissionPercent: '', commissionAmount: '', enabled: true };
  return {
    name: p.name,
    providerName: p.providerName,
    providerNameAr: p.providerNameAr ?? '',
    commissionType: p.commissionType === 'fixed' ? 'fixed' : 'percent',
    commissionPercent: zero(p.commissionPercent) ? '' : p.commissionPercent,
    commissionAmount: zero(p.commissionAmount) ? '' : p.commissionAmount,
    enabled: p.enabled,
  };
}

/** The providers whose name, Arabic name or price list holds the search text (case ignored). */
export function matchProviders(rows: readonly ProviderRow[], search: string): ProviderRow[] {
  const s = search.trim().toLowerCase();
  if (s === '') return [...rows];
  return rows.filter((p) => [p.providerName, p.providerNameAr, p.priceList, p.name].some((v) => (v ?? '').toLowerCase().includes(s)));
}

function ProviderDialog({ initial, data, onClose }: { initial: ProviderForm; data: AdminData; onClose: () => void }) {
  const t = useT();
  const [form, setForm] = useState(initial);
  const [tried, setTried] = useState(false);
  const { save: run, saving, error } = useOutletSave();
  const text = (p: Problem | null) => (p ? t(p.key, p.values) : null);
  const fixed = form.commissionType === 'fixed';
  const problems = {
    providerName: text(providerNameProblem(form.providerName)),
    commission: fixed ? text(commissionAmountProblem(form.commissionAmount, data.currencyPrecision)) : text(commissionProblem(form.commissionPercent)),
  };
  const set = (patch: Partial<ProviderForm>) => setForm((f) => ({ ...f, ...patch }));
  const save = async () => {
    setTried(true);
    if (problems.providerName || problems.commission || saving) return;
    const input = {
      name: form.name,
      providerName: form.providerName.trim(),
      providerNameAr: form.providerNameAr.trim() || null,
      commissionType: form.commissionType,
      commissionPercent: fixed ? null : form.commissionPercent.trim() || null,
      commissionAmount: fixed ? form.commissionAmount.trim() || null : null,
      enabled: form.enabled,
    };
    if (await run('admin_save_provider', { input }, t('admin.saved', { name: pickName(input.providerName, input.providerNameAr) }))) onClose();
  };
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') void save();
  };
  const list = form.providerName.trim() ? `${form.providerName.trim()} Prices` : '…';
  return (
    <EditDialog
      title={form.name ? t('admin.provider.edit', { name: initial.providerName }) : t('admin.providers.add')}
      name="provider"
      onClose={onClose}
      onSave={() => void save()}
      saving={saving}
      error={error}
    >
      <Field label={t('admin.provider.name')} error={tried ? problems.providerName : null}>
        <input value={form.providerName} onChange={(e) => set({ providerName: e.target.value })} onKeyDown={enter} data-testid="provider-name" />
      </Field>
      <Field label={t('common.optionalField', { label: t('admin.provider.nameAr') })}>
        <input dir="rtl" value={form.providerNameAr} onChange={(e) => set({ providerNameAr: e.target.value })} onKeyDown={enter} data-testid="provider-name-ar" />
      </Field>
      <Segmented
        label={t('admin.provider.commissionType')}
        value={form.commissionType}
        onChange={(commissionType) => set({ commissionType })}
        options={[
          { value: 'percent', label: t('admin.provider.typePercent'), testId: 'provider-type-percent' },
          { value: 'fixed', label: t('admin.provider.typeFixed'), testId: 'provider-type-fixed' },
        ]}
      />
      {fixed ? (
        <Field label={t('common.optionalField', { label: t('admin.provider.amount') })} hint={t('admin.provider.amountHint')} error={tried ? problems.commission : null}>
          <input inputMode="decimal" value={form.commissionAmount} onChange={(e) => set({ commissionAmount: e.target.value })} onKeyDown={enter} data-testid="provider-amount" />
        </Field>
      ) : (
        <Field label={t('common.optionalField', { label: t('admin.provider.commission') })} hint={t('admin.provider.commissionHint')} error={tried ? problems.commission : null}>
          <input inputMode="decimal" value={form.commissionPercent} onChange={(e) => set({ commissionPercent: e.target.value })} onKeyDown={enter} data-testid="provider-percent" />
        </Field>
      )}
      {form.name ? (
        <Field label={t('admin.provider.enabled')} hint={t('admin.provider.enabledHint')}>
          <Switch checked={form.enabled} onChange={(enabled: boolean) => set({ enabled })} label={t('admin.provider.enabled')} />
        </Field>
      ) : (
        <p className="gate-muted">{t('admin.provider.newHint', { list })}</p>
      )}
    </EditDialog>
  );
}

function ProvidersPage({ data }: { data: AdminData }) {
  const t = useT();
  const providers = useQuery({ queryKey: queryKeys.adminProviders, queryFn: () => callCommand('admin_providers', {}), staleTime: 0 });
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState<ProviderForm | null>(null);
  if (!providers.data) return <Spinner size={28} />;
  const rows = matchProviders(providers.data, search);
  return (
    <OutletList
      name="providers"
      title={t('admin.providers.title')}
      hint={t('admin.providers.hint')}
      addLabel={t('admin.providers.add')}
      onAdd={() => setOpen(formOf(null))}
      search={search}
      onSearch={setSearch}
      columns={[t('admin.provider.name'), t('admin.provider.priceList'), t('admin.provider.commissionType')]}
      rows={rows}
      rowKey={(p) => p.name}
      rowTestId={(p) => `provider-row-${p.name}`}
      onOpen={(p) => setOpen(formOf(p))}
      cells={(p) => [
        <>
          {p.providerName} {p.pending ? <Badge>{t('admin.provider.pending')}</Badge> : null}{' '}
          {p.enabled ? null : <Badge>{t('admin.inactive')}</Badge>}
        </>,
        p.priceList,
        <span data-testid={`provider-commission-${p.name}`}>
          {p.commissionType === 'fixed' ? t('admin.provider.perOrder', { amount: p.commissionAmount }) : `${p.commissionPercent} %`}
        </span>,
      ]}
    >
      {open ? <ProviderDialog initial={open} data={data} onClose={() => setOpen(null)} /> : null}
    </OutletList>
  );
}

export function ProvidersTab() {
  return <OutletGate>{(data) => <ProvidersPage data={data} />}</OutletGate>;
}
