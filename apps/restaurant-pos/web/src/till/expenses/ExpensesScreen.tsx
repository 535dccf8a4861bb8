// The Expenses screen: money paid out of this till, split into the open day and earlier days,
// with its status chips; the add/edit dialog (category, amount, mode, included tax with the
// core's quote, supplier and bill details, the bill photo from a file or the camera) and the
// delete dialog, each approved by a manager's PIN where the core asks for one. The rules are in
// `expenseRules.ts`; the core checks everything again.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState, type KeyboardEvent } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useHubStatus, useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { shrinkPicture } from '../../shared/helpers/shrinkPicture';
import { useLang, useT } from '../../shared/i18n';
import { ManagerApprovalDialog } from '../../shared/pin/ManagerApprovalDialog';
import { Badge, Button, Dialog, EmptyState, Field, Notice, Spinner, Switch, toast } from '../../shared/ui';
import { CameraDialog, useHasCamera } from '../../shared/ui/CameraDialog';
import { ScreenFrame } from '../shell/ScreenFrame';
import {
  amountOf,
  categoriesOf,
  chipsOf,
  chipTitle,
  detailsOpen,
  drawerTotal,
  expensesState,
  hasProblems,
  initialForm,
  inputOf,
  paidTo,
  problemsOf,
  REASON_MAX,
  reasonValid,
  splitByDay,
  taxLabel,
  timeOf,
  type ExpenseForm,
  type ExpenseSetup,
  type ExpenseView,
} from './expenseRules';
import './expenses.css';

const PHOTO_SIDE = 1600;
const PHOTO_LIMIT = 307200;
const TEXT_MAX = 140;
const NOTES_MAX = 500;

interface Quote {
  net: string;
  tax: string;
}

type Approval = { approver: string; pin: string } | null;

function useSaved() {
  const qc = useQueryClient();
  const hub = useHubStatus().data;
  const t = useT();
  return (view: ExpenseView, key: 'exp.saved' | 'exp.del.done') => {
    void qc.invalidateQueries({ queryKey: queryKeys.expenses });
    void qc.invalidateQueries({ queryKey: queryKeys.dayStatus });
    void qc.invalidateQueries({ queryKey: queryKeys.hub });
    const offline = view.syncState === 'queued' && hub && !hub.serverReachable;
    toast(t(key), { tone: 'success', detail: offline ? t('exp.savedOffline') : undefined });
  };
}

function readFile(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === 'string' ? resolve(r.result) : reject(new Error('unreadable')));
    r.onerror = () => reject(new Error('unreadable'));
    r.readAsDataURL(file);
  });
}

