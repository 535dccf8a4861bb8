// The bill screen's smaller windows: sharing a dish between bills, a manager releasing another
// till's payment (saying whether that hold runs out by itself and what that till took on the bill
// before the manager confirms; the core's refusal of a release while that till, holding shares, is
// connected, or of a part whose sale the hub accepted from that till, is the bill's state, shown
// in the dialog with the PIN pad closed: asked of the release's dry run when the dialog opens, so
// that no manager types a PIN only to read it, and said again should the release itself refuse
// after the PIN), and "Payment complete" after the last part.
import { useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { errorText, isReleaseRefusal, pinFailureText } from '../../shared/frame/coreMessages';
import { useOutlet } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { useBeforePin } from '../../shared/pin/useBeforePin';
import { Button, Dialog, icons, Notice, toast } from '../../shared/ui';
import { useShareWords } from './BillParts';
import type { BillHold } from './billTypes';
import { releaseTexts, type HeldShares } from './heldShares';
import { canApplyShare, sharePreselect, toggleShare } from './payRules';

export interface ShareCandidate {
  index: number;
  partId: string;
  title: string;
}

export function ShareDialog({ item, candidates, current, onApply, onUndo, onClose }: {
  item: string;
  candidates: ShareCandidate[];
  current: number[] | undefined;
  onApply: (indexes: number[]) => void;
  onUndo: () => void;
  onClose: () => void;
}) {
  const t = useT();
  const [chosen, setChosen] = useState(() => sharePreselect(candidates.map((c) => c.index), current));
  return (
    <Dialog
      title={t('bill.shareTitle', { item })}
      subtitle={t('bill.shareHint')}
      onClose={onClose}
      testId="share-dialog"
      footer={
        <div className="pay-footer">
          {current && current.length > 0 ? <Button variant="ghost" onClick={onUndo} testId="share-undo">{t('bill.unshare')}</Button> : null}
          <span className="pay-footer-gap" />
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" disabled={!canApplyShare(chosen)} onClick={() => onApply(chosen)} testId="share-apply">
            {t('bill.shareApply', { n: chosen.length })}
          </Button>
        </div>
      }
    >
      <div className="share-picks">
        {candidates.map((c) => {
          const on = chosen.includes(c.index);
          return (
            <button key={c.partId} type="button" aria-pressed={on} className={`share-pick${on ? ' share-pick-on' : ''}`} onClick={() => setChosen((x) => toggleShare(x, c.index))} data-testid={`share-pick-${c.partId}`}>
              {on ? <icons.CheckIcon size={16} /> : null}
              {c.title}
            </button>
          );
        })}
      </div>
    </Dialog>
  );
}

export function ReleaseDialog({ orderLocalId, hold, took, onDone, onRefused, onClose }: {
  orderLocalId: string;
  hold: Pick<BillHold, 'partId' | 'deviceName' | 'until'>;
  /** The shares the holding till took on the bill, or null. */
  took: HeldShares | null;
  onDone: () => void;
  /** The release was refused for the bill's state: the bill is read again. */
  onRefused: () => void;
  onClose: () => void;
}) {
  const t = useT();
  const words = useShareWords();
  const methods = useOutlet().snapshot.profile.paymentMethods;
  /** The release's dry run, before any PIN: a refusal no PIN changes takes the pad's place. */
  const checked = useBeforePin(() => callCommand('override_bill_hold', { orderLocalId, partId: hold.partId, dryRun: true }), onRefused);
  /** The core's refusal for the bill's state after the PIN, in the page's words: no PIN releases the hold. */
  const [refusedAfter, setRefused] = useState<string | null>(null);
  const refused = checked.kind === 'refused' ? checked.text : refusedAfter;
  const release = async (approver: string, pin: string): Promise<string | null> => {
    try {
      await callCommand('override_bill_hold', { orderLocalId, partId: hold.partId, approver, pin });
    } catch (e) {
      const error = normaliseError(e);
      if (isReleaseRefusal(error.message)) {
        setRefused(errorText(error));
        onRefused();
        return null;
      }
      return pinFailureText(error);
    }
    toast(t('bill.release.done'), { tone: 'success' });
    onDone();
    return null;
  };
  const [first, ...more] = releaseTexts(hold, took, words, methods).map((x) => t(x.key, x.params));
  // What that till took beside the manager's PIN, so that the pad and its OK key stay on the window.
  const wide = more.length > 0 && refused === null;
  return (
    <Dialog
      title={t('bill.release.title')}
      subtitle={first}
      onClose={onClose}
      testId="release-dialog"
      className={`dialog-approval${wide ? ' dialog-release' : ''}`}
      footer={refused !== null ? <Button onClick={onClose} testId="release-close">{t('common.close')}</Button> : undefined}
    >
      <div className={wide ? 'release-layout' : 'release-column'}>
        <div className="release-what">
          {more.map((text) => (
            <p key={text} className="release-took" data-testid="release-took">{text}</p>
          ))}
          {refused !== null ? <Notice tone="danger" title={refused} testId="release-refused" /> : <p className="approval-line">{t('void.manager')}</p>}
        </div>
        {refused === null && checked.kind === 'pin' ? (
          <div className="release-who">
            <ManagerPinPicker okLabel={t('bill.release')} onPin={release} noManager={t('settings.manager.none')} self="confirm" autoFocusKeyboard={false} />
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}

export interface Completed {
  change: string;
  receiptNo: string;
  invoiceLocalId: string;
  /** The order's table label, or null for a counter order. */
  table: string | null;
  number: string;
}

export function PaymentComplete({ done, changeText, onPrint, onFloor }: { done: Completed; changeText: string | null; onPrint: () => Promise<void>; onFloor: () => void }) {
  const t = useT();
  const [printing, setPrinting] = useState(false);
  return (
    <Dialog title={t('pay.doneTitle')} onClose={onFloor} testId="payment-complete" className="dialog-done">
      <div className="done-body">
        <span className="done-mark" aria-hidden="true"><icons.CheckIcon size={40} /></span>
        {changeText ? <strong className="done-change" data-testid="payment-complete-change">{t('pay.doneChange', { amount: changeText })}</strong> : null}
        <p>{done.table !== null ? t('pay.doneTable', { t: done.table }) : t('pay.doneCounter', { no: done.number })}</p>
        {done.receiptNo ? <p className="done-receipt">{t('pay.receiptNo', { no: done.receiptNo })}</p> : null}
        <div className="done-actions">
          <Button
            onClick={async () => {
              setPrinting(true);
              await onPrint();
              setPrinting(false);
            }}
            disabled={done.invoiceLocalId === ''}
            busy={printing}
            testId="payment-complete-print"
          >
            {t('pay.printReceipt')}
          </Button>
          <Button variant="primary" onClick={onFloor} data-autofocus testId="payment-complete-floor">{t('pay.backFloor')}</Button>
        </div>
      </div>
    </Dialog>
  );
}
