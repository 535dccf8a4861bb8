// The PIN pad's state and rules, apart from drawing it. Digits (at most 12) are typed and
// deleted; a submit runs `onSubmit` and shows the error text it answers. With auto-submit on,
// once `minLength` digits are typed the early `check` runs and a 2.5 s pause without another
// key submits whatever is typed then (if still `minLength` or more); from `autoSubmitLength`
// digits the pause submits without a check (a longer PIN may still follow: another digit
// within the pause starts it again), and the twelfth digit submits at once. Checks and submits run strictly one after another on one queue; a check's answer is
// used only while the digits are still the ones it was asked about and no submit is in flight.
// A rejected submit counts as done without error, a rejected check as undecided, so the pad is
// never left busy. Single-threaded; listeners run synchronously after a change.

import { createListeners } from '../helpers/listeners';

export const MAX_PIN_DIGITS = 12;
export const CHECK_SUBMIT_DELAY_MS = 2500;

export interface PinEntryOptions {
  /** Resolves to an error text to show, or null when done. */
  onSubmit(pin: string): Promise<string | null> | string | null;
  /** True: the PIN is right (submit now); false: not decided; a text: the error to show. */
  check?: ((pin: string) => Promise<boolean | string>) | undefined;
  /** 0 switches auto-submit (and the early check) off. */
  autoSubmitLength: number;
  minLength: number;
}

export interface PinEntryState {
  readonly digits: string;
  readonly error: string | null;
  readonly busy: boolean;
  /** Counts failures: each change shakes the dots. */
  readonly shake: number;
}

export class PinEntry {
  options: PinEntryOptions;
  private state: PinEntryState = { digits: '', error: null, busy: false, shake: 0 };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private queue: Promise<void> = Promise.resolve();
  private disposed = false;
  private readonly listeners = createListeners();

  constructor(options: PinEntryOptions) {
    this.options = options;
  }

  readonly subscribe = (l: () => void): (() => void) => this.listeners.subscribe(l);

  readonly getSnapshot = (): PinEntryState => this.state;

  private set(change: Partial<PinEntryState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    this.listeners.notify();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private enqueue(step: () => Promise<void>): void {
    this.queue = this.queue.then(step, step);
  }

  /** A digit from the pad's keys or the computer's keyboard. */
  type(digit: string): void {
    if (this.state.busy || !/^[0-9]$/.test(digit)) return;
    const before = this.state.digits;
    const digits = before.length >= MAX_PIN_DIGITS ? before : before + digit;
    this.set({ digits, error: null });
    if (digits === before) return;
    this.cancelTimer();
    const { autoSubmitLength, minLength, check } = this.options;
    if (autoSubmitLength <= 0) return;
    if (digits.length >= MAX_PIN_DIGITS) {
      // No digit can follow: nothing to wait for.
      this.submit();
      return;
    }
    if (digits.length >= autoSubmitLength) {
      // A longer PIN may follow: submit only after a pause.
      this.submitAfterPause();
      return;
    }
    if (check && digits.length >= minLength) {
      this.queueCheck(digits);
      this.submitAfterPause();
    }
  }

  /** Submits what is typed once no key came for the pause (if still `minLength` or more). */
  private submitAfterPause(): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.state.digits.length >= this.options.minLength) this.submit();
    }, CHECK_SUBMIT_DELAY_MS);
  }

  backspace(): void {
    if (this.state.busy) return;
    this.cancelTimer();
    this.set({ digits: this.state.digits.slice(0, -1) });
  }

  /** The OK key, the computer's Enter, auto-submit or a check answering true. */
  submit(): void {
    this.cancelTimer();
    const pin = this.state.digits;
    if (pin === '' || this.state.busy) return;
    this.set({ busy: true });
    this.enqueue(async () => {
      if (this.disposed) return;
      let error: string | null = null;
      try {
        error = await this.options.onSubmit(pin);
      } catch {
        error = null;
      }
      if (error) this.set({ busy: false, digits: '', error, shake: this.state.shake + 1 });
      else this.set({ busy: false, digits: '' });
    });
  }

  private queueCheck(pin: string): void {
    this.enqueue(async () => {
      const current = () => !this.disposed && this.state.digits === pin && !this.state.busy;
      const check = this.options.check;
      if (!current() || !check) return;
      let answer: boolean | string = false;
      try {
        answer = await check(pin);
      } catch {
        answer = false;
      }
      if (!current()) return;
      if (answer === true) {
        this.submit();
      } else if (typeof answer === 'string' && answer !== '') {
        this.cancelTimer();
        this.set({ error: answer, digits: '', shake: this.state.shake + 1 });
      }
    });
  }

  /** Ends the timer; queued steps and late answers change nothing from now on. */
  dispose(): void {
    this.cancelTimer();
    this.disposed = true;
  }

  /** Takes a disposed entry back into use (a component shown again). */
  activate(): void {
    this.disposed = false;
  }
}
