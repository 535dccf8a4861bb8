// The one on-screen PIN pad: a label, a row of dots (left to right in both languages), an error
// line and a 3 x 4 grid of keys (1 to 9, then backspace, 0 and OK). With `autoFocusKeyboard` the
// computer's keyboard types into it too: digits, Backspace and Enter pressed outside text fields
// (and not under a dialog above the pad) are taken and their ordinary effect suppressed.
//
// A key pressed by finger or pen acts when it is released, on the key that was pressed: the
// browser's click for that tap comes later and lands on whatever lies under the finger by then
// (a neighbouring key when the dialog moved meanwhile, or nothing at all), so it is not taken
// again. Each finger counts, in the order the fingers went down: a second finger on a key
// before the first lifts (a quick two-finger roll) types its key after the first one's, though
// the browser sends neither a click. Mouse clicks and keys activated from the keyboard act on
// their click.
import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent, type PointerEvent } from 'react';
import { useT } from '../i18n';
import { Spinner } from '../ui/Button';
import { isOnTop } from '../ui/dialogStack';
import { pressTaken } from '../ui/tapGuard';
import { BackspaceIcon, CheckIcon } from '../ui/icons';
import { PinEntry, type PinEntryOptions } from './pinEntry';
import './pin.css';

export interface PinPadProps {
  /** Resolves to an error text to show, or null when done. */
  onSubmit: PinEntryOptions['onSubmit'];
  /** The early check: true submits now, false leaves it undecided, a text is an error. */
  check?: PinEntryOptions['check'];
  /** The text above the dots. */
  label: string;
  /** The accessible name of the OK key. */
  okLabel: string;
  /** Digits from which a pause of 2.5 s submits by itself (0: never by itself). */
  autoSubmitLength?: number;
  minLength?: number;
  autoFocusKeyboard?: boolean;
  testId?: string;
}

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target.isContentEditable;
}

export function PinPad({
  onSubmit,
  check,
  label,
  okLabel,
  autoSubmitLength = 6,
  minLength = 4,
  autoFocusKeyboard = true,
  testId = 'pin-pad',
}: PinPadProps) {
  const t = useT();
  const [entry] = useState(() => new PinEntry({ onSubmit, check, autoSubmitLength, minLength }));
  entry.options = { onSubmit, check, autoSubmitLength, minLength };
  const state = useSyncExternalStore(entry.subscribe, entry.getSnapshot, entry.getSnapshot);
  const pad = useRef<HTMLDivElement>(null);

  useEffect(() => {
    entry.activate();
    return () => entry.dispose();
  }, [entry]);

  useEffect(() => {
    if (!autoFocusKeyboard) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || typingTarget(e.target)) return;
      if (!isOnTop(pad.current)) return;
      if (/^[0-9]$/.test(e.key)) entry.type(e.key);
      else if (e.key === 'Backspace') entry.backspace();
      else if (e.key === 'Enter') entry.submit();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [entry, autoFocusKeyboard]);

  // The fingers' presses under way on the keys, in the order pressed, and how many presses acted
  // at their release whose click may still come. Each press acts once, at its release, and in the
  // order the fingers went down: a second finger pressing before the first lifts (a quick roll)
  // waits for the first, and a finger lifted early waits for those pressed before it.
  const presses = useRef<{ pointerId: number; act: () => void; key: HTMLButtonElement; up: boolean }[]>([]);
  const taken = useRef(0);
  const actReleased = () => {
    const list = presses.current;
    while (list[0]?.up) {
      const p = list.shift()!;
      if (p.key.disabled) continue;
      taken.current += 1;
      p.act();
    }
  };
  const keyActions = (act: () => void) => ({
    onPointerDown: (e: PointerEvent<HTMLButtonElement>) => {
      const list = presses.current;
      // A new gesture: clicks of earlier presses can no longer come.
      if (list.length === 0) taken.current = 0;
      if (e.pointerType === 'mouse') return;
      presses.current = [...list.filter((p) => p.pointerId !== e.pointerId), { pointerId: e.pointerId, act, key: e.currentTarget, up: false }];
    },
    onPointerUp: (e: PointerEvent<HTMLButtonElement>) => {
      const p = presses.current.find((q) => q.pointerId === e.pointerId && !q.up);
      if (!p) return;
      p.up = true;
      pressTaken(e);
      actReleased();
    },
    onPointerCancel: (e: PointerEvent<HTMLButtonElement>) => {
      presses.current = presses.current.filter((p) => p.pointerId !== e.pointerId);
      actReleased();
    },
    onClick: (e: MouseEvent<HTMLButtonElement>) => {
      // The click of a press that already acted (detail 0: from the keyboard, which has no press).
      if (e.detail > 0 && taken.current > 0) {
        taken.current -= 1;
        return;
      }
      act();
    },
  });

  const dots = Math.max(autoSubmitLength > 0 ? autoSubmitLength : 4, state.digits.length);
  const digitKey = (d: string) => (
    <button key={d} type="button" className="pin-key" data-testid={`pin-key-${d}`} disabled={state.busy} {...keyActions(() => entry.type(d))}>
      {d}
    </button>
  );
  return (
    <div ref={pad} className="pin-pad" data-testid={testId} aria-busy={state.busy || undefined}>
      <div className="pin-label">{label}</div>
      <div
        key={state.shake}
        className={`pin-dots${state.shake > 0 ? ' pin-shake' : ''}`}
        dir="ltr"
        aria-hidden="true"
        data-testid="pin-dots"
        data-filled={state.digits.length}
      >
        {Array.from({ length: dots }, (_, i) => (
          <span key={i} className={`pin-dot${i < state.digits.length ? ' pin-dot-on' : ''}`} />
        ))}
      </div>
      {/* The dots are drawn for the eye; a screen reader hears how many digits are in. */}
      <span className="sr-only" role="status" data-testid="pin-count">
        {t('login.pinTyped', { n: state.digits.length })}
      </span>
      <div className="pin-error" role="alert" data-testid="pin-error">
        {state.error ?? ''}
      </div>
      <div className="pin-grid" dir="ltr">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map(digitKey)}
        <button
          type="button"
          className="pin-key pin-key-side"
          aria-label={t('keyboard.backspace')}
          data-testid="pin-backspace"
          disabled={state.busy}
          {...keyActions(() => entry.backspace())}
        >
          <BackspaceIcon size={26} />
        </button>
        {digitKey('0')}
        <button
          type="button"
          className="pin-key pin-key-ok"
          aria-label={okLabel}
          data-testid="pin-ok"
          disabled={state.busy || state.digits === ''}
          {...keyActions(() => entry.submit())}
        >
          {state.busy ? <Spinner decorative size={24} /> : <CheckIcon size={28} />}
        </button>
      </div>
    </div>
  );
}
