import { afterEach, describe, expect, it } from 'vitest';
import { formAction, restoreScroll, REVEAL_MARGIN_PX, revealAbove, spanToShow, type Moved, type Span } from './reveal';

const M = REVEAL_MARGIN_PX;

describe('what goes above the keyboard', () => {
  // The set-up form at 1000 x 640 with a keyboard of 280 px: its top at 360.
  const password: Span = { top: 300, bottom: 344 };
  const connect: Span = { top: 380, bottom: 428 };
  it.each<[string, Span, Span | null, number, Span]>([
    ['the field and the button under it, when both fit', password, connect, 360, { top: 300, bottom: 428 }],
    ['the field and a button above it', { top: 400, bottom: 444 }, { top: 200, bottom: 248 }, 360, { top: 200, bottom: 444 }],
    ['the field alone when they do not fit together', { top: 10, bottom: 54 }, { top: 600, bottom: 648 }, 360, { top: 10, bottom: 54 }],
    ['exactly fitting with the margins', { top: 0, bottom: 44 }, { top: 300, bottom: 360 - 2 * M }, 360, { top: 0, bottom: 360 - 2 * M }],
    ['one pixel too tall', { top: 0, bottom: 44 }, { top: 300, bottom: 361 - 2 * M }, 360, { top: 0, bottom: 44 }],
    ['no action', password, null, 360, password],
    ['an action not shown (no room)', password, { top: 0, bottom: 0 }, 360, password],
  ])('%s', (_, field, action, keyboardTop, want) => {
    expect(spanToShow(field, action, keyboardTop)).toEqual(want);
  });
});

describe("a field's form action", () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });
  it.each<[string, string, string | null]>([
    ['a form: its submit button', '<form><input id="f"><button type="button">Back</button><button type="submit" id="a">Connect</button></form>', 'a'],
    ['a form with a marked action', '<form><input id="f"><button type="submit">Send</button><button type="button" data-keyboard-action id="a">Pair</button></form>', 'a'],
    ['a marked form without a <form>', '<div data-keyboard-form><input id="f"><button type="button" data-keyboard-action id="a">Register</button></div>', 'a'],
    ['no form', '<div><input id="f"><button type="submit">Elsewhere</button></div>', null],
    ['a form without a sending button', '<form><input id="f"><button type="button">Back</button></form>', null],
  ])('%s', (_, html, want) => {
    document.body.innerHTML = html;
    const action = formAction(document.getElementById('f')!);
    expect(action?.id ?? null).toBe(want);
  });
});

describe('revealing in a scrolling page', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  /** A box scrolled by `scrollTop`, holding a field and a button at fixed places in it; the box
   *  ends at `boxBottom` (the window's bottom, or a status strip's top). */
  function page(fieldAt: number, buttonAt: number | null, boxBottom = 640) {
    document.body.innerHTML = `<div id="box" style="overflow-y: auto"><form><input id="f">${buttonAt === null ? '' : '<button type="submit" id="b">Go</button>'}</form></div>`;
    const box = document.getElementById('box')!;
    let scrolled = 0;
    Object.defineProperty(box, 'scrollHeight', { value: 2000 });
    Object.defineProperty(box, 'clientHeight', { value: boxBottom });
    Object.defineProperty(box, 'scrollTop', { get: () => scrolled, set: (v: number) => (scrolled = Math.max(0, Math.min(v, 2000 - boxBottom))) });
    box.getBoundingClientRect = () => ({ top: 0, bottom: boxBottom, left: 0, right: 1000, width: 1000, height: boxBottom, x: 0, y: 0, toJSON: () => ({}) });
    const at = (el: HTMLElement, y: number, h: number) => {
      el.getBoundingClientRect = () => ({ top: y - scrolled, bottom: y - scrolled + h, left: 0, right: 100, width: 100, height: h, x: 0, y: y - scrolled, toJSON: () => ({}) });
    };
    at(document.getElementById('f')!, fieldAt, 44);
    if (buttonAt !== null) at(document.getElementById('b')!, buttonAt, 48);
    return { field: document.getElementById('f')!, scrolled: () => scrolled };
  }

  it.each<[string, number, number | null, number, number]>([
    // field top, button top (or none), the box's bottom → how far the box scrolls for a keyboard top at 360
    ['the field and its button both come above the keyboard', 400, 470, 640, 470 + 48 + M - 360],
    ['a field already above with its button under the keyboard', 200, 380, 640, 380 + 48 + M - 360],
    ['a field alone', 400, null, 640, 400 + 44 + M - 360],
    ['a button too far below: the field alone', 400, 1200, 640, 400 + 44 + M - 360],
    ['nothing to do', 100, 200, 640, 0],
    ['a box ending at a strip above the keyboard: above the strip', 200, 300, 330, 300 + 48 + M - 330],
    ['a box ending at a strip: a field under the strip, above the keyboard', 300, null, 330, 300 + 44 + M - 330],
    ['a box ending at a strip: nothing to do', 100, 200, 330, 0],
  ])('%s', (_, fieldAt, buttonAt, boxBottom, want) => {
    const p = page(fieldAt, buttonAt, boxBottom);
    revealAbove(p.field, 360);
    expect(p.scrolled()).toBe(want);
  });

  it('brings the field above its form\'s action band that sticks to the bottom of the box', () => {
    // Day Open at 1000 x 640: the box ends at the status strip (330), the band with "Open day"
    // sticks at its bottom (240 to 330) whatever the box's scroll, the field lies below it.
    document.body.innerHTML = '<div id="box" style="overflow-y: auto"><form><input id="f"><div id="band" style="position: sticky"><button type="submit" id="b">Open day</button></div></form></div>';
    const box = document.getElementById('box')!;
    let scrolled = 0;
    Object.defineProperty(box, 'scrollHeight', { value: 2000 });
    Object.defineProperty(box, 'clientHeight', { value: 330 });
    Object.defineProperty(box, 'scrollTop', { get: () => scrolled, set: (v: number) => (scrolled = Math.max(0, Math.min(v, 2000 - 330))) });
    const rect = (top: number, h: number) => ({ top, bottom: top + h, left: 0, right: 100, width: 100, height: h, x: 0, y: top, toJSON: () => ({}) });
    box.getBoundingClientRect = () => rect(0, 330);
    const field = document.getElementById('f')!;
    field.getBoundingClientRect = () => rect(400 - scrolled, 44);
    document.getElementById('band')!.getBoundingClientRect = () => rect(240, 90);
    document.getElementById('b')!.getBoundingClientRect = () => rect(250, 72);
    revealAbove(field, 360);
    expect(scrolled).toBe(400 + 44 + M - 240);
  });

  it('scrolls back where the box was once the keyboard closes', () => {
    const p = page(400, 470);
    const moved: Moved = new Map();
    revealAbove(p.field, 360, document.getElementById('b'), moved);
    revealAbove(p.field, 300, document.getElementById('b'), moved);
    expect(p.scrolled()).toBeGreaterThan(0);
    restoreScroll(moved);
    expect(p.scrolled()).toBe(0);
    expect(moved.size).toBe(0);
  });

  it.each([['text', 'Noura', 2], ['number', '12', null]] as const)('keeps the caret in a focused %s field', (type, value, caret) => {
    const p = page(400, 470);
    const field = p.field as HTMLInputElement;
    field.type = type;
    field.value = value;
    field.focus();
    if (caret !== null) field.setSelectionRange(caret, caret);
    expect(() => revealAbove(field, 360)).not.toThrow();
    if (caret !== null) expect([field.selectionStart, field.selectionEnd]).toEqual([caret, caret]);
  });
});
