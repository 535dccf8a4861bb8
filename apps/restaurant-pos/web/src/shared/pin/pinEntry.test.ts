import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PinEntry, type PinEntryOptions } from './pinEntry';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Lets queued checks and submits run. */
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function entry(options: Partial<PinEntryOptions> = {}) {
  const onSubmit = vi.fn(options.onSubmit ?? (async () => null));
  const e = new PinEntry({ autoSubmitLength: 6, minLength: 4, ...options, onSubmit });
  const type = (digits: string) => {
    for (const d of digits) e.type(d);
  };
  return { e, onSubmit, type, state: () => e.getSnapshot() };
}

describe('the PIN pad', () => {
  describe('from 6 digits a pause of 2.5 s submits, so that a longer PIN can be typed', () => {
    it.each([
      ['6 digits', '123456', [], '123456'],
      ['8 digits', '12345678', [], '12345678'],
      ['a seventh digit 2 s after the sixth', '123456', [[2000, '7']], '1234567'],
      ['two more digits, each within the pause', '123456', [[2400, '7'], [2400, '8']], '12345678'],
    ] as const)('%s', async (_what, typed, later, submitted) => {
      const p = entry();
      p.type(typed);
      for (const [pause, digit] of later) {
        vi.advanceTimersByTime(pause);
        await settle();
        expect(p.onSubmit).not.toHaveBeenCalled();
        p.type(digit);
      }
      vi.advanceTimersByTime(2499);
      await settle();
      expect(p.onSubmit).not.toHaveBeenCalled();
      expect(p.state()).toMatchObject({ busy: false, digits: submitted, error: null });
      vi.advanceTimersByTime(1);
      await settle();
      expect(p.onSubmit).toHaveBeenCalledTimes(1);
      expect(p.onSubmit).toHaveBeenCalledWith(submitted);
      expect(p.state()).toMatchObject({ busy: false, digits: '', error: null });
    });

    it('the twelfth digit submits at once: no digit can follow', async () => {
      const p = entry();
      p.type('123456789012');
      expect(p.state().busy).toBe(true);
      await settle();
      expect(p.onSubmit).toHaveBeenCalledWith('123456789012');
    });

    it('OK within the pause submits at once, and the pause sends nothing more', async () => {
      const p = entry();
      p.type('1234567');
      p.e.submit();
      await settle();
      expect(p.onSubmit).toHaveBeenCalledWith('1234567');
      vi.advanceTimersByTime(10_000);
      await settle();
      expect(p.onSubmit).toHaveBeenCalledTimes(1);
    });

    it('a digit removed within the pause below 6 stops it (no check to run)', async () => {
      const p = entry();
      p.type('123456');
      vi.advanceTimersByTime(1000);
      p.e.backspace();
      vi.advanceTimersByTime(10_000);
      await settle();
      expect(p.onSubmit).not.toHaveBeenCalled();
      expect(p.state().digits).toBe('12345');
    });

    it('the early check runs below 6 digits only', async () => {
      const check = vi.fn(async (_pin: string) => false as const);
      const p = entry({ check });
      for (const d of '12345678') {
        p.type(d);
        await settle();
      }
      expect(check.mock.calls.map(([pin]) => pin)).toEqual(['1234', '12345']);
      vi.advanceTimersByTime(2500);
      await settle();
      expect(p.onSubmit).toHaveBeenCalledTimes(1);
      expect(p.onSubmit).toHaveBeenCalledWith('12345678');
    });
  });

  it.each([
    ['nothing more typed', 0, '', '1234'],
    ['a fifth digit 1 s later', 1000, '5', '12345'],
  ])('4 digits with a check answering false submit 2.5 s after the last key (%s)', async (_what, pause, more, submitted) => {
    const check = vi.fn(async () => false as const);
    const p = entry({ check });
    p.type('1234');
    await settle();
    vi.advanceTimersByTime(pause);
    p.type(more);
    await settle();
    vi.advanceTimersByTime(2499);
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await settle();
    expect(p.onSubmit).toHaveBeenCalledTimes(1);
    expect(p.onSubmit).toHaveBeenCalledWith(submitted);
    expect(check).toHaveBeenCalledWith('1234');
  });

  it('a digit removed before the 2.5 s are up stops the submit', async () => {
    const p = entry({ check: async () => false });
    p.type('1234');
    await settle();
    vi.advanceTimersByTime(2000);
    p.e.backspace();
    vi.advanceTimersByTime(10_000);
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
    expect(p.state().digits).toBe('123');
  });

  it('without a check nothing submits below the auto-submit length', async () => {
    const p = entry();
    p.type('1234');
    vi.advanceTimersByTime(10_000);
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
  });

  it('a 13th digit is ignored', () => {
    const p = entry({ autoSubmitLength: 0 });
    p.type('1234567890123');
    expect(p.state().digits).toBe('123456789012');
  });

  it('a check answering true submits now', async () => {
    const p = entry({ check: async (pin) => pin === '1111' });
    p.type('1111');
    await settle();
    expect(p.onSubmit).toHaveBeenCalledWith('1111');
  });

  it('a check answering a text shows it, clears the digits, shakes and stops the timer', async () => {
    const p = entry({ check: async () => 'Too many attempts, try again in 30 s' });
    p.type('1234');
    await settle();
    expect(p.state()).toMatchObject({ digits: '', error: 'Too many attempts, try again in 30 s', shake: 1 });
    vi.advanceTimersByTime(5000);
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
    p.type('5');
    expect(p.state().error).toBeNull();
  });

  it('drops a check answer that comes after more digits were typed', async () => {
    let answer!: (v: boolean | string) => void;
    const check = vi.fn(() => new Promise<boolean | string>((r) => (answer = r)));
    const p = entry({ check });
    p.type('1234');
    await settle();
    p.type('5');
    answer('Wrong PIN');
    await settle();
    expect(p.state()).toMatchObject({ digits: '12345', error: null });
  });

  it('runs checks and submits one after another, and a submit in flight drops the check answer', async () => {
    let answer!: (v: boolean | string) => void;
    const p = entry({ check: () => new Promise<boolean | string>((r) => (answer = r)) });
    p.type('1234');
    await settle();
    p.e.submit();
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
    answer(true);
    await settle();
    expect(p.onSubmit).toHaveBeenCalledTimes(1);
  });

  it('shows the error of a submit, clears the digits and shakes the dots', async () => {
    const p = entry({ onSubmit: async () => 'Wrong PIN — try again' });
    p.type('123456');
    p.e.submit();
    await settle();
    expect(p.state()).toMatchObject({ busy: false, digits: '', error: 'Wrong PIN — try again', shake: 1 });
  });

  it('is never left busy: a rejected submit is done without error, a rejected check undecided', async () => {
    const p = entry({ onSubmit: async () => Promise.reject(new Error('gone')), check: async () => Promise.reject(new Error('x')) });
    p.type('1234');
    await settle();
    expect(p.state()).toMatchObject({ digits: '1234', error: null });
    vi.advanceTimersByTime(2500);
    await settle();
    expect(p.onSubmit).toHaveBeenCalledWith('1234');
    expect(p.state()).toMatchObject({ busy: false, error: null });
  });

  it('ignores keys while busy, and OK with nothing typed', async () => {
    let done!: (v: string | null) => void;
    const p = entry({ onSubmit: () => new Promise((r) => (done = r)) });
    p.e.submit();
    await settle();
    expect(p.onSubmit).not.toHaveBeenCalled();
    p.type('123456');
    vi.advanceTimersByTime(2500);
    await settle();
    p.type('7');
    p.e.backspace();
    expect(p.state()).toMatchObject({ busy: true, digits: '123456' });
    done(null);
    await settle();
    expect(p.state().busy).toBe(false);
  });
});
