import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });
const card = (i: number) => screen.getByTestId(`printer-card-${i}`);

async function open(words: string) {
  const r = till(words, '/settings/printers');
  await screen.findByTestId('printers-page', {}, { timeout: 5000 });
  return r;
}

describe('the Printers tab', () => {
  it('asks a cashier for a manager\'s PIN first', async () => {
    till('unlocked', '/settings/printers');
    expect(await screen.findByTestId('manager-gate', {}, { timeout: 5000 })).toBeInTheDocument();
  });

  it('saves an address without a port at 9100, shows it without the port, and keeps 9101', async () => {
    const { call } = await open('manager');
    fireEvent.click(screen.getByTestId('printers-add'));
    const c = await screen.findByTestId('printer-card-0');
    expect(within(c).getByTestId('printer-card-0-name')).toHaveValue('Printer 1');
    expect(within(c).getByTestId('printer-card-0-receipt')).toHaveAttribute('aria-checked', 'true');
    type(within(c).getByTestId('printer-card-0-address'), '10.77.0.2');
    fireEvent.click(screen.getByTestId('printers-save'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('save_printer_settings', expect.objectContaining({ printers: [expect.objectContaining({ host: '10.77.0.2', port: 9100, receipt: true })] })));
    await waitFor(() => expect(screen.queryByTestId('printers-unsaved')).toBeNull());
    expect(within(card(0)).getByTestId('printer-card-0-address')).toHaveValue('10.77.0.2');
    type(within(card(0)).getByTestId('printer-card-0-address'), '10.77.0.2:9101');
    fireEvent.click(screen.getByTestId('printers-save'));
    await waitFor(() => expect(screen.queryByTestId('printers-unsaved')).toBeNull());
    expect(within(card(0)).getByTestId('printer-card-0-address')).toHaveValue('10.77.0.2:9101');
  });

  it.each([
    ['address', '192.168.1.50:0', "Enter the printer's address, e.g. 192.168.1.50 or 192.168.1.50:9100"],
    ['address', '192.168.1.50:70000', "Enter the printer's address, e.g. 192.168.1.50 or 192.168.1.50:9100"],
    ['dots', '580', 'Dots per line: a multiple of 8, up to 2048'],
    ['dots', '2056', 'Dots per line: a multiple of 8, up to 2048'],
    ['chars', '0', 'Columns: 1 to 255'],
    ['chars', '256', 'Columns: 1 to 255'],
  ])('%s %s blocks saving with its problem', async (field, value, text) => {
    await open('manager');
    fireEvent.click(screen.getByTestId('printers-add'));
    type(within(await screen.findByTestId('printer-card-0')).getByTestId('printer-card-0-address'), '10.77.0.2');
    type(within(card(0)).getByTestId(`printer-card-0-${field}`), value);
    expect(within(card(0)).getByTestId('printer-card-0-problems')).toHaveTextContent(text);
    expect(screen.getByTestId('printers-save')).toBeDisabled();
    type(within(card(0)).getByTestId(`printer-card-0-${field}`), field === 'address' ? '10.77.0.2' : field === 'dots' ? '576' : '48');
    expect(within(card(0)).queryByTestId('printer-card-0-problems')).toBeNull();
    expect(screen.getByTestId('printers-save')).toBeEnabled();
  });

  it('blocks two printers named alike and moves bills and receipts to one card', async () => {
    await open('manager,bill-printer');
    fireEvent.click(await screen.findByTestId('printers-add'));
    const second = await screen.findByTestId('printer-card-1');
    expect(within(second).getByTestId('printer-card-1-receipt')).toHaveAttribute('aria-checked', 'false');
    type(within(second).getByTestId('printer-card-1-name'), ' Counter printer');
    type(within(second).getByTestId('printer-card-1-address'), '192.168.1.61');
    expect(screen.getByTestId('printers-list-problems')).toHaveTextContent('Two printers have the same name');
    expect(screen.getByTestId('printers-save')).toBeDisabled();
    type(within(second).getByTestId('printer-card-1-name'), 'Bar');
    fireEvent.click(within(second).getByTestId('printer-card-1-receipt'));
    expect(within(card(0)).getByTestId('printer-card-0-receipt')).toHaveAttribute('aria-checked', 'false');
    expect(within(second).getByTestId('printer-card-1-receipt')).toHaveAttribute('aria-checked', 'true');
  });

  it('keeps the card\'s code pages from 80 mm to 58 mm', async () => {
    await open('manager,bill-printer');
    const c = await screen.findByTestId('printer-card-0');
    const before = [...c.querySelectorAll('.printers-codepage')].map((e) => e.textContent);
    fireEvent.click(c.querySelectorAll<HTMLButtonElement>('.printers-x')[0]!);
    type(within(c).getByTestId('printer-card-0-paper'), '58');
    expect(within(c).getByTestId('printer-card-0-dots')).toHaveValue('384');
    expect([...c.querySelectorAll('.printers-codepage')].map((e) => e.textContent)).toEqual(before.slice(1));
  });

  it('shows kitchen cards without an address as printed on the bill printer when tickets go there', async () => {
    await open('manager,bill-printer,kitchen-printers,kot-on-bill-printer');
    await waitFor(() => expect(screen.getAllByTestId(/^printer-card-\d+$/).length).toBeGreaterThanOrEqual(3));
    const kitchen = screen.getAllByTestId(/^printer-card-\d+$/).find((e) => e.dataset.name === '192.168.1.42')!;
    expect(within(kitchen).getByTestId(/-state$/)).toHaveTextContent('Printed on Counter printer');
    expect(screen.getByTestId('printers-hub-down')).toHaveAttribute('data-kind', 'hub');
  });

  it('names the stations that print on paper when the hub is down', async () => {
    // On a till on its own whose kitchen tickets print on its bill printer.
    await open('manager,standalone,kitchen-printers,bill-printer,kot-on-bill-printer');
    const line = await screen.findByTestId('printers-hub-down');
    expect(line).toHaveAttribute('data-kind', 'ok');
    expect(line).toHaveTextContent('all 2 kitchen printers are set up here, for Hot Kitchen, Drinks Bar.');
    // Each kitchen printer of the outlet names its station; the bill printer keeps bills and receipts.
    const named = (name: string) => screen.getAllByTestId(/^printer-card-\d+$/).find((e) => e.dataset.name === name)!;
    expect(within(named('Grill printer')).getByTestId(/-duties$/)).toHaveTextContent('Kitchen tickets: Hot Kitchen');
    expect(within(named('Bar printer')).getByTestId(/-duties$/)).toHaveTextContent('Kitchen tickets: Drinks Bar');
    expect(within(named('Counter printer')).getByTestId(/-duties$/)).toHaveTextContent('Prints: Bills and receipts');
  });

  it('counts the stations with kitchen screens as printing when the settings leave "kot_print_with_kds" out', async () => {
    // The sample outlet: every station has a kitchen screen and the settings do not name the switch.
    await open('manager,standalone,kitchen-printers,bill-printer,kot-on-bill-printer,sample-settings');
    const line = await screen.findByTestId('printers-hub-down');
    expect(line).toHaveAttribute('data-kind', 'ok');
    expect(line).toHaveTextContent('for Hot Kitchen, Drinks Bar.');
    const named = (name: string) => screen.getAllByTestId(/^printer-card-\d+$/).find((e) => e.dataset.name === name)!;
    expect(within(named('Grill printer')).getByTestId(/-duties$/)).toHaveTextContent('Kitchen tickets: Hot Kitchen');
  });

  it('refuses a kitchen card at a host name or a public address before saving', async () => {
    await open('manager,kitchen-printers');
    await waitFor(() => expect(screen.getAllByTestId(/^printer-card-\d+$/).some((e) => e.dataset.name === '192.168.1.42')).toBe(true));
    const i = screen.getAllByTestId(/^printer-card-\d+$/).findIndex((e) => e.dataset.name === '192.168.1.42');
    type(within(card(i)).getByTestId(`printer-card-${i}-address`), 'kitchen.local');
    expect(within(card(i)).getByTestId(`printer-card-${i}-problems`)).toHaveTextContent("Kitchen printers need an IP address on this outlet's network");
    type(within(card(i)).getByTestId(`printer-card-${i}-address`), '8.8.8.8');
    expect(within(card(i)).getByTestId(`printer-card-${i}-problems`)).toHaveTextContent("Kitchen printers need an IP address on this outlet's network");
    type(within(card(i)).getByTestId(`printer-card-${i}-address`), '192.168.1.42:9101');
    expect(within(card(i)).queryByTestId(`printer-card-${i}-problems`)).toBeNull();
  });

  it('checks the paper and prints a test page', async () => {
    await open('manager,bill-printer');
    const c = await screen.findByTestId('printer-card-0');
    fireEvent.click(within(c).getByTestId('printer-card-0-paper-check'));
    expect(await within(c).findByTestId('printer-card-0-paper-state')).toHaveTextContent('Paper OK');
    type(within(c).getByTestId('printer-card-0-address'), '192.168.1.99');
    fireEvent.click(within(c).getByTestId('printer-card-0-paper-check'));
    await waitFor(() => expect(within(c).getByTestId('printer-card-0-paper-state')).toHaveTextContent('Not reachable'));
    expect(within(c).getByTestId('printer-card-0-paper-problem').getAttribute('title')).toContain('not reachable');
  });

  it('saves the print options alone', async () => {
    const { call } = await open('manager');
    fireEvent.click(screen.getByTestId('printing-receipt-ask'));
    fireEvent.click(screen.getByTestId('printing-kotCopies-2'));
    fireEvent.click(screen.getByTestId('printers-save'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('save_print_options', { options: expect.objectContaining({ receiptMode: 'ask', kotCopies: 2 }) }));
    expect(call).not.toHaveBeenCalledWith('save_printer_settings', expect.anything());
  });
});
