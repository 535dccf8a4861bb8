// Small stores behind the page's global overlays: the toaster and the hold override dialog.
// Any code may push to them; the hosts rendered by the page root show them.
// Single-threaded; listeners run synchronously after a change.

type Listener = () => void;

function store<T>(initial: T) {
  let value = initial;
  const listeners = new Set<Listener>();
  return {
    get: () => value,
    set(next: T) {
      value = next;
      for (const l of [...listeners]) l();
    },
    subscribe(l: Listener) {
      listeners.add(l);
      return () => {
        listeners.delete(l);
      };
    },
  };
}

export type ToastTone = 'success' | 'warning' | 'error' | 'info';

export interface Toast {
  id: number;
  tone: ToastTone;
  title: string;
  detail?: string;
  /** Milliseconds before it goes by itself. */
  durationMs: number;
}

export const toastStore = store<readonly Toast[]>([]);
let nextToastId = 1;

export function showToast(t: Omit<Toast, 'id' | 'durationMs'> & { durationMs?: number }): number {
  const toast: Toast = { durationMs: 5_000, ...t, id: nextToastId++ };
  toastStore.set([...toastStore.get(), toast]);
  return toast.id;
}

export function dismissToast(id: number): void {
  toastStore.set(toastStore.get().filter((t) => t.id !== id));
}

export interface HoldOverrideRequest {
  orderLocalId: string;
  message: string;
}

export const holdOverrideStore = store<HoldOverrideRequest | null>(null);

export function openHoldOverride(req: HoldOverrideRequest): void {
  holdOverrideStore.set(req);
}

export function closeHoldOverride(): void {
  holdOverrideStore.set(null);
}
