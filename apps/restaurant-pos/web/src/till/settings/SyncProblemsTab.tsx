// The sync problems tab: the changes ERPNext or the outlet hub refused or keeps putting off, in
// the core's order, each with its explanations and a manager's Retry or Dismiss; "Retry all"
// when more than one change can be sent again. Money of equal shares left on a void order's bill
// is named by its order, amount, modes and till (as is, on the hub, a sale it accepted from a till
// that went away before it arrived); on the till that holds it, "Give back" opens the
// manager's void of that order with what goes back, as the order screens open it. The list is
// read again whenever the hub status's refused, bill-check or connected-device counts move, and
// after that void.
// Long lists are shown a page at a time.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { pinFailureText, translateCoreMessage } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useHubStatus, useOrders, useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { formatTime } from '../../shared/helpers/dates';
import type { OrderRecord } from '../../shared/frame/types';
import { pickName, useLang, useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { Badge, Button, Dialog, EmptyState, Spinner, toast } from '../../shared/ui';
import {
  acceptedText,
  actions,
  chargeText,
  dialogText,
  givesBack,
  headNames,
  heldText,
  kindKey,
  notes,
  PAGE_SIZE,
  partName,
  quiet,
  readsItsOrder,
  REASON_LIMIT,
  reasonLength,
  refusalInDialog,
  refusalShown,
  retryAllCount,
  showRetryAll,
  type DialogMode,
  type OrderName,
  type SyncProblem,
  type Text,
} from './syncProblems';
import { slipOrderName, useKitchenQueue, type KotQueueReply } from '../shell/kitchen';
import './settingsTabs.css';
import { numberBeside, numberTag, orderLabel as labelOf, orderNumber } from '../orders/labels';
import { useShareWords } from '../bill/BillParts';
import { VoidDialog } from '../order/VoidDialog';

function useText() {
  const t = useT();
  return (text: Text) => t(text.key, text.params);
}

/** The bill check's text, else the refusal in the screen's words when the core's sentence is known, else as the core said it. */
function useRefusal() {
  const tx = useText();
  const lang = useLang();
  const outlet = useOutlet();
  return (p: SyncProblem): string | null => {
    if (p.charge) {
      const sep = lang === 'ar' ? '، ' : ', ';
      // The core names the item as the sale did; its Arabic name comes from the menu.
      const arabic = (code: string) => outlet.snapshot.items.find((i) => i.itemCode === code)?.itemNameAr ?? null;
      const items = p.charge.lines.map((l) => `${pickName(l.itemName ?? l.itemCode, arabic(l.itemCode))} × ${outlet.money.qty(l.qty)}`).join(sep);
      return tx(chargeText(p.charge, items, outlet.money.format(p.charge.amount)));
    }
    return translateCoreMessage(p.error) ?? p.error;
  };
}

/**
 * The order an entry names (a held one's is void or paid, a refused void's is void: none of them
 * among the active orders), read for its label.
 */
function useHeldOrder(p: SyncProblem | null) {
  return useQuery({
    queryKey: ['held-order', p?.localId ?? ''],
    queryFn: () => callCommand('get_order', { localId: p?.localId ?? '' }),
    enabled: p !== null && readsItsOrder(p),
    staleTime: 30_000,
    retry: false,
  });
}

/** The entry's order as the order screens name it, once read. */
function useOrderName(p: SyncProblem | null): { order: OrderRecord | null; name: OrderName | null } {
  const outlet = useOutlet();
  const order = useHeldOrder(p).data ?? null;
  if (!order) return { order: null, name: null };
  const label = labelOf(order, outlet.tablesByName);
  return { order, name: { label, beside: numberBeside(label, orderNumber(order)) } };
}

/** The share words, with a bill part named as the bill screen names it. */
function useProblemWords() {
  const words = useShareWords();
  const tx = useText();
  return { ...words, part: (partId: string) => tx(partName(partId)) };
}

function ProblemCard({ problem, orderLabel, onAct, onGiveBack }: { problem: SyncProblem; orderLabel: string | null; onAct: (mode: DialogMode) => void; onGiveBack: (order: OrderRecord) => void }) {
  const t = useT();
  const tx = useText();
  const refusal = useRefusal();
  const outlet = useOutlet();
  const words = useProblemWords();
  const can = actions(problem);
  const held = problem.held ?? null;
  const accepted = problem.accepted ?? null;
  const { order: heldOrder, name } = useOrderName(problem);
  const red = held ? tx(heldText(held, words.amount, words.modes)) : accepted ? tx(acceptedText(accepted, words)) : refusalShown(problem) ? refusal(problem) : null;
  // The entry names its order as the order screens do (its table, its number), not in the core's words.
  const { order: shownOrder, label: shownLabel } = headNames(problem, name, orderLabel);
  const back = givesBack(problem);
  return (
    <li className={`sync-problem ${quiet(problem) ? 'sync-problem-quiet' : 'sync-problem-red'}`} data-testid={`sync-problem-${problem.eventId}`}>
      <div className="sync-problem-head">
        <Badge tone={quiet(problem) ? 'neutral' : 'danger'}>{t(kindKey(problem))}</Badge>
        {shownOrder ? <span className="sync-problem-order">{shownOrder}</span> : null}
        {shownLabel ? <span className="sync-problem-label">{shownLabel}</span> : null}
        <span className="sync-problem-time">{t('sync.madeAt', { time: formatTime(problem.createdAt, outlet.timeZone) })}</span>
      </div>
      {red ? <p className="sync-problem-error" data-testid="sync-problem-error">{red}</p> : null}
      {notes(problem).map((n) => (
        <p key={n.key} className="sync-problem-note">{tx(n)}</p>
      ))}
      {can.retry || can.dismiss || back ? (
        <div className="sync-problem-actions">
          {can.retry ? <Button size="sm" variant="secondary" testId="sync-retry" onClick={() => onAct({ kind: 'retry', problem })}>{t('sync.retry')}</Button> : null}
          {can.dismiss ? <Button size="sm" variant="danger" testId="sync-dismiss" onClick={() => onAct({ kind: 'dismiss', problem })}>{t(held ? 'sync.held.end' : accepted ? 'sync.accepted.end' : 'sync.dismiss')}</Button> : null}
          {back && held ? (
            <Button size="sm" variant="danger" testId="sync-give-back" disabled={!heldOrder} onClick={() => heldOrder && onGiveBack(heldOrder)}>
              {t('sync.held.giveBack', { amount: words.amount(held.amount) })}
            </Button>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

function ManagerDialog({ mode, onClose }: { mode: DialogMode; onClose: () => void }) {
  const t = useT();
  const tx = useText();
  const qc = useQueryClient();
  const refusal = useRefusal();
  const words = useProblemWords();
  const [reason, setReason] = useState('');
  const problem = mode.kind === 'retryAll' ? null : mode.problem;
  const text = dialogText(mode, words, useOrderName(problem).name);
  const shownRefusal = problem && refusalInDialog(problem) ? refusal(problem) : null;
  const dismissing = mode.kind === 'dismiss';

  const onPin = async (approver: string, pin: string): Promise<string | null> => {
    try {
      if (mode.kind === 'dismiss') {
        if (reason.trim() === '') return t('sync.dismiss.needReason');
        const reply = await callCommand('dismiss_sync_event', { eventId: mode.problem.eventId, approver, pin, reason: reason.trim() });
        toast(t('sync.dismiss.done', { n: reply.dismissed.length }));
      } else {
        const reply =
          mode.kind === 'retry'
            ? await callCommand('retry_sync_event', { eventId: mode.problem.eventId, approver, pin })
            : await callCommand('retry_all_sync_events', { approver, pin });
        toast(t('sync.retry.done', { n: reply.retried.length }));
      }
      for (const key of [queryKeys.syncProblems, queryKeys.hub, queryKeys.orders]) void qc.invalidateQueries({ queryKey: key });
      onClose();
      return null;
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
  };

  return (
    <Dialog title={tx(text.title)} subtitle={tx(text.subtitle)} onClose={onClose} testId="sync-dialog" className="sync-dialog">
      <div className="sync-dialog-body">
        <div className="sync-dialog-side">
          {shownRefusal ? <p className="sync-dialog-refusal">{shownRefusal}</p> : null}
          {text.cascade ? <p className="sync-problem-note">{t('sync.dismiss.cascade')}</p> : null}
          {dismissing && text.reasonPlaceholder ? (
            <label className="sync-reason">
              <span>{t('sync.dismiss.reason')}</span>
              <textarea
                data-testid="sync-reason"
                value={reason}
                maxLength={REASON_LIMIT * 2}
                placeholder={tx(text.reasonPlaceholder)}
                onChange={(e) => setReason([...e.target.value].slice(0, REASON_LIMIT).join(''))}
              />
              <span className="sync-reason-count" data-testid="sync-reason-count">{`${reasonLength(reason)}/${REASON_LIMIT}`}</span>
            </label>
          ) : null}
        </div>
        <div className="sync-dialog-side">
          <h3 className="sync-dialog-heading">{t('sync.dismiss.manager')}</h3>
          <p className="gate-muted">{tx(text.managerHint)}</p>
          <ManagerPinPicker okLabel={t(text.okKey)} noManager={t('sync.dismiss.noManager')} onPin={onPin} autoFocusKeyboard={!dismissing} />
        </div>
      </div>
    </Dialog>
  );
}

/** The kitchen tickets that failed to print, with "Print again"; nothing while none waits. */
function KitchenCard() {
  const t = useT();
  const qc = useQueryClient();
  const { view } = useKitchenQueue();
  const orders = useOrders().data ?? [];
  const outlet = useOutlet();
  const [busy, setBusy] = useState(false);
  if (!view || view.jobs.length === 0) return null;
  const again = async () => {
    setBusy(true);
    try {
      const reply = await callCommand('reprint_all_kot_slips', {});
      if (reply.hub !== 'unreachable' && reply.jobs.length === 0) toast(t('kotQueue.allPrinted'));
    } catch (e) {
      toast(t('kotQueue.retryFailed'), { tone: 'error', detail: normaliseError(e).message });
    } finally {
      setBusy(false);
      void qc.invalidateQueries({ queryKey: queryKeys.kotQueue });
    }
  };
  const kindKey = (kind: string) => (kind === 'cancel' ? 'kotQueue.cancel' : kind === 'void' ? 'kotQueue.void' : 'kotQueue.ticket');
  return (
    <section className="sync-kitchen" data-testid="sync-kitchen">
      <div className="sync-tab-head">
        <div>
          <h3 className="sync-dialog-heading">{t('kotQueue.title', { n: view.jobs.length })}</h3>
          <p className="gate-muted">{t('kotQueue.subtitle')}</p>
        </div>
        <Button variant="danger" busy={busy} testId="sync-kitchen-again" onClick={() => void again()}>
          {t('kotQueue.retry')}
        </Button>
      </div>
      <ul className="sync-kitchen-jobs">
        {view.jobs.map((j) => {
          // Named by its order as the floor names it, never by the ticket's id.
          const name = slipOrderName(j, orders.find((o) => o.local_id === j.orderLocalId), outlet.tablesByName);
          return (
            <li key={`${j.kotLocalId}|${j.kind}|${j.printerKey ?? ''}`} data-testid="sync-kitchen-job">
              <span>{t(kindKey(j.kind))}</span> <span className="sync-problem-order">{name.label}</span>{' '}
              {name.beside ? <span className="sync-problem-label">{name.beside}</span> : null}{' '}
              <span className="gate-muted">{j.printerName ?? j.printer ?? ''}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** Asks for the next page once it scrolls into view, so a long list stays quick to draw. */
function MoreWhenSeen({ onSeen }: { onSeen: () => void }) {
  const mark = useRef<HTMLDivElement>(null);
  const seen = useRef(onSeen);
  seen.current = onSeen;
  useEffect(() => {
    const el = mark.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const watch = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) seen.current();
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  return (
    <div ref={mark} className="sync-more" data-testid="sync-more">
      <Spinner size={20} />
    </div>
  );
}

export function SyncProblemsTab() {
  const t = useT();
  const qc = useQueryClient();
  const hub = useHubStatus().data;
  const orders = useOrders().data;
  const outlet = useOutlet();
  const [mode, setMode] = useState<DialogMode | null>(null);
  /** The order (void, or paid without a share this till took) whose held money is being given back. */
  const [voiding, setVoiding] = useState<OrderRecord | null>(null);
  const [shown, setShown] = useState(PAGE_SIZE);
  const problems = useQuery({
    queryKey: queryKeys.syncProblems,
    queryFn: () => callCommand('sync_problems', {}),
    staleTime: 0,
  });
  const blocked = hub?.blocked ?? 0;
  const charges = hub?.charges ?? 0;
  // On the hub, a till counted gone may leave a sale it accepted and never received.
  const online = hub?.devicesOnline ?? 0;
  useEffect(() => {
    void qc.invalidateQueries({ queryKey: queryKeys.syncProblems });
  }, [qc, blocked, charges, online]);

  const list = problems.data;
  const orderLabel = (p: SyncProblem): string | null => {
    if (p.kind !== 'order' && p.kind !== 'charge') return null;
    const o = orders?.find((x) => x.local_id === p.localId);
    if (!o) return null;
    if (typeof o.table === 'string' && o.table !== '') return o.table;
    return o.order_number !== undefined && o.order_number !== null ? numberTag(String(o.order_number)) : null;
  };

  return (
    <div className="sync-tab" data-testid="sync-tab">
      <KitchenCard />
      <div className="sync-tab-head">
        <div>
          <h2 className="sync-tab-title">{t('sync.title')}</h2>
          <p className="gate-muted">{t('sync.subtitle')}</p>
        </div>
        {list && showRetryAll(list) ? (
          <Button variant="primary" testId="sync-retry-all" onClick={() => setMode({ kind: 'retryAll' })}>
            {t('sync.retryAll', { n: retryAllCount(list) })}
          </Button>
        ) : null}
      </div>
      {!list ? (
        <div className="gate-spinner"><Spinner size={28} /></div>
      ) : list.length === 0 ? (
        <EmptyState title={t('sync.none')} testId="sync-none" />
      ) : (
        <>
          <ul className="sync-problems" data-testid="sync-problems" data-total={list.length}>
            {list.slice(0, shown).map((p) => (
              <ProblemCard key={p.eventId} problem={p} orderLabel={orderLabel(p)} onAct={setMode} onGiveBack={setVoiding} />
            ))}
          </ul>
          {list.length > shown ? <MoreWhenSeen onSeen={() => setShown((n) => n + PAGE_SIZE)} /> : null}
        </>
      )}
      {mode ? <ManagerDialog mode={mode} onClose={() => setMode(null)} /> : null}
      {voiding ? (
        <VoidDialog
          order={voiding}
          line={null}
          itemName=""
          orderLabel={labelOf(voiding, outlet.tablesByName)}
          settings={outlet.snapshot.settings ?? null}
          givingBack
          onClose={() => {
            const id = voiding.local_id;
            setVoiding(null);
            for (const key of [queryKeys.syncProblems, queryKeys.hub, ['held-order', id]]) void qc.invalidateQueries({ queryKey: key });
          }}
        />
      ) : null}
    </div>
  );
}
