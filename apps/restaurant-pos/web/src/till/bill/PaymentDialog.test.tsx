import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { demoSnapshot, demoStaff } from '../../shared/demo/data';
import { readScenario } from '../../shared/demo/scenario';
import { outletOf } from '../../shared/frame/reads';
import type { PrintOptions } from '../../shared/frame/types';
import { PaymentDialog } from './PaymentDialog';

const outlet = outletOf(demoSnapshot(readScenario('unlocked'), demoStaff(4)));

function dialog(amount: string, receiptMode: PrintOptions['receiptMode'] = 'always', shareSlip = false) {
  const onComplete = vi.fn(async () => undefined);
  render(
    <QueryClientProvider client={new QueryClient()}>
    <PaymentDialog
      outlet={outlet}
      paying={{ partId: 'all', amount, title: 'One bill', hubDown: false }}
      subtitle="T7 · One bill"
      receiptMode={receiptMode}
      shareSlip={shareSlip}
      onClose={() => undefined}
      onComplete={onComplete}
    />
    </QueryClientProvider>,
  );
  return onComplete;
}

const amount = () => screen.getByTestId('pay-amount');
const type = (text: string) => fireEvent.change(amount(), { target: { value: text } });

describe('the payment dialog', () => {
  it('sends 13.500 in cash with 20.000 handed over and shows the change', () => {
    const done = dialog('13.500');
    type('20.000');
    expect(screen.getByTestId('pay-change')).toHaveTextContent('6.500');
    fireEvent.click(screen.getByTestId('pay-complete'));
    expect(done).toHaveBeenCalledWith({ payments: [{ modeOfPayment: 'Cash', amount: '13.500', reference: null }], tendered: '20.000', change: '6.500' }, true, null);
  });

  it('takes card 5 as a row, then cuts the cash row of 10 to 7 for 12 due', () => {
    const done = dialog('12.000');
    fireEvent.click(screen.getByTestId('pay-method-Card'));
    type('5');
    fireEvent.change(screen.getByTestId('pay-reference'), { target: { value: ' SLIP-9 ' } });
    fireEvent.click(screen.getByTestId('pay-add-row'));
    expect(screen.getByTestId('pay-row-0')).toHaveTextContent('SLIP-9');
    expect(screen.getByTestId('pay-due')).toHaveTextContent('7.000');
    fireEvent.keyDown(window, { key: '1', code: 'Digit1', altKey: true });
    type('10');
    expect(screen.getByTestId('pay-change')).toHaveTextContent('3.000');
    fireEvent.keyDown(amount(), { key: 'Enter' });
    expect(done).toHaveBeenCalledWith(
      { payments: [{ modeOfPayment: 'Card', amount: '5', reference: 'SLIP-9' }, { modeOfPayment: 'Cash', amount: '7.000', reference: null }], tendered: '10', change: '3.000' },
      true,
      null,
    );
  });

  it('says what "Receipt" prints for an equal share before the last', () => {
    dialog('5.000', 'ask', true);
    expect(screen.queryByTestId('pay-share-slip')).toBeNull();
    fireEvent.click(screen.getByTestId('pay-receipt-yes'));
    expect(screen.getByTestId('pay-share-slip')).toHaveTextContent(
      'The receipt is printed with the last share. This share gets its payment slip now.',
    );
  });

  it('refuses a card amount above what is due and adds no row of it', () => {
    dialog('12.000');
    fireEvent.keyDown(window, { key: '2', code: 'Digit2', altKey: true });
    type('15');
    expect(screen.getByRole('alert')).toHaveTextContent('More than what is due');
    expect(screen.getByTestId('pay-complete')).toBeDisabled();
    expect(screen.queryByTestId('pay-add-row')).toBeNull();
    fireEvent.keyDown(amount(), { key: 'Enter' });
    expect(screen.queryByTestId('pay-row-0')).toBeNull();
  });

  it('offers the quick notes above what is still due', () => {
    dialog('7.250');
    const quick = screen.getAllByTestId(/^pay-quick-/).map((b) => b.dataset.testid);
    expect(quick).toEqual(['pay-quick-exact', 'pay-quick-8.000', 'pay-quick-10.000', 'pay-quick-20.000', 'pay-quick-50.000']);
    fireEvent.click(screen.getByTestId('pay-quick-10.000'));
    expect(amount()).toHaveValue('10.000');
    expect(screen.getByTestId('pay-change')).toHaveTextContent('2.750');
  });

  it.each([
    ['always', 'true', true],
    ['ask', 'false', false],
    ['never', null, false],
  ] as const)('receipt mode %s', (mode, receiptChosen, printed) => {
    const done = dialog('1.000', mode);
    const yes = screen.queryByTestId('pay-receipt-yes');
    expect(yes?.getAttribute('aria-checked') ?? null).toBe(receiptChosen);
    fireEvent.click(screen.getByTestId('pay-complete'));
    expect(done).toHaveBeenCalledWith(expect.anything(), printed, null);
  });
});
