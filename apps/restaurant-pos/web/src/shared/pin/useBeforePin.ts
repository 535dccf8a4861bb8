// The check a manager-PIN dialog asks when it opens, before its PIN pad: the command's dry run
// (which writes nothing), asked once. Its answer, through `beforePin`: still asking, the pad, or
// the refusal in the page's words, said in the pad's place with only Close. A dialog without a
// check goes to the pad at once.
import { useEffect, useState } from 'react';
import { errorText } from '../frame/coreMessages';
import { normaliseError } from '../frame/uiError';
import { beforePin } from './beforePin';

/** The answer of the dialog's check: not answered yet, the pad, or the refusal in the page's words. */
export type Checked = { kind: 'asking' } | { kind: 'pin' } | { kind: 'refused'; text: string };

/** Asks `check` once, when the dialog opens; `onRefused` hears a refusal no PIN changes. */
export function useBeforePin(check: (() => Promise<unknown>) | undefined, onRefused?: () => void): Checked {
  const [checked, setChecked] = useState<Checked>(check ? { kind: 'asking' } : { kind: 'pin' });
  useEffect(() => {
    if (!check) return;
    let live = true;
    check().then(
      () => live && setChecked({ kind: 'pin' }),
      (e: unknown) => {
        if (!live) return;
        const error = normaliseError(e);
        if (beforePin({ ok: false, code: error.code, message: error.message }) !== 'refused') {
          setChecked({ kind: 'pin' });
          return;
        }
        setChecked({ kind: 'refused', text: errorText(error) });
        onRefused?.();
      },
    );
    return () => {
      live = false;
    };
    // Asked once, when the dialog opens.
  }, []);
  return checked;
}
