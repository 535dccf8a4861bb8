import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDemoBackend } from '../demo/backend';
import { installBackend } from '../frame/backend';
import { createQueryClient } from '../frame/queryClient';
import { setLanguage, translateIn } from '../i18n';
import { Dialog } from '../ui/Dialog';
import { installTapGuard } from '../ui/tapGuard';
import { approverCandidates } from './approvers';
import { ManagerApprovalDialog } from './ManagerApprovalDialog';
import { ManagerPinPicker } from './ManagerPinPicker';
import { PinPad } from './PinPad';

afterEach(() => act(() => setLanguage('en')));

function withDemo(words: string, ui: ReactNode, change?: (b: ReturnType<typeof createDemoBackend>) => void) {
  const b = createDemoBackend(words);
  change?.(b);
  const call = vi.spyOn(b, 'call');
  installBackend(b);
  const qc = createQueryClient();
  const view = render(<QueryClientProvider client={qc}>{ui}</QueryClientProvider>);
  return { b, call, view };
}

const key = (d: string) => screen.getByTestId(`pin-key-${d}`);
function tapDigits(digits: string) {
  for (const d of digits) fireEvent.click(key(d));
}
/** Digits, then OK (six digits alone wait for a pause). */
function enterPin(digits: string) {
  tapDigits(digits);
  fireEvent.click(screen.getByTestId('pin-ok'));
}

describe('PinPad', () => {
  it('names every key, shows the dots left to right and enables OK only with digits', () => {
    render(<PinPad label="Enter your PIN" okLabel="Unlock" onSubmit={async () => null} />);
    for (const d of '0123456789') expect(screen.getByRole('button', { name: d })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Backspace' })).toBeInTheDocument();
    const ok = screen.getByRole('button', { name: 'Unlock' });
    expect(ok).toBeDisabled();
    const dots = screen.getByTestId('pin-dots');
    expect(dots).toHaveAttribute('dir', 'ltr');
    expect(dots.children).toHaveLength(6);
    tapDigits('12');
    expect(dots.querySelectorAll('.pin-dot-on')).toHaveLength(2);
    expect(ok).toBeEnabled();
  });

  it.each([
    ['en', '', '0 digits entered'],
    ['en', '1', '1 digit entered'],
    ['en', '1234567', '7 digits entered'],
    ['ar', '', 'لم يُدخل أي رقم'],
    ['ar', '12', 'أُدخل رقمان'],
    ['ar', '1234567', 'أُدخلت 7 أرقام'],
  ] as const)('tells a screen reader how many digits are in (%s, "%s")', (lang, typed, said) => {
    act(() => setLanguage(lang));
    render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={async () => null} />);
    tapDigits(typed);
    expect(screen.getByRole('status')).toHaveTextContent(said);
  });

  it.each([
    [6, 6],
    [0, 4],
  ])('with auto-submit at %i it shows %i dots, more once more are typed', async (autoSubmitLength, dots) => {
    render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={autoSubmitLength} onSubmit={async () => null} />);
    expect(screen.getByTestId('pin-dots').children).toHaveLength(dots);
    tapDigits('1234567');
    if (autoSubmitLength === 0) expect(screen.getByTestId('pin-dots').children).toHaveLength(7);
    await act(async () => {
      await Promise.resolve();
    });
  });

  it("takes the computer's digits, Backspace and Enter, but leaves text fields alone", async () => {
    const onSubmit = vi.fn(async () => 'Wrong PIN — try again');
    render(
      <>
        <input aria-label="note" />
        <PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />
      </>,
    );
    const press = (k: string, target: Element = document.body) => {
      const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
      act(() => void target.dispatchEvent(e));
      return e.defaultPrevented;
    };
    expect([press('1'), press('2'), press('3'), press('Backspace'), press('x')]).toEqual([true, true, true, true, false]);
    expect(press('9', screen.getByLabelText('note'))).toBe(false);
    expect(screen.getByTestId('pin-dots').querySelectorAll('.pin-dot-on')).toHaveLength(2);
    press('Enter');
    await act(async () => {
      await Promise.resolve();
    });
    expect(onSubmit).toHaveBeenCalledWith('12');
    expect(screen.getByRole('alert')).toHaveTextContent('Wrong PIN — try again');
  });

  it('leaves the keys to a dialog opened above it', () => {
    const onSubmit = vi.fn(async () => null);
    render(
      <>
        <PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />
        <Dialog title="Above" onClose={() => {}}>
          <p>x</p>
        </Dialog>
      </>,
    );
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '1' }));
    expect(screen.getByTestId('pin-dots').querySelectorAll('.pin-dot-on')).toHaveLength(0);
  });
});

