// Passing notices (toasts): one list for the page, shown by the `Toaster` at the page root.
// Any code may show, update or dismiss a toast. The list keeps every sticky toast and, of the
// others, only the two most recent plus the new one. A toast that is not sticky goes after its
// `duration`, else after 6 s for errors and warnings and 3.2 s for the rest (the Toaster runs
// the timers). Single-threaded; listeners run synchronously after a change.
import { createListeners } from '../helpers/listeners';

export type ToastTone = 'success' | 'error' | 'warning' | 'info';

export interface ToastAction {
  label: string;
  run: () => void;
  testId?: string;
}

export interface ToastOptions {
  /** "success" unless given. */
  tone?: ToastTone;
  detail?: string;
  /** A large figure, such as the change to give. */
  big?: string;
  action?: ToastAction;
  actions?: readonly ToastAction[];
  /** Milliseconds before it goes by itself. */
  duration?: number;
  /** Stays until dismissed and is never trimmed away. */
  sticky?: boolean;
  /**
   * What the toast is about, as the toast's `data-kind`: a screen that says the same in a place
   * of its own may leave such toasts out.
   */
  kind?: string;
  testId?: string;
}

export interface Toast extends ToastOptions {
  readonly id: number;
  readonly title: string;
  readonly tone: ToastTone;
  /** Counts replacements, so a replaced toast's time starts again. */
  readonly revision: number;
}

/** How many ordinary (not sticky) toasts stay on screen, the new one included. */
export const ORDINARY_TOASTS_KEPT = 3;

export function toastDuration(t: Pick<Toast, 'tone' | 'duration'>): number {
  if (t.duration !== undefined) return t.duration;
  return t.tone === 'error' || t.tone === 'warning' ? 6_000 : 3_200;
}

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = createListeners();

function publish(next: readonly Toast[]): void {
  toasts = next;
  listeners.notify();
}

export const toastStore = {
  get: (): readonly Toast[] => toasts,
  subscribe: listeners.subscribe,
  /** Replaces the whole list (tests). */
  set(next: readonly Toast[]): void {
    publish(next);
  },
};

/** `list` with only the most recent `keep` ordinary toasts; sticky ones all stay, in order. */
export function trimToasts(list: readonly Toast[], keep: number): Toast[] {
  let ordinary = list.filter((t) => !t.sticky).length;
  return list.filter((t) => {
    if (t.sticky || ordinary <= keep) return true;
    ordinary -= 1;
    return false;
  });
}

function build(id: number, title: string, options: ToastOptions, revision: number): Toast {
  return { ...options, id, title, tone: options.tone ?? 'success', revision };
}

/** Shows a toast; answers its id. */
export function toast(title: string, options: ToastOptions = {}): number {
  const t = build(nextId++, title, options, 0);
  publish([...trimToasts(toasts, ORDINARY_TOASTS_KEPT - 1), t]);
  return t.id;
}

/** Replaces a toast that is still shown, in its place; answers whether it was. */
export function updateToast(id: number, title: string, options: ToastOptions = {}): boolean {
  const i = toasts.findIndex((t) => t.id === id);
  if (i < 0) return false;
  const next = [...toasts];
  next[i] = build(id, title, options, (toasts[i] as Toast).revision + 1);
  publish(next);
  return true;
}

export function dismissToast(id: number): void {
  if (toasts.some((t) => t.id === id)) publish(toasts.filter((t) => t.id !== id));
}
