// Performance measures of the Menu page, read by the page's bench in Chromium:
// - "menu:render" and "menu:painted": from the arrival of the outlet snapshot (or the page's own
//   start when the snapshot was there before it) to the layout effect after the rows were
//   committed, and to the second animation frame after that;
// - "menu:search-render" and "menu:search": from a search box input event to the layout effect
//   after the rows filtered by that text were committed, and to the second frame after that.
// The detail gives the number of items on the menu and of rows shown (and for the paint, how long
// after the snapshot's arrival the page started). Nothing is measured where
// the performance API is missing (the unit tests' DOM).
import { useCallback, useLayoutEffect, useRef } from 'react';

const canMeasure = () => typeof performance !== 'undefined' && typeof performance.measure === 'function';

function measure(committed: string, painted: string, start: number, detail: Record<string, unknown>) {
  performance.measure(committed, { start, end: performance.now(), detail });
  if (typeof requestAnimationFrame !== 'function') return;
  requestAnimationFrame(() => requestAnimationFrame(() => performance.measure(painted, { start, end: performance.now(), detail })));
}

/**
 * Records the measures; `snapshotAt` is the snapshot's arrival (epoch ms, 0 before it), `search`
 * the text the shown rows were filtered by. Returns the function the search box calls with its
 * new text and the input event's time stamp (ms since the page's time origin).
 */
export function useMenuMarks(snapshotAt: number, items: number, search: string, shown: number): (text: string, at: number) => void {
  const mounted = useRef(0);
  if (mounted.current === 0 && canMeasure()) mounted.current = performance.timeOrigin + performance.now();
  const seen = useRef(0);
  const typed = useRef<{ text: string; at: number } | null>(null);
  useLayoutEffect(() => {
    if (snapshotAt === 0 || snapshotAt === seen.current || !canMeasure()) return;
    seen.current = snapshotAt;
    const arrived = Math.max(0, snapshotAt - performance.timeOrigin);
    const start = Math.max(arrived, mounted.current - performance.timeOrigin);
    // `opened`: how long after the snapshot the page started (its manager gate and reads).
    measure('menu:render', 'menu:painted', start, { items, rows: shown, opened: start - arrived });
  }, [snapshotAt, items, shown]);
  useLayoutEffect(() => {
    const key = typed.current;
    if (key === null || key.text !== search || !canMeasure()) return;
    typed.current = null;
    measure('menu:search-render', 'menu:search', key.at, { items, rows: shown, search });
  }, [search, items, shown]);
  return useCallback((text: string, at: number) => {
    typed.current = { text, at };
  }, []);
}
