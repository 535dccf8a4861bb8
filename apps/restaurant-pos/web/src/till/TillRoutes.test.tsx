import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../shared/demo/backend';
import { installBackend } from '../shared/frame/backend';
import { createQueryClient } from '../shared/frame/queryClient';
import { setLanguage } from '../shared/i18n';
import { OnScreenKeyboard } from '../shared/keyboard/OnScreenKeyboard';
import { setKeyboardMode } from '../shared/keyboard/mode';
import { TillRoutes } from './TillRoutes';

function at(path: string, search: string) {
  installBackend(createDemoBackend('unlocked'));
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <TillRoutes search={search} />
      </MemoryRouter>
      <OnScreenKeyboard />
    </QueryClientProvider>,
  );
}

describe('the component gallery', () => {
  it.each([
    ['?mock', true],
    ['?mock=unlocked&lang=ar', true],
    ['', false],
    ['?lang=ar', false],
  ])('at #/gallery with %j is shown: %s', async (search, shown) => {
    at('/gallery', search);
    if (shown) {
      expect(await screen.findByTestId('gallery', {}, { timeout: 5000 })).toBeInTheDocument();
      expect(screen.queryByTestId('screen-frame')).toBeNull();
    } else {
      // Without the demo the path is not a route: the gate's routes send it to the floor.
      expect(await screen.findByTestId('screen-floor', {}, { timeout: 5000 })).toBeInTheDocument();
      expect(screen.queryByTestId('gallery')).toBeNull();
    }
  });
});

describe('accessible names in the gallery', () => {
  it.each(['en', 'ar'] as const)('every button has one (%s), with the keyboard and the approval dialog open', async (lang) => {
    act(() => {
      setLanguage(lang);
      setKeyboardMode('always');
    });
    try {
      at('/gallery', '?mock');
      await screen.findByTestId('gallery', {}, { timeout: 5000 });
      const name = screen.getByTestId('gallery-name');
      act(() => {
        name.focus();
        name.click();
      });
      expect(screen.getByTestId('on-screen-keyboard')).toBeInTheDocument();
      const withKeyboard = screen.getAllByRole('button');
      // The dialog takes the focus, which closes the keyboard.
      fireEvent.click(screen.getByTestId('gallery-void'));
      await screen.findByTestId('picker-chip-amal@demo.tavelo');
      expect(screen.queryByTestId('on-screen-keyboard')).toBeNull();
      const withDialog = screen.getAllByRole('button');
      expect(withKeyboard.length).toBeGreaterThan(60);
      expect(withDialog.length).toBeGreaterThan(12);
      for (const b of [...withKeyboard, ...withDialog]) expect(b).toHaveAccessibleName();
    } finally {
      act(() => {
        setLanguage('en');
        setKeyboardMode('auto');
      });
    }
  });
});
