// The on-screen keyboard's mode: "auto" (opens for a finger or a pen), "always" (for every tap
// or click) or "off". Kept in local storage; a stored value other than "always" or "off" reads
// as "auto". Single-threaded; listeners run synchronously after a change.
import { useSyncExternalStore } from 'react';
import { storedKeyboardMode, storeKeyboardMode, type KeyboardMode } from '../frame/storage';
import { createListeners } from '../helpers/listeners';

export type { KeyboardMode } from '../frame/storage';

let mode: KeyboardMode = storedKeyboardMode();
const listeners = createListeners();

export const keyboardModeStore = {
  get: (): KeyboardMode => mode,
  subscribe: listeners.subscribe,
};

/** Stores and applies the mode. */
export function setKeyboardMode(next: KeyboardMode): void {
  storeKeyboardMode(next);
  if (next === mode) return;
  mode = next;
  listeners.notify();
}

export function useKeyboardMode(): KeyboardMode {
  return useSyncExternalStore(keyboardModeStore.subscribe, keyboardModeStore.get, keyboardModeStore.get);
}
