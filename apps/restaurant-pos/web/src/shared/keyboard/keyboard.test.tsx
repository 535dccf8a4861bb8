import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CurrencyInfo } from '../helpers/money';
import { defaultEnvironment, KeyboardController, TAP_CLICK_WAIT_MS, type KeyboardEnvironment } from './controller';
import { setKeyboardMode, type KeyboardMode } from './mode';
import { OnScreenKeyboard } from './OnScreenKeyboard';
import { decimalRule, deleteBefore, fitsDecimalRule, padKindOf, type PadKind } from './typing';

const OMR: CurrencyInfo = { code: 'OMR', symbol: 'OMR', precision: 3, numberFormat: '#,###.###', rounding: 'half_even' };
const EUROPEAN: CurrencyInfo = { code: 'EUR', symbol: '€', precision: 2, numberFormat: '#.###,##' };

type Kind = 'mouse' | 'touch' | 'pen';

function pointer(target: Element, type: string, kind: Kind, x = 10, y = 10, button = 0): void {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button });
  Object.defineProperty(e, 'pointerType', { value: kind });
  target.dispatchEvent(e);
}

/** A tap or click in the order the browser sends it: focus comes before the release for a mouse, after it for a finger. */
function tap(el: HTMLElement, kind: Kind = 'touch', move?: { x: number; y: number }): void {
  act(() => {
    pointer(el, 'pointerdown', kind);
    if (kind === 'mouse') el.focus();
    if (move) pointer(el, 'pointermove', kind, move.x, move.y);
    pointer(el, 'pointerup', kind, move?.x ?? 10, move?.y ?? 10);
    if (kind !== 'mouse') el.focus();
    el.click();
  });
}

function env(coarse = false): KeyboardEnvironment {
  return { ...defaultEnvironment(window, () => 'en'), coarsePointer: () => coarse };
}

function setup(mode: KeyboardMode, html: string, options: { coarse?: boolean; currency?: CurrencyInfo | null } = {}) {
  document.body.innerHTML = `<div id="root">${html}</div>`;
  const ctl = new KeyboardController(env(options.coarse));
  ctl.setMode(mode);
  ctl.setCurrency(options.currency ?? null);
  const field = (sel = 'input, textarea') => document.querySelector(sel) as HTMLInputElement;
  return { ctl, field, isOpen: () => ctl.getSnapshot() !== null };
}

let controllers: KeyboardController[] = [];
function track(ctl: KeyboardController) {
  controllers.push(ctl);
  return ctl;
}

beforeEach(() => {
  setKeyboardMode('auto');
});

