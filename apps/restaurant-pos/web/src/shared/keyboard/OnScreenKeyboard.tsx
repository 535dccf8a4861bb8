// The till's own keyboard, docked at the bottom of the window and mounted once at the page
// root. It types into the field that opened it exactly as a real keyboard would; pressing on it
// never takes the focus from that field. While open, its height is published on the document's
// root element as "--keyboard-inset", so dialogs, the toaster and the frame stay above it, and
// the field with its form's action is brought above it (reveal.ts), scrolled back on closing.
// Letter rows and the number pad run left to right in both languages.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';
import { currentLang, languageOf, useT } from '../i18n';
import type { CurrencyInfo } from '../helpers/money';
import { BackspaceIcon, EnterIcon, KeyboardHideIcon, ShiftIcon } from '../ui/icons';
import { defaultEnvironment, KeyboardController, type OpenKeyboard } from './controller';
import { COMMA, DOTTED_CIRCLE, isCombiningMark, letterRows } from './layouts';
import { useKeyboardMode } from './mode';
import { fieldForm, formAction, restoreScroll, revealAbove, type Moved } from './reveal';
import './keyboard.css';

interface KeyProps {
  name: string;
  label?: ReactNode;
  /** Named by what it shows, with `name` as its tooltip (a short label such as "EN"). */
  shownName?: boolean;
  className?: string;
  style?: CSSProperties;
  onPress?: () => void;
  hold?: { down(): void; up(): void; cancel(): void };
  pressed?: boolean;
}

function Key({ name, label, shownName = false, className, style, onPress, hold, pressed }: KeyProps) {
  return (
    <button
      type="button"
      tabIndex={-1}
      className={['osk-key', className].filter(Boolean).join(' ')}
      style={style}
      aria-label={shownName ? undefined : name}
      title={shownName ? name : undefined}
      aria-pressed={pressed}
      data-key={name}
      onClick={onPress}
      onPointerDown={hold ? () => hold.down() : undefined}
      onPointerUp={hold ? () => hold.up() : undefined}
      onPointerLeave={hold ? () => hold.cancel() : undefined}
      onPointerCancel={hold ? () => hold.cancel() : undefined}
    >
      {label ?? name}
    </button>
  );
}

function TextPad({ ctl, open }: { ctl: KeyboardController; open: OpenKeyboard }) {
  const t = useT();
  const rows = letterRows(open.letters, open.shift, open.symbols);
  const backspace = { down: () => ctl.backspaceDown(), up: () => ctl.backspaceUp(), cancel: () => ctl.backspaceCancel() };
  // Each character is shown in the field's direction, so a bracket shows as it will be typed
  // (mirrored in a right-to-left field).
  const letterKey = (k: string) => (
    <Key key={k} name={k} label={<span dir={open.fieldDir}>{isCombiningMark(k) ? DOTTED_CIRCLE + k : k}</span>} onPress={() => ctl.typeLetter(k)} />
  );
  const other = languageOf(open.letters === 'en' ? 'ar' : 'en');
  return (
    <div className="osk-text" data-letters={open.letters} data-symbols={open.symbols}>
      <div className="osk-row">{rows[0].map(letterKey)}</div>
      <div className="osk-row">{rows[1].map(letterKey)}</div>
      <div className="osk-row">
        {open.symbols ? null : (
          <Key name={t('keyboard.shift')} label={<ShiftIcon />} className="osk-wide" pressed={open.shift} onPress={() => ctl.toggleShift()} />
        )}
        {rows[2].map(letterKey)}
        <Key name={t('keyboard.backspace')} label={<BackspaceIcon />} className="osk-wide" hold={backspace} />
      </div>
      <div className="osk-row">
        <Key
          name={open.symbols ? t('keyboard.letters') : t('keyboard.symbols')}
          className="osk-wide"
          onPress={() => ctl.toggleSymbols()}
        />
        <Key
          name={other.name}
          label={open.letters === 'en' ? t('keyboard.toArabic') : t('keyboard.toEnglish')}
          shownName
          onPress={() => ctl.switchLetters()}
        />
        <Key name={COMMA[open.letters]} label={<span dir={open.fieldDir}>{COMMA[open.letters]}</span>} onPress={() => ctl.typeText(COMMA[open.letters])} />
        <Key name={t('keyboard.space')} className="osk-space" onPress={() => ctl.typeText(' ')} />
        <Key name="." onPress={() => ctl.typeText('.')} />
        <Key name={t('keyboard.enter')} label={<EnterIcon />} className="osk-wide osk-accent" onPress={() => ctl.enter()} />
        <Key name={t('keyboard.done')} label={<KeyboardHideIcon />} className="osk-wide" onPress={() => ctl.done()} />
      </div>
    </div>
  );
}

