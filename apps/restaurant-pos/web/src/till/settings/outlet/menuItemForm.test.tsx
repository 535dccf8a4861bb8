import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../../shared/i18n';
import { renderTill } from '../../renderTill';

afterEach(() => setLanguage('en'));

async function openKunafa(words: string) {
  renderTill(words, '/settings/menu');
  await screen.findByTestId('menu-search', {}, { timeout: 5000 });
  fireEvent.click(await screen.findByTestId('menu-row-KUNAFA'));
  return screen.findByTestId('item-form');
}

const value = (id: string) => (screen.getByTestId(id) as HTMLInputElement).value;
const type = (id: string, text: string) => fireEvent.change(screen.getByTestId(id), { target: { value: text } });

describe('the item form with sizes', () => {
  it('adds sizes tied to the default price, checks them and saves them', async () => {
    await openKunafa('manager,sizes');
    const base = value('item-price-default');
    fireEvent.click(screen.getByTestId('sizes-start'));
    expect(screen.getAllByTestId(/^size-row-/)).toHaveLength(2);
    expect(value('size-price-1')).toBe(base);
    expect((screen.getByTestId('size-default-1') as HTMLInputElement).checked).toBe(true);
    expect(screen.getByTestId('size-remove-1')).toBeDisabled();

    fireEvent.click(screen.getByTestId('item-save'));
    expect(await screen.findByTestId('sizes-problem')).toHaveTextContent("Enter each size's name");
    type('size-name-1', 'Regular');
    type('size-name-2', ' regular ');
    expect(screen.getByTestId('sizes-problem')).toHaveTextContent('Two sizes have the same name');
    type('size-name-2', 'Large');
    type('size-price-2', '3.5');

    type('size-price-1', '2.5');
    expect(value('item-price-default')).toBe('2.5');
    type('item-price-default', '2');
    expect(value('size-price-1')).toBe('2');
    await waitFor(() => expect(screen.getByTestId('size-note-2')).toHaveTextContent('+1.500 on every channel'));
    expect(screen.getByTestId('size-note-1')).toHaveTextContent('Default size');

    fireEvent.click(screen.getByTestId('size-default-2'));
    expect(value('item-price-default')).toBe('3.5');
    fireEvent.click(screen.getByTestId('sizes-add'));
    type('size-name-3', 'Small');
    type('size-price-3', '1');
    fireEvent.click(screen.getByTestId('size-remove-2'));
    expect((screen.getByTestId('size-default-1') as HTMLInputElement).checked).toBe(true);
    expect(value('item-price-default')).toBe('2');

    fireEvent.click(screen.getByTestId('item-save'));
    expect(await screen.findByText('Kunafa saved')).toBeInTheDocument();
    fireEvent.click(await screen.findByTestId('menu-row-KUNAFA'));
    await screen.findByTestId('item-form');
    expect(value('size-name-1')).toBe('Regular');
    expect(value('size-name-2')).toBe('Small');
    expect(value('size-price-2')).toBe('1.000');
  });

  it('shows no sizes without the feature', async () => {
    await openKunafa('manager');
    expect(screen.queryByTestId('item-sizes')).toBeNull();
  });
});

describe('company-wide provider prices', () => {
  it.each([
    ['manager,shared-provider', true],
    ['manager,shared-provider,shared-editable', false],
    ['manager', false],
  ])('with %j the price is locked: %j', async (words, locked) => {
    await openKunafa(words);
    const field = screen.getByTestId('item-provider-Talabat');
    expect((within(field).getByTestId('item-price-p:Talabat') as HTMLInputElement).readOnly).toBe(locked);
    expect(screen.queryByTestId('item-shared-note') !== null).toBe(locked);
    expect(within(field).queryByText('Company-wide') !== null).toBe(words.includes('shared-provider'));
  });

  it('points to the Providers page when there are none', async () => {
    await openKunafa('manager,no-providers');
    fireEvent.click(screen.getByTestId('item-open-providers'));
    expect(await screen.findByTestId('providers-page')).toBeInTheDocument();
  });
});

describe('the picture block', () => {
  it.each([
    ['manager,till', 'Pictures are added on the main till.'],
    ['manager,internet-down', 'Adding a picture needs the internet. The rest of the item saves offline.'],
  ])('with %j says %j', async (words, note) => {
    await openKunafa(words);
    expect(screen.getByTestId('item-picture-note')).toHaveTextContent(note);
    expect(screen.queryByTestId('item-picture-file')).toBeNull();
  });

  it('asks a signed-in manager for the PIN before the picture goes to the server', async () => {
    await openKunafa('manager');
    expect(screen.getByTestId('item-picture')).toHaveTextContent("Pictures go to the server, which checks the manager's PIN.");
    expect(screen.queryByTestId('item-picture-file')).toBeNull();
    fireEvent.click(screen.getByTestId('item-picture-pin'));
    expect(await screen.findByTestId('picture-pin')).toBeInTheDocument();
  });

  it("a manager's PIN entered in the form reads the item's picture and a removal clears it", async () => {
    await openKunafa('manager');
    fireEvent.click(screen.getByTestId('item-picture-pin'));
    fireEvent.click(await screen.findByTestId('picker-chip-amal@demo.tavelo'));
    for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    const ok = screen.queryByTestId('pin-ok');
    if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
    expect(await screen.findByTestId('item-picture-image')).toBeInTheDocument();
    expect(screen.queryByTestId('picture-pin')).toBeNull();
    expect(screen.getByText('Change picture')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('item-picture-remove'));
    expect(await screen.findByText('Picture removed')).toBeInTheDocument();
    expect(screen.queryByTestId('item-picture-image')).toBeNull();
    expect(screen.getByText('Choose picture')).toBeInTheDocument();
  });

  it('a new item saves first', async () => {
    renderTill('manager', '/settings/menu');
    fireEvent.click(await screen.findByTestId('menu-add', {}, { timeout: 5000 }));
    expect(await screen.findByTestId('item-picture-note')).toHaveTextContent('Save the item first, then open it again to add its picture.');
  });
});
