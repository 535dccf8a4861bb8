import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import jsQR from 'jsqr';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { themeStore } from '../frame/storage';
import { avatarHash, avatarInitials, avatarTone } from './avatar';
import { Avatar, Button, Dialog, Field, FingerprintGroups, LineStatusBadge, LanguageToggle, QrImage, Segmented, SourceBadge, TableStateBadge, ThemeToggle, Toaster, useKeys, useLongPress } from './index';
import { fingerprintGroups } from './blocks';
import { QR_QUIET_ZONE, qrModules } from './QrImage';
import { dismissToast, toast, toastDuration, toastStore, updateToast } from './toast';

afterEach(() => {
  act(() => toastStore.set([]));
  act(() => setLanguage('en'));
  vi.useRealTimers();
});

describe('dialogs', () => {
  function Two({ onOuter, onInner }: { onOuter: () => void; onInner: () => void }) {
    const [inner, setInner] = useState(false);
    return (
      <Dialog title="Outer" onClose={onOuter} testId="outer">
        <input aria-label="first" />
        <button type="button" onClick={() => setInner(true)}>
          more
        </button>
        {inner ? (
          <Dialog title="Inner" onClose={() => { onInner(); setInner(false); }} testId="inner">
            <button type="button">inner action</button>
          </Dialog>
        ) : null}
      </Dialog>
    );
  }

  it('Escape closes only the upper of two dialogs', () => {
    const onOuter = vi.fn();
    const onInner = vi.fn();
    const page = vi.fn();
    window.addEventListener('keydown', page);
    render(<Two onOuter={onOuter} onInner={onInner} />);
    fireEvent.click(screen.getByRole('button', { name: 'more' }));
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onInner).toHaveBeenCalledTimes(1);
    expect(onOuter).not.toHaveBeenCalled();
    expect(page).not.toHaveBeenCalled();
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onOuter).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', page);
  });

  it('moves the focus in on opening, keeps Tab inside, and gives it back on closing', () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            open
          </button>
          {open ? (
            <Dialog title="Void" onClose={() => setOpen(false)} footer={<button type="button">last</button>}>
              <input aria-label="reason" />
            </Dialog>
          ) : null}
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText('reason'));
    screen.getByRole('button', { name: 'last' }).focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'last' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['data-autofocus wins', <><input aria-label="a" /><button type="button" data-autofocus>b</button></>, 'b'],
    ['else the first field that is not the close button', <button type="button">go</button>, 'go'],
  ])('focus on opening: %s', (_what, body, name) => {
    render(<Dialog title="T" onClose={() => {}}>{body}</Dialog>);
    expect(document.activeElement).toHaveAccessibleName(name);
  });

  it('focuses the dialog itself when it holds nothing to focus', () => {
    render(<Dialog title="Empty" onClose={() => {}}><p>text</p></Dialog>);
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Empty' }));
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('a press on the backdrop itself closes it when closeOnBackdrop is %s', (closeOnBackdrop, closes) => {
    const onClose = vi.fn();
    render(<Dialog title="T" onClose={onClose} closeOnBackdrop={closeOnBackdrop} testId="d"><button type="button">x</button></Dialog>);
    const backdrop = screen.getByTestId('d-backdrop');
    fireEvent.pointerDown(screen.getByRole('button', { name: 'x' }));
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it('names itself by its title and its close button "Close" with the Esc key cap', () => {
    render(<Dialog title="Void order" subtitle="Every item" onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Void order' })).toHaveAccessibleDescription('Every item');
    // The key cap stands beside the button: the button shows nothing its name does not say.
    const close = screen.getByRole('button', { name: 'Close' });
    expect(close).toHaveAttribute('aria-keyshortcuts', 'Escape');
    expect(close).toHaveTextContent('');
    expect(screen.getByRole('dialog').querySelector('.dialog-header kbd')).toHaveTextContent('Esc');
  });
});

describe('toasts', () => {
  const titles = () => toastStore.get().map((t) => t.title);

  it('a fourth ordinary toast removes the oldest ordinary one and never a sticky one', () => {
    toast('sticky 1', { sticky: true });
    toast('a');
    toast('b');
    toast('sticky 2', { sticky: true, tone: 'error' });
    toast('c');
    expect(titles()).toEqual(['sticky 1', 'a', 'b', 'sticky 2', 'c']);
    toast('d');
    expect(titles()).toEqual(['sticky 1', 'b', 'sticky 2', 'c', 'd']);
    toast('sticky 3', { sticky: true });
    expect(titles()).toEqual(['sticky 1', 'sticky 2', 'c', 'd', 'sticky 3']);
  });

  it('counts ids from where it is and defaults to success', () => {
    const a = toast('a');
    const b = toast('b', { tone: 'info' });
    expect(b).toBe(a + 1);
    expect(toastStore.get().map((t) => t.tone)).toEqual(['success', 'info']);
  });

  it.each([
    [{ tone: 'error' as const }, 6000],
    [{ tone: 'warning' as const }, 6000],
    [{ tone: 'success' as const }, 3200],
    [{ tone: 'info' as const }, 3200],
    [{ tone: 'error' as const, duration: 12_000 }, 12_000],
  ])('%j goes after %i ms', (options, ms) => {
    vi.useFakeTimers();
    expect(toastDuration({ tone: options.tone, duration: (options as { duration?: number }).duration })).toBe(ms);
    render(<Toaster />);
    act(() => void toast('gone soon', options));
    act(() => void vi.advanceTimersByTime(ms - 1));
    expect(screen.queryByText('gone soon')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('gone soon')).toBeNull();
  });

  it('a sticky toast stays until dismissed', () => {
    vi.useFakeTimers();
    render(<Toaster />);
    let id = 0;
    act(() => void (id = toast('stays', { sticky: true, tone: 'error' })));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(screen.getByRole('alert')).toHaveTextContent('stays');
    act(() => dismissToast(id));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('an action first dismisses its toast, then runs', () => {
    render(<Toaster />);
    const seen: number[] = [];
    act(() => void toast('Paid', { action: { label: 'Reprint', run: () => seen.push(toastStore.get().length), testId: 'reprint' } }));
    expect(screen.getByRole('status')).toHaveTextContent('Paid');
    fireEvent.click(screen.getByRole('button', { name: 'Reprint' }));
    expect(seen).toEqual([0]);
  });

  it('updates a toast still shown, in place, and answers whether it was', () => {
    vi.useFakeTimers();
    render(<Toaster />);
    let id = 0;
    act(() => void (id = toast('Printing')));
    act(() => void vi.advanceTimersByTime(3000));
    act(() => void expect(updateToast(id, 'Printed', { detail: 'Bar' })).toBe(true));
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.getByRole('status')).toHaveTextContent('PrintedBar');
    act(() => void vi.advanceTimersByTime(200));
    expect(screen.queryByRole('status')).toBeNull();
    expect(updateToast(id, 'again')).toBe(false);
  });

  it('announces errors as alerts and the rest as status, each with a close button', () => {
    render(<Toaster />);
    act(() => {
      toast('Not reachable', { tone: 'error', detail: 'The outlet hub did not answer' });
      toast('Saved', { big: '1.250' });
    });
    expect(screen.getByRole('alert')).toHaveTextContent('Not reachable');
    expect(screen.getByRole('status')).toHaveTextContent('Saved1.250');
    expect(screen.getAllByRole('button', { name: 'Close' })).toHaveLength(2);
  });
});

describe('avatars', () => {
  it.each([
    ['Al Noor Kitchen', 'NK'],
    ['Grill-Bar Two', 'GB'],
    ['el-Sayed omar', 'SO'],
    ['AL', ''],
    ['amal', 'A'],
    ['  Amal   Rahman  Khan ', 'AR'],
    ['حامد البلوشي', 'حا'],
    ['', ''],
  ])('%j shows %j', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  it('colours by the hash of the name: times 31 plus each code, kept to 32 bits unsigned', () => {
    expect(avatarHash('ab')).toBe(97 * 31 + 98);
    expect(avatarTone('ab')).toBe('success');
    expect(avatarTone('a')).toBe('success');
    expect(avatarTone('d')).toBe('accent');
    const long = 'Restaurant Manager of the Qurum Kitchen';
    let h = 0n;
    for (const c of long) h = (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
    expect(avatarHash(long)).toBe(Number(h));
    expect(['accent', 'success', 'conflict', 'warning'][Number(h % 4n)]).toBe(avatarTone(long));
  });

  it('hides the initials from assistive technology', () => {
    render(<Avatar name="Al Noor Kitchen" />);
    expect(screen.getByText('NK')).toHaveAttribute('aria-hidden', 'true');
  });
});

describe('hooks', () => {
  function touch(type: string, kind = 'touch', x = 5, y = 6) {
    const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y });
    Object.defineProperty(e, 'pointerType', { value: kind });
    return e;
  }

  function Pressable({ onLong }: { onLong: (p: { x: number; y: number }) => void }) {
    const lp = useLongPress(onLong);
    return <button type="button" {...lp.handlers} onClick={() => lp.consumeFired() && onLong({ x: -1, y: -1 })}>hold</button>;
  }

  it.each([
    ['touch', 480, 1],
    ['pen', 480, 1],
    ['touch', 479, 0],
    ['mouse', 5000, 0],
  ])('a %s press held %i ms fires %i times', (kind, ms, times) => {
    vi.useFakeTimers();
    const onLong = vi.fn();
    render(<Pressable onLong={onLong} />);
    const b = screen.getByRole('button');
    act(() => void b.dispatchEvent(touch('pointerdown', kind)));
    act(() => void vi.advanceTimersByTime(ms));
    expect(onLong).toHaveBeenCalledTimes(times);
    if (times) expect(onLong).toHaveBeenCalledWith({ x: 5, y: 6 });
  });

  it('lifting or leaving stops it, a context-menu request fires at once, and the click after it is reported once', () => {
    vi.useFakeTimers();
    const onLong = vi.fn();
    render(<Pressable onLong={onLong} />);
    const b = screen.getByRole('button');
    const ends = [() => fireEvent.pointerUp(b), () => fireEvent.pointerLeave(b), () => fireEvent.pointerCancel(b)];
    for (const end of ends) {
      act(() => void b.dispatchEvent(touch('pointerdown')));
      act(() => void vi.advanceTimersByTime(300));
      act(() => void end());
      act(() => void vi.advanceTimersByTime(1000));
    }
    expect(onLong).not.toHaveBeenCalled();
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 1, clientY: 2 });
    act(() => void b.dispatchEvent(menu));
    expect(menu.defaultPrevented).toBe(true);
    expect(onLong).toHaveBeenLastCalledWith({ x: 1, y: 2 });
    fireEvent.click(b);
    expect(onLong).toHaveBeenLastCalledWith({ x: -1, y: -1 });
    fireEvent.click(b);
    expect(onLong).toHaveBeenCalledTimes(2);
    // A touch held long enough also asks for the context menu: that one is not a second press.
    act(() => void b.dispatchEvent(touch('pointerdown')));
    act(() => void vi.advanceTimersByTime(480));
    act(() => void b.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    expect(onLong).toHaveBeenCalledTimes(3);
  });

  it('useKeys runs the handler of a key and suppresses its default', () => {
    const f2 = vi.fn();
    renderHook(() => useKeys({ F2: f2 }));
    const e = new KeyboardEvent('keydown', { key: 'F2', cancelable: true });
    window.dispatchEvent(e);
    expect(f2).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
    const other = new KeyboardEvent('keydown', { key: 'F3', cancelable: true });
    window.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });
});

describe('status badges', () => {
  it.each([
    ['table free', <TableStateBadge state="free" />, 'Free', 'badge-neutral'],
    ['table ordered', <TableStateBadge state="ordered" />, 'In kitchen', 'badge-ordered'],
    ['table paid', <TableStateBadge state="paid" />, 'Paid · clear table', 'badge-paid'],
    ['line new', <LineStatusBadge status="new" />, 'Not sent', 'badge-accent badge-dashed'],
    ['line preparing', <LineStatusBadge status="preparing" />, 'Preparing', 'badge-warning'],
    ['line served', <LineStatusBadge status="served" />, 'Served', 'badge-neutral'],
    ['line cancelled', <LineStatusBadge status="cancelled" />, 'Void', 'badge-danger'],
    ['source qr', <SourceBadge source="qr" />, 'QR', 'badge-bill'],
    ['source waiter', <SourceBadge source="waiter" />, 'Waiter', 'badge-seated'],
    ['source online', <SourceBadge source="online" />, 'Online', 'badge-conflict'],
    ['another source', <SourceBadge source="kiosk" />, 'POS', 'badge-neutral'],
  ])('%s', (_what, badge, text, classes) => {
    const { container } = render(badge);
    const el = container.firstElementChild!;
    expect(el).toHaveTextContent(text);
    for (const c of classes.split(' ')) expect(el).toHaveClass(c);
  });
});

describe('controls', () => {
  it('a segmented choice moves with the arrow keys, mirrored right to left', () => {
    function Modes({ dir }: { dir: 'ltr' | 'rtl' }) {
      const [v, setV] = useState<'auto' | 'always' | 'off'>('auto');
      return (
        <div dir={dir}>
          <Segmented label="Keyboard" value={v} onChange={setV} options={[{ value: 'auto', label: 'A' }, { value: 'always', label: 'B' }, { value: 'off', label: 'C', disabled: true }]} />
        </div>
      );
    }
    for (const [dir, forward] of [['ltr', 'ArrowRight'], ['rtl', 'ArrowLeft']] as const) {
      const { unmount } = render(<Modes dir={dir} />);
      const group = screen.getByRole('radiogroup', { name: 'Keyboard' });
      expect(screen.getByRole('radio', { name: 'A' })).toHaveAttribute('aria-checked', 'true');
      fireEvent.keyDown(group, { key: forward });
      expect(screen.getByRole('radio', { name: 'B' })).toHaveAttribute('aria-checked', 'true');
      expect(screen.getByRole('radio', { name: 'B' })).toHaveAttribute('tabindex', '0');
      fireEvent.keyDown(group, { key: forward });
      expect(screen.getByRole('radio', { name: 'A' })).toHaveAttribute('aria-checked', 'true');
      unmount();
    }
  });

  it('a field names its control and describes it with the hint and the error', () => {
    render(
      <Field label="Opening cash" hint="Optional" error="Not an amount">
        <input />
      </Field>,
    );
    const input = screen.getByRole('textbox', { name: 'Opening cash' });
    expect(input).toHaveAccessibleDescription('Optional Not an amount');
    expect(input).toHaveAttribute('aria-invalid', 'true');
  });

  it('an icon button takes its name from its label; a busy one is disabled', () => {
    render(
      <>
        <Button label="Print" icon={<svg />} />
        <Button busy>Pay</Button>
      </>,
    );
    expect(screen.getByRole('button', { name: 'Print' })).toBeEnabled();
    expect(screen.getByRole('button', { name: /Pay/ })).toBeDisabled();
  });

  it('the language switch offers the next language in its own name and switches to it', () => {
    render(<LanguageToggle />);
    const b = screen.getByRole('button', { name: 'العربية' });
    expect(b).toHaveAttribute('lang', 'ar');
    fireEvent.click(b);
    expect(document.documentElement).toHaveAttribute('dir', 'rtl');
    expect(screen.getByRole('button', { name: 'English' })).toBeInTheDocument();
  });

  it('the compact language switch is an icon named for the language', () => {
    render(<LanguageToggle compact />);
    expect(screen.getByRole('button', { name: 'العربية' })).not.toHaveTextContent('العربية');
  });

  it('the theme switch cycles system, light and dark, named "Theme" and the current theme', () => {
    themeStore.set('system');
    render(<ThemeToggle />);
    const names: string[] = [];
    for (let i = 0; i < 4; i++) {
      names.push(screen.getByTestId('theme-toggle').getAttribute('title')!);
      fireEvent.click(screen.getByTestId('theme-toggle'));
    }
    expect(names).toEqual(['Theme\nSystem', 'Theme\nLight', 'Theme\nDark', 'Theme\nSystem']);
    expect(localStorage.getItem('tavelo.restaurant.theme')).toBe('light');
  });
});

describe('QR picture and fingerprint', () => {
  /** The modules as an RGBA picture, `scale` pixels a module. */
  function picture(modules: boolean[][], scale = 4) {
    const n = modules.length * scale;
    const data = new Uint8ClampedArray(n * n * 4);
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        const v = modules[Math.floor(y / scale)]![Math.floor(x / scale)] ? 0 : 255;
        data.set([v, v, v, 255], (y * n + x) * 4);
      }
    }
    return { data, n };
  }

  /** The error correction level from the format bits next to the top-left finder. */
  function errorCorrection(modules: boolean[][]): string {
    const at = (x: number, y: number) => (modules[y + QR_QUIET_ZONE]![x + QR_QUIET_ZONE] ? 1 : 0);
    const spots: [number, number][] = [
      [8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8], [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8],
    ];
    let bits = 0;
    spots.forEach(([x, y], i) => (bits |= at(x, y) << i));
    bits ^= 0x5412;
    return ['M', 'L', 'H', 'Q'][bits >> 13]!;
  }

  it.each([
    'TAVELO-PAIR:192.168.1.20:8443:ABCD-1234',
    'https://hub.local:8443/kds/#pair=K7Q2M9',
    'x',
  ])('encodes %j readably, at level M, with a quiet zone of 4 modules', (value) => {
    const modules = qrModules(value);
    const n = modules.length;
    for (let i = 0; i < n; i++) {
      for (const j of [0, 1, 2, 3, n - 4, n - 3, n - 2, n - 1]) {
        expect(modules[i]![j]).toBe(false);
        expect(modules[j]![i]).toBe(false);
      }
    }
    expect(modules[4]![4]).toBe(true);
    expect(errorCorrection(modules)).toBe('M');
    const { data, n: px } = picture(modules);
    expect(jsQR(data, px, px)?.data).toBe(value);
  });

  it('draws black squares on white at the size asked, keeping the value for tests', () => {
    render(<QrImage value="abc" label="Pairing code" size={120} />);
    const img = screen.getByRole('img', { name: 'Pairing code' });
    expect(img).toHaveAttribute('data-value', 'abc');
    expect(img).toHaveAttribute('width', '120');
    expect(img).toHaveAttribute('shape-rendering', 'crispEdges');
  });

  it.each([
    ['ab:cd:ef:01:23:45:67:89', ['ABCD', 'EF01', '2345', '6789']],
    ['0123456789abcdef0', ['0123', '4567', '89AB', 'CDEF', '0']],
    ['', []],
  ])('fingerprint %j in groups %j, left to right', (value, groups) => {
    expect(fingerprintGroups(value)).toEqual(groups);
    render(<FingerprintGroups value={value} testId="fp" />);
    expect(screen.getByTestId('fp')).toHaveAttribute('dir', 'ltr');
    expect([...screen.getByTestId('fp').children].map((c) => c.textContent)).toEqual(groups);
  });
});
