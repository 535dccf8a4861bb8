// Shared screen hooks: the current time at an interval, window key shortcuts, long press, and a
// busy flag around one call.
import { useCallback, useEffect, useRef, useState, type MouseEvent, type PointerEvent } from 'react';

/** The current time in milliseconds, refreshed every `intervalMs`. */
export function useNow(intervalMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), intervalMs);
    return () => window.clearInterval(timer);
  }, [intervalMs]);
  return now;
}

export type KeyHandlers = Readonly<Record<string, (e: KeyboardEvent) => void>>;

/**
 * Window key presses whose `key` has a handler: the key's default action is suppressed and the
 * handler runs. A press another listener already took (default prevented) is left alone.
 */
export function useKeys(handlers: KeyHandlers, enabled = true): void {
  const current = useRef(handlers);
  current.current = handlers;
  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const h = current.current[e.key];
      if (!h) return;
      e.preventDefault();
      h(e);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}

export interface PressPoint {
  x: number;
  y: number;
}

export interface LongPress {
  /** Spread on the element that takes the long press. */
  handlers: {
    onPointerDown(e: PointerEvent): void;
    onPointerUp(): void;
    onPointerLeave(): void;
    onPointerCancel(): void;
    onContextMenu(e: MouseEvent): void;
  };
  /** True once after the long press fired, so the click that follows it can be ignored. */
  consumeFired(): boolean;
}

export const LONG_PRESS_MS = 480;

/**
 * A touch or pen held for `delayMs`, or a context-menu request, runs `handler` with the
 * position. A mouse press never starts the timer; lifting, leaving or cancelling stops it.
 */
export function useLongPress(handler: (at: PressPoint) => void, delayMs = LONG_PRESS_MS): LongPress {
  const current = useRef(handler);
  current.current = handler;
  const timer = useRef<number | null>(null);
  const fired = useRef(false);
  // Set when the timer fired during the current press, so its context-menu request is not a second one.
  const firedInPress = useRef(false);

  const stop = useCallback(() => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  }, []);
  useEffect(() => stop, [stop]);

  const fire = useCallback((at: PressPoint) => {
    stop();
    fired.current = true;
    firedInPress.current = true;
    current.current(at);
  }, [stop]);

  return {
    handlers: {
      onPointerDown(e) {
        stop();
        fired.current = false;
        firedInPress.current = false;
        if (e.pointerType === 'mouse') return;
        const at = { x: e.clientX, y: e.clientY };
        timer.current = window.setTimeout(() => fire(at), delayMs);
      },
      onPointerUp: stop,
      onPointerLeave: stop,
      onPointerCancel: stop,
      onContextMenu(e) {
        e.preventDefault();
        // A touch held long enough also asks for the context menu: it has fired already.
        if (firedInPress.current) {
          firedInPress.current = false;
          return;
        }
        fire({ x: e.clientX, y: e.clientY });
      },
    },
    consumeFired() {
      const was = fired.current;
      fired.current = false;
      return was;
    },
  };
}

/** A busy flag around one call: a second call while one runs is dropped. */
export function useBusy(): [boolean, (run: () => Promise<unknown>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const guard = useRef(false);
  return [
    busy,
    async (run) => {
      if (guard.current) return;
      guard.current = true;
      setBusy(true);
      try {
        await run();
      } finally {
        guard.current = false;
        setBusy(false);
      }
    },
  ];
}
