// The orders board's guest requests: guests calling the waiter or asking for the bill (each with
// "Done") and the QR orders waiting, each with its lines (quantity and "×", the dish, the guest's
// choices after " · " in the language shown, the note in quotes), total, "Reject" and "Approve &
// send", which open the QR dialogs. Success of an approval opens the order.
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import type { OrderRecord } from '../../shared/frame/types';
import { useOrders, useOutlet } from '../../shared/frame/reads';
import { pickName, useT } from '../../shared/i18n';
import { Button } from '../../shared/ui';
import { isOn } from '../../shared/helpers/checkField';
import { useQrActions, useQrList, type QrRequest } from '../shell/qr';
import { dishGroups, dishModifiers } from '../order/entryRules';
import { QrApproveDialog, QrRejectDialog, choiceName, type QrDialogRequest } from './QrDialogs';
import { minutesSince } from './orderState';
import { waitingRequests } from './qrRules';

type FullRequest = QrRequest & QrDialogRequest & { total: string };

export function QrRequestsPanel({ now = Date.now() }: { now?: number }) {
  const t = useT();
  const outlet = useOutlet();
  const navigate = useNavigate();
  const list = useQrList().data as FullRequest[] | undefined;
  const orders = (useOrders().data ?? []) as OrderRecord[];
  const actions = useQrActions();
  const [approving, setApproving] = useState<FullRequest | null>(null);
  const [rejecting, setRejecting] = useState<FullRequest | null>(null);
  const { calls, orders: waiting } = waitingRequests(list);
  const settings = outlet.snapshot.settings ?? {};
  const qr = (settings.qr ?? {}) as { max_qty?: number };
  // Each dish's modifier groups, as the order screen's item dialog asks for them.
  const mods = useMemo(() => dishModifiers(outlet.snapshot.itemModifiers), [outlet.snapshot.itemModifiers]);
  const groupsOf = useMemo(
    () => (code: string) => dishGroups(mods.get(code)?.groups ?? [], outlet.snapshot.modifierGroups),
    [mods, outlet.snapshot.modifierGroups],
  );
  const labelOf = (r: QrRequest) => {
    const table = r.table ? outlet.tablesByName.get(r.table) : undefined;
    if (table) return pickName(String(table.label ?? table.name), typeof table.label_ar === 'string' ? table.label_ar : null);
    return r.tableLabel ?? r.table ?? '';
  };
  return (
    <section className="qr-requests" data-testid="qr-requests">
      {calls.length > 0 ? (
        <div className="qr-calls" data-testid="qr-calls">
          <h2>{t('qr.calls', { n: calls.length })}</h2>
          {calls.map((r) => (
            <div key={r.name} className="qr-call" data-testid={`qr-call-${r.name}`}>
              <span>{labelOf(r)}</span>
              <span>{t(r.kind === 'request_bill' ? 'qr.requestBill' : 'qr.callWaiter')}</span>
              <span>{minutesSince(r.receivedAt, now)}′</span>
              <Button onClick={() => void actions.done(r)} testId={`qr-done-${r.name}`}>
                {t('qr.done')}
              </Button>
            </div>
          ))}
        </div>
      ) : null}
      {waiting.length > 0 ? (
        <div className="qr-waiting" data-testid="qr-waiting">
          <h2>{t('qr.waiting', { n: waiting.length })}</h2>
          <p>{t('qr.waitingHint')}</p>
          {waiting.map((r) => (
            <article key={r.name} className="qr-card" data-testid={`qr-card-${r.name}`}>
              <header>
                <strong>{labelOf(r)}</strong> {`#${r.requestNo}`}
                {r.guestName ? ` · ${r.guestName}` : ''} {r.guestPhone ?? ''} <span>{minutesSince(r.receivedAt, now)}′</span>
              </header>
              <ul>
                {r.lines.map((l) => {
                  const choices = (l.modifiers ?? []).map((m) => choiceName(groupsOf(l.itemCode), m)).filter((n) => n !== '');
                  return (
                    <li key={l.lineNo} data-testid={`qr-card-line-${r.name}-${l.lineNo}`}>
                      {`${l.qty} × ${pickName(l.itemName, l.itemNameAr)}`}
                      {choices.length > 0 ? ` · ${choices.join(' · ')}` : ''}
                      {l.notes ? ` “${l.notes}”` : ''}
                    </li>
                  );
                })}
              </ul>
              <footer>
                <span data-testid={`qr-total-${r.name}`}>{r.total}</span> <span>{t('ob.payAtCounter')}</span>
                <Button variant="ghost" onClick={() => setRejecting(r)} testId={`qr-reject-${r.name}`}>
                  {t('qr.reject')}
                </Button>
                <Button variant="primary" onClick={() => setApproving(r)} testId={`qr-approve-${r.name}`}>
                  {t('qr.approve')}
                </Button>
              </footer>
            </article>
          ))}
        </div>
      ) : null}
      {approving ? (
        <QrApproveDialog
          request={approving}
          tableLabel={labelOf(approving)}
          orders={orders}
          multiOrderTables={isOn(settings.multi_order_tables)}
          maxQty={typeof qr.max_qty === 'number' ? qr.max_qty : null}
          groupsOf={groupsOf}
          money={outlet.money}
          onApprove={async (input) => {
            const reply = await actions.approve(input);
            if (reply) navigate(`/order/${reply.order.local_id}`);
            return reply !== null;
          }}
          onClose={() => setApproving(null)}
        />
      ) : null}
      {rejecting ? (
        <QrRejectDialog
          requestNo={rejecting.requestNo}
          onReject={async (reason) => (await actions.reject(rejecting, reason)) !== null}
          onClose={() => setRejecting(null)}
        />
      ) : null}
    </section>
  );
}
