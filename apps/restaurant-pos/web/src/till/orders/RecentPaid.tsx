// "Paid recently" on the orders board: the newest paid or closed orders (at most 12), each with a
// "Reprint receipt" button per receipt of the order; the row's buttons wait while one prints.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { OrderReceipt } from '../../shared/contract';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { useOutlet } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Button, toast } from '../../shared/ui';
import { paidRowLabel } from './labels';
import { recentPaid } from './qrRules';

type Receipt = OrderReceipt;
function RecentRow({ order }: { order: OrderRecord }) {
  const t = useT();
  const outlet = useOutlet();
  const [printing, setPrinting] = useState(false);
  const [label, beside] = paidRowLabel(order, outlet.tablesByName);
  const receipts = useQuery({
    queryKey: ['order_receipts', order.local_id],
    queryFn: () => callCommand('order_receipts', { orderLocalId: order.local_id }),
    staleTime: 30_000,
  }).data ?? [];
  const reprint = async (r: Receipt) => {
    setPrinting(true);
    try {
      const outcome = await callOrToast('print_receipt', { invoiceLocalId: r.invoiceLocalId });
      if (outcome) toast(t(outcome.ok ? 'pay.receiptPrinted' : 'pay.receiptFailed'), { tone: outcome.ok ? 'success' : 'error' });
    } finally {
      setPrinting(false);
    }
  };
  return (
    <li className="ob-recent-row" data-testid={`ob-recent-${order.local_id}`}>
      <strong>{label}</strong>{beside !== '' ? <> <span>{beside}</span></> : null}
      {receipts.map((r) => (
        <Button key={r.invoiceLocalId} disabled={printing} onClick={() => void reprint(r)} testId={`ob-reprint-${r.invoiceLocalId}`}>
          {`${t('ob.reprint')} · ${r.total}`}
        </Button>
      ))}
    </li>
  );
}

export function RecentPaid({ liveCount }: { liveCount: number }) {
  const t = useT();
  const recent = useQuery({
    queryKey: ['list_orders', 'recent', liveCount],
    queryFn: () => callCommand('list_orders', { scope: 'recent' }),
    staleTime: 5_000,
  }).data;
  const rows = recentPaid(recent);
  if (rows.length === 0) return null;
  return (
    <section className="ob-recent" data-testid="ob-recent">
      <h2>{t('ob.recentPaid')}</h2>
      <ul>
        {rows.map((o) => (
          <RecentRow key={o.local_id} order={o} />
        ))}
      </ul>
    </section>
  );
}