function ExpenseDialog({ setup, editing, onClose }: { setup: ExpenseSetup; editing: ExpenseView | null; onClose: () => void }) {
  const t = useT();
  const lang = useLang();
  const outlet = useOutlet();
  const money = outlet.money;
  const currency = outlet.snapshot.profile.currencyInfo;
  const saved = useSaved();
  const hasCamera = useHasCamera();
  const [form, setForm] = useState<ExpenseForm>(() => initialForm(setup, editing));
  const [open, setOpen] = useState(() => detailsOpen(editing));
  const [tried, setTried] = useState(false);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [photoProblem, setPhotoProblem] = useState(false);
  const [asking, setAsking] = useState(false);
  const [camera, setCamera] = useState(false);
  const set = (change: Partial<ExpenseForm>) => setForm((f) => ({ ...f, ...change }));
  const problems = problemsOf(form, currency);
  const shown = tried ? problems : {};
  const amount = amountOf(form.amount, currency);
  const taxRows = setup.tax?.rows ?? [];
  const quote = useQuery({
    queryKey: ['expense_quote', amount, form.withVat],
    queryFn: () => callCommand('expense_quote', { total: amount ?? '', withVat: form.withVat }),
    enabled: amount !== null && form.withVat && taxRows.length > 0,
    retry: false,
  });
  const categories = setup.categories.filter((c) => c.active || c.id === editing?.lines[0]?.category);
  const suppliers = setup.suppliers.filter((s) => !s.isCashSupplier);
  const needsPin = editing !== null || setup.needsPinToAdd;
  const storedPhoto = editing !== null && editing.photo !== 'none';

  const send = async (approval: Approval): Promise<string | null> => {
    setSending(true);
    setFailure(null);
    try {
      const input = inputOf(form, currency);
      // A change of a recorded expense always comes with a manager's approval (needsPin).
      const view = editing && approval
        ? await callCommand('expense_edit', { localId: editing.localId, input, approval })
        : await callCommand('expense_add', { input, approval });
      saved(view, 'exp.saved');
      onClose();
      return null;
    } catch (e) {
      const text = errorText(normaliseError(e));
      setFailure(text);
      return text;
    } finally {
      setSending(false);
    }
  };

  const save = () => {
    setTried(true);
    if (hasProblems(problems) || sending) return;
    if (needsPin) setAsking(true);
    else void send(null);
  };

  const onEnter = (e: KeyboardEvent<HTMLElement>) => {
    const target = e.target as HTMLElement;
    if (e.key !== 'Enter' || target.tagName === 'TEXTAREA' || target.tagName === 'BUTTON') return;
    e.preventDefault();
    save();
  };

  const takePhoto = async (source: string | HTMLVideoElement) => {
    setPhotoProblem(false);
    try {
      const p = await shrinkPicture(source, PHOTO_SIDE, PHOTO_LIMIT);
      set({ photo: { base64: p.base64, dataUrl: p.dataUrl }, photoChanged: true });
    } catch {
      setPhotoProblem(true);
    }
  };

  const pickFile = async (file: File | undefined) => {
    if (!file) return;
    try {
      await takePhoto(await readFile(file));
    } catch {
      setPhotoProblem(true);
    }
  };

  const netShown = form.tax.trim() === '' && quote.data ? money.amount(quote.data.net) : '—';
  return (
    <Dialog
      title={t(editing ? 'exp.dialog.edit' : 'exp.dialog.add')}
      onClose={onClose}
      testId="expense-dialog"
      className="expense-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} testId="expense-cancel">
            {t('common.cancel')}
          </Button>
          <Button variant="primary" onClick={save} disabled={sending} testId="expense-save">
            {t('exp.save')}
          </Button>
        </>
      }
    >
      <div className="expense-form" onKeyDown={onEnter}>
        <Field label={t('exp.field.category')} error={shown.category ? t(shown.category) : null} testId="expense-category-field">
          <select value={form.category} onChange={(e) => set({ category: e.target.value })} data-testid="expense-category">
            <option value="">{t('exp.field.categoryPick')}</option>
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {lang === 'ar' && c.nameAr ? c.nameAr : c.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('exp.field.amount')} error={shown.amount ? t(shown.amount) : null}>
          <input type="text" inputMode="decimal" dir="ltr" autoComplete="off" placeholder={money.amount('0')} value={form.amount} onChange={(e) => set({ amount: e.target.value })} data-testid="expense-amount" />
        </Field>
        <div className="expense-modes" role="group" aria-label={t('exp.field.mode')}>
          <span className="expense-label">{t('exp.field.mode')}</span>
          {setup.modes.map((m) => (
            <Button key={m.modeOfPayment} variant={form.mode === m.modeOfPayment ? 'primary' : 'secondary'} onClick={() => set({ mode: m.modeOfPayment })} testId={`expense-mode-${m.modeOfPayment}`}>
              {outlet.modeName(m.modeOfPayment)}
            </Button>
          ))}
        </div>
        {taxRows.length > 0 ? (
          <div className="expense-tax" data-testid="expense-tax-box">
            <Switch checked={form.withVat} onChange={(on) => set({ withVat: on, tax: '' })} label={t('exp.field.vat', { tax: taxLabel(setup, outlet.taxName) })} testId="expense-vat" />
            {form.withVat ? (
              <div className="expense-tax-row">
                <Field label={t('exp.field.tax')} hint={t('exp.field.taxHint')} error={shown.tax ? t(shown.tax) : null}>
                  <input type="text" inputMode="decimal" dir="ltr" autoComplete="off" placeholder={quote.data ? money.amount(quote.data.tax) : ''} value={form.tax} onChange={(e) => set({ tax: e.target.value })} data-testid="expense-tax" />
                </Field>
                <div className="expense-net">
                  <span className="expense-label">{t('exp.field.net')}</span>
                  <span dir="ltr" data-testid="expense-net">{netShown}</span>
                </div>
              </div>
            ) : null}
          </div>
        ) : null}
        <Button variant="ghost" onClick={() => setOpen((o) => !o)} testId="expense-more">
          {t('exp.more')}
        </Button>
        {open ? (
          <div className="expense-details">
            <Field label={t('exp.field.supplier')}>
              <select value={form.supplier} onChange={(e) => set({ supplier: e.target.value })} data-testid="expense-supplier">
                <option value="">{t('exp.cashSupplier')}</option>
                {suppliers.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('exp.field.payee')}>
              <input type="text" maxLength={TEXT_MAX} value={form.payeeName} onChange={(e) => set({ payeeName: e.target.value })} data-testid="expense-payee" />
            </Field>
            <Field label={t('exp.field.billNo')}>
              <input type="text" maxLength={TEXT_MAX} value={form.billNo} onChange={(e) => set({ billNo: e.target.value })} data-testid="expense-bill-no" />
            </Field>
            <Field label={t('exp.field.billDate')}>
              <input type="date" value={form.billDate} onChange={(e) => set({ billDate: e.target.value })} data-testid="expense-bill-date" />
            </Field>
            <Field label={t('exp.field.description')}>
              <input type="text" maxLength={TEXT_MAX} value={form.description} onChange={(e) => set({ description: e.target.value })} data-testid="expense-description" />
            </Field>
            <Field label={t('exp.field.notes')}>
              <textarea maxLength={NOTES_MAX} rows={2} value={form.notes} onChange={(e) => set({ notes: e.target.value })} data-testid="expense-notes" />
            </Field>
            <div className="expense-photo">
              <span className="expense-label">{t('exp.field.photo')}</span>
              {form.photo ? <img className="expense-photo-preview" src={form.photo.dataUrl} alt="" data-testid="expense-photo-preview" /> : null}
              <div className="expense-photo-actions">
                <label className="btn btn-secondary btn-md expense-file">
                  {t(form.photo || storedPhoto ? 'exp.photo.change' : 'exp.photo.add')}
                  <input type="file" accept="image/png,image/jpeg" onChange={(e) => void pickFile(e.target.files?.[0])} data-testid="expense-photo-file" />
                </label>
                {hasCamera ? (
                  <Button variant="secondary" onClick={() => setCamera(true)} testId="expense-camera">
                    {t('admin.image.camera')}
                  </Button>
                ) : null}
                {form.photoChanged && form.photo ? (
                  <Button variant="ghost" onClick={() => set({ photo: null, photoChanged: false })} testId="expense-photo-remove">
                    {t('exp.photo.remove')}
                  </Button>
                ) : null}
              </div>
              {photoProblem ? <p className="expense-error" data-testid="expense-photo-problem">{t('exp.photo.failed')}</p> : null}
            </div>
          </div>
        ) : null}
        {failure ? <p className="expense-error" data-testid="expense-failure">{failure}</p> : null}
      </div>
      {camera ? (
        <CameraDialog
          testId="expense-camera-dialog"
          onClose={() => setCamera(false)}
          onShot={(frame) => {
            setCamera(false);
            void takePhoto(frame);
          }}
        />
      ) : null}
      {asking ? (
        <ManagerApprovalDialog
          title={t(editing ? 'exp.approve.edit' : 'exp.approve.add')}
          hint={t('exp.approve.hint')}
          okLabel={t('exp.approve.ok')}
          testId="expense-approval"
          onClose={() => setAsking(false)}
          onApproved={() => setAsking(false)}
          onPin={(approver, pin) => send({ approver, pin })}
        />
      ) : null}
    </Dialog>
  );
}

