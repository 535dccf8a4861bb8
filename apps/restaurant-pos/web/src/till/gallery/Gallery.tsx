// The component gallery of the till: every shared piece on one page, on the demo backend, for
// looking at in both languages and for the browser test. Reachable only with "?mock" in the
// address (TillRoutes), and loaded as a chunk of its own. Every text is a dictionary text.
import { useState, type ReactNode } from 'react';
import { callCommand, pinCheckFor } from '../../shared/frame/commands';
import { pinFailureText } from '../../shared/frame/coreMessages';
import { useCoreEvents } from '../../shared/frame/events';
import { useOutlet, useSnapshot } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { staffName } from '../../shared/helpers/names';
import { pickName, useT } from '../../shared/i18n';
import { setKeyboardMode, useKeyboardMode, type KeyboardMode } from '../../shared/keyboard/mode';
import { ManagerApprovalDialog } from '../../shared/pin/ManagerApprovalDialog';
import { PinPad } from '../../shared/pin/PinPad';
import {
  Avatar, Badge, Button, Dialog, EmptyState, Field, FingerprintGroups, Kbd, LanguageToggle, LineStatusBadge, Logo, LtrText,
  Notice, QrImage, Segmented, SourceBadge, Spinner, Switch, TableStateBadge, ThemeToggle, toast, type LineStatus, type TableState,
} from '../../shared/ui';
import { WarningIcon } from '../../shared/ui/icons';
import './gallery.css';

const TABLE_STATES: TableState[] = ['free', 'seated', 'ordered', 'ready', 'bill', 'paid'];
const LINE_STATUSES: LineStatus[] = ['new', 'held', 'sent', 'accepted', 'preparing', 'ready', 'served', 'cancelled'];
const DEMO_ORDER = '#3';
const DEMO_FINGERPRINT = '3f9a0c7be1d24a6f8b05c9e3d7a1f4260e8b5d3c9a7f1e2b4c6d8e0f1a3b5c7d';

function Card({ title, testId, children }: { title?: string; testId: string; children: ReactNode }) {
  return (
    <section className="gallery-card" data-testid={testId}>
      {title ? <h2>{title}</h2> : null}
      {children}
    </section>
  );
}

function KeyboardCard() {
  const t = useT();
  const mode = useKeyboardMode();
  const [values, setValues] = useState({ name: '', phone: '', amount: '', guests: '', note: '' });
  const change = (key: keyof typeof values) => (e: { target: { value: string } }) => setValues((v) => ({ ...v, [key]: e.target.value }));
  return (
    <Card title={t('keyboard.title')} testId="gallery-keyboard">
      <Segmented<KeyboardMode>
        label={t('keyboard.title')}
        value={mode}
        onChange={setKeyboardMode}
        options={(['auto', 'always', 'off'] as const).map((m) => ({ value: m, label: t(`keyboard.mode.${m}`), testId: `keyboard-mode-${m}` }))}
      />
      <p className="gallery-hint">{t(`keyboard.hint.${mode}`)}</p>
      <form
        className="gallery-form"
        onSubmit={(e) => {
          e.preventDefault();
          toast(t('admin.saved', { name: values.name }), { testId: 'gallery-saved' });
        }}
      >
        <Field label={t('common.name')}>
          <input type="text" value={values.name} onChange={change('name')} data-testid="gallery-name" />
        </Field>
        <Field label={t('common.phone')}>
          <input type="tel" value={values.phone} onChange={change('phone')} maxLength={15} data-testid="gallery-phone" />
        </Field>
        <Field label={t('common.total')}>
          <input type="text" inputMode="decimal" value={values.amount} onChange={change('amount')} data-testid="gallery-amount" />
        </Field>
        <Field label={t('seat.guests')}>
          <input type="text" inputMode="numeric" data-decimals="0" value={values.guests} onChange={change('guests')} data-testid="gallery-guests" />
        </Field>
        <Field label={t('common.note')}>
          <textarea rows={2} value={values.note} onChange={change('note')} data-testid="gallery-note" />
        </Field>
        <Button type="submit" variant="primary" testId="gallery-save">
          {t('common.save')}
        </Button>
      </form>
    </Card>
  );
}

