// The QR order dialogs: approving a guest's order (quantities per dish; each dish's choices as the
// guest made them, changed with the guest in the order screen's own item dialog, which starts from
// them and shows a group still missing; where the dishes go; guests of a new order; what the bill
// will charge for the dishes with those choices, as the core prices and rounds them: `qr_quote`
// with the approval's own input) and rejecting it with a reason the guest sees.
// Both only call back; the caller runs the command and closes them on success. What goes with a
// line is what the dialog shows: the guest's choices, or the list chosen with the guest, whole.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import type { QrApproveInput as ContractQrApproveInput } from '../../shared/contract';
import type { OrderRecord } from '../../shared/frame/types';
import type { MoneyFormat } from '../../shared/helpers/money';
import { pickName, useT } from '../../shared/i18n';
import { Button, Dialog, Field, useBusy } from '../../shared/ui';
import { ItemDialog } from '../order/ItemDialog';
import { chosenName, groupOptionNames, type ModGroup } from '../order/entryRules';
import { orderLabel } from './labels';
import {
  approvalEdits, approvalTargets, choicesAfter, guestQty, lineChoices, missingChoices, reasonOk, selectionOf, stepQty,
  type QrChoice,
} from './qrRules';

export interface QrDialogLine {
  lineNo: number;
  itemCode?: string;
  itemName: string;
  itemNameAr: string | null;
  qty: string;
  rate?: string;
  amount: string;
  notes: string | null;
  modifiers?: readonly QrChoice[];
}

export interface QrDialogRequest {
  name: string;
  requestNo: number;
  table: string | null;
  guestName: string | null;
  guestPhone: string | null;
  lines: QrDialogLine[];
  subtotal?: string;
  total?: string;
}

/** What an approval sends: the request, the guest's lines as edited, the order they go to. */
export type QrApproveInput = Required<ContractQrApproveInput>;

export interface QrApproveDialogProps {
  request: QrDialogRequest;
  tableLabel: string;
  orders: readonly OrderRecord[];
  multiOrderTables: boolean;
  maxQty: number | null;
  /** What the bill charges for the dishes this input approves (the core's `qr_quote`). */
  quote?: (input: QrApproveInput) => Promise<{ total: string }>;
  /** The outlet's modifier groups of a dish, as the order screen's item dialog shows them. */
  groupsOf?: (itemCode: string) => ModGroup[];
  money?: MoneyFormat;
  onApprove(input: QrApproveInput): Promise<boolean>;
  onClose(): void;
}

const NO_GROUPS = (): ModGroup[] => [];
const CORE_QUOTE = (input: QrApproveInput) => callCommand('qr_quote', { input });

/** A choice's name in the language shown: its option's in the dish's groups, else the name the
 *  request gives, else the option. */
export function choiceName(groups: readonly ModGroup[], c: { group: string; option: string; name?: string | null }): string {
  return chosenName(groupOptionNames(groups), c);
}

