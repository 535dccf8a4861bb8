// The manager's approval of a House Account action: a line saying what is approved, then the
// manager picker in confirm mode. The chosen manager and PIN go to approve_credit with the
// action and its subject, the new customer's input or the enable input; the approval answered
// is handed to the caller, who sends it with its own command. A refusal stays in the picker.
import type { ArgsOf, EnableFacilityInput, NewCreditCustomerInput } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { pinFailureText } from '../../shared/frame/coreMessages';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { Dialog } from '../../shared/ui';
import type { CreditApproval } from '../bill/creditSettle';

export type ApprovalTarget =
  | { kind: 'subject'; action: ArgsOf<'approve_credit'>['action']; subject: string | null; name: string }
  | { kind: 'newCustomer'; customer: NewCreditCustomerInput; name: string }
  | { kind: 'existing'; existing: EnableFacilityInput; name: string; limit: string | null; days: number | null };

export interface CreditApprovalDialogProps {
  target: ApprovalTarget;
  onApproved: (approval: CreditApproval) => void;
  onClose: () => void;
  testId?: string;
}

export function CreditApprovalDialog({ target, onApproved, onClose, testId = 'credit-approval' }: CreditApprovalDialogProps) {
  const t = useT();
  const line = (() => {
    switch (target.kind) {
      case 'newCustomer':
        return t('credit.approve.facility', { name: target.name });
      case 'existing':
        return t('credit.approve.enable', {
          name: target.name,
          limit: target.limit ?? t('credit.approve.unchanged'),
          days: target.days === null ? t('credit.approve.unchanged') : String(target.days),
        });
      case 'subject':
        if (target.action === 'credit_over_limit') return t('credit.approve.overLimit', { name: target.name });
        if (target.action === 'return') return t('credit.cancel.approve');
        return t('credit.approve.sale');
    }
  })();
  const approve = async (approver: string, pin: string): Promise<string | null> => {
    const args: ArgsOf<'approve_credit'> =
      target.kind === 'subject'
        ? { approver, pin, action: target.action, subject: target.subject }
        : target.kind === 'newCustomer'
          ? { approver, pin, action: 'credit_facility', customer: target.customer }
          : { approver, pin, action: 'credit_facility', existing: target.existing };
    try {
      onApproved(await callCommand('approve_credit', args));
      return null;
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
  };
  return (
    <Dialog title={t('credit.approve.title')} onClose={onClose} testId={testId} className="dialog-approval">
      <p className="approval-line" data-testid={`${testId}-line`}>{line}</p>
      <ManagerPinPicker okLabel={t('credit.approve.ok')} onPin={approve} noManager={t('settings.manager.none')} self="confirm" autoFocusKeyboard={false} />
    </Dialog>
  );
}
