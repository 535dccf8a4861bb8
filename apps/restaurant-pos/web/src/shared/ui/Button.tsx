// Buttons, key caps and the spinner. A button's accessible name is its text, or `label` when it
// shows only an icon. Colours come from the tone tokens only.
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { useT } from '../i18n';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger' | 'success' | 'bill' | 'inverse';
export type ButtonSize = 'sm' | 'md' | 'lg' | 'xl';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'aria-label'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** A key shown in a small key cap, such as "F2". */
  keyHint?: string;
  icon?: ReactNode;
  /** The accessible name, needed when the button shows only an icon. */
  label?: string;
  /** A spinner instead of the icon; the button is disabled meanwhile. */
  busy?: boolean;
  testId?: string;
}

export function Button({
  variant = 'secondary',
  size = 'md',
  keyHint,
  icon,
  label,
  busy = false,
  testId,
  className,
  type = 'button',
  disabled,
  children,
  ...rest
}: ButtonProps) {
  const classes = ['btn', `btn-${variant}`, `btn-${size}`, className].filter(Boolean).join(' ');
  return (
    <button
      {...rest}
      type={type}
      className={classes}
      disabled={disabled || busy}
      aria-label={label}
      aria-busy={busy || undefined}
      data-testid={testId}
    >
      {busy ? <Spinner decorative /> : icon}
      {children != null && children !== false ? <span className="btn-text">{children}</span> : null}
      {keyHint ? <Kbd>{keyHint}</Kbd> : null}
    </button>
  );
}

/** A key cap, such as "Esc". Decorative: the control it sits in carries the name. */
export function Kbd({ children }: { children: ReactNode }) {
  return (
    <kbd className="kbd" aria-hidden="true">
      {children}
    </kbd>
  );
}

/** A turning wheel; announced as loading unless it only decorates a control that says so. */
export function Spinner({ decorative = false, size = 18 }: { decorative?: boolean; size?: number }) {
  const t = useT();
  return (
    <span
      className="spinner"
      style={{ width: size, height: size }}
      {...(decorative ? { 'aria-hidden': true } : { role: 'status', 'aria-label': t('common.loading') })}
    />
  );
}
