// The orders board ("/orders"): the guest QR requests waiting for staff, QR orders placed as drafts,
// paid QR orders and the live orders as cards (filtered by type or food ready), each opening its
// order, and the recently paid orders with their receipts to reprint.
import { useMemo, useState } from 'react';
import { useOrders, useOutlet } from '../../shared/frame/reads';
import { itemName } from '../../shared/helpers/names';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Badge, Button, EmptyState, Segmented, toast, useNow } from '../../shared/ui';
import { useOrderActions } from './actions';
import { useQrList } from '../shell/qr';
import { ScreenFrame } from '../shell/ScreenFrame';
import { orderNumber } from './labels';
import { CounterButtons } from './CounterButtons';
import { OrderCard } from './OrderCard';
import { chosenName, optionNames } from '../order/entryRules';
import { QrRequestsPanel } from './QrRequestsPanel';
import { RecentPaid } from './RecentPaid';
import { boardOrders, waitingRequests, type BoardFilter } from './qrRules';
import './orders.css';

/** A QR draft's guest phone and its dishes: quantity, name, choices after " · " (each option's name
 *  in the language shown), the note in quotes. */
function DraftLines({ order }: { order: OrderRecord }) {
  const outlet = useOutlet();
  const names = useMemo(() => optionNames(outlet.snapshot.modifierGroups), [outlet.snapshot.modifierGroups]);
  const lines = order.lines.filter((l) => l.status !== 'cancelled');
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  return (
    <div className="ob-draft-lines" data-testid={`ob-draft-lines-${order.local_id}`}>
      {str(order.customer_phone) ? <span dir="ltr">{str(order.customer_phone)}</span> : null}
      <ul>
        {lines.map((l) => {
          const mods = (Array.isArray(l.modifiers) ? (l.modifiers as Record<string, unknown>[]) : [])
            .map((m) => chosenName(names, m))
            .filter((m) => m !== '');
          return (
            <li key={str(l.line_id)}>
              {`${str(l.qty)} × ${itemName(outlet.itemsByCode, str(l.item_code), str(l.item_name))}`}
              {mods.length > 0 ? ` · ${mods.join(' · ')}` : ''}
              {str(l.notes) ? ` “${str(l.notes)}”` : ''}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** A QR order placed as a draft: "Reject" voids it, "Confirm & send" fires its unsent dishes. */
function DraftActions({ order }: { order: OrderRecord }) {
  const t = useT();
  const actions = useOrderActions();
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="ob-draft-actions">
      <span>{t('ob.payAtCounter')}</span>
      <Button variant="ghost" disabled={busy} testId={`ob-draft-reject-${order.local_id}`}
        onClick={() => void run(() => actions.void({ local_id: order.local_id, reason: t('ob.rejectReason') }))}>
        {t('ob.reject')}
      </Button>
      <Button variant="primary" busy={busy} testId={`ob-draft-confirm-${order.local_id}`}
        onClick={() => void run(async () => {
          if (await actions.fire(order.local_id, null)) toast(t('ob.confirmed', { no: orderNumber(order) }));
        })}>
        {t('ob.confirm')}
      </Button>
    </div>
  );
}

export function OrdersScreen() {
  const t = useT();
  const now = useNow(15_000);
  const [filter, setFilter] = useState<BoardFilter>('all');
  const waiting = waitingRequests(useQrList().data);
  const { drafts, paidQr, rest } = boardOrders(useOrders().data as OrderRecord[] | undefined, filter);
  const noRequests = waiting.calls.length === 0 && waiting.orders.length === 0;
  return (
    <ScreenFrame>
      <div className="orders-board" data-testid="screen-orders">
        <header className="ob-head">
          <h1>{t('ob.title')}</h1>
          <Badge tone="accent" testId="ob-count">{t('ob.open', { n: rest.length + drafts.length + paidQr.length })}</Badge>
          <CounterButtons />
        </header>
        {noRequests ? <EmptyState title={t('qr.none')} testId="qr-none" /> : <QrRequestsPanel now={now} />}
        {drafts.length > 0 ? (
          <section className="ob-panel ob-panel-drafts" data-testid="ob-drafts">
            <h2 className="ob-panel-title">{`${t('ob.needs')} · ${drafts.length}`}</h2>
            <p className="ob-panel-hint">{t('ob.needsHint')}</p>
            <div className="ob-cards">
              {drafts.map((o) => (
                <div key={o.local_id} className="ob-draft">
                  <OrderCard order={o} now={now} more={false} />
                  <DraftLines order={o} />
                  <DraftActions order={o} />
                </div>
              ))}
            </div>
          </section>
        ) : null}
        {paidQr.length > 0 ? (
          <section className="ob-panel" data-testid="ob-paid-qr">
            <h2 className="ob-panel-title">{t('ob.paidQr')}</h2>
            <div className="ob-cards">{paidQr.map((o) => <OrderCard key={o.local_id} order={o} now={now} />)}</div>
          </section>
        ) : null}
        <Segmented
          label={t('ob.title')}
          value={filter}
          onChange={(v) => setFilter(v as BoardFilter)}
          options={(['all', 'dine', 'counter', 'ready'] as const).map((f) => ({ value: f, label: t(`ob.filter.${f}`), testId: `ob-filter-${f}` }))}
        />
        <div className="ob-cards" data-testid="ob-cards">
          {rest.length === 0 ? <EmptyState title={t('ob.empty')} testId="ob-empty" /> : rest.map((o) => <OrderCard key={o.local_id} order={o} now={now} />)}
        </div>
        <RecentPaid liveCount={rest.length + drafts.length + paidQr.length} />
      </div>
    </ScreenFrame>
  );
}