/** A pointer event as the browser sends it for a finger (or a mouse). */
function pointer(type: string, target: Element, kind = 'touch', id = 3, primary = true) {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 5, clientY: 5, detail: type === 'click' ? 1 : 0 });
  Object.defineProperties(e, { pointerId: { value: id }, pointerType: { value: kind }, isPrimary: { value: primary } });
  act(() => {
    target.dispatchEvent(e);
  });
}

/**
 * Digits pressed by finger while the screen moves under it: each key is pressed and released,
 * and the browser's click then lands where the move put another key, or nowhere (`lands`).
 */
function pressDigits(digits: string, lands: (d: string) => string | null, kind = 'touch') {
  for (const d of digits) {
    pointer('pointerdown', key(d), kind);
    pointer('pointerup', key(d), kind);
    const other = lands(d);
    if (other !== null) pointer('click', other === 'pad' ? screen.getByTestId('pin-pad') : key(other), kind);
  }
}

const dotsFilled = () => screen.getByTestId('pin-dots').getAttribute('data-filled');
/** The key below `d` on the pad (where a finger lands when the pad moved up a row). */
const below: Record<string, string> = { '1': '4', '2': '5', '3': '6', '4': '7', '5': '8', '6': '9', '7': '0', '8': '0', '9': '0', '0': '0' };

describe('PinPad by finger', () => {
  it.each([
    ['the click lands on the key below', (d: string) => below[d] ?? null, '2580'],
    ['the click lands between the keys', () => 'pad', '1397'],
    ['no click comes (it would land on a disabled key)', () => null, '4826'],
    ['the click lands on the key pressed', (d: string) => d, '2468'],
  ])('takes each pressed key once: %s', async (_what, lands, pin) => {
    const onSubmit = vi.fn(async () => null);
    render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />);
    pressDigits(pin, lands);
    expect(dotsFilled()).toBe('4');
    fireEvent.click(screen.getByTestId('pin-ok'));
    await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
    expect(onSubmit).toHaveBeenCalledWith(pin);
  });

  it('with the page guard installed, still once per press', async () => {
    const stop = installTapGuard(window, { trusted: () => true, hitAt: () => null });
    try {
      const onSubmit = vi.fn(async () => null);
      render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />);
      pressDigits('1593', (d) => below[d] ?? null);
      pointer('pointerdown', screen.getByTestId('pin-ok'));
      pointer('pointerup', screen.getByTestId('pin-ok'));
      pointer('click', key('0'));
      await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
      expect(onSubmit).toHaveBeenCalledWith('1593');
    } finally {
      stop();
    }
  });

  // Two fingers on the pad at once, as a quick roll: the second presses before the first lifts.
  // The browser sends no click for either; each finger's key counts once, in the order pressed.
  it.each([
    ['the first finger lifts first', ['down 1', 'down 2', 'up 1', 'up 2'], '12'],
    ['the second finger lifts first', ['down 1', 'down 2', 'up 2', 'up 1'], '12'],
    ['three fingers', ['down 1', 'down 2', 'up 1', 'down 3', 'up 3', 'up 2'], '123'],
    ['the first press is cancelled', ['down 1', 'down 2', 'up 2', 'cancel 1'], '2'],
    ['a click comes for the first finger', ['down 1', 'down 2', 'up 1', 'click 1', 'up 2'], '12'],
  ])('takes each finger of a roll once: %s', async (_what, steps, want) => {
    const stop = installTapGuard(window, { trusted: () => true, hitAt: () => null });
    try {
      const onSubmit = vi.fn(async () => null);
      render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />);
      // Finger n presses the key n; the first finger down is the primary one.
      for (const step of steps) {
        const [what, n] = step.split(' ') as [string, string];
        const type = { down: 'pointerdown', up: 'pointerup', cancel: 'pointercancel', click: 'click' }[what]!;
        pointer(type, key(n), 'touch', 10 + Number(n), n === '1');
      }
      expect(dotsFilled()).toBe(String(want.length));
      fireEvent.click(screen.getByTestId('pin-ok'));
      await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
      expect(onSubmit).toHaveBeenCalledWith(want);
    } finally {
      stop();
    }
  });

  it('a mouse types on its click, a key from the keyboard on its activation, a cancelled press not at all', () => {
    render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={async () => null} />);
    pointer('pointerdown', key('1'), 'mouse');
    pointer('pointerup', key('1'), 'mouse');
    pointer('click', key('1'), 'mouse');
    fireEvent.click(key('2'));
    pointer('pointerdown', key('3'));
    pointer('pointercancel', key('3'));
    pointer('pointerup', key('3'));
    expect(dotsFilled()).toBe('2');
    pointer('pointerdown', screen.getByTestId('pin-backspace'));
    pointer('pointerup', screen.getByTestId('pin-backspace'));
    pointer('click', screen.getByTestId('pin-backspace'));
    expect(dotsFilled()).toBe('1');
  });

  it('takes no key pressed while a PIN is being sent', async () => {
    let answer: (v: string | null) => void = () => {};
    const onSubmit = vi.fn(() => new Promise<string | null>((r) => (answer = r)));
    render(<PinPad label="PIN" okLabel="OK" autoSubmitLength={0} onSubmit={onSubmit} />);
    pressDigits('1234', (d) => d);
    pressDigits('', () => null);
    pointer('pointerdown', screen.getByTestId('pin-ok'));
    pointer('pointerup', screen.getByTestId('pin-ok'));
    await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
    pressDigits('5', (d) => d);
    expect(dotsFilled()).toBe('4');
    await act(async () => answer('Wrong PIN — try again'));
    expect(dotsFilled()).toBe('0');
  });
});