function DeleteDialog({ expense, onClose }: { expense: ExpenseView; onClose: () => void }) {
  const t = useT();
  const money = useOutlet().money;
  const saved = useSaved();
  const [reason, setReason] = useState('');
  const [asking, setAsking] = useState(false);
  const remove = async (approver: string, pin: string): Promise<string | null> => {
    try {
      const view = await callCommand('expense_delete', { localId: expense.localId, reason, approval: { approver, pin } });
      saved(view, 'exp.del.done');
      onClose();
      return null;
    } catch (e) {
      return errorText(normaliseError(e));
    }
  };
  return (
    <Dialog
      title={t('exp.del.title')}
      onClose={onClose}
      testId="expense-delete-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} testId="expense-delete-cancel">
            {t('common.cancel')}
          </Button>
          <Button variant="danger" disabled={!reasonValid(reason)} onClick={() => setAsking(true)} testId="expense-delete-ok">
            {t('exp.del.ok')}
          </Button>
        </>
      }
    >
      <p className="expense-muted">
        <span dir="ltr">{money.amount(expense.total)}</span> · {t('exp.del.body')}
      </p>
      <Field label={t('exp.del.reason')} hint={t('exp.del.reasonHint')}>
        <input type="text" maxLength={REASON_MAX} value={reason} onChange={(e) => setReason(e.target.value)} data-testid="expense-delete-reason" />
      </Field>
      {asking ? (
        <ManagerApprovalDialog
          title={t('exp.approve.delete')}
          hint={t('exp.approve.hint')}
          okLabel={t('exp.approve.ok')}
          testId="expense-delete-approval"
          onClose={() => setAsking(false)}
          onApproved={() => setAsking(false)}
          onPin={remove}
        />
      ) : null}
    </Dialog>
  );
}

