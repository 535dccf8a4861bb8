import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { demoSnapshot, demoStaff } from '../../shared/demo/data';
import { readScenario } from '../../shared/demo/scenario';
import { outletOf } from '../../shared/frame/reads';
import type { PrintOptions } from '../../shared/frame/types';
import { PaymentDialog, type PartChange } from './PaymentDialog';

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
  it('names the outlet\'s own modes in its hints, never one the outlet does not have', () => {
    dialog('12.000');
    expect(screen.getByText('Split tender: add any mix of Cash and Card.')).toBeTruthy();
    fireEvent.click(screen.getByTestId('pay-method-Card'));
    expect(screen.getByText('Card cannot be more than what is due.')).toBeTruthy();
    expect(screen.getByTestId('pay-reference')).toHaveAttribute('placeholder', 'Card slip or transaction number (optional)');
    expect(screen.getByTestId('pay-dialog').textContent).not.toMatch(/UPI|QR/);
  });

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

describe('the payment dialog when its part changes on another screen', () => {
  function changing(first: string) {
    const onComplete = vi.fn(async () => undefined);
    const view = (amount: string, changed: PartChange | null) => (
      <QueryClientProvider client={new QueryClient()}>
        <PaymentDialog
          outlet={outlet}
          paying={{ partId: 'bill-2', amount, title: 'Bill 2', hubDown: false }}
          subtitle="T7 · Bill 2"
          receiptMode="always"
          changed={changed}
          onClose={() => undefined}
          onComplete={onComplete}
        />
      </QueryClientProvider>
    );
    const { rerender } = render(view(first, null));
    return { onComplete, change: (amount: string, changed: PartChange) => rerender(view(amount, changed)) };
  }

  it('asks what is due now, says so, and takes off a card row that no longer fits', () => {
    const { onComplete, change } = changing('47.150');
    fireEvent.click(screen.getByTestId('pay-method-Card'));
    type('30');
    fireEvent.click(screen.getByTestId('pay-add-row'));
    expect(screen.queryByTestId('pay-changed')).toBeNull();
    change('24.150', { was: '47.150', now: '24.150', atSend: false, seq: 1 });
    expect(screen.getByTestId('pay-changed')).toHaveTextContent('Bill 2 changed on another screen: OMR 24.150 is due now, not OMR 47.150.');
    expect(screen.getByTestId('pay-changed')).toHaveTextContent('Taken off the payments, as more than is due now: Card 30.000.');
    expect(screen.queryByTestId('pay-row-0')).toBeNull();
    expect(screen.getByTestId('pay-due')).toHaveTextContent('24.150');
    expect(amount()).toHaveAttribute('placeholder', '24.150');
    fireEvent.click(screen.getByTestId('pay-complete'));
    expect(onComplete).toHaveBeenCalledWith({ payments: [{ modeOfPayment: 'Card', amount: '24.150', reference: null }], tendered: '0', change: '0' }, true, null);
  });

  it('keeps the rows that still fit, and says when the change came with the refused sale', () => {
    const { change } = changing('47.150');
    fireEvent.click(screen.getByTestId('pay-method-Card'));
    type('20');
    fireEvent.click(screen.getByTestId('pay-add-row'));
    change('71.300', { was: '47.150', now: '71.300', atSend: true, seq: 1 });
    expect(screen.getByTestId('pay-changed')).toHaveTextContent('Bill 2 changed on another screen as this payment was sent: nothing was paid. OMR 71.300 is due now, not OMR 47.150.');
    expect(screen.getByTestId('pay-changed')).not.toHaveTextContent('Taken off');
    expect(screen.getByTestId('pay-row-0')).toHaveTextContent('20.000');
    expect(screen.getByTestId('pay-due')).toHaveTextContent('51.300');
  });
});

