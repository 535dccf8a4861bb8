// A set of change listeners for the page's small stores: `subscribe` in the shape React's
// useSyncExternalStore expects, `notify` to call every listener. Single-threaded; a listener
// that unsubscribes while being notified does not stop the others.

export interface Listeners {
  subscribe(listener: () => void): () => void;
  notify(): void;
}

export function createListeners(): Listeners {
  const set = new Set<() => void>();
  return {
    subscribe(listener) {
      set.add(listener);
      return () => {
        set.delete(listener);
      };
    },
    notify() {
      for (const l of [...set]) l();
    },
  };
}