export function QrApproveDialog({ request, tableLabel, orders, multiOrderTables, maxQty, quote = CORE_QUOTE, groupsOf = NO_GROUPS, money, onApprove, onClose }: QrApproveDialogProps) {
  const t = useT();
  const targets = approvalTargets(orders, request.table, multiOrderTables);
  const [chosen, setChosen] = useState(() => new Map(request.lines.map((l) => [l.lineNo, guestQty(l.qty)])));
  const [picked, setPicked] = useState<ReadonlyMap<number, QrChoice[]>>(new Map());
  const [picking, setPicking] = useState<QrDialogLine | null>(null);
  const [target, setTarget] = useState<string | null>(targets.preselected);
  const [covers, setCovers] = useState(1);
  const [busy, run] = useBusy();
  const anyDish = [...chosen.values()].some((n) => n > 0);
  const newChosen = target === null;
  const missing = missingChoices(request.lines, chosen, picked, groupsOf);
  const allowed = anyDish && (!newChosen || targets.newAllowed) && missing.size === 0;
  const input: QrApproveInput = { request: request.name, lines: approvalEdits(request.lines, chosen, picked), targetOrder: target, covers: newChosen ? covers : null };
  // What the bill will charge for these dishes, asked again whenever the choice changes; shown only
  // for the choice on screen (not while the next answer is on its way, nor when the core refuses).
  const priced = useQuery({
    queryKey: ['qr_quote', input],
    queryFn: () => quote(input),
    enabled: anyDish && missing.size === 0,
    retry: false,
  });
  const total = priced.data && !priced.isError && anyDish && missing.size === 0 ? priced.data.total : null;
  const firstMissing = request.lines.find((l) => missing.has(l.lineNo));
  const needsText = (l: QrDialogLine) => {
    const g = missing.get(l.lineNo)!;
    return t('qr.needsChoice', { dish: pickName(l.itemName, l.itemNameAr), group: pickName(g.label, g.labelAr) });
  };
  const step = (lineNo: number, by: number) => {
    const line = request.lines.find((l) => l.lineNo === lineNo);
    if (!line) return;
    setChosen((m) => new Map(m).set(lineNo, stepQty(line, m.get(lineNo) ?? 0, by, maxQty)));
  };
  const approve = () =>
    run(async () => {
      if (await onApprove(input)) onClose();
    });
  return (
    <Dialog
      title={t('qr.approveTitle', { no: request.requestNo, table: tableLabel })}
      subtitle={[request.guestName, request.guestPhone].filter(Boolean).join(' · ')}
      onClose={onClose}
      testId="qr-approve-dialog"
      footer={
        <>
          {!anyDish ? (
            <p className="qr-keep-one" role="status" data-testid="qr-keep-one">
              {t('qr.keepOne')}
            </p>
          ) : firstMissing ? (
            <p className="qr-keep-one" role="status" data-testid="qr-needs">
              {needsText(firstMissing)}
            </p>
          ) : null}
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" busy={busy} disabled={!allowed} onClick={() => void approve()} testId="qr-approve-send">
            {total !== null ? `${t('qr.approve')} · ${total}` : t('qr.approve')}
          </Button>
        </>
      }
    >
      <ul className="qr-lines">
        {request.lines.map((l) => {
          const n = chosen.get(l.lineNo) ?? 0;
          return (
            <li key={l.lineNo} className={n === 0 ? 'qr-line qr-line-off' : 'qr-line'} data-testid={`qr-line-${l.lineNo}`}>
              <span className="qr-line-name">{pickName(l.itemName, l.itemNameAr)}</span>
              {l.notes ? <span className="qr-line-note" title={t('qr.guestNote')}>{`“${l.notes}”`}</span> : null}
              <Button label="−" onClick={() => step(l.lineNo, -1)} disabled={n <= 0} testId={`qr-minus-${l.lineNo}`}>
                −
              </Button>
              <span className="qr-line-qty" data-testid={`qr-qty-${l.lineNo}`}>
                {n}
              </span>
              <Button label="+" onClick={() => step(l.lineNo, 1)} testId={`qr-plus-${l.lineNo}`}>
                +
              </Button>
              {n === 0 ? <span className="qr-line-offmark">{t('qr.off')}</span> : null}
              {lineChoices(l, picked).length > 0 ? (
                <span className="qr-line-choices" data-testid={`qr-choices-${l.lineNo}`}>
                  {lineChoices(l, picked).map((m) => choiceName(l.itemCode ? groupsOf(l.itemCode) : [], m)).join(' · ')}
                </span>
              ) : null}
              {l.itemCode && n > 0 && groupsOf(l.itemCode).length > 0 ? (
                <>
                  {missing.has(l.lineNo) ? <span className="qr-line-needs" data-testid={`qr-needs-${l.lineNo}`}>{needsText(l)}</span> : null}
                  <Button variant={missing.has(l.lineNo) ? 'primary' : 'ghost'} onClick={() => setPicking(l)} testId={`qr-choose-${l.lineNo}`}>
                    {t('qr.choose')}
                  </Button>
                </>
              ) : null}
            </li>
          );
        })}
      </ul>
      <div className="qr-targets">
        <span className="field-label">{t('qr.target')}</span>
        {targets.orders.map((o) => (
          <Button key={o.local_id} variant={target === o.local_id ? 'primary' : 'secondary'} aria-pressed={target === o.local_id}
            onClick={() => setTarget(o.local_id)} testId={`qr-target-${o.local_id}`}>
            {t('qr.existing', { label: orderLabel(o) })}
          </Button>
        ))}
        {targets.newAllowed ? (
          <Button variant={newChosen ? 'primary' : 'secondary'} aria-pressed={newChosen} onClick={() => setTarget(null)} testId="qr-target-new">
            {t('qr.newOrder')}
          </Button>
        ) : null}
      </div>
      {newChosen && targets.newAllowed ? (
        <div className="qr-guests">
          <span className="field-label">{t('qr.guests')}</span>
          <Button label="−" onClick={() => setCovers((c) => Math.max(1, c - 1))} disabled={covers <= 1} testId="qr-guests-minus">
            −
          </Button>
          <span data-testid="qr-guests">{covers}</span>
          <Button label="+" onClick={() => setCovers((c) => Math.min(99, c + 1))} disabled={covers >= 99} testId="qr-guests-plus">
            +
          </Button>
        </div>
      ) : null}
      {picking && picking.itemCode && money ? (
        <ItemDialog
          item={{ itemCode: picking.itemCode, itemName: picking.itemName, itemNameAr: picking.itemNameAr, code: null, uom: '', rate: picking.rate ?? '0' }}
          groups={groupsOf(picking.itemCode)}
          defaultCourse={null}
          guests={1}
          money={money}
          start={selectionOf(groupsOf(picking.itemCode), lineChoices(picking, picked))}
          choicesOnly
          onAdd={(pick) => {
            const groups = groupsOf(picking.itemCode!);
            const selection = Object.fromEntries(groups.map((g) => [g.name, pick.modifiers.filter((m) => m.group === g.name).map((m) => m.option)]));
            setPicked((p) => new Map(p).set(picking.lineNo, choicesAfter(groups, selection, lineChoices(picking, p))));
            setPicking(null);
          }}
          onClose={() => setPicking(null)}
        />
      ) : null}
    </Dialog>
  );
}

