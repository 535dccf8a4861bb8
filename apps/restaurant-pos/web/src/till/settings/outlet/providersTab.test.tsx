import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../../shared/i18n';
import { renderTill } from '../../renderTill';

describe('the Providers tab', () => {
  it('adds a provider at 12.5 % and changes another to a fixed amount', async () => {
    renderTill('manager', '/settings/providers');
    await screen.findByTestId('providers-search', {}, { timeout: 5000 });
    fireEvent.click(screen.getByTestId('providers-add'));
    fireEvent.change(screen.getByTestId('provider-name'), { target: { value: 'Swift' } });
    expect(screen.getByText('Its prices go in the price list “Swift Prices”. Set them on each item in Settings, Menu.')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('provider-percent'), { target: { value: '100.5' } });
    fireEvent.click(screen.getByTestId('provider-save'));
    expect(await screen.findByText('0 to 100, at most 2 decimals')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('provider-percent'), { target: { value: '12.5' } });
    fireEvent.click(screen.getByTestId('provider-save'));
    expect(await screen.findByTestId('provider-row-Swift')).toBeInTheDocument();
    expect(screen.getByTestId('provider-commission-Swift')).toHaveTextContent('12.5 %');
    expect(within(screen.getByTestId('provider-row-Swift')).getByText('Not on ERPNext yet')).toBeInTheDocument();

    fireEvent.click(screen.getByTestId('provider-row-Talabat'));
    fireEvent.click(screen.getByTestId('provider-type-fixed'));
    fireEvent.change(screen.getByTestId('provider-amount'), { target: { value: '5' } });
    fireEvent.click(screen.getByTestId('provider-save'));
    expect(await screen.findByText('5 / order')).toBeInTheDocument();
  });

  describe('in each language', () => {
    afterEach(() => act(() => setLanguage('en')));
    // The save's toast names the provider as the page shows it: by its Arabic name in Arabic.
    it.each([
      ['en', 'Swift saved'],
      ['ar', 'حُفظ \u2068سويفت\u2069'],
    ] as const)('%s: the saved toast names the provider in the page\'s language', async (lang, toast) => {
      act(() => setLanguage(lang));
      renderTill('manager', '/settings/providers');
      fireEvent.click(await screen.findByTestId('providers-add', {}, { timeout: 5000 }));
      fireEvent.change(screen.getByTestId('provider-name'), { target: { value: 'Swift' } });
      fireEvent.change(screen.getByTestId('provider-name-ar'), { target: { value: 'سويفت' } });
      fireEvent.click(screen.getByTestId('provider-save'));
      expect(await screen.findByText(toast)).toBeInTheDocument();
    });
  });
});
