// What needs staff now, from the live orders: QR orders to confirm, food ready to serve, bills
// waiting for payment and paid tables to clear, each with its one action.
import { useNavigate } from 'react-router';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Button, toast } from '../../shared/ui';
import { useOrderActions } from '../orders/actions';
import { orderNumber } from '../orders/labels';
import { attentionItems, type AttentionItem } from './floorRules';

const TITLES: Record<AttentionItem['kind'], string> = { qr: 'attn.qr', ready: 'attn.ready', bill: 'attn.bill', paid: 'attn.paid' };

export function AttentionList({ orders, labelOf, onDone }: { orders: readonly OrderRecord[]; labelOf(o: OrderRecord): string; onDone(): void }) {
  const t = useT();
  const navigate = useNavigate();
  const actions = useOrderActions();
  const items = attentionItems(orders);
  if (items.length === 0) return <p className="attention-empty" data-testid="attention-empty">{t('attn.nothing')}</p>;
  const go = (to: string) => {
    onDone();
    navigate(to);
  };
  const clear = async (o: OrderRecord) => {
    if (await actions.close(o.local_id)) toast(t('ctx.cleared', { table: labelOf(o) }), { tone: 'success' });
  };
  return (
    <ul className="attention-list">
      {items.map((item) => {
        const o = item.order;
        const tap = () => {
          if (item.kind === 'qr') go('/orders');
          else if (item.kind === 'ready') go(`/order/${o.local_id}`);
          else if (item.kind === 'bill') go(`/bill/${o.local_id}`);
          else void clear(o);
        };
        const detail =
          item.kind === 'qr'
            ? [typeof o.customer_name === 'string' ? o.customer_name : '', t('common.items', { n: item.lineIds.length })].filter((s) => s !== '').join(' · ')
            : item.kind === 'ready'
              ? t('common.items', { n: item.lineIds.length })
              : null;
        const action =
          item.kind === 'qr' ? (
            <Button size="sm" variant="primary" onClick={async () => {
              if (await actions.fire(o.local_id, null)) toast(t('ob.confirmed', { no: orderNumber(o) }), { tone: 'success' });
            }}>{t('order.confirmSend')}</Button>
          ) : item.kind === 'ready' ? (
            <Button size="sm" variant="success" onClick={() => void actions.update(o.local_id, [{ op: 'status', line_ids: item.lineIds, status: 'served' }])}>{t('order.serve')}</Button>
          ) : item.kind === 'bill' ? (
            <Button size="sm" variant="bill" onClick={() => go(`/bill/${o.local_id}`)}>{t('order.pay')}</Button>
          ) : (
            <Button size="sm" onClick={() => void clear(o)}>{t('ctx.clear')}</Button>
          );
        return (
          <li key={`${item.kind}-${o.local_id}`} className={`attention-item attention-${item.kind}`} data-testid={`attention-${item.kind}-${o.local_id}`}>
            <button type="button" className="attention-body" onClick={tap}>
              <span className="attention-title">{`${labelOf(o)} · ${t(TITLES[item.kind])}`}</span>
              {detail ? <span className="attention-detail">{detail}</span> : null}
            </button>
            {action}
          </li>
        );
      })}
    </ul>
  );
}
