import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { demoPairedDevices } from '../../../shared/demo/commands/hub';
import { toastStore } from '../../../shared/ui/toast';
import { renderTill as till } from '../../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const WAIT = { timeout: 5000 };

describe('the Outlet hub tab', () => {
  it("asks a cashier for a manager's PIN first", async () => {
    till('unlocked', '/settings/hub');
    expect(await screen.findByTestId('manager-gate', {}, WAIT)).toBeInTheDocument();
  });

  it('stops being the hub only once every paired device is removed', async () => {
    const { call } = till('manager', '/settings/hub');
    await screen.findByTestId('hub-device-TERM-0002', {}, WAIT);
    expect(screen.getByTestId('hub-stop')).toBeDisabled();
    expect(screen.getByTestId('hub-stop-blocked')).toHaveTextContent('Remove the 2 paired devices first.');
    for (const id of ['TERM-0002', 'TERM-0003']) {
      fireEvent.click(screen.getByTestId(`hub-device-${id}-remove`));
      fireEvent.click(await screen.findByTestId('hub-remove-confirm'));
      await waitFor(() => expect(screen.queryByTestId('hub-remove-dialog')).toBeNull());
    }
    await waitFor(() => expect(screen.getByTestId('hub-stop')).toBeEnabled());
    fireEvent.click(screen.getByTestId('hub-stop'));
    fireEvent.click(await screen.findByTestId('hub-stop-confirm'));
    expect(await screen.findByTestId('hub-panel-standalone', {}, WAIT)).toBeInTheDocument();
    expect(call).toHaveBeenCalledWith('hub_disable', {});
  });

  // A till pairs while the list is open: the hub's event has the list and the service card read
  // again at once (they are otherwise read every 30 and 10 s), with no need to open the tab again.
  it('lists a till the moment it pairs, waiting for a manager', async () => {
    const { b, call } = till('manager,no-devices', '/settings/hub');
    await screen.findByTestId('hub-devices-none', {}, WAIT);
    expect(screen.getByTestId('hub-service-devices')).toHaveTextContent('0 of 0');
    const reads = () => call.mock.calls.filter(([name]) => name === 'paired_devices').length;
    const before = reads();
    act(() => b.controls.pairDevice('Counter 2'));
    const row = await screen.findByTestId('hub-device-TERM-0002', {}, { timeout: 2000 });
    expect(within(row).getByTestId('hub-device-TERM-0002-name')).toHaveTextContent('Counter 2');
    expect(within(row).getByTestId('hub-device-TERM-0002-awaiting')).toBeInTheDocument();
    expect(screen.queryByTestId('hub-devices-none')).toBeNull();
    await waitFor(() => expect(screen.getByTestId('hub-service-devices')).toHaveTextContent('0 of 1'), { timeout: 2000 });
    expect(reads()).toBe(before + 1);
  });

  it('does not confirm an Android phone as a till, and confirms it as a waiter phone', async () => {
    const { call } = till('manager', '/settings/hub');
    const row = await screen.findByTestId('hub-device-TERM-0003', {}, WAIT);
    const select = within(row).getByTestId('hub-device-TERM-0003-confirm-type');
    expect(select).toHaveValue('waiter');
    fireEvent.change(select, { target: { value: 'restaurant_pos' } });
    expect(within(row).getByTestId('hub-device-TERM-0003-confirm')).toBeDisabled();
    expect(within(row).getByTestId('hub-device-TERM-0003-phone-as-till')).toBeInTheDocument();
    fireEvent.change(select, { target: { value: 'waiter' } });
    fireEvent.click(within(row).getByTestId('hub-device-TERM-0003-confirm'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('confirm_device', { terminalId: 'TERM-0003', deviceType: 'waiter' }));
    await waitFor(() => expect(screen.queryByTestId('hub-device-TERM-0003-awaiting')).toBeNull());
  });

  it.each([
    ['80', false, undefined],
    ['70000', false, undefined],
    ['', true, null],
    ['9000', true, 9000],
  ])('port "%s" is sent: %s', async (port, sent, value) => {
    const { call } = till('manager,standalone', '/settings/hub');
    fireEvent.click(await screen.findByTestId('hub-enable', {}, WAIT));
    await waitFor(() => expect(screen.queryByTestId('hub-enable-searching')).toBeNull());
    fireEvent.change(screen.getByTestId('hub-enable-port'), { target: { value: port } });
    fireEvent.click(screen.getByTestId('hub-enable-confirm'));
    if (sent) {
      await waitFor(() => expect(call).toHaveBeenCalledWith('hub_enable', { port: value }));
      expect(await screen.findByTestId('hub-panel-hub', {}, WAIT)).toBeInTheDocument();
    } else {
      expect(await screen.findByText('Enter a port between 1024 and 65535')).toBeInTheDocument();
      expect(call).not.toHaveBeenCalledWith('hub_enable', expect.anything());
    }
  });

  it.each([
    ['unpair a paired till', 'manager,till', 'hub-unpair', 'hub-unpair-confirm', 'hub-unpair-pending'],
    ['reset a till on its own', 'manager,standalone', 'hub-join', 'hub-join-confirm', 'hub-join-pending'],
  ])('does not %s with unsent changes', async (_what, words, open, confirm, pending) => {
    const { b: backend } = till(words, '/settings/hub');
    backend.controls.state.pending = 2;
    fireEvent.click(await screen.findByTestId(open, {}, WAIT));
    expect(await screen.findByTestId(pending)).toBeInTheDocument();
    expect(screen.getByTestId(confirm)).toBeDisabled();
  });

  it('unpairs a till the hub removed with its unsent changes kept on it', async () => {
    const { b: backend } = till('manager,revoked', '/settings/hub');
    backend.controls.state.pending = 2;
    fireEvent.click(await screen.findByTestId('hub-unpair', {}, WAIT));
    expect(await screen.findByTestId('hub-unpair-pending')).toHaveTextContent(
      '2 changes have not reached the hub, which removed this till: they stay on this till and are sent once it is paired with the hub again.',
    );
    expect(screen.getByTestId('hub-unpair-confirm')).toBeEnabled();
  });

  it('says when another program holds the port, there and in the status bar, until the hub serves on another', async () => {
    till('manager,hub-port-taken', '/settings/hub');
    const problem = await screen.findByTestId('hub-service-problem', {}, WAIT);
    expect(problem).toHaveTextContent('The outlet hub cannot open port 8456: it is in use by another program');
    expect(screen.getByTestId('hub-service-state')).toHaveTextContent('Not running');
    expect(screen.getByTestId('status-hub-problem')).toHaveTextContent('The outlet hub cannot open port 8456: it is in use by another program');
  });

  it('hides "Let it back in" on a removed device paired again under its short id', async () => {
    till('manager', '/settings/hub');
    await screen.findByTestId('hub-device-TERM-0004', {}, WAIT);
    expect(screen.getByTestId('hub-device-TERM-0004-repair')).toBeInTheDocument();
    expect(screen.queryByTestId('hub-device-TERM-0002-repair')).toBeNull();
  });

  it('lists the kitchen screens and removes one, which goes last as removed', async () => {
    const { call } = till('manager', '/settings/hub');
    const hot = await screen.findByTestId('hub-screen-SCREEN-HOT', {}, WAIT);
    expect(within(hot).getByTestId('hub-screen-SCREEN-HOT-station')).toHaveTextContent('Hot Kitchen');
    expect(screen.getByTestId('hub-screen-SCREEN-BAR-name')).toHaveTextContent('شاشة البار');
    fireEvent.click(within(hot).getByTestId('hub-screen-SCREEN-HOT-remove'));
    fireEvent.click(await screen.findByTestId('hub-screen-remove-confirm'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('revoke_screen', { clientId: 'SCREEN-HOT' }));
    await waitFor(() => expect(screen.getByTestId('hub-screen-SCREEN-HOT')).toHaveAttribute('data-revoked', 'true'));
    const rows = [...screen.getByTestId('hub-screens').querySelectorAll('li')].map((li) => li.dataset.testid);
    expect(rows).toEqual(['hub-screen-SCREEN-BAR', 'hub-screen-SCREEN-HOT']);
    expect(screen.queryByTestId('hub-screen-SCREEN-HOT-remove')).toBeNull();
  });

  it('warns on both devices that share a short id, and on neither once one is removed', async () => {
    const { b: backend } = till('manager', '/settings/hub');
    const devices = demoPairedDevices(backend.controls.state);
    devices.find((d) => d.terminalId === 'TERM-0003')!.deviceShort = ' 0002 ';
    const till2 = await screen.findByTestId('hub-device-TERM-0002-short-shared', {}, WAIT);
    expect(till2).toHaveTextContent('Short id 0002 is also used by Sara phone');
    expect(screen.getByTestId('hub-device-TERM-0003-short-shared')).toHaveTextContent('Bar till');
    fireEvent.click(screen.getByTestId('hub-device-TERM-0003-remove'));
    fireEvent.click(await screen.findByTestId('hub-remove-confirm'));
    await waitFor(() => expect(screen.queryByTestId('hub-device-TERM-0002-short-shared')).toBeNull());
  });
});
