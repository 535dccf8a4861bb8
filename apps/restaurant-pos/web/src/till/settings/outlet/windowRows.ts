// Drawing only the rows of a long list that are in view: the rows between two spacer rows that
// keep the list's full height, so the scroll bar and the position stay those of the whole list.
// Rows are taken as all of one height (the first drawn row's, measured after each commit); the
// view is the nearest scrolling ancestor. Lists of up to `WINDOW_FROM` rows are drawn whole.
import { type RefObject, useLayoutEffect, useState } from 'react';

/** Lists longer than this draw only the rows in view (and a margin). */
export const WINDOW_FROM = 120;
/** Rows drawn before anything was measured: more than a screenful at the tallest window. */
export const FIRST_ROWS = 40;
/** Rows drawn beyond each edge of the view. */
export const OVERSCAN = 10;

export interface RowRange {
  /** The first row drawn. */
  first: number;
  /** One past the last row drawn. */
  end: number;
}

/**
 * The rows to draw of `count` rows of `rowHeight` px when the view shows `viewTop` to
 * `viewTop + viewHeight` px of the list's body (0 its first row's top; negative while the body
 * starts below the view's top), with `overscan` rows more on each side. Whole for short lists.
 */
export function visibleRange(count: number, viewTop: number, viewHeight: number, rowHeight: number, overscan = OVERSCAN): RowRange {
  if (count <= WINDOW_FROM) return { first: 0, end: count };
  if (!(rowHeight > 0) || !(viewHeight > 0)) return { first: 0, end: Math.min(count, FIRST_ROWS) };
  const top = Math.max(0, viewTop);
  const bottom = Math.max(0, viewTop + viewHeight);
  // A view beyond the end (the list just got shorter) still draws the last rows.
  const first = Math.min(Math.max(0, count - overscan), Math.max(0, Math.floor(top / rowHeight) - overscan));
  const end = Math.min(count, Math.max(first + 1, Math.ceil(bottom / rowHeight) + overscan));
  return { first, end };
}

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return null;
}

const sameRange = (a: RowRange, b: RowRange) => a.first === b.first && a.end === b.end;

/**
 * The range of rows to draw of `count` rows in the table body `body`, and the row height the
 * spacers use; follows the view's scrolling and size.
 */
export function useWindowRows(body: RefObject<HTMLTableSectionElement | null>, count: number): RowRange & { rowHeight: number } {
  const [rowHeight, setRowHeight] = useState(0);
  const [range, setRange] = useState<RowRange>(() => visibleRange(count, 0, 0, 0));
  const windowed = count > WINDOW_FROM;
  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    if (!windowed) {
      setRange((r) => (sameRange(r, { first: 0, end: count }) ? r : { first: 0, end: count }));
      return;
    }
    const scroller = scrollerOf(el);
    const drawn = el.querySelector<HTMLElement>('tr[data-row]');
    const height = drawn ? drawn.getBoundingClientRect().height : 0;
    const h = height > 0 ? height : rowHeight;
    if (h !== rowHeight) setRowHeight(h);
    let frame = 0;
    const measure = () => {
      frame = 0;
      const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
      const viewTopEdge = scroller ? scroller.getBoundingClientRect().top : 0;
      const next = visibleRange(count, viewTopEdge - el.getBoundingClientRect().top, viewHeight, h);
      setRange((r) => (sameRange(r, next) ? r : next));
    };
    measure();
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', later, { passive: true });
    window.addEventListener('resize', later);
    const resized = typeof ResizeObserver === 'function' && scroller ? new ResizeObserver(later) : null;
    resized?.observe(scroller!);
    return () => {
      target.removeEventListener('scroll', later);
      window.removeEventListener('resize', later);
      resized?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [body, count, windowed, rowHeight]);
  const end = Math.min(range.end, count);
  return { first: Math.min(range.first, end), end, rowHeight };
}
