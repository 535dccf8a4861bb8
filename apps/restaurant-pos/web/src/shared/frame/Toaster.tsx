// The page's toast host: shows what `showToast` pushed and lets each go after its time.
import { useEffect, useSyncExternalStore } from 'react';
import { useT } from '../i18n';
import { dismissToast, toastStore, type Toast } from './overlays';

function ToastView({ toast }: { toast: Toast }) {
  const t = useT();
  useEffect(() => {
    const t = window.setTimeout(() => dismissToast(toast.id), toast.durationMs);
    return () => window.clearTimeout(t);
  }, [toast.id, toast.durationMs]);
  return (
    <div className={`toast toast-${toast.tone}`} role={toast.tone === 'error' ? 'alert' : 'status'}>
      <div className="toast-title">{toast.title}</div>
      {toast.detail ? <div className="toast-detail">{toast.detail}</div> : null}
      <button type="button" className="toast-close" aria-label={t('common.close')} onClick={() => dismissToast(toast.id)}>
        ×
      </button>
    </div>
  );
}

export function Toaster() {
  const toasts = useSyncExternalStore(toastStore.subscribe, toastStore.get, toastStore.get);
  return (
    <div className="toaster" aria-live="polite">
      {toasts.map((t) => (
        <ToastView key={t.id} toast={t} />
      ))}
    </div>
  );
}
