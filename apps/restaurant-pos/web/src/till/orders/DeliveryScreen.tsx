// The delivery board ("/delivery"): the live delivery orders in four columns by their delivery
// status, each card with its driver choice and the status steps the order may take next.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { callOrToast } from '../../shared/frame/commands';
import { useOrderDue, useOrders, useOutlet, useUpsertOrder } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Badge, Button, EmptyState, icons, useNow, type BadgeTone } from '../../shared/ui';
import { ScreenFrame } from '../shell/ScreenFrame';
import type { OrderOp } from './actions';
import { numberTag, orderNumber } from './labels';
import { isLive, minutesSince, readyCount } from './orderState';
import { deliveryColumn, deliverySteps, type DeliveryColumn } from './qrRules';
import { driverOptions } from './driverRules';
import './orders.css';
import { isPrepaid } from './orderState';

const COLUMNS: { key: DeliveryColumn; title: string }[] = [
  { key: 'assign', title: 'dl.col.new' },
  { key: 'assigned', title: 'dl.col.assigned' },
  { key: 'out', title: 'dl.col.out' },
  { key: 'done', title: 'dl.col.done' },
];
const STEP_LABELS: Record<string, string> = { out_for_delivery: 'dl.out', delivered: 'dl.delivered', returned: 'dl.returned' };

interface DeliveryInfo {
  status?: string | null;
  driver?: string | null;
  address_text?: string | null;
}

const STATUS_TONES: Record<string, BadgeTone> = { none: 'neutral', assigned: 'seated', out_for_delivery: 'ordered', delivered: 'success', returned: 'danger' };

const infoOf = (o: OrderRecord): DeliveryInfo => (o.delivery ?? {}) as DeliveryInfo;

/** "Paid" for a paid or prepaid order, else the amount to collect once its quote is known. */
function PayChip({ order }: { order: OrderRecord }) {
  const t = useT();
  const paid = order.status === 'paid' || isPrepaid(order);
  const due = useOrderDue(paid ? null : order);
  if (paid) return <Badge tone="paid" testId={`dl-paid-${order.local_id}`}>{t('dl.prepaid')}</Badge>;
  if (due === null) return null;
  return <Badge tone="warning" testId={`dl-collect-${order.local_id}`}>{t('dl.cashOnDelivery', { amount: due })}</Badge>;
}

export function DeliveryScreen() {
  const t = useT();
  const now = useNow(30_000);
  const outlet = useOutlet();
  const navigate = useNavigate();
  const upsert = useUpsertOrder();
  const [busy, setBusy] = useState<string | null>(null);
  const orders = ((useOrders().data ?? []) as OrderRecord[]).filter((o) => o.order_type === 'delivery' && (isLive(o) || infoOf(o).status === 'delivered'));
  const drivers = outlet.snapshot.drivers ?? [];
  const change = async (o: OrderRecord, op: OrderOp) => {
    setBusy(o.local_id);
    try {
      const reply = await callOrToast('order_update', { payload: { local_id: o.local_id, ops: [op] } });
      if (reply) upsert(reply);
    } finally {
      setBusy(null);
    }
  };
  return (
    <ScreenFrame>
      <div className="delivery-board" data-testid="screen-delivery">
        <h1>{`${t('dl.title')} · ${orders.filter(isLive).length}`}</h1>
        {orders.length === 0 ? <EmptyState title={t('dl.empty')} testId="dl-empty" /> : null}
        <div className="dl-columns">
          {COLUMNS.map((c) => {
            const of = orders.filter((o) => deliveryColumn(infoOf(o).status) === c.key);
            return (
              <section key={c.key} className="dl-column" data-testid={`dl-col-${c.key}`}>
                <h2>{`${t(c.title)} · ${of.length}`}</h2>
                {of.map((o) => {
                  const d = infoOf(o);
                  const locked = d.status === 'out_for_delivery' || d.status === 'delivered';
                  return (
                    <article key={o.local_id} className="dl-card" data-testid={`dl-card-${o.local_id}`}>
                      <header data-testid={`dl-title-${o.local_id}`}>{`${numberTag(orderNumber(o))}${o.customer_name ? ` · ${o.customer_name}` : ''}`}</header>
                      <div>
                        {/* A phone number reads left to right in Arabic too ("+966 …", never "966+ …"). */}
                        {typeof o.customer_phone === 'string' && o.customer_phone !== '' ? (
                          <>
                            <span dir="ltr" data-testid={`dl-phone-${o.local_id}`}>{o.customer_phone}</span>
                            {' · '}
                          </>
                        ) : null}
                        <span data-testid={`dl-minutes-${o.local_id}`}>{t('common.min', { n: minutesSince(o.opened_at, now) })}</span>
                      </div>
                      <div>{d.address_text ?? ''}</div>
                      <span className="dl-chips">
                        <Badge tone={STATUS_TONES[d.status ?? 'none'] ?? 'neutral'} testId={`dl-status-${o.local_id}`}>
                          {d.status === 'out_for_delivery' ? <icons.DeliveryIcon size={14} /> : null}
                          {t(`delivery.${d.status ?? 'none'}`)}
                        </Badge>
                        {typeof o.source_platform === 'string' && o.source_platform !== '' ? <Badge tone="conflict">{o.source_platform}</Badge> : null}
                        {readyCount(o).total > 0 ? (
                          <Badge tone={readyCount(o).ready === readyCount(o).total ? 'ready' : 'neutral'}>{t('ob.ready', { r: readyCount(o).ready, n: readyCount(o).total })}</Badge>
                        ) : null}
                        <PayChip order={o} />
                      </span>
                      <label>
                        {t('dl.driver')}
                        <select value={d.driver ?? ''} disabled={locked || busy === o.local_id} data-testid={`dl-driver-${o.local_id}`}
                          onChange={(e) => void change(o, { op: 'delivery_driver', driver: e.target.value || null })}>
                          <option value="">{t('dl.noDriver')}</option>
                          {driverOptions(drivers, d.driver).map((x) => (
                            <option key={x.value} value={x.value} disabled={x.disabled}>{x.label}</option>
                          ))}
                        </select>
                      </label>
                      <div className="dl-steps">
                        {deliverySteps(d.status).map((s) => (
                          <Button key={s} disabled={busy === o.local_id || (s === 'out_for_delivery' && !d.driver)} testId={`dl-step-${o.local_id}-${s}`}
                            onClick={() => void change(o, { op: 'delivery_status', status: s })}>
                            {t(STEP_LABELS[s])}
                          </Button>
                        ))}
                        {o.status !== 'paid' && !isPrepaid(o) ? (
                          <Button variant="bill" onClick={() => navigate(`/bill/${o.local_id}`)} testId={`dl-bill-${o.local_id}`}>
                            {t('order.bill')}
                          </Button>
                        ) : null}
                      </div>
                    </article>
                  );
                })}
              </section>
            );
          })}
        </div>
      </div>
    </ScreenFrame>
  );
}
