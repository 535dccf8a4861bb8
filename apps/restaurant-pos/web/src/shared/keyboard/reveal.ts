// Brings a field wholly above the on-screen keyboard. The keyboard is fixed at the bottom of the
// window, so the browser's own scrolling into view counts the area under it as visible: here
// each scrolling box around the field, innermost first, then the page, is scrolled by what is
// still missing, never so far that the field's top leaves its box (a tall text area keeps its
// top in view). Boxes inside a fixed layer (a dialog's backdrop) stop the walk: the page behind
// it is left alone.

/** Space kept between the field and the keyboard's top, in CSS pixels. */
export const REVEAL_MARGIN_PX = 8;

function scrolls(el: Element, win: Window): boolean {
  const overflow = win.getComputedStyle(el).overflowY;
  return (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') && el.scrollHeight > el.clientHeight;
}

/** Scrolls `box` so that `field` moves up by as much of `need` as fits; answers what is left. */
function lift(box: Element, field: Element, need: number, top: number): number {
  const room = field.getBoundingClientRect().top - top - REVEAL_MARGIN_PX;
  const step = Math.min(need, Math.max(0, room));
  if (step <= 0) return need;
  const before = box.scrollTop;
  box.scrollTop = before + step;
  return need - (box.scrollTop - before);
}

/** Scrolls so that `field` ends at least the margin above `keyboardTop` (a client y). */
export function revealAbove(field: HTMLElement, keyboardTop: number): void {
  const doc = field.ownerDocument;
  const win = doc.defaultView;
  if (!win) return;
  field.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  let need = field.getBoundingClientRect().bottom + REVEAL_MARGIN_PX - keyboardTop;
  for (let el = field.parentElement; el && need > 0; el = el.parentElement) {
    if (el === doc.body || el === doc.documentElement) break;
    if (scrolls(el, win)) need = lift(el, field, need, Math.max(0, el.getBoundingClientRect().top));
    if (win.getComputedStyle(el).position === 'fixed') return;
  }
  const page = doc.scrollingElement;
  if (page && need > 0) lift(page, field, need, 0);
}
