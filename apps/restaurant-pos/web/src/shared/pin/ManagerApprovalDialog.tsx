// The manager approval dialog: the picker with self approval "auto". A PIN goes to `onPin` when
// the screen gives one (its own command carries the PIN), else to verify_manager_pin; either way
// `onApproved` hears the approving manager's user. Failures show on the pad as PIN failures.
// With a `check` (the command's dry run, which writes nothing) the dialog asks it before it offers
// the pad: a refusal no PIN changes (`beforePin`) is said in the pad's place, with only Close; any
// other answer opens the pad.
import { callCommand } from '../frame/commands';
import { pinFailureText } from '../frame/coreMessages';
import type { ManagerApproval } from '../frame/types';
import { normaliseError } from '../frame/uiError';
import { useT } from '../i18n';
import { Notice } from '../ui/blocks';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { ManagerPinPicker } from './ManagerPinPicker';
import { useBeforePin } from './useBeforePin';

export interface ManagerApprovalDialogProps {
  title: string;
  hint?: string | null;
  okLabel: string;
  onApproved: (user: string) => void;
  /** Replaces verify_manager_pin: resolves to an error text, or null when approved. */
  onPin?: (user: string, pin: string) => Promise<string | null>;
  onClose: () => void;
  ready?: boolean;
  testId?: string;
  /** The command's check before any PIN: resolves when it would go, rejects with its refusal. */
  check?: () => Promise<unknown>;
}

export function ManagerApprovalDialog({ title, hint, okLabel, onApproved, onPin, onClose, ready, testId = 'manager-approval', check }: ManagerApprovalDialogProps) {
  const t = useT();
  const checked = useBeforePin(check);
  const approve = async (user: string, pin: string): Promise<string | null> => {
    let approver = user;
    if (onPin) {
      const problem = await onPin(user, pin);
      if (problem) return problem;
    } else {
      try {
        approver = (await callCommand('verify_manager_pin', { user, pin })).user;
      } catch (e) {
        return pinFailureText(normaliseError(e));
      }
    }
    onApproved(approver);
    return null;
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      testId={testId}
      className="dialog-approval"
      footer={checked.kind === 'refused' ? <Button onClick={onClose} testId="approval-close">{t('common.close')}</Button> : undefined}
    >
      {checked.kind === 'refused' ? (
        <Notice tone="danger" title={checked.text} testId="approval-refused" />
      ) : (
        <>
          <p className="approval-line">{t('void.manager')}</p>
          {hint ? <p className="approval-hint">{hint}</p> : null}
          {checked.kind === 'pin' ? <ManagerPinPicker okLabel={okLabel} onPin={approve} noManager={t('void.noManager')} self="auto" ready={ready} /> : null}
        </>
      )}
    </Dialog>
  );
}