function PinCard() {
  const t = useT();
  const outlet = useOutlet();
  const cashier = outlet.snapshot.staff.find((s) => s.role === 'cashier') ?? outlet.snapshot.staff[0];
  if (!cashier) return null;
  const name = staffName(outlet.staffByUser, cashier.user);
  return (
    <Card title={t('login.pin')} testId="gallery-pin">
      <PinPad
        label={t('login.pinFor', { name })}
        okLabel={t('common.confirm')}
        autoFocusKeyboard={false}
        check={pinCheckFor(cashier.user)}
        testId="gallery-pin-pad"
        onSubmit={async (pin) => {
          try {
            await callCommand('unlock', { user: cashier.user, pin });
            toast(t('sb.staff', { name }), { testId: 'gallery-unlocked' });
            return null;
          } catch (e) {
            return pinFailureText(normaliseError(e));
          }
        }}
      />
    </Card>
  );
}

function ApprovalCard() {
  const t = useT();
  const outlet = useOutlet();
  const [open, setOpen] = useState(false);
  return (
    <Card title={t('void.manager')} testId="gallery-approval">
      <p className="gallery-hint">{t('void.orderManagerHint')}</p>
      <Button variant="danger" testId="gallery-void" onClick={() => setOpen(true)}>
        {t('void.order')}
      </Button>
      {open ? (
        <ManagerApprovalDialog
          title={t('void.orderTitle', { order: DEMO_ORDER })}
          hint={t('void.orderSubtitle')}
          okLabel={t('void.order')}
          onClose={() => setOpen(false)}
          onApproved={(user) => {
            setOpen(false);
            toast(t('void.orderDone', { order: DEMO_ORDER }), { detail: staffName(outlet.staffByUser, user), testId: 'gallery-voided' });
          }}
        />
      ) : null}
    </Card>
  );
}

function DialogCard() {
  const t = useT();
  const outlet = useOutlet();
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  const item = outlet.snapshot.items[0];
  const itemName = item ? pickName(item.itemName, item.itemNameAr) : '';
  return (
    <Card testId="gallery-dialogs">
      <div className="gallery-row">
        <Button testId="gallery-open-dialog" onClick={() => setOuter(true)}>
          {t('transfer.title', { table: 'T4' })}
        </Button>
        <Button variant="success" testId="gallery-toast-success" onClick={() => toast(t('paid.done'), { big: outlet.money.format('1.250') })}>
          {t('paid.done')}
        </Button>
        <Button testId="gallery-toast-error" onClick={() => toast(t('error.offline'), { tone: 'error', detail: t('net.hub.title') })}>
          {t('error.offline')}
        </Button>
        <Button testId="gallery-toast-warning" onClick={() => toast(t('print.unconfirmed'), { tone: 'warning', detail: t('print.unconfirmedHint') })}>
          {t('print.unconfirmed')}
        </Button>
        <Button
          testId="gallery-toast-sticky"
          onClick={() => toast(t('net.revoked.title'), { tone: 'info', sticky: true, action: { label: t('common.retry'), run: () => {} } })}
        >
          {t('net.revoked.title')}
        </Button>
      </div>
      {outer ? (
        <Dialog
          title={t('transfer.title', { table: 'T4' })}
          subtitle={t('transfer.toWaiter')}
          onClose={() => setOuter(false)}
          testId="gallery-dialog-outer"
          footer={
            <>
              <Button onClick={() => setOuter(false)}>{t('common.cancel')}</Button>
              <Button variant="primary" onClick={() => setInner(true)} testId="gallery-open-inner">
                {t('common.continue')}
              </Button>
            </>
          }
        >
          <Field label={t('void.reason')}>
            <input type="text" data-testid="gallery-dialog-field" />
          </Field>
          <Field label={t('common.note')}>
            <textarea rows={3} data-testid="gallery-dialog-note" />
          </Field>
        </Dialog>
      ) : null}
      {inner ? (
        <Dialog title={t('void.title', { item: itemName })} subtitle={t('void.subtitle')} onClose={() => setInner(false)} testId="gallery-dialog-inner">
          <Notice tone="danger" icon={<WarningIcon />} title={t('void.manager')}>
            {t('void.managerHint')}
          </Notice>
        </Dialog>
      ) : null}
    </Card>
  );
}

