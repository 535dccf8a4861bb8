import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../../shared/i18n';
import { FIRST_ROWS } from './windowRows';
import { renderTill } from '../../renderTill';

describe('the Menu tab', () => {
  it('opens an item, checks its prices and saves it on the menu at once', async () => {
    renderTill('manager', '/settings/menu');
    await screen.findByTestId('menu-search', {}, { timeout: 5000 });
    fireEvent.change(screen.getByTestId('menu-search'), { target: { value: 'kunafa' } });
    fireEvent.click(await screen.findByTestId('menu-row-KUNAFA'));
    expect(await screen.findByTestId('item-form')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('item-price-default'), { target: { value: '-1' } });
    fireEvent.click(screen.getByTestId('item-save'));
    expect(await screen.findByText('A price cannot be below zero')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('item-price-default'), { target: { value: '' } });
    expect(screen.getByText('Required')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('item-price-default'), { target: { value: '2.5' } });
    fireEvent.change(screen.getByTestId('item-name-ar'), { target: { value: 'كنافة نابلسية' } });
    fireEvent.click(screen.getByTestId('item-save'));
    expect(await screen.findByText('Kunafa saved')).toBeInTheDocument();
    expect(await screen.findByTestId('menu-rate-KUNAFA')).toHaveTextContent('2.5');
  });

  describe('in each language', () => {
    afterEach(() => act(() => setLanguage('en')));
    // The save's toast names the item as the page shows it: by its Arabic name in Arabic.
    it.each([
      ['en', 'Kunafa saved'],
      ['ar', 'حُفظ \u2068كنافة نابلسية\u2069'],
    ] as const)('%s: the saved toast names the item in the page\'s language', async (lang, toast) => {
      act(() => setLanguage(lang));
      renderTill('manager', '/settings/menu');
      fireEvent.click(await screen.findByTestId('menu-row-KUNAFA', {}, { timeout: 5000 }));
      await screen.findByTestId('item-form');
      fireEvent.change(screen.getByTestId('item-name-ar'), { target: { value: 'كنافة نابلسية' } });
      fireEvent.click(screen.getByTestId('item-save'));
      expect(await screen.findByText(toast)).toBeInTheDocument();
    });
  });

  it('draws a first screenful of 2,000 items between spacers, counts them all and finds any by search', async () => {
    renderTill('manager,big-menu', '/settings/menu');
    const page = await screen.findByTestId('menu-page', {}, { timeout: 5000 });
    await waitFor(() => expect(page.querySelectorAll('tbody tr[data-row]')).toHaveLength(FIRST_ROWS));
    expect(page.querySelector('h2')).toHaveTextContent('2000');
    expect(page.querySelector('table')).toHaveAttribute('aria-rowcount', '2001');
    expect(screen.queryByTestId('menu-row-BM-0871')).toBeNull();
    fireEvent.change(screen.getByTestId('menu-search'), { target: { value: 'spicy soup 871' } });
    expect(await screen.findByTestId('menu-row-BM-0871')).toBeInTheDocument();
    expect(page.querySelectorAll('tbody tr[data-row]')).toHaveLength(1);
    expect(page.querySelector('.outlet-spacer')).toBeNull();
  });
});
