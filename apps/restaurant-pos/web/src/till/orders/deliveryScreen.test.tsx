import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shared/i18n';
import type { OrderRecord } from '../../shared/frame/types';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => {
    toastStore.set([]);
    setLanguage('en');
  });
});

describe('the delivery board', () => {
  it('gives a delivery order a driver, sends it out and marks it delivered', async () => {
    const { b } = till('unlocked,empty', '/delivery');
    await screen.findByTestId('dl-empty', {}, { timeout: 5000 });
    await act(async () => {
      await b.call('order_create', { payload: { local_id: 'DLV-1', order_type: 'delivery', covers: 1, customer_name: 'Salma' } });
    });
    const card = await screen.findByTestId('dl-card-DLV-1', {}, { timeout: 5000 });
    expect(within(screen.getByTestId('dl-col-assign')).getByTestId('dl-card-DLV-1')).toBe(card);
    expect(screen.getByTestId('dl-step-DLV-1-out_for_delivery')).toBeDisabled();
    expect(screen.getByTestId('dl-status-DLV-1')).toHaveTextContent('Not dispatched');
    expect(await screen.findByTestId('dl-collect-DLV-1')).toHaveTextContent('Collect');
    fireEvent.change(screen.getByTestId('dl-driver-DLV-1'), { target: { value: 'DRV-1' } });
    await waitFor(() => expect(within(screen.getByTestId('dl-col-assigned')).queryByTestId('dl-card-DLV-1')).not.toBeNull());
    // The driver taken off again: back to be assigned, not dispatched.
    fireEvent.change(screen.getByTestId('dl-driver-DLV-1'), { target: { value: '' } });
    await waitFor(() => expect(within(screen.getByTestId('dl-col-assign')).queryByTestId('dl-card-DLV-1')).not.toBeNull());
    expect(screen.getByTestId('dl-status-DLV-1')).toHaveTextContent('Not dispatched');
    fireEvent.change(screen.getByTestId('dl-driver-DLV-1'), { target: { value: 'DRV-1' } });
    await waitFor(() => expect(within(screen.getByTestId('dl-col-assigned')).queryByTestId('dl-card-DLV-1')).not.toBeNull());
    fireEvent.click(screen.getByTestId('dl-step-DLV-1-out_for_delivery'));
    await waitFor(() => expect(within(screen.getByTestId('dl-col-out')).queryByTestId('dl-card-DLV-1')).not.toBeNull());
    expect(screen.getByTestId('dl-driver-DLV-1')).toBeDisabled();
    expect(screen.getByTestId('dl-status-DLV-1')).toHaveTextContent('Out for delivery');
    fireEvent.click(screen.getByTestId('dl-step-DLV-1-delivered'));
    await waitFor(() => expect(within(screen.getByTestId('dl-col-done')).queryByTestId('dl-card-DLV-1')).not.toBeNull());
  });

  it.each([
    ['en', 'DLV-77AB', '#77AB · Salma'],
    ['ar', 'DLV-77AB', '\u2066#77AB\u2069 · Salma'],
  ])('names an order without an order number by its local id (%s)', async (lang, id, title) => {
    act(() => setLanguage(lang as 'en' | 'ar'));
    const { b } = till('unlocked,empty', '/delivery');
    await screen.findByTestId('dl-empty', {}, { timeout: 5000 });
    await act(async () => {
      await b.call('order_create', { payload: { local_id: id, order_type: 'delivery', covers: 1, customer_name: 'Salma' } });
      // A till's own orders carry no number until the server gives one.
      (b.controls.state.orders.get(id) as OrderRecord).order_number = null;
      b.controls.emit('orders://changed', [id]);
    });
    await waitFor(() => expect(screen.getByTestId(`dl-title-${id}`).textContent).toBe(title));
  });

  it('offers the active drivers, and a driver who left only on the order that has them, disabled', async () => {
    till('unlocked', '/delivery');
    const waiting = await screen.findByTestId('dl-driver-demo-dlv-1', {}, { timeout: 5000 });
    const options = (id: string) =>
      [...(screen.getByTestId(id) as HTMLSelectElement).options].map((o) => `${o.value}:${o.textContent}${o.disabled ? ':disabled' : ''}`);
    expect(waiting).toBeEnabled();
    expect(options('dl-driver-demo-dlv-1')).toEqual([':No driver', 'DRV-1:Faris Yousuf', 'DRV-2:Salim Nasser']);
    expect(options('dl-driver-demo-dlv-2')).toEqual([':No driver', 'DRV-1:Faris Yousuf', 'DRV-2:Salim Nasser', 'DRV-3:Huda Saleh:disabled']);
    expect((screen.getByTestId('dl-driver-demo-dlv-2') as HTMLSelectElement).value).toBe('DRV-3');
    expect(within(screen.getByTestId('dl-col-assigned')).getByTestId('dl-card-demo-dlv-2')).toBeTruthy();
    expect(screen.getByTestId('dl-driver-demo-dlv-3')).toBeDisabled();
    expect(screen.getByTestId('dl-paid-demo-dlv-3')).toBeTruthy();
    const phone = screen.getByTestId('dl-phone-demo-dlv-1');
    expect(phone).toHaveTextContent('+968 9200 1111');
    expect(phone).toHaveAttribute('dir', 'ltr');
    // The minutes open stand apart from the number, never read as one more digit of it.
    expect(phone.parentElement!.textContent).toMatch(/^\+968 9200 1111 · \d+ min$/);
    expect(screen.getByTestId('dl-minutes-demo-dlv-1').textContent).toMatch(/^\d+ min$/);
  });
});