afterEach(() => {
  act(() => {
    for (const c of controllers) c.destroy();
  });
  controllers = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('deciding to open', () => {
  it.each([
    ['auto', 'mouse', false],
    ['auto', 'touch', true],
    ['auto', 'pen', true],
    ['always', 'mouse', true],
    ['always', 'touch', true],
    ['off', 'touch', false],
    ['off', 'mouse', false],
  ] as const)('in %s a %s tap opens: %s', (mode, kind, opens) => {
    const s = setup(mode, '<input type="text">');
    track(s.ctl);
    tap(s.field(), kind);
    expect(s.isOpen()).toBe(opens);
  });

  it('in auto a real key press closes it and it stays closed until the next tap', () => {
    const s = setup('auto', '<input type="text">');
    track(s.ctl);
    tap(s.field(), 'touch');
    expect(s.isOpen()).toBe(true);
    act(() => void fireEvent.keyDown(s.field(), { key: 'a' }));
    expect(s.isOpen()).toBe(false);
    act(() => s.field().click());
    expect(s.isOpen()).toBe(false);
    tap(s.field(), 'touch');
    expect(s.isOpen()).toBe(true);
  });

  it('in always a real key press leaves it open', () => {
    const s = setup('always', '<input type="text">');
    track(s.ctl);
    tap(s.field(), 'mouse');
    act(() => void fireEvent.keyDown(s.field(), { key: 'a' }));
    expect(s.isOpen()).toBe(true);
  });

  it.each([
    [8, true],
    [9, false],
  ])('a finger that moves %i px before lifting opens: %s', (dy, opens) => {
    const s = setup('auto', '<input type="text">');
    track(s.ctl);
    tap(s.field(), 'touch', { x: 10, y: 10 + dy });
    expect(s.isOpen()).toBe(opens);
  });

  it('a tap opens only once its click is over, wherever the click lands', () => {
    const s = setup('auto', '<input type="text"><button type="button">elsewhere</button>');
    track(s.ctl);
    const field = s.field();
    act(() => {
      pointer(field, 'pointerdown', 'touch');
      pointer(field, 'pointerup', 'touch');
      field.focus();
    });
    expect(s.isOpen()).toBe(false);
    act(() => (document.querySelector('button') as HTMLButtonElement).click());
    expect(s.ctl.getSnapshot()?.field).toBe(field);
  });

  it.each([
    [true, true],
    [false, false],
  ])('a tap whose click never comes opens 400 ms after the release when the field has the focus (%s): %s', (focused, opens) => {
    vi.useFakeTimers();
    const s = setup('auto', '<input type="text">');
    track(s.ctl);
    act(() => {
      pointer(s.field(), 'pointerdown', 'touch');
      pointer(s.field(), 'pointerup', 'touch');
      if (focused) s.field().focus();
    });
    act(() => void vi.advanceTimersByTime(TAP_CLICK_WAIT_MS - 1));
    expect(s.isOpen()).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(s.isOpen()).toBe(opens);
  });

  it('a cancelled touch and a press with another mouse button open nothing', () => {
    const s = setup('always', '<input type="text">');
    track(s.ctl);
    act(() => {
      pointer(s.field(), 'pointerdown', 'touch');
      pointer(s.field(), 'pointercancel', 'touch');
      s.field().focus();
      s.field().click();
    });
    expect(s.isOpen()).toBe(false);
    act(() => {
      pointer(s.field(), 'pointerdown', 'mouse', 10, 10, 2);
      pointer(s.field(), 'pointerup', 'mouse', 10, 10, 2);
      s.field().click();
    });
    expect(s.isOpen()).toBe(false);
  });

  it.each([
    [true, true],
    [false, false],
  ])('with no pointer press yet a click opens on a coarse-pointer screen (%s): %s', (coarse, opens) => {
    const s = setup('auto', '<input type="text">', { coarse });
    track(s.ctl);
    act(() => {
      s.field().focus();
      s.field().click();
    });
    expect(s.isOpen()).toBe(opens);
  });

  it.each([
    ['<input type="text" disabled>', false],
    ['<input type="text" readonly>', false],
    ['<input type="checkbox">', false],
    ['<input type="date">', false],
    ['<textarea></textarea>', true],
    ['<input type="search">', true],
    ['<input type="password">', true],
  ])('%s is served: %s', (html, opens) => {
    const s = setup('always', html);
    track(s.ctl);
    tap(s.field(), 'touch');
    expect(s.isOpen()).toBe(opens);
  });
});

describe('the open keyboard', () => {
  it.each([
    ['<input type="text">', 'text'],
    ['<input type="number">', 'decimal'],
    ['<input type="text" inputmode="decimal">', 'decimal'],
    ['<input type="tel">', 'phone'],
    ['<input type="text" inputmode="tel">', 'phone'],
    ['<input type="text" inputmode="numeric">', 'integer'],
    ['<textarea inputmode="numeric"></textarea>', 'integer'],
  ] as [string, PadKind][])('%s gets the %s pad', (html, pad) => {
    document.body.innerHTML = html;
    expect(padKindOf(document.body.firstElementChild as HTMLInputElement)).toBe(pad);
  });

  it('keeps the system keyboard away while open and gives the field its input mode back', () => {
    const s = setup('auto', '<input type="text" inputmode="decimal"><input id="plain" type="text">');
    track(s.ctl);
    tap(s.field(), 'touch');
    expect(s.ctl.getSnapshot()?.pad).toBe('decimal');
    expect(s.field().getAttribute('inputmode')).toBe('none');
    act(() => s.ctl.done());
    expect(s.field().getAttribute('inputmode')).toBe('decimal');
    const plain = s.field('#plain');
    tap(plain, 'touch');
    act(() => s.ctl.close());
    expect(plain.hasAttribute('inputmode')).toBe(false);
  });

  it("picks the letters from the field's language or direction, else the last ones used", () => {
    const s = setup('auto', '<input id="a" type="text"><input id="ar" type="text" lang="ar"><input id="ltr" type="text" dir="ltr">');
    track(s.ctl);
    const letters = (sel: string) => {
      tap(s.field(sel), 'touch');
      return s.ctl.getSnapshot()?.letters;
    };
    expect(letters('#a')).toBe('en');
    expect(letters('#ar')).toBe('ar');
    expect(letters('#a')).toBe('ar');
    expect(letters('#ltr')).toBe('en');
    act(() => s.ctl.switchLetters());
    expect(letters('#a')).toBe('ar');
  });

  it('moves to another field only by closing and opening again, with the switches off', () => {
    const s = setup('auto', '<input id="a" type="text"><input id="b" type="text">');
    track(s.ctl);
    tap(s.field('#a'), 'touch');
    act(() => {
      s.ctl.toggleShift();
      s.ctl.toggleSymbols();
    });
    tap(s.field('#b'), 'touch');
    expect(s.ctl.getSnapshot()).toMatchObject({ field: s.field('#b'), shift: false, symbols: false });
    expect(s.field('#a').hasAttribute('inputmode')).toBe(false);
  });

  it('closes on the next turn when the focus moves to something that takes no typing', async () => {
    vi.useFakeTimers();
    const s = setup('auto', '<input type="text"><button>OK</button>');
    track(s.ctl);
    tap(s.field(), 'touch');
    act(() => void vi.advanceTimersByTime(500));
    act(() => (document.querySelector('button') as HTMLButtonElement).focus());
    expect(s.isOpen()).toBe(true);
    act(() => void vi.advanceTimersByTime(0));
    expect(s.isOpen()).toBe(false);
    vi.useRealTimers();
  });

  it('lets the tap that moves the focus to a button reach that button before it closes', async () => {
    vi.useFakeTimers();
    const s = setup('auto', '<input type="text"><button>OK</button>');
    track(s.ctl);
    tap(s.field(), 'touch');
    act(() => void vi.advanceTimersByTime(500));
    const button = document.querySelector('button') as HTMLButtonElement;
    const seen: boolean[] = [];
    button.addEventListener('click', () => seen.push(s.isOpen()));
    tap(button, 'touch');
    expect(seen).toEqual([true]);
    act(() => void vi.advanceTimersByTime(0));
    expect(s.isOpen()).toBe(false);
    vi.useRealTimers();
  });

  it('closes on the next turn when the field loses the focus to nothing', async () => {
    vi.useFakeTimers();
    const s = setup('auto', '<input type="text">');
    track(s.ctl);
    tap(s.field(), 'touch');
    act(() => s.field().blur());
    expect(s.isOpen()).toBe(true);
    act(() => void vi.advanceTimersByTime(0));
    expect(s.isOpen()).toBe(false);
  });

  it.each([
    ['a dialog drawn into the body closes', (root: HTMLElement) => {
      const backdrop = document.createElement('div');
      backdrop.innerHTML = '<div role="dialog"><input type="text"></div>';
      document.body.append(backdrop);
      return () => backdrop.remove();
    }],
    ['a section of the page is taken away', (root: HTMLElement) => {
      root.innerHTML = '<section><input type="text"></section>';
      return () => root.querySelector('section')!.remove();
    }],
  ])('closes and removes the inset when its field leaves the document: %s', async (_what, build) => {
    const s = setup('auto', '');
    track(s.ctl);
    const remove = build(document.getElementById('root')!);
    tap(s.field(), 'touch');
    expect(s.isOpen()).toBe(true);
    document.documentElement.style.setProperty('--keyboard-inset', '300px');
    remove();
    await act(async () => {
      await Promise.resolve();
    });
    expect(s.isOpen()).toBe(false);
    expect(document.documentElement.style.getPropertyValue('--keyboard-inset')).toBe('');
  });
});

describe('typing', () => {
  function typed(html: string, keys: string[], currency: CurrencyInfo | null = OMR) {
    const s = setup('always', html, { currency });
    track(s.ctl);
    tap(s.field(), 'touch');
    const accepted = keys.map((k) => s.ctl.typeText(k));
    return { value: s.field().value, accepted, s };
  }

  it('a fourth fraction digit for a three-place currency is refused', () => {
    const r = typed('<input type="text" inputmode="decimal">', ['1', '2', '.', '3', '4', '5', '6', '.']);
    expect(r.value).toBe('12.345');
    expect(r.accepted).toEqual([true, true, true, true, true, true, false, false]);
  });

  it.each([
    ['the currency of the outlet', '<input inputmode="decimal">', OMR, { separator: '.', places: 3 }],
    ['a comma currency', '<input inputmode="decimal">', EUROPEAN, { separator: ',', places: 2 }],
    ['an unknown currency', '<input inputmode="decimal">', null, { separator: '.', places: null }],
    ['data-decimals 0', '<input inputmode="decimal" data-decimals="0">', EUROPEAN, { separator: '.', places: 0 }],
    ['data-decimals 2', '<input type="number" data-decimals="2">', OMR, { separator: '.', places: 2 }],
    ['an integer pad', '<input inputmode="numeric">', EUROPEAN, { separator: ',', places: 0 }],
    ['a phone pad', '<input type="tel">', null, { separator: '.', places: 0 }],
  ] as const)('the decimal rule with %s', (_what, html, currency, rule) => {
    document.body.innerHTML = html;
    const field = document.body.firstElementChild as HTMLInputElement;
    expect(decimalRule(field, padKindOf(field), currency)).toEqual(rule);
  });

  it.each([
    ['12.34', { separator: '.', places: 2 }, true],
    ['12.345', { separator: '.', places: 2 }, false],
    ['1.2.3', { separator: '.', places: null }, false],
    ['123456.7890123', { separator: '.', places: null }, true],
    ['12,5', { separator: ',', places: 1 }, true],
    ['12.', { separator: '.', places: 0 }, true],
  ] as const)('%s fits %j: %s', (text, rule, fits) => {
    expect(fitsDecimalRule(text, rule)).toBe(fits);
  });

  it('a field with a maximum length refuses typing beyond it', () => {
    expect(typed('<input type="text" maxlength="3">', ['a', 'b', 'c', 'd']).value).toBe('abc');
  });

  it('replaces the selection and leaves the caret after the insertion', () => {
    const s = setup('always', '<input type="text" value="hello">');
    track(s.ctl);
    tap(s.field(), 'touch');
    s.field().setSelectionRange(1, 4);
    s.ctl.typeText('ipp');
    expect(s.field().value).toBe('hippo');
    expect([s.field().selectionStart, s.field().selectionEnd]).toEqual([4, 4]);
  });

  it('a number input keeps a trailing separator it cannot show yet', () => {
    const r = typed('<input type="number">', ['1', '2', '.', '5']);
    expect(r.value).toBe('12.5');
  });

  it('sends an input event that a React field sees as an edit', () => {
    function Form() {
      const [v, setV] = useState('');
      return (
        <>
          <input aria-label="name" value={v} onChange={(e) => setV(e.target.value.toUpperCase())} />
          <output>{v}</output>
        </>
      );
    }
    const ctl = track(new KeyboardController(env()));
    render(
      <>
        <Form />
        <OnScreenKeyboard controller={ctl} />
      </>,
    );
    tap(screen.getByLabelText('name'), 'touch');
    fireEvent.click(screen.getByRole('button', { name: 'q' }));
    fireEvent.click(screen.getByRole('button', { name: 'w' }));
    expect(document.querySelector('output')!.textContent).toBe('QW');
  });

  it.each([
    ['ab', 2, 2, { value: 'a', caret: 1 }],
    ['ab', 0, 0, null],
    ['abcd', 1, 3, { value: 'ad', caret: 1 }],
    ['a😀', 3, 3, { value: 'a', caret: 1 }],
    ['لا', 2, 2, { value: 'ل', caret: 1 }],
  ] as const)('backspace in %j at %i..%i', (value, start, end, want) => {
    expect(deleteBefore(value, start, end)).toEqual(want);
  });

  it('a held backspace repeats after 450 ms, then every 70 ms, and does not delete again on release', () => {
    vi.useFakeTimers();
    const s = setup('always', '<input type="text" value="abcdefgh">');
    track(s.ctl);
    tap(s.field(), 'touch');
    s.field().setSelectionRange(8, 8);
    s.ctl.backspaceDown();
    vi.advanceTimersByTime(449);
    expect(s.field().value).toBe('abcdefgh');
    vi.advanceTimersByTime(1);
    expect(s.field().value).toBe('abcdefg');
    vi.advanceTimersByTime(140);
    expect(s.field().value).toBe('abcde');
    s.ctl.backspaceUp();
    vi.advanceTimersByTime(500);
    expect(s.field().value).toBe('abcde');
    s.ctl.backspaceDown();
    s.ctl.backspaceUp();
    expect(s.field().value).toBe('abcd');
  });

  it('a typed letter with shift on turns shift off', () => {
    const ctl = track(new KeyboardController(env()));
    render(
      <>
        <input aria-label="name" />
        <OnScreenKeyboard controller={ctl} />
      </>,
    );
    tap(screen.getByLabelText('name'), 'touch');
    fireEvent.click(screen.getByRole('button', { name: 'Shift' }));
    fireEvent.click(screen.getByRole('button', { name: 'Q' }));
    fireEvent.click(screen.getByRole('button', { name: 'w' }));
    expect((screen.getByLabelText('name') as HTMLInputElement).value).toBe('Qw');
  });
});

describe('Enter and Done', () => {
  it("Enter in a form's field submits the form and closes the keyboard", () => {
    const submitted = vi.fn((e: Event) => e.preventDefault());
    const s = setup('always', '<form><input type="text"></form>');
    track(s.ctl);
    s.field().form!.addEventListener('submit', submitted);
    tap(s.field(), 'touch');
    act(() => s.ctl.enter());
    expect(submitted).toHaveBeenCalledTimes(1);
    expect(s.isOpen()).toBe(false);
    expect(document.activeElement).not.toBe(s.field());
  });

  it('Enter in a text area adds a new line and keeps it open', () => {
    const s = setup('always', '<form><textarea>ab</textarea></form>');
    track(s.ctl);
    const submitted = vi.fn();
    s.field().form!.addEventListener('submit', submitted);
    tap(s.field(), 'touch');
    s.field().setSelectionRange(2, 2);
    act(() => s.ctl.enter());
    expect(s.field().value).toBe('ab\n');
    expect(submitted).not.toHaveBeenCalled();
    expect(s.isOpen()).toBe(true);
  });

  it('an Enter the page handles does nothing more, and is not taken for a real key press', () => {
    const s = setup('auto', '<form><input type="text"></form>');
    track(s.ctl);
    const submitted = vi.fn();
    s.field().form!.addEventListener('submit', submitted);
    s.field().addEventListener('keydown', (e) => {
      if (e.key === 'Enter') e.preventDefault();
    });
    tap(s.field(), 'touch');
    act(() => s.ctl.enter());
    expect(submitted).not.toHaveBeenCalled();
    expect(s.isOpen()).toBe(true);
  });
});

describe('the panel', () => {
  function panelFor(html: string, currency: CurrencyInfo | null = OMR) {
    const ctl = track(new KeyboardController(env()));
    document.body.innerHTML = '';
    const view = render(
      <>
        <div dangerouslySetInnerHTML={{ __html: html }} />
        <OnScreenKeyboard controller={ctl} currency={currency} />
      </>,
    );
    tap(document.querySelector('input, textarea') as HTMLElement, 'touch');
    return { ctl, view, panel: () => screen.queryByTestId('on-screen-keyboard') };
  }

  it.each([
    ['<input inputmode="decimal">', 'Decimal point', '.'],
    ['<input inputmode="decimal">', 'Decimal point', ','],
    ['<input inputmode="decimal" data-decimals="0">', null, '.'],
    ['<input type="tel">', '+', '.'],
    ['<input inputmode="numeric">', null, '.'],
  ])('%s shows the extra key %j', (html, extraName, sep) => {
    const p = panelFor(html, sep === ',' ? EUROPEAN : OMR);
    const panel = p.panel()!;
    expect(panel.dataset.pad).not.toBe('text');
    const keys = [...panel.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));
    expect(keys).toEqual(expect.arrayContaining(['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'Backspace', 'Enter', 'Done']));
    const extra = keys.filter((k) => !['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'Backspace', 'Enter', 'Done'].includes(k!));
    expect(extra).toEqual(extraName ? [extraName] : []);
    if (extraName === 'Decimal point') expect(screen.getByRole('button', { name: 'Decimal point' })).toHaveTextContent(sep);
  });

  it('lays the letters out left to right with the Arabic rows on the Arabic layout', () => {
    const p = panelFor('<input lang="ar">');
    const panel = p.panel()!;
    expect(panel.dir).toBe('ltr');
    const rows = [...panel.querySelectorAll('.osk-row')].map((r) => [...r.querySelectorAll('button')].map((b) => b.textContent));
    expect(rows[0]!.join('')).toBe('ضصثقفغعهخحجد');
    expect(rows[2]).toContain('لا');
    fireEvent.click(screen.getByRole('button', { name: 'Shift' }));
    // A combining mark is shown on a dotted circle.
    expect(screen.getByRole('button', { name: '\u064E' })).toHaveTextContent('\u25CC\u064E');
    // The language key is named by what it shows, with the language's name as its tooltip.
    const toEnglish = screen.getByRole('button', { name: 'EN' });
    expect(toEnglish).toHaveAttribute('title', 'English');
    fireEvent.click(toEnglish);
    expect(p.ctl.getSnapshot()).toMatchObject({ letters: 'en', shift: false });
  });

  it.each([
    ['an Arabic field', '<input lang="ar" dir="rtl">', 'rtl'],
    ['a left-to-right field', '<input dir="ltr">', 'ltr'],
  ])('shows the characters in the direction of %s', (_what, html, dir) => {
    const p = panelFor(html);
    fireEvent.click(screen.getByRole('button', { name: 'Shift' }));
    const bracket = p.panel()!.querySelector(`[data-key="${dir === 'rtl' ? ']' : 'Q'}"] span`);
    expect(bracket?.getAttribute('dir')).toBe(dir);
  });

  it('gives every key an accessible name and never takes the focus from the field', () => {
    const p = panelFor('<input>');
    const panel = p.panel()!;
    for (const b of panel.querySelectorAll('button')) {
      expect((b.getAttribute('aria-label') ?? b.textContent)?.trim()).toBeTruthy();
      expect(b.tabIndex).toBe(-1);
    }
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    screen.getByRole('button', { name: 'q' }).dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(document.querySelector('input'));
  });

  it('publishes the inset while open and removes it on close', () => {
    const p = panelFor('<input>');
    expect(document.documentElement.style.getPropertyValue('--keyboard-inset')).toMatch(/^\d+px$/);
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(p.panel()).toBeNull();
    expect(document.documentElement.style.getPropertyValue('--keyboard-inset')).toBe('');
  });

  it('mode off removes the listeners', () => {
    const ctl = track(new KeyboardController(env()));
    render(
      <>
        <input aria-label="name" />
        <OnScreenKeyboard controller={ctl} />
      </>,
    );
    act(() => setKeyboardMode('off'));
    tap(screen.getByLabelText('name'), 'touch');
    expect(screen.queryByTestId('on-screen-keyboard')).toBeNull();
    act(() => setKeyboardMode('always'));
    tap(screen.getByLabelText('name'), 'mouse');
    expect(screen.getByTestId('on-screen-keyboard')).toBeInTheDocument();
  });
});
