// The on-screen keyboard's behaviour, apart from drawing it: deciding when it opens (document
// listeners that run before the page's own), which field it types into, and the typing itself.
// The panel (OnScreenKeyboard) renders the open state and calls the key methods.
//
// Deciding to open, at a tap or a click on an eligible field: never in "off", always in
// "always"; in "auto" not when a real key was pressed after the last pointer press, else yes for
// a touch or a pen and no for a mouse (with no pointer press yet: yes on a coarse-pointer
// screen). A tap that moves more than 8 px (a scroll or a drag) or is cancelled opens nothing.
// A tap opens the keyboard only after its click, so that nothing the keyboard moves can catch it.
// While open the field's input mode is "none" (the system keyboard stays away); the keyboard
// closes when the field leaves the document, when the focus moves elsewhere, and in "auto" at a
// real key press. Single-threaded; listeners run synchronously after a change.
import type { KeyboardMode } from '../frame/storage';
import { createListeners } from '../helpers/listeners';
import type { CurrencyInfo } from '../helpers/money';
import type { LetterLanguage } from './layouts';
import {
  decimalRule, deleteBefore, fitsDecimalRule, insertAt, isEligibleField, padKindOf, setFieldValue,
  type DecimalRule, type Edit, type PadKind, type TypingField,
} from './typing';

export interface OpenKeyboard {
  readonly field: TypingField;
  readonly pad: PadKind;
  readonly letters: LetterLanguage;
  readonly symbols: boolean;
  readonly shift: boolean;
  /** A password field: the pad shows nothing of what is typed. */
  readonly secret: boolean;
  /** The field's direction: keys show their characters as the field will show them. */
  readonly fieldDir: 'ltr' | 'rtl';
  readonly rule: DecimalRule;
}

export interface KeyboardEnvironment {
  win: Window;
  /** The interface language: the first letter layout. */
  interfaceLanguage(): LetterLanguage;
  /** True on a screen whose main pointer is coarse (a touch screen). */
  coarsePointer(): boolean;
  /** Where a field outside dialogs lives (watched for its removal). */
  pageRoot(): Element | null;
}

/** A pending tap that moves further than this (in CSS pixels) is a scroll or a drag. */
export const TAP_SLOP_PX = 8;
/** How long a tap's release waits for its click before the keyboard opens without it. */
export const TAP_CLICK_WAIT_MS = 400;
export const BACKSPACE_FIRST_REPEAT_MS = 450;
export const BACKSPACE_REPEAT_MS = 70;

type PointerKind = 'mouse' | 'touch' | 'pen';

function pointerKind(e: Event): PointerKind {
  const t = (e as PointerEvent).pointerType;
  return t === 'touch' || t === 'pen' ? t : 'mouse';
}

/** A field's direction: its own or its nearest ancestor's `dir`, else the computed one. */
function directionOf(win: Window, field: TypingField): 'ltr' | 'rtl' {
  const attr = field.closest('[dir]')?.getAttribute('dir');
  if (attr === 'rtl' || attr === 'ltr') return attr;
  return win.getComputedStyle(field).direction === 'rtl' ? 'rtl' : 'ltr';
}

export function defaultEnvironment(win: Window, interfaceLanguage: () => LetterLanguage): KeyboardEnvironment {
  return {
    win,
    interfaceLanguage,
    coarsePointer: () => {
      try {
        return win.matchMedia?.('(pointer: coarse)').matches ?? false;
      } catch {
        return false;
      }
    },
    pageRoot: () => win.document.getElementById('root'),
  };
}

export class KeyboardController {
  private readonly env: KeyboardEnvironment;
  private mode: KeyboardMode = 'off';
  private attached = false;
  private open: OpenKeyboard | null = null;
  private panel: HTMLElement | null = null;
  private currency: CurrencyInfo | null = null;
  private readonly listeners = createListeners();

  // Pointer memory.
  private seq = 0;
  private lastPointer: { kind: PointerKind; seq: number } | null = null;
  private lastKeySeq = 0;
  private pendingTap: { field: TypingField; x: number; y: number } | null = null;
  private noOpen = false;
  /** A tap that opens the keyboard once its click is over. */
  private tapOpen: { field: TypingField; timer: number } | null = null;

  private synthetic: Event | null = null;
  private savedInputMode: string | null = null;
  private observer: MutationObserver | null = null;
  private lastLetters: LetterLanguage | null = null;
  /** A number input drops a value it cannot read yet ("12."): what was typed is kept here. */
  private numberText: { field: TypingField; text: string; stored: string } | null = null;
  private hold: { first: number | null; repeat: number | null; repeated: boolean } | null = null;