function NumberPad({ ctl, open }: { ctl: KeyboardController; open: OpenKeyboard }) {
  const t = useT();
  const extra =
    open.pad === 'phone'
      ? { name: '+', text: '+' }
      : open.pad === 'decimal' && open.rule.places !== 0
        ? { name: t('keyboard.decimal'), text: open.rule.separator }
        : null;
  const backspace = { down: () => ctl.backspaceDown(), up: () => ctl.backspaceUp(), cancel: () => ctl.backspaceCancel() };
  const digit = (d: string, column: number, row: number) => (
    <Key key={d} name={d} style={{ gridColumn: column, gridRow: row }} onPress={() => ctl.typeText(d)} />
  );
  return (
    <div className="osk-numbers" data-pad={open.pad}>
      {digit('1', 1, 1)}
      {digit('2', 2, 1)}
      {digit('3', 3, 1)}
      <Key name={t('keyboard.backspace')} label={<BackspaceIcon />} style={{ gridColumn: 4, gridRow: 1 }} hold={backspace} />
      {digit('4', 1, 2)}
      {digit('5', 2, 2)}
      {digit('6', 3, 2)}
      <Key
        name={t('keyboard.enter')}
        label={<EnterIcon />}
        className="osk-accent"
        style={{ gridColumn: 4, gridRow: '2 / span 2' }}
        onPress={() => ctl.enter()}
      />
      {digit('7', 1, 3)}
      {digit('8', 2, 3)}
      {digit('9', 3, 3)}
      <Key name="0" style={{ gridColumn: extra ? '1 / span 2' : '1 / span 3', gridRow: 4 }} onPress={() => ctl.typeText('0')} />
      {extra ? (
        <Key name={extra.name} label={extra.text} style={{ gridColumn: 3, gridRow: 4 }} onPress={() => ctl.typeText(extra.text)} />
      ) : null}
      <Key name={t('keyboard.done')} label={<KeyboardHideIcon />} style={{ gridColumn: 4, gridRow: 4 }} onPress={() => ctl.done()} />
    </div>
  );
}

export interface OnScreenKeyboardProps {
  /** The outlet's currency settings, once known: the decimal separator and places. */
  currency?: CurrencyInfo | null;
  /** For tests: the controller to drive (made here otherwise). */
  controller?: KeyboardController;
}

export function OnScreenKeyboard({ currency = null, controller }: OnScreenKeyboardProps) {
  const t = useT();
  const mode = useKeyboardMode();
  const [ctl] = useState(() => controller ?? new KeyboardController(defaultEnvironment(window, () => currentLang())));
  useEffect(() => ctl.setMode(mode), [ctl, mode]);
  useEffect(() => () => ctl.destroy(), [ctl]);
  useEffect(() => ctl.setCurrency(currency), [ctl, currency]);
  const open = useSyncExternalStore(ctl.subscribe, ctl.getSnapshot, ctl.getSnapshot);

  const panel = useRef<HTMLDivElement | null>(null);
  const setPanel = useCallback(
    (el: HTMLDivElement | null) => {
      panel.current = el;
      ctl.setPanel(el);
    },
    [ctl],
  );

  // Publish the height while open (and again when it changes), then bring the field and its
  // form's action above the keyboard on the next frame, and again whenever the form changes size
  // while it is open (what is typed can add a box above the action: a reason to give); on
  // closing, scroll back what was moved.
  const field = open?.field ?? null;
  useLayoutEffect(() => {
    const el = panel.current;
    if (!field || !el) return undefined;
    const root = document.documentElement;
    const moved: Moved = new Map();
    let frame = 0;
    const publish = () => {
      root.style.setProperty('--keyboard-inset', `${Math.round(el.getBoundingClientRect().height)}px`);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => revealAbove(field, el.getBoundingClientRect().top, formAction(field), moved));
    };
    publish();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(publish) : null;
    ro?.observe(el);
    const form = fieldForm(field);
    if (form) ro?.observe(form);
    return () => {
      ro?.disconnect();
      cancelAnimationFrame(frame);
      root.style.removeProperty('--keyboard-inset');
      restoreScroll(moved);
    };
  }, [field]);

  if (!open) return null;
  const numbers = open.pad !== 'text';
  return (
    <div
      ref={setPanel}
      className={`osk${numbers ? ' osk-numpad' : ''}`}
      dir="ltr"
      role="region"
      aria-label={t('keyboard.title')}
      data-testid="on-screen-keyboard"
      data-pad={open.pad}
      data-secret={open.secret || undefined}
      onPointerDown={(e) => e.preventDefault()}
      onMouseDown={(e) => e.preventDefault()}
    >
      {numbers ? <NumberPad ctl={ctl} open={open} /> : <TextPad ctl={ctl} open={open} />}
    </div>
  );
}
