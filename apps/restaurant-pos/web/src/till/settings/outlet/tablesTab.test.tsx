import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../../shared/i18n';
import { renderTill } from '../../renderTill';

afterEach(() => setLanguage('en'));

describe('the Tables tab', () => {
  it('asks a cashier for a manager PIN first', async () => {
    renderTill('unlocked', '/settings/tables');
    expect(await screen.findByTestId('outlet-gate', {}, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.getByText('Tables and menu are changed for the whole outlet. A manager opens them with their PIN; a manager signed in at this till opens them without it.')).toBeInTheDocument();
  });

  it('adds a table on the floor and refuses a second of the same name', async () => {
    renderTill('manager', '/settings/tables');
    await screen.findByTestId('tables-search', {}, { timeout: 5000 });
    fireEvent.click(screen.getByTestId('tables-add'));
    fireEvent.click(screen.getByTestId('table-save'));
    expect(await screen.findByText('Required')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('table-label'), { target: { value: 'Patio 1' } });
    fireEvent.change(screen.getByTestId('table-number'), { target: { value: '07' } });
    expect(screen.getByText('Enter a whole number of 1 or more')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('table-number'), { target: { value: '' } });
    fireEvent.change(screen.getByTestId('table-floor'), { target: { value: 'Terrace' } });
    fireEvent.change(screen.getByTestId('table-seats'), { target: { value: '100' } });
    expect(screen.getByText('Seats: 1 to 99')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('table-seats'), { target: { value: '4' } });
    fireEvent.click(screen.getByTestId('table-save'));
    expect(await screen.findByTestId('table-row-T-D1-1')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('tables-add'));
    fireEvent.change(screen.getByTestId('table-label'), { target: { value: 'patio 1' } });
    fireEvent.click(screen.getByTestId('table-save'));
    expect(await screen.findByTestId('table-form-error')).toHaveTextContent('Another table of this outlet is called patio 1');
  });

  it('searches the tables', async () => {
    renderTill('manager', '/settings/tables');
    const search = await screen.findByTestId('tables-search', {}, { timeout: 5000 });
    fireEvent.change(search, { target: { value: 'no such table' } });
    await waitFor(() => expect(screen.getByTestId('tables-empty')).toHaveTextContent('Nothing found'));
  });
});
