import { describe, expect, it } from 'vitest';
import { initialLanguage } from '../i18n';
import { applyTheme, initialTheme, screenNameIn, storedKeyboardMode, themeStore, type PageStorage } from './storage';

const throwing: PageStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
};

function memory(values: Record<string, string>): PageStorage {
  return { getItem: (k) => values[k] ?? null, setItem: (k, v) => void (values[k] = v) };
}

describe('local storage and theme', () => {
  it('a storage that throws leaves the defaults', () => {
    expect(initialTheme('', throwing)).toBe('system');
    expect(storedKeyboardMode(throwing)).toBe('auto');
    expect(initialLanguage('', throwing)).toBe('en');
  });

  it.each([
    ['?theme=dark', { 'tavelo.restaurant.theme': 'light' }, 'dark'],
    ['?theme=blue', { 'tavelo.restaurant.theme': 'light' }, 'light'],
    ['', { 'tavelo.restaurant.theme': 'dark' }, 'dark'],
    ['', { 'tavelo.restaurant.theme': 'system' }, 'system'],
    ['', {}, 'system'],
  ] as const)('theme at load for %j and %j is %s', (search, stored, want) => {
    expect(initialTheme(search, memory({ ...stored }))).toBe(want);
  });

  it.each([
    ['always', 'always'], ['off', 'off'], ['auto', 'auto'], ['loud', 'auto'],
  ])('keyboard %s reads %s', (stored, want) => {
    expect(storedKeyboardMode(memory({ 'tavelo.restaurant.keyboard': stored }))).toBe(want);
  });

  it('sets and removes data-theme and cycles system, light, dark', () => {
    const root = document.documentElement;
    applyTheme('dark', root);
    expect(root.getAttribute('data-theme')).toBe('dark');
    applyTheme('system', root);
    expect(root.hasAttribute('data-theme')).toBe(false);

    themeStore.start('');
    expect(themeStore.get()).toBe('system');
    expect(themeStore.cycle()).toBe('light');
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('tavelo.restaurant.theme')).toBe('light');
    expect(themeStore.cycle()).toBe('dark');
    expect(themeStore.cycle()).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
  });
});

describe("the page's name among the screens of its till", () => {
  it('is kept by a reload of the page, and differs from page to page', () => {
    const page = {};
    const first = screenNameIn(memory(page));
    expect(first).not.toBe('');
    expect(screenNameIn(memory(page))).toBe(first);
    expect(screenNameIn(memory({}))).not.toBe(first);
  });

  it('is made even where the storage fails', () => {
    const a = screenNameIn(throwing);
    expect(a).not.toBe('');
    expect(screenNameIn(throwing)).not.toBe(a);
  });
});
