// One order on the orders board: tapped, it opens the order. It shows the table's label or the
// type's icon, number and type, who it is for, minutes open, its chips, the kitchen's progress
// by station, the waiter and what the guest pays; an order that may be voided whole has "More for this
// order" with "Void order", which opens the void dialog (reason, and a manager's PIN where the
// outlet asks for one).
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useOutlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { staffName } from '../../shared/helpers/names';
import { pickName, useT } from '../../shared/i18n';
import { Avatar, Badge, icons } from '../../shared/ui';
import { VoidDialog } from '../order/VoidDialog';
import { cardChips, cardPerson, hasReadyLine, isTableOrder, progressPercent, stationProgress } from './cardRules';
import { numberTag, orderLabel, orderNumber, orderTypeText } from './labels';
import { canVoidWhole, guestTotal, minutesSince, readyCount } from './orderState';

function TypeIcon({ type }: { type: unknown }) {
  if (type === 'delivery') return <icons.DeliveryIcon size={22} />;
  if (type === 'takeaway') return <icons.BagIcon size={22} />;
  if (type === 'quick_sale') return <icons.ReceiptIcon size={22} />;
  return <icons.SeatIcon size={22} />;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

function MoreMenu({ order, onVoid }: { order: OrderRecord; onVoid: () => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [open]);
  return (
    <div className="ob-more" ref={root}>
      <button type="button" className="ob-more-button" aria-label={t('ob.more')} title={t('ob.more')} aria-haspopup="menu" aria-expanded={open}
        onClick={() => setOpen((o) => !o)} data-testid={`ob-more-${order.local_id}`}>
        ⋯
      </button>
      {open ? (
        <div className="ob-more-menu" role="menu">
          <button type="button" role="menuitem" className="ob-more-void" data-testid={`ob-void-${order.local_id}`}
            onClick={() => {
              setOpen(false);
              onVoid();
            }}>
            {t('void.order')}
          </button>
        </div>
      ) : null}
    </div>
  );
}

export function OrderCard({ order, now, more = true }: { order: OrderRecord; now: number; more?: boolean }) {
  const t = useT();
  const outlet = useOutlet();
  const navigate = useNavigate();
  const [voiding, setVoiding] = useState(false);
  const label = orderLabel(order, outlet.tablesByName);
  const { ready, total } = readyCount(order);
  const stations = stationProgress(order);
  const providerName = str(order.source_platform);
  const providerRecord = providerName ? outlet.snapshot.providers.find((p) => p.name === providerName) : undefined;
  const provider = providerRecord ? pickName(str(providerRecord.providerName) || providerName, str(providerRecord.providerNameAr) || null) : providerName || null;
  const waiter = str(order.waiter);
  const stationName = (s: string) => {
    const st = outlet.stationsByName.get(s);
    return st ? pickName(str(st.station_name) || s, str(st.station_name_ar) || null) : s;
  };
  const classes = ['ob-card', hasReadyLine(order) ? 'ob-card-ready' : ''].filter(Boolean).join(' ');
  return (
    <article className={classes} data-testid={`ob-card-${order.local_id}`}>
      <button type="button" className="ob-card-open" onClick={() => navigate(`/order/${order.local_id}`)} data-testid={`ob-open-${order.local_id}`}>
        <span className="ob-card-top">
          {isTableOrder(order) ? <strong className="ob-card-label">{label}</strong> : <span className="ob-card-icon"><TypeIcon type={order.order_type} /></span>}
          <span className="ob-card-no">{`${numberTag(orderNumber(order))} · ${orderTypeText(order.order_type)}`}</span>
          <span className="ob-card-minutes">{t('common.min', { n: minutesSince(order.opened_at, now) })}</span>
        </span>
        <span className="ob-card-person">{cardPerson(order, (u) => staffName(outlet.staffByUser, u))}</span>
        <span className="ob-card-chips" data-testid={`ob-chips-${order.local_id}`}>
          {cardChips(order, provider).map((c) => (
            <Badge key={c.id} tone={c.tone} dashed={c.id === 'unsent'} testId={`ob-chip-${c.id}-${order.local_id}`}>
              {c.key ? t(c.key, c.params) : c.text}
            </Badge>
          ))}
        </span>
        {total > 0 ? (
          <span className="ob-card-progress" data-testid={`ob-progress-${order.local_id}`}>
            <span className="ob-card-stations">
              <Badge tone={ready === total ? 'ready' : 'neutral'}>{t('ob.ready', { r: ready, n: total })}</Badge>
              {stations.map((s) => (
                <Badge key={s.station} tone={s.done ? 'success' : 'neutral'} testId={`ob-station-${order.local_id}-${s.station}`}>
                  {`${stationName(s.station)} ${s.ready}/${s.total}`}
                </Badge>
              ))}
            </span>
            <span className="ob-bar" role="progressbar" aria-valuemin={0} aria-valuemax={total} aria-valuenow={ready} aria-label={t('ob.ready', { r: ready, n: total })}>
              <span className="ob-bar-fill" style={{ inlineSize: `${progressPercent(ready, total)}%` }} />
            </span>
          </span>
        ) : null}
        <span className="ob-card-foot">
          {waiter ? (
            <span className="ob-card-waiter">
              <Avatar name={staffName(outlet.staffByUser, waiter)} size="xs" />
              {staffName(outlet.staffByUser, waiter, true)}
            </span>
          ) : <span />}
          <span className="ob-amount" dir="ltr">{outlet.money.format(guestTotal(order))}</span>
        </span>
      </button>
      {more && canVoidWhole(order) ? <MoreMenu order={order} onVoid={() => setVoiding(true)} /> : null}
      {voiding ? (
        <VoidDialog order={order} line={null} itemName="" orderLabel={label} settings={outlet.snapshot.settings ?? null} onClose={() => setVoiding(false)} />
      ) : null}
    </article>
  );
}
