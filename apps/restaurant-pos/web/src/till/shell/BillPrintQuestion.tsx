// The question whether to print a bill, asked by the bill screens (`ask`): true prints, false
// does not, null means the dialog was closed or another question took its place. One question
// at a time; single page thread.
import { useSyncExternalStore } from 'react';
import { createListeners } from '../../shared/helpers/listeners';
import { useT } from '../../shared/i18n';
import { Button, Dialog } from '../../shared/ui';

let open: ((answer: boolean | null) => void) | null = null;
const listeners = createListeners();

function answer(value: boolean | null): void {
  const resolve = open;
  open = null;
  listeners.notify();
  resolve?.(value);
}

/** Asks; a question still open is answered null first. */
export function ask(): Promise<boolean | null> {
  answer(null);
  return new Promise((resolve) => {
    open = resolve;
    listeners.notify();
  });
}

export function BillPrintQuestion() {
  const t = useT();
  const asking = useSyncExternalStore(listeners.subscribe, () => open !== null);
  if (!asking) return null;
  return (
    <Dialog
      title={t('bill.askTitle')}
      onClose={() => answer(null)}
      testId="bill-print-question"
      footer={
        <>
          <Button variant="ghost" onClick={() => answer(false)} testId="bill-print-no">
            {t('bill.askNoPrint')}
          </Button>
          <Button variant="primary" onClick={() => answer(true)} testId="bill-print-yes" data-autofocus="">
            {t('bill.print')}
          </Button>
        </>
      }
    >
      <p>{t('bill.askBody')}</p>
    </Dialog>
  );
}