  constructor(env: KeyboardEnvironment) {
    this.env = env;
  }

  // --- the panel's view ------------------------------------------------------------------

  readonly subscribe = (l: () => void): (() => void) => this.listeners.subscribe(l);

  readonly getSnapshot = (): OpenKeyboard | null => this.open;

  private emit(): void {
    this.listeners.notify();
  }

  private update(change: Partial<OpenKeyboard>): void {
    if (!this.open) return;
    this.open = { ...this.open, ...change };
    this.emit();
  }

  setPanel(el: HTMLElement | null): void {
    this.panel = el;
  }

  setCurrency(currency: CurrencyInfo | null | undefined): void {
    this.currency = currency ?? null;
    if (this.open) this.update({ rule: decimalRule(this.open.field, this.open.pad, this.currency) });
  }

  setMode(mode: KeyboardMode): void {
    this.mode = mode;
    if (mode === 'off') {
      this.detach();
      this.close();
    } else {
      this.attach();
    }
  }

  destroy(): void {
    this.detach();
    this.close();
  }

  // --- document listeners ---------------------------------------------------------------

  /** The window listeners, all in the capture phase so they run before the page's own. */
  private listenerTable(): [string, (e: Event) => void][] {
    return [
      ['pointerdown', this.onPointerDown],
      ['pointermove', this.onPointerMove],
      ['pointerup', this.onPointerUp],
      ['pointercancel', this.onPointerCancel],
      ['keydown', this.onKeyDown],
      ['focusin', this.onFocusIn],
      ['focusout', this.onFocusOut],
      ['click', this.onClick],
    ];
  }

  private attach(): void {
    if (this.attached) return;
    this.attached = true;
    for (const [type, handler] of this.listenerTable()) this.env.win.addEventListener(type, handler, true);
  }

  private detach(): void {
    if (!this.attached) return;
    this.attached = false;
    for (const [type, handler] of this.listenerTable()) this.env.win.removeEventListener(type, handler, true);
    this.pendingTap = null;
    this.cancelTapOpen();
  }

  private inPanel(target: EventTarget | null): boolean {
    return this.panel !== null && target instanceof Node && this.panel.contains(target);
  }

  /** Whether a tap or click now opens the keyboard. */
  shouldOpen(): boolean {
    if (this.mode === 'off') return false;
    if (this.mode === 'always') return true;
    const pointer = this.lastPointer;
    if (this.lastKeySeq > (pointer?.seq ?? 0)) return false;
    if (!pointer) return this.env.coarsePointer();
    return pointer.kind !== 'mouse';
  }

  private readonly onPointerDown = (e: Event): void => {
    const kind = pointerKind(e);
    this.lastPointer = { kind, seq: ++this.seq };
    this.pendingTap = null;
    this.noOpen = false;
    if (this.inPanel(e.target) || !isEligibleField(e.target)) return;
    const p = e as PointerEvent;
    if (kind === 'mouse' && p.button !== 0) {
      this.noOpen = true;
      return;
    }
    this.pendingTap = { field: e.target, x: p.clientX, y: p.clientY };
  };

  private readonly onPointerMove = (e: Event): void => {
    const tap = this.pendingTap;
    if (!tap) return;
    const p = e as PointerEvent;
    if (Math.hypot(p.clientX - tap.x, p.clientY - tap.y) > TAP_SLOP_PX) {
      this.pendingTap = null;
      this.noOpen = true;
    }
  };

  private readonly onPointerCancel = (): void => {
    if (this.pendingTap) this.noOpen = true;
    this.pendingTap = null;
  };

  // A tap opens the keyboard only once its click has been delivered: the panel (and a dialog
  // lifted above it) moves things under the finger, and the click of the same tap would land
  // on a key or on the backdrop. The browser sends the click after the release; when none
  // comes (the page swallowed it) the keyboard opens a moment later all the same.
  private readonly onPointerUp = (): void => {
    const tap = this.pendingTap;
    this.pendingTap = null;
    this.cancelTapOpen();
    if (!tap || !tap.field.isConnected || !isEligibleField(tap.field) || !this.shouldOpen()) return;
    const field = tap.field;
    this.tapOpen = { field, timer: this.env.win.setTimeout(() => this.openAfterTap(field), TAP_CLICK_WAIT_MS) };
  };

  private cancelTapOpen(): void {
    if (this.tapOpen) this.env.win.clearTimeout(this.tapOpen.timer);
    this.tapOpen = null;
  }