describe('a Complete pressed as the part changes on another screen', () => {
  // The finger goes down on what the dialog shows; the other screen's change is heard before the
  // finger is lifted; the click comes after.
  it.each([
    ['more', '93.150', 'Bill 2 changed on another screen as this payment was sent: nothing was paid. OMR 93.150 is due now, not OMR 87.400.'],
    ['less', '80.500', 'Bill 2 changed on another screen as this payment was sent: nothing was paid. OMR 80.500 is due now, not OMR 87.400.'],
  ])('sends nothing when the part asks %s by the click, says so, and sends what is due at the next press', (_, now, words) => {
    const onComplete = vi.fn(async () => undefined);
    const view = (amount: string, changed: PartChange | null) => (
      <QueryClientProvider client={new QueryClient()}>
        <PaymentDialog
          outlet={outlet}
          paying={{ partId: 'bill-2', amount, title: 'Bill 2', hubDown: false }}
          subtitle="T7 · Bill 2"
          receiptMode="always"
          changed={changed}
          onClose={() => undefined}
          onComplete={onComplete}
        />
      </QueryClientProvider>
    );
    const { rerender } = render(view('87.400', null));
    type('100');
    expect(screen.getByTestId('pay-change')).toHaveTextContent('12.600');
    const complete = screen.getByTestId('pay-complete');
    fireEvent.pointerDown(complete);
    rerender(view(now, { was: '87.400', now, atSend: false, seq: 1 }));
    fireEvent.click(complete);
    expect(onComplete).not.toHaveBeenCalled();
    expect(screen.getByTestId('pay-changed')).toHaveTextContent(words);
    // Pressed again on what it shows now, the payment goes for that.
    fireEvent.pointerDown(complete);
    fireEvent.click(complete);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith({ payments: [{ modeOfPayment: 'Cash', amount: now, reference: null }], tendered: '100', change: expect.any(String) }, true, null);
  });

  it('sends the payment when the part did not change during the press', () => {
    const done = dialog('87.400');
    type('100');
    fireEvent.pointerDown(screen.getByTestId('pay-complete'));
    fireEvent.click(screen.getByTestId('pay-complete'));
    expect(done).toHaveBeenCalledWith({ payments: [{ modeOfPayment: 'Cash', amount: '87.400', reference: null }], tendered: '100', change: '12.600' }, true, null);
  });

  it('names a dish another screen added that has not gone to the kitchen, and sends it from there', () => {
    const onSend = vi.fn();
    const onComplete = vi.fn(async () => undefined);
    const view = (unsent: { dishes: string; sending: boolean; onSend: () => void } | null) => (
      <QueryClientProvider client={new QueryClient()}>
        <PaymentDialog
          outlet={outlet}
          paying={{ partId: 'bill-2', amount: '5.865', title: 'Bill 2', hubDown: false }}
          subtitle="T7 · Bill 2"
          receiptMode="never"
          changed={{ was: '5.290', now: '5.865', atSend: false, seq: 1 }}
          unsentAdded={unsent}
          onClose={() => undefined}
          onComplete={onComplete}
        />
      </QueryClientProvider>
    );
    const { rerender } = render(view(null));
    expect(screen.queryByTestId('pay-unsent')).toBeNull();
    rerender(view({ dishes: 'Lime Mint ×2', sending: false, onSend }));
    expect(screen.getByTestId('pay-changed')).toHaveTextContent('Bill 2 changed on another screen: OMR 5.865 is due now, not OMR 5.290.');
    expect(screen.getByTestId('pay-unsent')).toHaveTextContent('Lime Mint ×2 added on another screen: not sent to the kitchen.');
    expect(screen.getByTestId('pay-unsent')).toHaveTextContent('Complete closes the order with it unsent. Send it now if the guest is to have it.');
    fireEvent.click(screen.getByTestId('pay-unsent-send'));
    expect(onSend).toHaveBeenCalledTimes(1);
    expect(onComplete).not.toHaveBeenCalled();
    // Once sent, the dialog no longer speaks of it.
    rerender(view(null));
    expect(screen.queryByTestId('pay-unsent')).toBeNull();
  });
});
