// The floor's dialogs and its table menu: seating a table (or a further order at a shared
// table), the orders of one table (also to pick the order to merge into), handing an order to
// another waiter, starting a takeaway or delivery order, and the menu of a long press.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { OrderRecord, StaffView } from '../../shared/frame/types';
import { pickName, useT } from '../../shared/i18n';
import { Badge, Button, Dialog, Field, Segmented, TableStateBadge, useBusy, useKeys } from '../../shared/ui';
import { staffName } from '../../shared/helpers/names';
import { orderLabel } from '../orders/labels';
import { minutesSince, orderFloorState } from '../orders/orderState';
import { counterOrderFields, counterProblems, seatNumbers, type CounterForm, type FloorTable } from './floorRules';

export interface SeatDialogProps {
  table: FloorTable;
  /** For a further order at an occupied shared table. */
  further: boolean;
  captains: StaffView[];
  defaultWaiter: string | null;
  onStart(covers: number, waiter: string | null): Promise<boolean>;
  onClose(): void;
}

export function SeatDialog({ table, further, captains, defaultWaiter, onStart, onClose }: SeatDialogProps) {
  const t = useT();
  const { seats, free } = table.occ;
  const numbers = seatNumbers(seats, further ? free : null);
  const [covers, setCovers] = useState(numbers.start);
  const [waiter, setWaiter] = useState<string | null>(defaultWaiter);
  const [note, setNote] = useState<string | null>(null);
  const [busy, run] = useBusy();
  const set = (n: number) => {
    if (numbers.max !== null && n > numbers.max) {
      setNote(t('seat.tooMany', { n: numbers.max, t: table.label }));
      setCovers(numbers.max);
      return;
    }
    setNote(null);
    setCovers(Math.max(1, n));
  };
  const start = () => run(async () => {
    if (await onStart(covers, waiter)) onClose();
  });
  useKeys({ Enter: () => void start() });
  return (
    <Dialog
      title={further ? t('seat.newTitle', { t: table.label }) : t('seat.title', { t: table.label })}
      subtitle={further ? t('seat.free', { n: free, seats }) : t('seat.seats', { n: seats })}
      onClose={onClose}
      testId="seat-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void start()} testId="seat-start" keyHint="Enter">
            {t('seat.start')}
          </Button>
        </>
      }
    >
      <div className="seat-guests">
        <span className="field-label">{t('seat.guests')}</span>
        <div className="seat-stepper">
          <Button label="−" onClick={() => set(covers - 1)} disabled={covers <= 1} testId="seat-minus">
            −
          </Button>
          <span className="seat-count" data-testid="seat-count" aria-live="polite">
            {covers > 8 ? t('common.guests', { n: covers }) : covers}
          </span>
          <Button label="+" onClick={() => set(covers + 1)} testId="seat-plus">
            +
          </Button>
        </div>
        <div className="seat-presets">
          {numbers.presets.map((n) => (
            <Button key={n} variant={n === covers ? 'primary' : 'secondary'} onClick={() => set(n)} testId={`seat-preset-${n}`} aria-pressed={n === covers}>
              {n}
            </Button>
          ))}
        </div>
        {note ? (
          <p className="seat-note" role="status" data-testid="seat-note">
            {note}
          </p>
        ) : null}
      </div>
      {captains.length > 0 ? (
        <div className="seat-waiters">
          <span className="field-label">{t('seat.waiter')}</span>
          <Segmented
            label={t('seat.waiter')}
            value={waiter ?? ''}
            onChange={(v) => setWaiter(v)}
            options={captains.map((c) => ({ value: c.user, label: pickName(c.fullName, c.fullNameAr), testId: `seat-waiter-${c.user}` }))}
          />
        </div>
      ) : null}
    </Dialog>
  );
}

export interface OrderRowView {
  order: OrderRecord;
  owner: string | null;
  waiterName: string;
  amount: string | null;
  printLabel: string | null;
}

export interface TableOrdersProps {
  table: FloorTable;
  rows: OrderRowView[];
  /** The moving order, when picking the order to merge into. */
  merging: OrderRecord | null;
  now: number;
  onRow(order: OrderRecord): void;
  onPrint(order: OrderRecord): void;
  onView(order: OrderRecord): void;
  onNew(): void;
  onClose(): void;
}

