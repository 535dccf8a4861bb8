// The store behind the page's hold override dialog: any code may open it; the host rendered by
// the page root shows it. (Toasts have their own store in ui/toast.)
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
