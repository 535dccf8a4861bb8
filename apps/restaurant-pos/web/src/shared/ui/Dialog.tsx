// A modal dialog over the whole page, drawn into the document's body. On opening the focus
// moves to the first element marked `data-autofocus`, else the first input, select, text area
// or button other than the close button, else the dialog itself; on closing it goes back to
// where it was. Open dialogs form a stack: Escape closes only the top one. A press on the
// backdrop itself closes it when `closeOnBackdrop`. The backdrop stops at the top of the
// on-screen keyboard, so the dialog's fields stay visible.
import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useT } from '../i18n';
import { Kbd } from './Button';
import { pushDialog } from './dialogStack';
import { CloseIcon } from './icons';

export interface DialogProps {
  title: string;
  subtitle?: string | null;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  closeOnBackdrop?: boolean;
  testId?: string;
  /** Extra class on the dialog box (its width). */
  className?: string;
}

const FIRST_FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]):not([data-dialog-close])';

export function Dialog({ title, subtitle, onClose, children, footer, closeOnBackdrop = true, testId, className }: DialogProps) {
  const t = useT();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const pressedBackdrop = useRef(false);
  const id = useId();

  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return undefined;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const pop = pushDialog({ node, close: () => close.current() });
    const target = node.querySelector<HTMLElement>('[data-autofocus]') ?? node.querySelector<HTMLElement>(FIRST_FIELD) ?? node;
    target.focus({ preventScroll: true });
    return () => {
      pop();
      if (before?.isConnected) before.focus({ preventScroll: true });
    };
  }, []);

  return createPortal(
    <div
      className="dialog-backdrop"
      data-testid={testId ? `${testId}-backdrop` : undefined}
      onPointerDown={(e) => {
        // Only a press that starts on the backdrop itself closes (not a drag out of the box).
        pressedBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (closeOnBackdrop && pressedBackdrop.current && e.target === e.currentTarget) close.current();
        pressedBackdrop.current = false;
      }}
    >
      <div
        ref={box}
        className={['dialog', className].filter(Boolean).join(' ')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={subtitle ? `${id}-subtitle` : undefined}
        tabIndex={-1}
        data-testid={testId}
      >
        <div className="dialog-header">
          <div className="dialog-heading">
            <h2 id={`${id}-title`} className="dialog-title">
              {title}
            </h2>
            {subtitle ? (
              <p id={`${id}-subtitle`} className="dialog-subtitle">
                {subtitle}
              </p>
            ) : null}
          </div>
          {/* The key cap stands beside the button, so that the button's name is all it shows. */}
          <Kbd>Esc</Kbd>
          <button
            type="button"
            className="dialog-close"
            data-dialog-close
            aria-label={t('common.close')}
            aria-keyshortcuts="Escape"
            onClick={() => close.current()}
          >
            <CloseIcon size={20} />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer ? <div className="dialog-footer">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
