import { afterEach, describe, expect, it, vi } from 'vitest';
import { installTapGuard } from './tapGuard';

/** A pointer event as the browser sends it for a finger (`touch`), a pen or a mouse. */
function pointer(type: string, target: Element, { id = 7, kind = 'touch', x = 10, y = 10 } = {}): Event {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, detail: type === 'click' ? 1 : 0 });
  Object.defineProperties(e, { pointerId: { value: id }, pointerType: { value: kind }, isPrimary: { value: true } });
  target.dispatchEvent(e);
  return e;
}

/** A page of two buttons, a field, a line of text and a key that keeps the focus where it is. */
function page() {
  document.body.innerHTML = `
    <input data-testid="field">
    <button data-testid="a"><span data-testid="a-label">A</span></button>
    <button data-testid="b">B</button>
    <p data-testid="text">text</p>
    <button data-testid="key" tabindex="-1">K</button>`;
  const el = (id: string) => document.querySelector(`[data-testid="${id}"]`) as HTMLElement;
  const clicks: string[] = [];
  for (const id of ['a', 'b', 'key', 'field']) el(id).addEventListener('click', () => clicks.push(id));
  // What lies under the finger now: the test moves the screen by changing it.
  let under: Element | null = null;
  const stop = installTapGuard(window, { trusted: () => true, hitAt: () => under });
  return { el, clicks, stop, under: (e: Element | null) => (under = e) };
}

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  document.body.innerHTML = '';
});

/** A finger on `pressed`; before its click comes (on `clicked`), `moved` is what lies under it. */
function tap(p: ReturnType<typeof page>, pressed: string, clicked: string, moved: string | null, kind = 'touch') {
  p.under(p.el(pressed));
  pointer('pointerdown', p.el(pressed), { kind });
  pointer('pointerup', p.el(pressed), { kind });
  p.under(moved === null ? null : p.el(moved));
  // The press's focus goes where the browser aims the click.
  if (p.el(clicked).matches('button, input')) p.el(clicked).focus();
  pointer('click', p.el(clicked), { kind });
}

describe('installTapGuard', () => {
  it.each([
    ['the screen moved: the pressed button takes the tap', 'a', 'b', 'b', 'touch', ['a'], 'a'],
    ['from a label inside the pressed button', 'a-label', 'b', 'b', 'touch', ['a'], 'a'],
    ['by pen too', 'a', 'b', 'b', 'pen', ['a'], 'a'],
    ['the screen moved onto the field pressed: it takes the focus', 'field', 'b', 'b', 'touch', ['field'], 'field'],
    ['nothing moved: the browser aimed the tap beside the finger', 'a', 'b', 'a', 'touch', ['b'], 'b'],
    ['on the control pressed', 'a', 'a', 'b', 'touch', ['a'], 'a'],
    ['a press on text never clicks a button that slid under it', 'text', 'b', 'b', 'touch', [], null],
    ['a mouse click is left as it is', 'a', 'b', 'b', 'mouse', ['b'], 'b'],
  ])('%s', (_what, pressed, clicked, moved, kind, want, focused) => {
    const p = page();
    stop = p.stop;
    tap(p, pressed, clicked, moved, kind);
    expect(p.clicks).toEqual(want);
    expect(document.activeElement?.getAttribute('data-testid')).toBe(focused);
  });

  it('leaves clicks from the keyboard and from the page alone', () => {
    const p = page();
    stop = p.stop;
    tap(p, 'a', 'a', null);
    p.el('b').click();
    p.el('b').dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
    expect(p.clicks).toEqual(['a', 'b', 'b']);
  });

  it('gives a pressed key that keeps the focus its tap, and the focus back to the field', () => {
    const p = page();
    stop = p.stop;
    p.el('key').addEventListener('pointerdown', (e) => e.preventDefault());
    p.el('field').focus();
    tap(p, 'key', 'b', 'b');
    expect(p.clicks).toEqual(['key']);
    expect(document.activeElement?.getAttribute('data-testid')).toBe('field');
  });

  it('stops the click of a press its control took at the release, wherever it lands', () => {
    const p = page();
    stop = p.stop;
    const released = vi.fn((e: Event) => e.preventDefault());
    p.el('a').addEventListener('pointerup', released);
    tap(p, 'a', 'b', 'b');
    tap(p, 'a', 'a', 'a');
    expect(released).toHaveBeenCalledTimes(2);
    expect(p.clicks).toEqual([]);
  });

  it('lets the click through when the pressed control went away', () => {
    const p = page();
    stop = p.stop;
    p.under(p.el('a'));
    pointer('pointerdown', p.el('a'));
    pointer('pointerup', p.el('a'));
    p.el('a').remove();
    p.under(p.el('b'));
    pointer('click', p.el('b'));
    expect(p.clicks).toEqual(['b']);
  });

  it('takes one click per press, and none after a press the browser cancelled', () => {
    const p = page();
    stop = p.stop;
    tap(p, 'a', 'b', 'b');
    // A second click without a press of its own (the browser's double tap) is the browser's.
    pointer('click', p.el('b'));
    p.under(p.el('a'));
    pointer('pointerdown', p.el('a'));
    pointer('pointercancel', p.el('a'));
    p.under(p.el('b'));
    pointer('click', p.el('b'));
    expect(p.clicks).toEqual(['a', 'b', 'b']);
  });

  it('stops with the function it gives, and is installed once per window', () => {
    const p = page();
    expect(installTapGuard(window)).toBe(p.stop);
    p.stop();
    tap(p, 'a', 'b', 'b');
    expect(p.clicks).toEqual(['b']);
  });
});