function BadgeCard() {
  const t = useT();
  return (
    <Card testId="gallery-badges">
      <div className="gallery-row">
        {TABLE_STATES.map((s) => (
          <TableStateBadge key={s} state={s} />
        ))}
      </div>
      <div className="gallery-row">
        {LINE_STATUSES.map((s) => (
          <LineStatusBadge key={s} status={s} />
        ))}
      </div>
      <div className="gallery-row">
        {['pos', 'qr', 'waiter', 'online'].map((s) => (
          <SourceBadge key={s} source={s} />
        ))}
        <Badge tone="accent">{t('status.order.open')}</Badge>
        <Badge tone="success">{t('paid.done')}</Badge>
      </div>
      <div className="gallery-row">
        {(['primary', 'secondary', 'ghost', 'danger', 'success', 'bill', 'inverse'] as const).map((v) => (
          <Button key={v} variant={v} size="sm">
            {t('common.print')}
          </Button>
        ))}
        <Button variant="primary" size="lg" keyHint="F2">
          {t('common.save')}
        </Button>
        <Button size="xl" busy>
          {t('common.loading')}
        </Button>
      </div>
    </Card>
  );
}

function PeopleCard() {
  const t = useT();
  const outlet = useOutlet();
  const [sound, setSound] = useState(true);
  const names = [...outlet.snapshot.staff.map((s) => pickName(s.fullName, s.fullNameAr)), 'Al Noor Kitchen', 'Grill-Bar Two'];
  return (
    <Card testId="gallery-people">
      <div className="gallery-row" data-testid="gallery-avatars">
        {names.map((n) => (
          <span key={n} className="gallery-person">
            <Avatar name={n} size="md" />
            <span>{n}</span>
          </span>
        ))}
      </div>
      <div className="gallery-row">
        {(['xs', 'sm', 'md', 'lg', 'xl'] as const).map((s) => (
          <Avatar key={s} name={pickName(outlet.snapshot.outletName, outlet.snapshot.outletNameAr)} size={s} />
        ))}
        <Switch checked={sound} onChange={setSound} label={sound ? t('kds.soundOn') : t('kds.sound')} testId="gallery-switch" />
        <Spinner />
        <Kbd>F2</Kbd>
      </div>
      <Notice tone="warning" icon={<WarningIcon />} title={t('net.hub.title')}>
        {t('qr.hubDown')}
      </Notice>
      <Notice tone="accent" title={t('devices.code.title')}>
        {t('hub.code.scan')}
      </Notice>
      <EmptyState title={t('ob.empty')} hint={t('attn.nothing')} />
    </Card>
  );
}

function PairingCard() {
  const t = useT();
  const address = '192.168.1.20:8443';
  return (
    <Card title={t('devices.code.title')} testId="gallery-pairing">
      <div className="gallery-pairing">
        <QrImage value={`tavelo-pair:${address}:K7Q2M9`} label={t('devices.code.title')} testId="gallery-qr" />
        <div>
          <div className="gallery-label">{t('hub.addresses')}</div>
          <LtrText testId="gallery-address">{address}</LtrText>
          <div className="gallery-label">{t('hub.fingerprint')}</div>
          <FingerprintGroups value={DEMO_FINGERPRINT} testId="gallery-fingerprint" />
        </div>
      </div>
    </Card>
  );
}

export default function Gallery() {
  useCoreEvents();
  const t = useT();
  const snapshot = useSnapshot();
  if (!snapshot.data) {
    return (
      <main className="gallery gallery-loading">
        <Spinner />
      </main>
    );
  }
  return (
    <main className="gallery" data-testid="gallery">
      <header className="gallery-top">
        <Logo size={36} />
        <h1>{t('app.pos')}</h1>
        <span className="gallery-spacer" />
        <LanguageToggle />
        <LanguageToggle compact testId="language-toggle-compact" />
        <ThemeToggle />
      </header>
      <div className="gallery-grid">
        <KeyboardCard />
        <div className="gallery-column">
          <ApprovalCard />
          <PinCard />
        </div>
        <DialogCard />
        <BadgeCard />
        <PeopleCard />
        <PairingCard />
      </div>
    </main>
  );
}
