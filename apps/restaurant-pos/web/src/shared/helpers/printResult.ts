// Showing the outcome of a print: confirmed, sent but not confirmed, or failed.
import { translate } from '../i18n';
import { showToast } from '../frame/overlays';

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
    showToast({
      tone: 'warning',
      title: translate('print.unconfirmed'),
      detail: [printer, translate('print.unconfirmedHint')].filter((t) => t !== '').join(' · '),
      durationMs: 12_000,
    });
  } else if (result.ok) {
    showToast({ tone: 'success', title: successTitle, ...(printer ? { detail: printer } : {}) });
  } else {
    const problem = result.problem ?? '';
    const named = failureTitle.includes('{problem}');
    showToast({ tone: 'error', title: failureTitle.split('{problem}').join(problem), ...(problem && !named ? { detail: problem } : {}) });
  }
}
