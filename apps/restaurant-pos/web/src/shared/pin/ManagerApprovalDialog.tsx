// The manager approval dialog: the picker with self approval "auto". A PIN goes to `onPin` when
// the screen gives one (its own command carries the PIN), else to verify_manager_pin; either way
// `onApproved` hears the approving manager's user. Failures show on the pad as PIN failures.
import { callCommand } from '../frame/commands';
import { pinFailureText } from '../frame/coreMessages';
import type { ManagerApproval } from '../frame/types';
import { normaliseError } from '../frame/uiError';
import { useT } from '../i18n';
import { Dialog } from '../ui/Dialog';
import { ManagerPinPicker } from './ManagerPinPicker';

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
}

export function ManagerApprovalDialog({ title, hint, okLabel, onApproved, onPin, onClose, ready, testId = 'manager-approval' }: ManagerApprovalDialogProps) {
  const t = useT();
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
    <Dialog title={title} onClose={onClose} testId={testId} className="dialog-approval">
      <p className="approval-line">{t('void.manager')}</p>
      {hint ? <p className="approval-hint">{hint}</p> : null}
      <ManagerPinPicker okLabel={okLabel} onPin={approve} noManager={t('void.noManager')} self="auto" ready={ready} />
    </Dialog>
  );
}