  /** Opens on the tapped field, once the tap's click is over; it must still be there and focused. */
  private openAfterTap(field: TypingField): void {
    if (this.tapOpen?.field !== field) return;
    this.cancelTapOpen();
    if (field.isConnected && isEligibleField(field) && this.env.win.document.activeElement === field) this.openOn(field);
  }

  private readonly onKeyDown = (e: Event): void => {
    if (e === this.synthetic) return;
    this.lastKeySeq = ++this.seq;
    if (this.mode === 'auto' && this.open) this.close();
  };

  // The focus moves at the press of a tap, before its release and click: closing at once would
  // move the page under the finger (the inset goes, a lifted field drops back) and the click
  // would miss the button that was tapped. The keyboard closes on the next turn instead, unless
  // the focus came back to its field by then.
  private readonly onFocusIn = (e: Event): void => {
    const open = this.open;
    if (!open || this.inPanel(e.target)) return;
    if (isEligibleField(e.target) && e.target === open.field) return;
    this.env.win.setTimeout(() => {
      if (this.open?.field !== open.field) return;
      if (open.field.isConnected && this.env.win.document.activeElement === open.field) return;
      this.close();
    }, 0);
  };

  private readonly onFocusOut = (e: Event): void => {
    const open = this.open;
    if (!open) return;
    if (isEligibleField((e as FocusEvent).relatedTarget)) return;
    this.env.win.setTimeout(() => {
      if (this.open?.field !== open.field) return;
      const active = this.env.win.document.activeElement;
      if (open.field.isConnected && active === open.field) return;
      if (open.field.isConnected && this.inPanel(active)) {
        open.field.focus({ preventScroll: true });
        return;
      }
      this.close();
    }, 0);
  };

  private readonly onClick = (e: Event): void => {
    const tapped = this.tapOpen?.field;
    if (tapped) {
      // The click of an opening tap, wherever it landed (its target is fixed by now).
      this.openAfterTap(tapped);
      return;
    }
    const target = e.target;
    if (!isEligibleField(target) || this.env.win.document.activeElement !== target) return;
    if (this.noOpen || !this.shouldOpen()) return;
    this.openOn(target);
  };

  // --- opening and closing --------------------------------------------------------------

  /** Opens on `field` (closing it elsewhere first); nothing when it is open there already. */
  openOn(field: TypingField): void {
    if (this.open?.field === field) return;
    if (this.open) this.close();
    const inputMode = field.getAttribute('inputmode');
    const pad = padKindOf(field, inputMode);
    const letters: LetterLanguage =
      field.lang === 'ar' ? 'ar' : field.dir === 'ltr' ? 'en' : (this.lastLetters ?? this.env.interfaceLanguage());
    this.lastLetters = letters;
    this.savedInputMode = inputMode;
    field.setAttribute('inputmode', 'none');
    this.watchRemoval(field);
    this.open = {
      field,
      pad,
      letters,
      symbols: false,
      shift: false,
      secret: field instanceof HTMLInputElement && field.type === 'password',
      fieldDir: directionOf(this.env.win, field),
      rule: decimalRule(field, pad, this.currency),
    };
    this.emit();
  }

  close(): void {
    const open = this.open;
    this.stopHold();
    this.observer?.disconnect();
    this.observer = null;
    this.numberText = null;
    if (!open) return;
    if (this.savedInputMode === null) open.field.removeAttribute('inputmode');
    else open.field.setAttribute('inputmode', this.savedInputMode);
    this.savedInputMode = null;
    this.open = null;
    this.env.win.document.documentElement.style.removeProperty('--keyboard-inset');
    this.emit();
  }

  private watchRemoval(field: TypingField): void {
    const Observer = (this.env.win as Window & { MutationObserver?: typeof MutationObserver }).MutationObserver;
    if (!Observer) return;
    const observer = new Observer(() => {
      if (!field.isConnected && this.open?.field === field) this.close();
    });
    const doc = this.env.win.document;
    const dialog = field.closest('[role="dialog"]');
    if (dialog) {
      observer.observe(dialog, { childList: true, subtree: true });
      observer.observe(doc.body, { childList: true });
    } else {
      observer.observe(this.env.pageRoot() ?? doc.body, { childList: true, subtree: true });
    }
    this.observer = observer;
  }

  // --- typing -----------------------------------------------------------------------------

  /** The field's text and selection; a number input counts its caret at the end. */
  private read(field: TypingField): { value: string; start: number; end: number } {
    const shadow = this.numberText;
    const value = shadow && shadow.field === field && shadow.stored === field.value ? shadow.text : field.value;
    let start: number | null = null;
    let end: number | null = null;
    try {
      start = field.selectionStart;
      end = field.selectionEnd;
    } catch {
      // a number input has no selection
    }
    if (start === null || end === null || value !== field.value) return { value, start: value.length, end: value.length };
    return { value, start, end };
  }

