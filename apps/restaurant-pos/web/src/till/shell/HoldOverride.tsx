// The manager's override of a bill hold: shown while the hold store holds an order (opened by
// `callOrToast` when another till holds the order's bill) and the till is unlocked. The
// manager writes a reason and approves with a PIN; the override is recorded on the order and
// every read is marked stale. Before the reason and the PIN the dialog asks the override's dry
// run: a refusal no PIN changes (`beforePin`) is said in their place, with only Close.
import { useQueryClient } from '@tanstack/react-query';
import { useState, useSyncExternalStore } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { pinFailureText, translateCoreMessage } from '../../shared/frame/coreMessages';
import { closeHoldOverride, holdOverrideStore, type HoldOverrideRequest } from '../../shared/frame/overlays';
import { useAppStatus } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { useBeforePin } from '../../shared/pin/useBeforePin';
import { Button, Dialog, Field, Notice, toast } from '../../shared/ui';

export const HOLD_REASON_MAX = 200;

export function HoldOverrideHost() {
  const request = useSyncExternalStore(holdOverrideStore.subscribe, holdOverrideStore.get);
  const unlocked = useAppStatus().data?.session?.locked === false;
  return request && unlocked ? <HoldOverrideDialog key={request.orderLocalId} request={request} /> : null;
}

function HoldOverrideDialog({ request }: { request: HoldOverrideRequest }) {
  const t = useT();
  const qc = useQueryClient();
  const [reason, setReason] = useState('');
  const message = translateCoreMessage(request.message) ?? request.message;
  const checked = useBeforePin(() => callCommand('override_order_hold', { orderLocalId: request.orderLocalId, dryRun: true }));
  const override = async (approver: string, pin: string): Promise<string | null> => {
    const why = reason.trim();
    if (why === '') return t('hold.reasonNeeded');
    try {
      const done = await callCommand('override_order_hold', { orderLocalId: request.orderLocalId, approver, pin, reason: why });
      toast(t(done ? 'hold.done' : 'hold.notHeld'), { tone: done ? 'success' : 'warning' });
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
    void qc.invalidateQueries();
    closeHoldOverride();
    return null;
  };
  return (
    <Dialog
      title={t('hold.title')}
      subtitle={t('hold.subtitle', { message })}
      onClose={closeHoldOverride}
      testId="hold-override"
      className="dialog-approval"
      footer={checked.kind === 'refused' ? <Button onClick={closeHoldOverride} testId="hold-close">{t('common.close')}</Button> : undefined}
    >
      {checked.kind === 'refused' ? (
        <Notice tone="danger" title={checked.text} testId="hold-refused" />
      ) : (
        <>
          <p className="approval-line">{t('void.manager')}</p>
          <Field label={t('hold.reason')}>
            <input
              type="text"
              value={reason}
              maxLength={HOLD_REASON_MAX}
              placeholder={t('hold.reasonPlaceholder')}
              onChange={(e) => setReason(e.target.value)}
              data-testid="hold-reason"
            />
          </Field>
          {checked.kind === 'pin' ? (
            <ManagerPinPicker okLabel={t('hold.override')} onPin={override} noManager={t('settings.manager.none')} self="confirm" ready={reason.trim() !== ''} autoFocusKeyboard={false} />
          ) : null}
        </>
      )}
    </Dialog>
  );
}
