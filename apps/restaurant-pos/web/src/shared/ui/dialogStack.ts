// The stack of open dialogs. Escape closes only the top-most one: one window listener, in the
// capture phase so it runs before the page's own, calls the top dialog's close and stops the
// key there. Tab and Shift+Tab keep the focus inside the top dialog. Single-threaded.

export interface OpenDialog {
  /** The dialog's own element (the one with role "dialog"). */
  readonly node: HTMLElement;
  /** Called with the latest close handler of the dialog. */
  close(): void;
}

const stack: OpenDialog[] = [];

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[hidden], [inert]'));
}

function onKeyDown(e: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    top.close();
    return;
  }
  if (e.key !== 'Tab') return;
  const items = focusables(top.node);
  const active = document.activeElement as HTMLElement | null;
  const inside = active !== null && top.node.contains(active);
  if (items.length === 0) {
    e.preventDefault();
    top.node.focus();
    return;
  }
  const first = items[0] as HTMLElement;
  const last = items[items.length - 1] as HTMLElement;
  if (!inside || (e.shiftKey && active === first) || (!e.shiftKey && active === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

/** Puts a dialog on top; the returned function takes it off again (wherever it is by then). */
export function pushDialog(d: OpenDialog): () => void {
  if (stack.length === 0) window.addEventListener('keydown', onKeyDown, true);
  stack.push(d);
  return () => {
    const i = stack.indexOf(d);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0) window.removeEventListener('keydown', onKeyDown, true);
  };
}

/** The top-most open dialog's element, or null. */
export function topDialog(): HTMLElement | null {
  return stack[stack.length - 1]?.node ?? null;
}

/** True when `el` is not covered by a dialog: no dialog is open, or it sits in the top one. */
export function isOnTop(el: Element | null): boolean {
  const top = topDialog();
  return top === null || (el !== null && top.contains(el));
}