function ExpenseTable({ title, list, on, onEdit, onDelete, drawer }: { title: string; list: ExpenseView[]; on: boolean; onEdit: (e: ExpenseView) => void; onDelete: (e: ExpenseView) => void; drawer?: string }) {
  const t = useT();
  const lang = useLang();
  const outlet = useOutlet();
  const money = outlet.money;
  if (list.length === 0) return null;
  return (
    <section className="expense-section">
      <div className="expense-section-head">
        <h2 className="expense-section-title">{title}</h2>
        {drawer !== undefined ? <span data-testid="expense-drawer">{t('exp.cashOut', { amount: money.amount(drawer) })}</span> : null}
      </div>
      <table className="expense-table">
        <thead>
          <tr>
            <th>{t('exp.col.time')}</th>
            <th>{t('exp.col.paidTo')}</th>
            <th>{t('exp.col.category')}</th>
            <th>{t('exp.col.mode')}</th>
            <th className="expense-num">{t('exp.col.amount')}</th>
            <th>{t('exp.col.status')}</th>
            <th aria-hidden="true" />
          </tr>
        </thead>
        <tbody>
          {list.map((e) => (
            <tr key={e.localId} className={e.status === 'cancelled' ? 'expense-cancelled' : undefined} data-testid={`expense-row-${e.localId}`}>
              <td dir="ltr">{timeOf(e.createdAt)}</td>
              <td>{paidTo(e)}</td>
              <td>{categoriesOf(e.lines, lang === 'ar')}</td>
              <td>
                {outlet.modeName(e.modeOfPayment)}
                {!e.cash ? <div className="expense-muted">{t('exp.notDrawer')}</div> : null}
              </td>
              <td className="expense-num" dir="ltr">
                {money.amount(e.total)}
              </td>
              <td title={chipTitle(e)}>
                <span className="expense-chips">
                  {chipsOf(e).map((c) => (
                    <Badge key={c.key} tone={c.tone} testId={`expense-chip-${c.key}`}>
                      {t(c.key)}
                    </Badge>
                  ))}
                </span>
              </td>
              <td className="expense-actions">
                {e.editable && on ? (
                  <Button size="sm" variant="secondary" onClick={() => onEdit(e)} testId={`expense-edit-${e.localId}`}>
                    {t('exp.edit')}
                  </Button>
                ) : null}
                {e.editable ? (
                  <Button size="sm" variant="ghost" onClick={() => onDelete(e)} testId={`expense-delete-${e.localId}`}>
                    {t('exp.delete')}
                  </Button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function ExpensesScreen() {
  const t = useT();
  const outlet = useOutlet();
  const state = expensesState(outlet.snapshot.settings);
  const list = useQuery({ queryKey: queryKeys.expenses, queryFn: () => callCommand('expense_list', {}), enabled: state.block });
  const setup = useQuery({ queryKey: queryKeys.expenseSetup, queryFn: () => callCommand('expense_setup', {}), enabled: state.on });
  const [editing, setEditing] = useState<ExpenseView | null | 'new'>(null);
  const [deleting, setDeleting] = useState<ExpenseView | null>(null);
  const entries = list.data ?? [];
  const off = state.reason ? (
    <Notice tone="warning" title={t('exp.off')} testId="expenses-off">
      {t(`exp.off.${state.reason}`)}
    </Notice>
  ) : null;
  if (!state.on && entries.length === 0) {
    return (
      <ScreenFrame>
        <div className="expense-screen" data-testid="screen-expenses">
          {off}
        </div>
      </ScreenFrame>
    );
  }
  const { today, earlier } = splitByDay(entries);
  return (
    <ScreenFrame>
      <div className="expense-screen" data-testid="screen-expenses">
        <div className="expense-head">
          <div>
            <h1 className="expense-title">{t('exp.title')}</h1>
            <p className="expense-muted">{t('exp.subtitle')}</p>
          </div>
          {state.on ? (
            <Button variant="primary" size="lg" disabled={!setup.data} onClick={() => setEditing('new')} testId="expense-add">
              {t('exp.add')}
            </Button>
          ) : null}
        </div>
        {off}
        {list.isPending ? (
          <Spinner />
        ) : entries.length === 0 ? (
          <EmptyState title={t('exp.empty')} testId="expenses-empty" />
        ) : (
          <>
            <ExpenseTable title={t('exp.today')} list={today} on={state.on} onEdit={setEditing} onDelete={setDeleting} drawer={drawerTotal(today)} />
            <ExpenseTable title={t('exp.earlier')} list={earlier} on={state.on} onEdit={setEditing} onDelete={setDeleting} />
          </>
        )}
        {editing !== null && setup.data ? <ExpenseDialog setup={setup.data} editing={editing === 'new' ? null : editing} onClose={() => setEditing(null)} /> : null}
        {deleting ? <DeleteDialog expense={deleting} onClose={() => setDeleting(null)} /> : null}
      </div>
    </ScreenFrame>
  );
}

