// The kitchen strip under every screen: each enabled station's open tickets with a dot for how
// late they run, and the orders with dishes ready at the pass. Redrawn every 5 s.
import { useNavigate } from 'react-router';
import { useOrders, useOutlet } from '../../shared/frame/reads';
import { pickName, useT } from '../../shared/i18n';
import { icons, useNow } from '../../shared/ui';
import { orderLabel, readyToServe, stationLoads } from './kitchenStrip';

export function KitchenStrip() {
  const t = useT();
  const navigate = useNavigate();
  const { snapshot } = useOutlet();
  const orders = useOrders().data ?? [];
  const now = useNow(5000);
  const loads = stationLoads(snapshot.stations, orders, snapshot.settings?.kds_warn_percent, now);
  const ready = readyToServe(orders);
  return (
    <div className="kitchen-strip" data-testid="kitchen-strip">
      {loads.map((s) => (
        <span key={s.name} className="strip-station" data-testid={`strip-station-${s.name}`}>
          <span className={`strip-dot strip-${s.tone}`} aria-hidden="true" />
          <span className="strip-name">{pickName(s.name, s.nameAr)}</span>
          <span className="top-wide">{t('ks.open', { n: s.open })}</span>
          <span className="strip-narrow">{s.open}</span>
          {s.late > 0 ? <span className="strip-late"> · {t('ks.late', { n: s.late })}</span> : null}
        </span>
      ))}
      <span className="strip-pass">
        <span className="strip-pass-title">{t('ks.toServe')}</span>
        {ready.length === 0 ? (
          <span className="strip-nothing">{t('ks.nothing')}</span>
        ) : (
          ready.map((o, i) => (
            <button key={o.local_id} type="button" className={`strip-order${i >= 2 ? ' strip-wide-only' : ''}`} onClick={() => navigate(`/order/${o.local_id}`)} data-testid={`strip-order-${o.local_id}`}>
              {o.order_type === 'delivery' ? <icons.DeliveryIcon size={16} /> : null}
              {orderLabel(o)}
            </button>
          ))
        )}
      </span>
    </div>
  );
}
