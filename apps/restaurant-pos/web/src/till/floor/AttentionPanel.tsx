// What needs staff now: money this till holds on an order voided on another device, to give
// back (its road: the sync problems, where a manager voids the order again here), then from the
// live orders QR orders to confirm, food ready to serve, bills waiting for payment and paid tables
// to clear, each with its one action.
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router';
import { callCommand } from '../../shared/frame/commands';
import { useOutlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Button, toast } from '../../shared/ui';
import { useShareWords } from '../bill/BillParts';
import { useOrderActions } from '../orders/actions';
import { orderLabel as orderLabelOf, orderNumber } from '../orders/labels';
import { heldText, type SyncProblem } from '../settings/syncProblems';
import { useText } from '../shell/BannerStack';
import { attentionItems, type AttentionItem } from './floorRules';

/** Where the money held on a void order is given back: the sync problems of the settings. */
const GIVE_BACK_ROAD = '/settings/sync';

/** One order's money to give back: the order as the order screens name it, what is held and the road. */
function HeldItem({ problem, go }: { problem: SyncProblem; go(to: string): void }) {
  const t = useT();
  const tx = useText();
  const words = useShareWords();
  const outlet = useOutlet();
  const held = problem.held!;
  // The void order is not among the live ones: read for its label (the sync problems read it alike).
  const order = useQuery({
    queryKey: ['held-order', problem.localId],
    queryFn: () => callCommand('get_order', { localId: problem.localId }),
    staleTime: 30_000,
    retry: false,
  }).data;
  const label = order ? orderLabelOf(order, outlet.tablesByName) : problem.label;
  return (
    <li className="attention-item attention-held" data-testid={`attention-held-${problem.localId}`}>
      <button type="button" className="attention-body" onClick={() => go(GIVE_BACK_ROAD)}>
        <span className="attention-title">{`${label} · ${t('attn.held')}`}</span>
        <span className="attention-detail">{tx(heldText(held, words.amount, words.modes))}</span>
      </button>
      <Button size="sm" variant="danger" onClick={() => go(GIVE_BACK_ROAD)} testId={`attention-held-go-${problem.localId}`}>
        {t('sync.held.giveBack', { amount: words.amount(held.amount) })}
      </Button>
    </li>
  );
}

const TITLES: Record<AttentionItem['kind'], string> = { qr: 'attn.qr', ready: 'attn.ready', bill: 'attn.bill', paid: 'attn.paid' };

export function AttentionList({ orders, held = [], labelOf, onDone }: { orders: readonly OrderRecord[]; held?: readonly SyncProblem[]; labelOf(o: OrderRecord): string; onDone(): void }) {
  const t = useT();
  const navigate = useNavigate();
  const actions = useOrderActions();
  const items = attentionItems(orders);
  if (items.length === 0 && held.length === 0) return <p className="attention-empty" data-testid="attention-empty">{t('attn.nothing')}</p>;
  const go = (to: string) => {
    onDone();
    navigate(to);
  };
  const clear = async (o: OrderRecord) => {
    if (await actions.close(o.local_id)) toast(t('ctx.cleared', { table: labelOf(o) }), { tone: 'success' });
  };
  return (
    <ul className="attention-list">
      {held.map((p) => (
        <HeldItem key={`held-${p.eventId}`} problem={p} go={go} />
      ))}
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
