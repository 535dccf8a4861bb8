// The few values the till keeps in the browser's local storage, the theme store, and the page's
// name among the screens of its till (`screenName`, kept in the page's session storage).
// Reading and writing never throw: a storage that fails leaves the defaults in place.
// Single-threaded; listeners run synchronously after a change.
import { useSyncExternalStore } from 'react';

export const THEME_STORAGE_KEY = 'tavelo.restaurant.theme';
export const KEYBOARD_STORAGE_KEY = 'tavelo.restaurant.keyboard';

export interface PageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function pageStorage(): PageStorage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function readStored(key: string, storage: PageStorage | undefined = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, storage: PageStorage | undefined = pageStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // the choice simply is not kept
  }
}

export type KeyboardMode = 'auto' | 'always' | 'off';

export function storedKeyboardMode(storage?: PageStorage): KeyboardMode {
  const v = readStored(KEYBOARD_STORAGE_KEY, storage);
  return v === 'always' || v === 'off' ? v : 'auto';
}

export function storeKeyboardMode(mode: KeyboardMode, storage?: PageStorage): void {
  writeStored(KEYBOARD_STORAGE_KEY, mode, storage);
}

export type Theme = 'system' | 'light' | 'dark';

/** The theme at load: the address's "theme" parameter, else the stored choice, else "system". */
export function initialTheme(search: string, storage?: PageStorage): Theme {
  const param = new URLSearchParams(search).get('theme');
  if (param === 'light' || param === 'dark') return param;
  const stored = readStored(THEME_STORAGE_KEY, storage);
  return stored === 'light' || stored === 'dark' ? stored : 'system';
}

/** Sets or removes the page's `data-theme`. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

const NEXT: Record<Theme, Theme> = { system: 'light', light: 'dark', dark: 'system' };

type Listener = () => void;
let theme: Theme = 'system';
const listeners = new Set<Listener>();

export const themeStore = {
  get: (): Theme => theme,
  subscribe(l: Listener): () => void {
    listeners.add(l);
    return () => listeners.delete(l);
  },
  /** Loads the theme for this page and applies it. */
  start(search: string = typeof window === 'undefined' ? '' : window.location.search): Theme {
    theme = initialTheme(search);
    applyTheme(theme);
    return theme;
  },
  set(next: Theme): void {
    theme = next;
    applyTheme(next);
    writeStored(THEME_STORAGE_KEY, next);
    for (const l of [...listeners]) l();
  },
  /** The theme switch: system → light → dark → system. */
  cycle(): Theme {
    themeStore.set(NEXT[theme]);
    return theme;
  },
};

export function useTheme(): Theme {
  return useSyncExternalStore(themeStore.subscribe, themeStore.get, themeStore.get);
}

export const SCREEN_STORAGE_KEY = 'tavelo.restaurant.screen';

function sessionStore(): PageStorage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.sessionStorage;
  } catch {
    return undefined;
  }
}

/** The screen name kept in `storage`, made and kept there when there is none (a storage that
 *  fails keeps nothing: each call then makes a new one). */
export function screenNameIn(storage: PageStorage | undefined): string {
  const kept = readStored(SCREEN_STORAGE_KEY, storage);
  if (kept) return kept;
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  const made = c?.randomUUID ? c.randomUUID() : `screen-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  writeStored(SCREEN_STORAGE_KEY, made, storage);
  return made;
}

let screen: string | null = null;

/** This page's name among the screens of its till: made once, and kept in the page's session
 *  storage so that a reload of the page is the same screen; a page that cannot keep it keeps it
 *  for its life. The bill screen holds the part it pays under it against the till's other screens. */
export function screenName(): string {
  if (screen === null) screen = screenNameIn(sessionStore());
  return screen;
}