  private write(field: TypingField, edit: Edit, inputType: string, data: string | null): void {
    setFieldValue(field, edit.value, inputType, data);
    this.numberText = field instanceof HTMLInputElement && field.type === 'number' ? { field, text: edit.value, stored: field.value } : null;
    try {
      field.setSelectionRange(edit.caret, edit.caret);
    } catch {
      // a number input has no caret to place
    }
  }

  private refocus(field: TypingField): void {
    if (field.isConnected && this.env.win.document.activeElement !== field) field.focus({ preventScroll: true });
  }

  /**
   * Types `text` at the caret. Refused (answers false) beyond the field's maximum length, and
   * on number pads when it would give a second separator or too many fraction digits.
   */
  typeText(text: string): boolean {
    const open = this.open;
    if (!open) return false;
    const { field } = open;
    const { value, start, end } = this.read(field);
    const edit = insertAt(value, start, end, text);
    const max = field.maxLength;
    if (max > 0 && edit.value.length > max) return false;
    if (open.pad !== 'text' && !fitsDecimalRule(edit.value, open.rule)) return false;
    this.write(field, edit, text === '\n' ? 'insertLineBreak' : 'insertText', text);
    this.refocus(field);
    return true;
  }

  /** A key of the letter rows: typed, and a shift that was on turns off. */
  typeLetter(text: string): void {
    this.typeText(text);
    if (this.open?.shift) this.update({ shift: false });
  }

  /** Deletes the selection, or the code point before the caret. */
  deleteBack(): void {
    const open = this.open;
    if (!open) return;
    const { value, start, end } = this.read(open.field);
    const edit = deleteBefore(value, start, end);
    if (edit) this.write(open.field, edit, 'deleteContentBackward', null);
    this.refocus(open.field);
  }

  /** Backspace pressed: repeats after 450 ms, then every 70 ms, while held. */
  backspaceDown(): void {
    this.stopHold();
    const w = this.env.win;
    const hold: { first: number | null; repeat: number | null; repeated: boolean } = { first: null, repeat: null, repeated: false };
    hold.first = w.setTimeout(() => {
      hold.first = null;
      hold.repeated = true;
      this.deleteBack();
      hold.repeat = w.setInterval(() => this.deleteBack(), BACKSPACE_REPEAT_MS);
    }, BACKSPACE_FIRST_REPEAT_MS);
    this.hold = hold;
  }

  /** Backspace released: deletes once, unless the press already repeated. */
  backspaceUp(): void {
    const hold = this.hold;
    this.stopHold();
    if (hold && !hold.repeated) this.deleteBack();
  }

  /** The press left the key or was cancelled: no delete. */
  backspaceCancel(): void {
    this.stopHold();
  }

  private stopHold(): void {
    const hold = this.hold;
    if (!hold) return;
    if (hold.first !== null) this.env.win.clearTimeout(hold.first);
    if (hold.repeat !== null) this.env.win.clearInterval(hold.repeat);
    this.hold = null;
  }

  toggleShift(): void {
    if (this.open && !this.open.symbols) this.update({ shift: !this.open.shift });
  }

  toggleSymbols(): void {
    if (this.open) this.update({ symbols: !this.open.symbols });
  }

  /** The other letter language; shift turns off. */
  switchLetters(): void {
    if (!this.open) return;
    const letters: LetterLanguage = this.open.letters === 'en' ? 'ar' : 'en';
    this.lastLetters = letters;
    this.update({ letters, shift: false });
  }

  /**
   * Sends an Enter key press to the field. When the page handles it, nothing more; otherwise a
   * text area gets a new line and any other field submits its form, and the keyboard closes
   * with the field losing the focus.
   */
  enter(): void {
    const open = this.open;
    if (!open) return;
    const { field } = open;
    const press = new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true });
    this.synthetic = press;
    let handled: boolean;
    try {
      handled = !field.dispatchEvent(press);
    } finally {
      this.synthetic = null;
    }
    if (handled) return;
    if (field instanceof HTMLTextAreaElement) {
      this.typeText('\n');
      return;
    }
    field.form?.requestSubmit();
    if (this.open?.field === field && this.env.win.document.activeElement === field) {
      this.close();
      field.blur();
    }
  }

  /** Closes the keyboard and takes the focus from the field. */
  done(): void {
    const open = this.open;
    if (!open) return;
    this.close();
    open.field.blur();
  }
}
