// Form pieces: a labelled field with its hint and error, a segmented choice (a radio group that
// the arrow keys move through, mirrored right to left) and a switch.
import { cloneElement, isValidElement, useId, useRef, type KeyboardEvent, type ReactElement, type ReactNode } from 'react';

export interface FieldProps {
  label: string;
  error?: string | null;
  hint?: string | null;
  children: ReactNode;
  testId?: string;
}

/** The label names the control inside it; the hint and the error describe it. */
export function Field({ label, error, hint, children, testId }: FieldProps) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : undefined;
  const errorId = error ? `${id}-error` : undefined;
  const describedBy = [hintId, errorId].filter(Boolean).join(' ') || undefined;
  const control = isValidElement(children)
    ? cloneElement(children as ReactElement<Record<string, unknown>>, {
        'aria-describedby': describedBy,
        'aria-invalid': error ? true : undefined,
      })
    : children;
  return (
    <div className={`field${error ? ' field-invalid' : ''}`} data-testid={testId}>
      <label className="field-label-wrap">
        <span className="field-label">{label}</span>
        {control}
      </label>
      {hint ? (
        <div id={hintId} className="field-hint">
          {hint}
        </div>
      ) : null}
      {error ? (
        <div id={errorId} className="field-error" role="alert">
          {error}
        </div>
      ) : null}
    </div>
  );
}

export interface SegmentedOption<V extends string> {
  value: V;
  label: string;
  testId?: string;
  disabled?: boolean;
}

export interface SegmentedProps<V extends string> {
  value: V;
  options: readonly SegmentedOption<V>[];
  onChange: (value: V) => void;
  size?: 'sm' | 'md' | 'lg';
  /** The group's accessible name. */
  label: string;
}

export function Segmented<V extends string>({ value, options, onChange, size = 'md', label }: SegmentedProps<V>) {
  const group = useRef<HTMLDivElement>(null);
  const enabled = options.filter((o) => !o.disabled);
  // The chosen option takes the Tab stop; without one, the first that can be chosen.
  const tabStop = enabled.find((o) => o.value === value)?.value ?? enabled[0]?.value;
  const move = (e: KeyboardEvent<HTMLDivElement>) => {
    const rtl = group.current?.closest('[dir]')?.getAttribute('dir') === 'rtl';
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const back = rtl ? 'ArrowRight' : 'ArrowLeft';
    if (e.key !== forward && e.key !== back && e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const step = e.key === forward || e.key === 'ArrowDown' ? 1 : -1;
    const i = Math.max(0, enabled.findIndex((o) => o.value === value));
    const next = enabled[(i + step + enabled.length) % enabled.length];
    if (!next) return;
    onChange(next.value);
    group.current?.querySelector<HTMLButtonElement>(`[data-value="${CSS.escape(next.value)}"]`)?.focus();
  };
  return (
    <div ref={group} className={`segmented segmented-${size}`} role="radiogroup" aria-label={label} onKeyDown={move}>
      {options.map((o) => {
        const checked = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={o.value === tabStop ? 0 : -1}
            disabled={o.disabled}
            data-value={o.value}
            data-testid={o.testId}
            className={`segment${checked ? ' segment-on' : ''}`}
            onClick={() => onChange(o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
  testId,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      disabled={disabled}
      className={`switch${checked ? ' switch-on' : ''}`}
      data-testid={testId}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-track" aria-hidden="true">
        <span className="switch-thumb" />
      </span>
      <span className="switch-label">{label}</span>
    </button>
  );
}
