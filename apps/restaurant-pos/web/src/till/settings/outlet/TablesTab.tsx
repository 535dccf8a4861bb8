// The "Tables" tab: the outlet's tables from the snapshot, searched, and a form that saves a table
// through admin_save_table (kept on this till at once, offline too).
import { useState } from 'react';
import { useSnapshot } from '../../../shared/frame/reads';
import type { MasterRecord } from '../../../shared/frame/types';
import { useT } from '../../../shared/i18n';
import { Badge, Field, Switch } from '../../../shared/ui';
import { EditDialog } from './EditDialog';
import { useOutletSave } from './useOutletSave';
import { OutletList } from './OutletList';
import { type AdminData, OutletGate } from './OutletGate';
import { seatsProblem, tableNumberProblem, type Problem } from './outletChecks';

interface TableForm {
  name: string | null;
  tableLabel: string;
  tableNumber: string;
  floor: string;
  section: string;
  seats: string;
  active: boolean;
}

function formOf(table: MasterRecord | null, data: AdminData): TableForm {
  if (!table) return { name: null, tableLabel: '', tableNumber: '', floor: data.floors[0]?.name ?? '', section: '', seats: '4', active: true };
  return {
    name: table.name,
    tableLabel: String(table.table_label ?? table.name),
    tableNumber: table.table_number == null ? '' : String(table.table_number),
    floor: String(table.floor ?? ''),
    section: String(table.section ?? ''),
    seats: String(table.seats ?? ''),
    active: table.active !== false && table.active !== 0,
  };
}

/** The rows whose label, floor or section holds the search text (case ignored). */
export function matchTables(tables: readonly MasterRecord[], search: string): MasterRecord[] {
  const s = search.trim().toLowerCase();
  if (s === '') return [...tables];
  return tables.filter((t) => [t.table_label, t.name, t.floor, t.section].some((v) => String(v ?? '').toLowerCase().includes(s)));
}

function TableDialog({ initial, data, onClose }: { initial: TableForm; data: AdminData; onClose: () => void }) {
  const t = useT();
  const [form, setForm] = useState(initial);
  const [tried, setTried] = useState(false);
  const { save: run, saving, error } = useOutletSave();
  const text = (p: Problem | null) => (p ? t(p.key, p.values) : null);
  const problems = {
    tableLabel: form.tableLabel.trim() === '' ? t('admin.required') : null,
    tableNumber: text(tableNumberProblem(form.tableNumber)),
    seats: text(seatsProblem(form.seats)),
  };
  const floor = data.floors.find((f) => f.name === form.floor);
  const save = async () => {
    setTried(true);
    if (problems.tableLabel || problems.tableNumber || problems.seats || saving) return;
    const input = {
      name: form.name,
      tableLabel: form.tableLabel.trim(),
      tableNumber: form.tableNumber.trim() === '' ? null : Number(form.tableNumber.trim()),
      floor: form.floor,
      section: form.section || null,
      seats: Number(form.seats.trim()),
      active: form.active,
    };
    if (await run('admin_save_table', { input }, t('admin.saved', { name: input.tableLabel }))) onClose();
  };
  const set = (patch: Partial<TableForm>) => setForm((f) => ({ ...f, ...patch }));
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') void save();
  };
  return (
    <EditDialog
      title={form.name ? t('admin.table.edit', { name: initial.tableLabel }) : t('admin.tables.add')}
      name="table"
      onClose={onClose}
      onSave={() => void save()}
      saving={saving}
      error={error}
    >
      <Field label={t('admin.table.label')} error={tried ? problems.tableLabel : null}>
        <input value={form.tableLabel} onChange={(e) => set({ tableLabel: e.target.value })} onKeyDown={enter} data-testid="table-label" />
      </Field>
      <Field label={t('common.optionalField', { label: t('admin.table.number') })} error={tried ? problems.tableNumber : null}>
        <input inputMode="numeric" value={form.tableNumber} onChange={(e) => set({ tableNumber: e.target.value })} onKeyDown={enter} data-testid="table-number" />
      </Field>
      <Field label={t('admin.table.floor')}>
        <select value={form.floor} onChange={(e) => set({ floor: e.target.value, section: '' })} data-testid="table-floor">
          {data.floors.map((f) => (
            <option key={f.name} value={f.name}>{f.floorName || f.name}</option>
          ))}
        </select>
      </Field>
      <Field label={t('common.optionalField', { label: t('admin.table.section') })}>
        <select value={form.section} onChange={(e) => set({ section: e.target.value })} data-testid="table-section">
          <option value="">{t('admin.table.noSection')}</option>
          {(floor?.sections ?? []).map((s) => (
            <option key={s.name} value={s.name}>{s.sectionName || s.name}</option>
          ))}
        </select>
      </Field>
      <Field label={t('admin.table.seats')} hint={t('admin.table.seatsHint', { min: 1, max: 99 })} error={tried ? problems.seats : null}>
        <input inputMode="numeric" value={form.seats} onChange={(e) => set({ seats: e.target.value })} onKeyDown={enter} data-testid="table-seats" />
      </Field>
      {form.name ? (
        <Field label={t('admin.table.active')} hint={t('admin.table.activeHint')}>
          <Switch checked={form.active} onChange={(active: boolean) => set({ active })} label={t('admin.table.active')} />
        </Field>
      ) : null}
    </EditDialog>
  );
}

function TablesPage({ data }: { data: AdminData }) {
  const t = useT();
  const snapshot = useSnapshot().data;
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState<TableForm | null>(null);
  const rows = matchTables(snapshot?.tables ?? [], search);
  return (
    <OutletList
      name="tables"
      title={t('admin.tables.title')}
      hint={t('admin.tables.hint')}
      addLabel={t('admin.tables.add')}
      onAdd={() => setOpen(formOf(null, data))}
      search={search}
      onSearch={setSearch}
      columns={[t('admin.table.label'), t('admin.table.number'), t('admin.table.floor'), t('admin.table.section'), t('admin.table.seats')]}
      rows={rows}
      rowKey={(r) => r.name}
      rowTestId={(r) => `table-row-${r.name}`}
      onOpen={(r) => setOpen(formOf(r, data))}
      cells={(r) => [
        <>
          {String(r.table_label ?? r.name)} {r.active === false || r.active === 0 ? <Badge>{t('admin.inactive')}</Badge> : null}
        </>,
        r.table_number == null ? '–' : String(r.table_number),
        String(r.floor ?? ''),
        r.section ? String(r.section) : '–',
        String(r.seats ?? ''),
      ]}
    >
      {open ? <TableDialog initial={open} data={data} onClose={() => setOpen(null)} /> : null}
    </OutletList>
  );
}

export function TablesTab() {
  return <OutletGate>{(data) => <TablesPage data={data} />}</OutletGate>;
}