export function TableOrdersDialog({ table, rows, merging, now, onRow, onPrint, onView, onNew, onClose }: TableOrdersProps) {
  const t = useT();
  const { used, seats, free } = table.occ;
  const enabled = (o: OrderRecord, owner: string | null) => {
    if (!merging) return true;
    const s = orderFloorState(o);
    return o.local_id !== merging.local_id && s !== 'paid' && s !== 'bill' && owner === null;
  };
  return (
    <Dialog
      title={t('tables.title', { t: table.label, used, seats })}
      subtitle={merging ? t('tables.subtitleMerge') : t('tables.subtitle')}
      onClose={onClose}
      testId="table-orders"
      footer={
        <>
          {!merging && table.active && free === 0 ? <span className="table-orders-full">{t('tables.full', { t: table.label })}</span> : null}
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          {!merging && table.active ? (
            <Button variant="primary" disabled={free === 0} onClick={onNew} testId="table-orders-new">
              {t('tables.newOrder')}
              {free > 0 ? ` · ${t('tables.newOrderHint', { n: free })}` : ''}
            </Button>
          ) : null}
        </>
      }
    >
      <ul className="table-orders">
        {rows.map(({ order, owner, waiterName, amount, printLabel }) => {
          const state = orderFloorState(order);
          return (
            <li key={order.local_id} className="table-order">
              <button type="button" className="table-order-row" disabled={!enabled(order, owner)} onClick={() => onRow(order)} data-testid={`table-order-${order.local_id}`}>
                <span className="table-order-label">{orderLabel(order)}</span>
                <TableStateBadge state={state} />
                {owner !== null ? <Badge tone="warning">{t('offline.tileOwner', { owner })}</Badge> : null}
                <span>{t('common.guests', { n: Math.max(0, Math.trunc(Number(order.covers) || 0)) })}</span>
                {waiterName ? <span>{waiterName}</span> : null}
                {state !== 'paid' ? <span className="table-order-min">{t('common.min', { n: minutesSince(order.opened_at, now) })}</span> : null}
                <span className="table-order-end">{state === 'paid' ? t('tables.clear') : amount}</span>
              </button>
              {!merging && owner === null ? (
                <span className="table-order-actions">
                  {printLabel !== null ? (
                    <Button size="sm" variant="ghost" onClick={() => onPrint(order)}>
                      {printLabel}
                    </Button>
                  ) : null}
                  {state === 'bill' ? (
                    <Button size="sm" variant="bill" onClick={() => onView(order)}>
                      {t('tile.view')}
                    </Button>
                  ) : null}
                </span>
              ) : null}
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}

export function TransferDialog({ label, current, captains, onPick, onClose }: { label: string; current: string | null; captains: StaffView[]; onPick(user: string, name: string): void; onClose(): void }) {
  const t = useT();
  return (
    <Dialog title={t('transfer.title', { table: label })} subtitle={t('transfer.toWaiter')} onClose={onClose} testId="transfer-dialog">
      <div className="transfer-list">
        {captains.map((c) => {
          const name = staffName(new Map([[c.user, c]]), c.user);
          return (
            <Button key={c.user} disabled={c.user === current} onClick={() => onPick(c.user, name)} testId={`transfer-${c.user}`}>
              {name}
              {c.user === current ? ' ✓' : ''}
            </Button>
          );
        })}
      </div>
    </Dialog>
  );
}

export interface CounterDialogProps {
  type: 'takeaway' | 'delivery';
  providers: Record<string, unknown>[];
  codes: { code: string; iso: string }[];
  defaultCode: string;
  onStart(fields: Record<string, unknown>): Promise<boolean>;
  onClose(): void;
}

export function CounterOrderDialog({ type, providers, codes, defaultCode, onStart, onClose }: CounterDialogProps) {
  const t = useT();
  const [form, setForm] = useState<CounterForm>({ type, provider: null, name: '', code: defaultCode, phone: '', address: '', notes: '' });
  const [tried, setTried] = useState(false);
  const [busy, run] = useBusy();
  const problems = counterProblems(form);
  const set = (patch: Partial<CounterForm>) => setForm((f) => ({ ...f, ...patch }));
  const optional = (key: string) => (form.provider !== null ? t('common.optionalField', { label: t(key) }) : t(key));
  const start = () => run(async () => {
    setTried(true);
    if (problems.name || problems.phone) return;
    if (await onStart(counterOrderFields(form))) onClose();
  });
  useKeys({ Enter: (e) => { if (!(e.target instanceof HTMLTextAreaElement)) void start(); } });
  const typeText = t(`type.${type}`);
  const allCodes = codes.some((c) => c.code === defaultCode) ? codes : [{ code: defaultCode, iso: '' }, ...codes];
  return (
    <Dialog
      title={t('counter.title', { type: typeText })}
      onClose={onClose}
      testId="counter-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void start()} testId="counter-start" keyHint="Enter">
            {t('counter.start')}
          </Button>
        </>
      }
    >
      {providers.length > 0 ? (
        <div className="counter-providers">
          <span className="field-label">{t('pricing.provider')}</span>
          <Segmented
            label={t('pricing.provider')}
            value={form.provider ?? ''}
            onChange={(v) => set({ provider: v === '' ? null : v })}
            options={[{ value: '', label: t('pricing.none'), testId: 'counter-provider-none' }, ...providers.map((p) => ({ value: String(p.name), label: pickName(String(p.providerName ?? p.name), typeof p.providerNameAr === 'string' ? p.providerNameAr : null), testId: `counter-provider-${String(p.name)}` }))]}
          />
          {form.provider !== null ? <p className="counter-hint">{t('counter.providerHint')}</p> : null}
        </div>
      ) : null}
      <Field label={optional('counter.name')} error={tried && problems.name ? t(problems.name) : null}>
        <input type="text" value={form.name} onChange={(e) => set({ name: e.target.value })} data-testid="counter-name" autoComplete="off" />
      </Field>
      <Field label={optional('counter.phone')} error={tried && problems.phone ? t(problems.phone) : null}>
        <span className="counter-phone">
          <select value={form.code} onChange={(e) => set({ code: e.target.value })} aria-label={t('counter.code')} data-testid="counter-code" dir="ltr">
            {allCodes.map((c) => (
              <option key={`${c.code}-${c.iso}`} value={c.code}>
                {c.iso ? `${c.code} ${c.iso}` : c.code}
              </option>
            ))}
          </select>
          <input type="tel" inputMode="tel" value={form.phone} onChange={(e) => set({ phone: e.target.value })} data-testid="counter-phone" autoComplete="off" dir="ltr" />
        </span>
      </Field>
      {type === 'delivery' ? (
        <Field label={t('common.optionalField', { label: t('counter.address') })}>
          <textarea rows={2} value={form.address} placeholder={t('counter.addressPh')} onChange={(e) => set({ address: e.target.value })} data-testid="counter-address" />
        </Field>
      ) : null}
      <Field label={t('common.optionalField', { label: t('counter.notes') })}>
        <input type="text" value={form.notes} onChange={(e) => set({ notes: e.target.value })} data-testid="counter-notes" autoComplete="off" />
      </Field>
    </Dialog>
  );
}

export interface MenuItemView {
  key: string;
  label: string;
  danger?: boolean;
  run(): void;
}

/** The table menu at the pointer, kept 8 px inside the window; Escape or a press outside closes it. */
export function TableMenu({ at, title, chip, items, onClose }: { at: { x: number; y: number }; title: string; chip: ReactNode; items: MenuItemView[]; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    const r = node.getBoundingClientRect();
    setPos({ x: Math.max(8, Math.min(at.x, window.innerWidth - r.width - 8)), y: Math.max(8, Math.min(at.y, window.innerHeight - r.height - 8)) });
    node.querySelector<HTMLButtonElement>('button')?.focus();
  }, [at]);
  useLayoutEffect(() => {
    const down = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key);
    };
  }, [onClose]);
  return (
    <div ref={box} className="table-menu" role="menu" style={{ left: pos.x, top: pos.y }} data-testid="table-menu" dir="auto">
      <div className="table-menu-head">
        <span className="table-menu-title">{title}</span>
        {chip}
      </div>
      {items.map((i) => (
        <button
          key={i.key}
          type="button"
          role="menuitem"
          className={`table-menu-item${i.danger ? ' table-menu-danger' : ''}`}
          data-testid={`menu-${i.key}`}
          onClick={() => {
            onClose();
            i.run();
          }}
        >
          {i.label}
        </button>
      ))}
    </div>
  );
}