describe('ManagerPinPicker', () => {
  it('lists the staff with a PIN and an approver role, in snapshot order', () => {
    const staff = [
      { user: 'a', fullName: 'A', fullNameAr: null, roles: ['Restaurant Manager'], role: 'manager' as const, hasPin: true },
      { user: 'b', fullName: 'B', fullNameAr: null, roles: ['Restaurant Manager'], role: 'manager' as const, hasPin: false },
      { user: 'c', fullName: 'C', fullNameAr: null, roles: ['Cashier'], role: 'cashier' as const, hasPin: true },
      { user: 'd', fullName: 'D', fullNameAr: null, roles: ['Cashier', 'Area Manager'], role: 'cashier' as const, hasPin: true },
    ];
    expect(approverCandidates(staff, ['Restaurant Manager', 'System Manager']).map((s) => s.user)).toEqual(['a']);
    expect(approverCandidates(staff, ['Area Manager']).map((s) => s.user)).toEqual(['d']);
  });

  it('with nobody who may approve shows only its no-manager text', async () => {
    withDemo(
      'unlocked',
      <ManagerPinPicker okLabel="Approve" noManager="No manager with a PIN on this till" onPin={async () => null} />,
      (b) => {
        b.controls.state.snapshot.staff = b.controls.state.snapshot.staff.filter((s) => s.role !== 'manager');
      },
    );
    expect(await screen.findByTestId('picker-no-manager')).toHaveTextContent('No manager with a PIN on this till');
    expect(screen.queryByTestId('pin-pad')).toBeNull();
  });

  it('chooses the first candidate for a cashier, and a chip starts a fresh pad', async () => {
    const onPin = vi.fn(async () => null);
    withDemo('unlocked', <ManagerPinPicker okLabel="Approve" noManager="none" onPin={onPin} />);
    const amal = await screen.findByRole('button', { name: 'Amal Rahman' });
    const hamid = screen.getByRole('button', { name: 'Hamid Al Balushi' });
    expect(amal).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: 'Bilal Karim' })).toBeNull();
    tapDigits('12');
    fireEvent.click(hamid);
    expect(hamid).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByTestId('pin-dots').querySelectorAll('.pin-dot-on')).toHaveLength(0);
    tapDigits('5555');
    await waitFor(() => expect(onPin).toHaveBeenCalledWith('hamid@demo.tavelo', '5555'));
  });

  it("checks the chosen manager's PIN early and submits a right one without OK", async () => {
    const onPin = vi.fn(async () => null);
    const { call } = withDemo('unlocked', <ManagerPinPicker okLabel="Approve" noManager="none" onPin={onPin} />);
    await screen.findByRole('button', { name: 'Amal Rahman' });
    tapDigits('1111');
    await waitFor(() => expect(onPin).toHaveBeenCalledWith('amal@demo.tavelo', '1111'));
    expect(call).toHaveBeenCalledWith('pin_check', { user: 'amal@demo.tavelo', pin: '1111' });
  });

  it('while not ready it neither checks early nor submits by itself', async () => {
    const onPin = vi.fn(async () => null);
    const { call } = withDemo('unlocked', <ManagerPinPicker okLabel="Approve" noManager="none" ready={false} onPin={onPin} />);
    await screen.findByRole('button', { name: 'Amal Rahman' });
    tapDigits('111111');
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(onPin).not.toHaveBeenCalled();
    expect(call.mock.calls.some(([n]) => n === 'pin_check')).toBe(false);
  });

  it.each([
    ['in English', 'en'],
    ['as translated', 'ar'],
  ] as const)('a self approval answered "Choose a manager and enter the PIN" (%s) shows the pad with no error line', async (_what, lang) => {
    const onPin = vi.fn(async (_user: string, pin: string) => (pin === '' ? (lang === 'en' ? 'Choose a manager and enter the PIN' : translateIn('ar', 'error.core.pinNeeded')) : null));
    act(() => setLanguage(lang));
    withDemo('manager', <ManagerPinPicker okLabel="Approve" noManager="none" self="auto" onPin={onPin} />);
    expect(await screen.findByTestId('pin-pad')).toBeInTheDocument();
    expect(onPin).toHaveBeenCalledWith('amal@demo.tavelo', '');
    expect(screen.queryByTestId('picker-error')).toBeNull();
    expect(screen.getByRole('button', { name: lang === 'en' ? 'Amal Rahman' : 'أمل رحمن' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('a failed self approval shows its error and leaves self mode for good', async () => {
    const onPin = vi.fn(async (_u: string, pin: string) => (pin === '' ? 'Not allowed here' : null));
    withDemo('manager', <ManagerPinPicker okLabel="Approve" noManager="none" self="auto" onPin={onPin} />);
    expect(await screen.findByTestId('picker-error')).toHaveTextContent('Not allowed here');
    expect(onPin).toHaveBeenCalledTimes(1);
  });

  it('in confirm mode the signed-in manager approves with OK once ready', async () => {
    const onPin = vi.fn(async () => null);
    function Host() {
      const [ready, setReady] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setReady(true)}>
            reason typed
          </button>
          <ManagerPinPicker okLabel="Approve" noManager="none" self="confirm" ready={ready} onPin={onPin} />
        </>
      );
    }
    withDemo('manager', <Host />);
    expect(await screen.findByText('Amal Rahman approves (signed in as a manager)')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Approve' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'reason typed' }));
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(onPin).toHaveBeenCalledWith('amal@demo.tavelo', ''));
  });
});

describe('ManagerApprovalDialog', () => {
  function open(words: string, extra: Partial<Parameters<typeof ManagerApprovalDialog>[0]> = {}) {
    const onApproved = vi.fn();
    const onClose = vi.fn();
    const demo = withDemo(
      words,
      <ManagerApprovalDialog title="Void order #3" hint="A manager approves" okLabel="Void order" onApproved={onApproved} onClose={onClose} {...extra} />,
    );
    return { ...demo, onApproved, onClose };
  }

  it('approves a void through the picker with verify_manager_pin, after a wrong PIN', async () => {
    const d = open('unlocked');
    expect(screen.getByRole('dialog', { name: 'Void order #3' })).toHaveTextContent('Manager approval');
    await screen.findByRole('button', { name: 'Amal Rahman' });
    enterPin('999999');
    expect(await screen.findByText('Wrong PIN — try again')).toBeInTheDocument();
    expect(d.onApproved).not.toHaveBeenCalled();
    tapDigits('1111');
    await waitFor(() => expect(d.onApproved).toHaveBeenCalledWith('amal@demo.tavelo'));
    expect(d.call).toHaveBeenCalledWith('verify_manager_pin', { user: 'amal@demo.tavelo', pin: '1111' });
  });

  it('lets a signed-in manager approve by themselves', async () => {
    const d = open('manager');
    await waitFor(() => expect(d.onApproved).toHaveBeenCalledWith('amal@demo.tavelo'));
    expect(d.call).toHaveBeenCalledWith('verify_manager_pin', { user: 'amal@demo.tavelo', pin: '' });
  });

  it('on a paired till with the hub down shows why the PIN cannot be checked', async () => {
    const d = open('till,hub-down,unlocked');
    await screen.findByRole('button', { name: 'Amal Rahman' });
    enterPin('111111');
    expect(await screen.findByText(/it checks a manager's PIN for this till/)).toBeInTheDocument();
    expect(d.onApproved).not.toHaveBeenCalled();
  });

  it("hands the PIN to the screen's own check when it gives one", async () => {
    const onPin = vi.fn(async () => null);
    const d = open('unlocked', { onPin });
    await screen.findByRole('button', { name: 'Amal Rahman' });
    enterPin('111111');
    await waitFor(() => expect(d.onApproved).toHaveBeenCalledWith('amal@demo.tavelo'));
    expect(onPin).toHaveBeenCalledWith('amal@demo.tavelo', '111111');
    expect(d.call.mock.calls.some(([n]) => n === 'verify_manager_pin')).toBe(false);
  });

  describe("asks the command's check before the PIN: a refusal no PIN changes takes the pad's place", () => {
    const refusal = (code: string, message: string) => () => Promise.reject({ code, message });
    it.each<[string, () => Promise<unknown>, string | null]>([
      // The pad: the change would go, the refusal asks for the manager, or the check could not be made.
      ['the change would go', () => Promise.resolve({}), null],
      ['the printed bill needs the PIN', refusal('permission', "The bill is printed: a manager's PIN is needed to change the order's prices"), null],
      ['the hub not reached', refusal('offline', 'outlet hub not reached'), null],
      // The refusal in the page's words, only Close.
      ['a change the hub refused waits in the outbox', refusal('conflict', 'Conflict: The outlet hub refused an earlier change to this order: nothing more is added to it or sent to the kitchen from this device until a manager deals with it under Sync problems'),
        'The outlet hub refused an earlier change to this order. Nothing more is added or sent to the kitchen from this device until a manager deals with it under Settings → Sync problems.'],
      ['the order is paid', refusal('conflict', 'Conflict: order ORD-0042 is paid; refund it with a return invoice'), 'This order is paid: refund it with a return.'],
    ])('%s', async (_what, check, said) => {
      const d = open('unlocked', { check });
      if (said === null) {
        await screen.findByRole('button', { name: 'Amal Rahman' });
        expect(screen.queryByTestId('approval-refused')).toBeNull();
        return;
      }
      expect(await screen.findByTestId('approval-refused')).toHaveTextContent(said);
      expect(screen.queryByTestId('manager-picker')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Amal Rahman' })).toBeNull();
      fireEvent.click(screen.getByTestId('approval-close'));
      expect(d.onClose).toHaveBeenCalled();
      expect(d.call.mock.calls.some(([n]) => n === 'verify_manager_pin')).toBe(false);
    });
  });

  it('says when there is no manager with a PIN on this till', async () => {
    const onApproved = vi.fn();
    withDemo(
      'unlocked',
      <ManagerApprovalDialog title="Void" okLabel="Void" onApproved={onApproved} onClose={() => {}} />,
      (b) => {
        b.controls.state.snapshot.staff = [];
      },
    );
    expect(await screen.findByText('No manager with a PIN on this till')).toBeInTheDocument();
  });
});
