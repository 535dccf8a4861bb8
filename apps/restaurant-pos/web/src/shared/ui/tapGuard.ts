// A tap acts on what the finger pressed. The browser aims a touch tap's click at whatever lies
// under the finger when it handles the tap, after the finger is lifted; on a busy page the screen
// can move in between (a dialog centred again as the on-screen keyboard or a toast comes or goes,
// a list that arrives above a field), and the click would land on a neighbouring key, a customer
// row or nothing. `installTapGuard` watches the page's presses: when the click of a touch or pen
// press lands on another control than the one pressed, and something under the finger changed
// since the press, the click is stopped before the page sees it and the pressed control is
// clicked instead, focused as the tap would have focused it. A click whose press did not move
// anything (the browser aiming a tap at a control beside the finger) passes as it is.
//
// A control that acts at the release of a press itself (the PIN pad's keys) says so with
// `pressTaken` on that pointerup: the click that follows the press is then stopped wherever it
// lands, so the press counts once. Mouse clicks, clicks from the keyboard and clicks the page
// makes itself pass untouched. Single-threaded; one guard per window.

/** Elements a tap activates; anything else counts as its own element. */
const CONTROL =
  'a[href], button, input, select, textarea, label, summary, [role="button"], [role="link"], [role="tab"], [role="switch"], ' +
  '[role="checkbox"], [role="radio"], [role="option"], [role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"], [tabindex]';

/** Elements a tap gives the focus to. */
const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex]';

export interface TapGuardEnv {
  /** Whether the browser made the event (a real finger), not the page. */
  trusted(e: Event): boolean;
  /** The element the browser would hit at a point of the window now. */
  hitAt(x: number, y: number): Element | null;
}

interface Press {
  /** The press's pointerdown and, once the finger is lifted, its pointerup: read after the page handled them. */
  readonly down: Event;
  up: Event | null;
  readonly target: Element;
  readonly pointerId: number;
  readonly x: number;
  readonly y: number;
  /** The focused element before the press. */
  readonly focusBefore: Element | null;
}

/** Called by a control that acted at the release of a touch or pen press: its click is not taken again. */
export function pressTaken(e: { preventDefault(): void }): void {
  e.preventDefault();
}

/** The control `el` belongs to, else `el` itself. */
function controlOf(el: Element): Element {
  return el.closest(CONTROL) ?? el;
}

function pointerOf(e: Event): { pointerId: number; pointerType: string; isPrimary: boolean; clientX: number; clientY: number } {
  const p = e as PointerEvent;
  return { pointerId: p.pointerId ?? 0, pointerType: p.pointerType ?? '', isPrimary: p.isPrimary ?? true, clientX: p.clientX ?? 0, clientY: p.clientY ?? 0 };
}

function defaultEnv(win: Window): TapGuardEnv {
  return {
    trusted: (e) => e.isTrusted,
    hitAt: (x, y) => (typeof win.document.elementFromPoint === 'function' ? win.document.elementFromPoint(x, y) : null),
  };
}

const installed = new WeakMap<Window, () => void>();

/** Starts the guard on `win` (once: a second call gives the first one's stop). Returns what stops it. */
export function installTapGuard(win: Window = window, env: TapGuardEnv = defaultEnv(win)): () => void {
  const already = installed.get(win);
  if (already) return already;
  let press: Press | null = null;

  const onDown = (e: Event) => {
    if (!env.trusted(e)) return;
    const p = pointerOf(e);
    if (p.pointerType === 'mouse' || !p.isPrimary || !(e.target instanceof Element)) {
      press = null;
      return;
    }
    press = { down: e, up: null, target: e.target, pointerId: p.pointerId, x: p.clientX, y: p.clientY, focusBefore: win.document.activeElement };
  };
  const onUp = (e: Event) => {
    if (press && env.trusted(e) && pointerOf(e).pointerId === press.pointerId) press.up = e;
  };
  const onCancel = () => {
    press = null;
  };

  // The focus as the tap on the pressed control would have left it: on that control, where it was
  // when the press kept it (its pointerdown's default prevented), or on nothing the click landed on.
  const restoreFocus = (p: Press, control: Element, landed: Element) => {
    const wanted = p.down.defaultPrevented ? p.focusBefore : control.matches(FOCUSABLE) ? control : null;
    const active = win.document.activeElement;
    if (wanted instanceof HTMLElement && wanted.isConnected) {
      if (wanted !== active) wanted.focus({ preventScroll: true });
    } else if (active instanceof HTMLElement && active !== p.focusBefore && controlOf(landed).contains(active)) {
      active.blur();
    }
  };

  const onClick = (e: Event) => {
    // A click from the keyboard or from the page itself carries no press (detail 0).
    if (!env.trusted(e) || (e as MouseEvent).detail === 0) return;
    const p = press;
    press = null;
    if (!p || !p.up) return;
    const id = (e as PointerEvent).pointerId;
    if (typeof id === 'number' && id >= 0 && id !== p.pointerId) return;
    if (!(e.target instanceof Element)) return;
    const pressed = controlOf(p.target);
    if (p.up.defaultPrevented) {
      e.preventDefault();
      e.stopImmediatePropagation();
      restoreFocus(p, pressed, e.target);
      return;
    }
    if (controlOf(e.target) === pressed) return;
    // Nothing moved under the finger: the browser aimed the tap itself; its choice stands.
    if (env.hitAt(p.x, p.y) === p.target) return;
    // The pressed control went away: there is nothing to give the tap to.
    if (!p.target.isConnected) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    restoreFocus(p, pressed, e.target);
    if (pressed instanceof HTMLElement) pressed.click();
  };

  // In the capture phase, before the page's own listeners: the click is stopped before anyone sees it.
  const listeners: [string, (e: Event) => void][] = [
    ['pointerdown', onDown],
    ['pointerup', onUp],
    ['pointercancel', onCancel],
    ['click', onClick],
  ];
  for (const [type, fn] of listeners) win.addEventListener(type, fn, true);
  const stop = () => {
    for (const [type, fn] of listeners) win.removeEventListener(type, fn, true);
    installed.delete(win);
  };
  installed.set(win, stop);
  return stop;
}
