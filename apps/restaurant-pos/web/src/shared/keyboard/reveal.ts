// Brings a field, and the action of its form with it, wholly above the on-screen keyboard. The
// keyboard is fixed at the bottom of the window, so the browser's own scrolling into view counts
// the area under it as visible: here each scrolling box around the field, innermost first, then
// the page, is scrolled by what is still missing above the keyboard or above the box's own bottom
// when that comes first (a box ending at a status strip over the keyboard), never so far that the
// top of what is shown leaves its box (a tall text area keeps its top in view). Boxes inside a fixed layer (a dialog's
// backdrop) stop the walk: the page behind it is left alone.
//
// The form's action is the button that sends what the field holds: the element marked
// `data-keyboard-action` in the field's form (a <form>, or an element marked
// `data-keyboard-form`), else the form's submit button. It is shown with the field when the two
// fit above the keyboard together; when they do not, the field alone is (the field comes first).
// The page keeps room for this below its content (the root's space under the keyboard, base.css).
// A form that does not always fit keeps its action in a band that sticks to the bottom of its
// scrolling box (`position: sticky`, on the action or a box around it inside the form): that band
// is in view with any field of the form, so the field is brought above the band instead.
//
// Each box scrolled is remembered with where it was (`moved`), and `restoreScroll` puts it back
// when the keyboard closes: a dialog that scrolled to show its amount field shows its top again
// (the payment methods) once the keypad is gone.

/** Space kept between what is shown and the keyboard's top, in CSS pixels. */
export const REVEAL_MARGIN_PX = 8;

/** The field's form: its own <form>, else the nearest element marked `data-keyboard-form`. */
export function fieldForm(field: HTMLElement): HTMLElement | null {
  return (field as HTMLInputElement).form ?? field.closest<HTMLElement>('form, [data-keyboard-form]');
}

/** The button that sends the field's form, or null (no form, or a form without one). */
export function formAction(field: HTMLElement): HTMLElement | null {
  const form = fieldForm(field);
  if (!form) return null;
  const action = form.querySelector<HTMLElement>('[data-keyboard-action]') ?? form.querySelector<HTMLElement>('button[type="submit"], input[type="submit"]');
  return action && action !== field ? action : null;
}

export interface Span {
  top: number;
  bottom: number;
}

/**
 * What to bring above the keyboard whose top is at `keyboardTop` (client y): the field and its
 * action together when both fit between the window's top and the keyboard with the margin
 * above and below, else the field alone. An action that takes no room (not shown) is left out.
 */
export function spanToShow(field: Span, action: Span | null, keyboardTop: number): Span {
  if (!action || action.bottom <= action.top) return field;
  const top = Math.min(field.top, action.top);
  const bottom = Math.max(field.bottom, action.bottom);
  return bottom - top + 2 * REVEAL_MARGIN_PX <= keyboardTop ? { top, bottom } : field;
}

/** The box of `action` (itself or one around it inside its form) that sticks in its scrolling box, or null. */
export function stickyBand(action: HTMLElement | null, win: Window): HTMLElement | null {
  const form = action ? fieldForm(action) : null;
  for (let el = action; el && el !== form; el = el.parentElement) {
    if (win.getComputedStyle(el).position === 'sticky') return el;
  }
  return null;
}

function scrolls(el: Element, win: Window): boolean {
  const overflow = win.getComputedStyle(el).overflowY;
  return (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') && el.scrollHeight > el.clientHeight;
}

/** The boxes a reveal scrolled, each with its scroll position before the first reveal. */
export type Moved = Map<Element, number>;

/** Scrolls `box` up by as much of `need` as it can without the span's top leaving it (its top at `top`). */
function lift(box: Element, span: () => Span, need: number, top: number, moved: Moved | null): void {
  const room = span().top - top - REVEAL_MARGIN_PX;
  const step = Math.min(need, Math.max(0, room));
  if (step <= 0) return;
  if (moved && !moved.has(box)) moved.set(box, box.scrollTop);
  box.scrollTop += step;
}

/** Puts every box a reveal scrolled back where it was (boxes gone from the page are left). */
export function restoreScroll(moved: Moved): void {
  for (const [box, top] of moved) if (box.isConnected) box.scrollTop = top;
  moved.clear();
}

/**
 * Scrolls so that `field` (and its form's action, when both fit) ends at least the margin above
 * `keyboardTop` (a client y), noting in `moved` where each box it scrolls was.
 */
export function revealAbove(field: HTMLElement, keyboardTop: number, action: HTMLElement | null = formAction(field), moved: Moved | null = null): void {
  const doc = field.ownerDocument;
  const win = doc.defaultView;
  if (!win) return;
  if (moved) {
    // Where every box around the field is before anything scrolls, the browser's own scrolling
    // into view included.
    for (let el = field.parentElement; el && el !== doc.body && el !== doc.documentElement; el = el.parentElement) {
      if (!moved.has(el) && scrolls(el, win)) moved.set(el, el.scrollTop);
    }
    const page = doc.scrollingElement;
    if (page && !moved.has(page)) moved.set(page, page.scrollTop);
  }
  field.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  // A sticking band shows the action wherever the field is: the field goes above the band.
  const sticking = stickyBand(action, win);
  const band = sticking && !sticking.contains(field) ? sticking : null;
  const span = () => (band ? field.getBoundingClientRect() : spanToShow(field.getBoundingClientRect(), action?.getBoundingClientRect() ?? null, keyboardTop));
  // What is missing below `limit`: the keyboard's top, or a box's own bottom when the box ends
  // above the keyboard (a frame's status strip below it) and clips what lies under it; or the
  // sticking band's top when that comes first (the band keeps its place as its box scrolls).
  const need = (limit: number) => span().bottom + REVEAL_MARGIN_PX - (band ? Math.min(limit, band.getBoundingClientRect().top) : limit);
  for (let el = field.parentElement; el; el = el.parentElement) {
    if (el === doc.body || el === doc.documentElement) break;
    if (scrolls(el, win)) {
      const box = el.getBoundingClientRect();
      const missing = need(Math.min(keyboardTop, box.top + el.clientTop + el.clientHeight));
      if (missing > 0) lift(el, span, missing, Math.max(0, box.top), moved);
    }
    if (win.getComputedStyle(el).position === 'fixed') {
      keepCaret(field);
      return;
    }
  }
  const page = doc.scrollingElement;
  if (page && need(keyboardTop) > 0) lift(page, span, need(keyboardTop), 0, moved);
  keepCaret(field);
}

/**
 * The caret back in the focused field. A tap places it where the finger was once the tap is
 * over; when the field moved away from under the finger before that, the browser places it
 * nowhere, and keys of a real keyboard would then type nothing.
 */
function keepCaret(field: HTMLElement): void {
  if (field.ownerDocument.activeElement !== field) return;
  const f = field as HTMLInputElement | HTMLTextAreaElement;
  try {
    const end = f.value.length;
    f.setSelectionRange(f.selectionStart ?? end, f.selectionEnd ?? end, f.selectionDirection ?? undefined);
  } catch {
    // Fields without a text selection (number inputs) keep what they have.
  }
}