export interface QrRejectDialogProps {
  requestNo: number;
  onReject(reason: string): Promise<boolean>;
  onClose(): void;
}

const QUICK_REASONS = ['qr.reason.closing', 'qr.reason.unavailable', 'qr.reason.waiter'] as const;

export function QrRejectDialog({ requestNo, onReject, onClose }: QrRejectDialogProps) {
  const t = useT();
  const [reason, setReason] = useState('');
  const [busy, run] = useBusy();
  const reject = () =>
    run(async () => {
      if (await onReject(reason.trim())) onClose();
    });
  return (
    <Dialog
      title={t('qr.rejectTitle', { no: requestNo })}
      onClose={onClose}
      testId="qr-reject-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" busy={busy} disabled={!reasonOk(reason)} onClick={() => void reject()} testId="qr-reject-send">
            {t('qr.reject')}
          </Button>
        </>
      }
    >
      <div className="qr-quick-reasons">
        {QUICK_REASONS.map((key) => (
          <Button key={key} variant="secondary" onClick={() => setReason(t(key))} testId={`qr-quick-${key.slice(10)}`}>
            {t(key)}
          </Button>
        ))}
      </div>
      <Field label={t('qr.rejectLabel')} hint={t('qr.rejectHint')}>
        <input value={reason} maxLength={140} onChange={(e) => setReason(e.target.value)} data-testid="qr-reject-reason" />
      </Field>
    </Dialog>
  );
}
