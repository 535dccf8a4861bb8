// Showing the outcome of a print: confirmed, sent but not confirmed, or failed.
import { translate } from '../i18n';
import { toast } from '../ui/toast';

export interface PrintOutcome {
  ok: boolean;
  unconfirmed?: boolean;
  printer?: string | null;
  problem?: string | null;
}

/** `failureTitle` may hold "{problem}". */
export function showPrintResult(result: PrintOutcome, successTitle: string, failureTitle: string): void {
  const printer = result.printer ?? '';
  if (result.ok && result.unconfirmed) {
    toast(translate('print.unconfirmed'), {
      tone: 'warning',
      detail: [printer, translate('print.unconfirmedHint')].filter((t) => t !== '').join(' · '),
      duration: 12_000,
    });
  } else if (result.ok) {
    toast(successTitle, { tone: 'success', ...(printer ? { detail: printer } : {}) });
  } else {
    const problem = result.problem ?? '';
    const named = failureTitle.includes('{problem}');
    toast(failureTitle.split('{problem}').join(problem), { tone: 'error', ...(problem && !named ? { detail: problem } : {}) });
  }
}
