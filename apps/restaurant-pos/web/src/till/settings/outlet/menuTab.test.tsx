import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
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
});
