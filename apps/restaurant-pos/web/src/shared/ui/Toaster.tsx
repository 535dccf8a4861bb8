// The page's toast host, mounted once at the page root: bottom centre, above the on-screen
// keyboard, and top centre while a dialog is open (clear of its actions). Error toasts are
// announced as alerts, the others as status. An action button first dismisses its toast, then runs.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useT } from '../i18n';
import { CloseIcon } from './icons';
import { dismissToast, toastDuration, toastStore, type Toast, type ToastAction } from './toast';

function ToastView({ toast }: { toast: Toast }) {
  const t = useT();
  const duration = toastDuration(toast);
  useEffect(() => {
    if (toast.sticky) return undefined;
    const timer = window.setTimeout(() => dismissToast(toast.id), duration);
    return () => window.clearTimeout(timer);
  }, [toast.id, toast.revision, toast.sticky, duration]);
  const actions: ToastAction[] = [...(toast.action ? [toast.action] : []), ...(toast.actions ?? [])];
  return (
    <div
      className={`toast toast-${toast.tone}`}
      role={toast.tone === 'error' ? 'alert' : 'status'}
      data-testid={toast.testId ?? 'toast'}
      data-tone={toast.tone}
      data-kind={toast.kind}
    >
      <div className="toast-title">{toast.title}</div>
      {toast.detail ? <div className="toast-detail">{toast.detail}</div> : null}
      {toast.big ? (
        <div className="toast-big">
          {/* Left to right inside, lined up with the title outside. */}
          <bdi dir="ltr">{toast.big}</bdi>
        </div>
      ) : null}
      {actions.length > 0 ? (
        <div className="toast-actions">
          {actions.map((a, i) => (
            <button
              key={i}
              type="button"
              className="btn btn-secondary btn-sm"
              data-testid={a.testId}
              onClick={() => {
                dismissToast(toast.id);
                a.run();
              }}
            >
              <span className="btn-text">{a.label}</span>
            </button>
          ))}
        </div>
      ) : null}
      <button type="button" className="toast-close" aria-label={t('common.close')} onClick={() => dismissToast(toast.id)}>
        <CloseIcon size={16} />
      </button>
    </div>
  );
}

/** Keeps the toaster's height in "--toaster-size" on the page root: an open dialog keeps below it. */
function useToasterSize(host: { current: HTMLElement | null }): void {
  useEffect(() => {
    const el = host.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const root = document.documentElement;
    const observer = new ResizeObserver(() => {
      const size = Math.ceil(el.getBoundingClientRect().height);
      if (size > 0) root.style.setProperty('--toaster-size', `${size + 8}px`);
      else root.style.removeProperty('--toaster-size');
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      root.style.removeProperty('--toaster-size');
    };
  }, [host]);
}

export function Toaster() {
  const toasts = useSyncExternalStore(toastStore.subscribe, toastStore.get, toastStore.get);
  const host = useRef<HTMLDivElement>(null);
  useToasterSize(host);
  return (
    <div className="toaster" data-testid="toaster" ref={host}>
      {toasts.map((t) => (
        <ToastView key={t.id} toast={t} />
      ))}
    </div>
  );
}
