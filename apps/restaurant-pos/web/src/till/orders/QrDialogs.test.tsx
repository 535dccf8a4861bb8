import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { OrderRecord } from '../../shared/frame/types';
import { moneyFormat } from '../../shared/helpers/money';
import type { ModGroup } from '../order/entryRules';
import { QrApproveDialog, QrRejectDialog, type QrDialogRequest } from './QrDialogs';

const request: QrDialogRequest = {
  name: 'QR-0007', requestNo: 7, table: 'T3', guestName: 'Lina', guestPhone: '0500',
  lines: [
    { lineNo: 1, itemName: 'Tea', itemNameAr: null, qty: '2', amount: '3.000', notes: 'No sugar' },
    { lineNo: 2, itemName: 'Cake', itemNameAr: null, qty: '3', amount: '1.000', notes: null },
  ],
};

const order = (local_id: string, status = 'open'): OrderRecord => ({ local_id, status, table: 'T3', order_type: 'dine_in', order_number: 4, lines: [] }) as unknown as OrderRecord;

function approve(orders: OrderRecord[], multi = false, maxQty: number | null = null) {
  const onApprove = vi.fn(async () => true);
  const onClose = vi.fn();
  render(<QrApproveDialog request={request} tableLabel="T3" orders={orders} multiOrderTables={multi} maxQty={maxQty} precision={3}
    onApprove={onApprove} onClose={onClose} />);
  return { onApprove, onClose };
}

const send = () => screen.getByTestId('qr-approve-send');

describe('the QR approve dialog', () => {
  it('starts at the guest quantities, preselects the only open order and sends the edits', async () => {
    const { onApprove, onClose } = approve([order('demo-4')]);
    expect(send()).toHaveTextContent('4.000');
    fireEvent.click(screen.getByTestId('qr-minus-1'));
    fireEvent.click(screen.getByTestId('qr-minus-2'));
    fireEvent.click(screen.getByTestId('qr-minus-2'));
    expect(send()).toHaveTextContent('1.833');  // 1.500 + 0.333, each truncated
    expect(screen.queryByTestId('qr-target-new')).toBeNull();
    fireEvent.click(send());
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onApprove).toHaveBeenCalledWith({ request: 'QR-0007', lines: [{ lineNo: 1, qty: '1' }, { lineNo: 2, qty: '1' }], targetOrder: 'demo-4', covers: null });
  });

  it('raises within the greater of max_qty and the guest quantity, and needs one dish', () => {
    approve([], false, 3);
    for (let i = 0; i < 5; i++) fireEvent.click(screen.getByTestId('qr-plus-1'));
    expect(screen.getByTestId('qr-qty-1')).toHaveTextContent('3');
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByTestId('qr-minus-1'));
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByTestId('qr-minus-2'));
    expect(screen.getByTestId('qr-keep-one')).toBeInTheDocument();
    expect(send()).toBeDisabled();
  });

  it('offers only the two orders of a table that holds one order at a time, and a new one when shared', () => {
    const two = [order('A'), order('B', 'billed')];
    const first = approve(two);
    expect(screen.queryByTestId('qr-target-new')).toBeNull();
    expect(send()).toBeDisabled();  // no order chosen yet, and a new one is not allowed
    fireEvent.click(screen.getByTestId('qr-target-B'));
    expect(send()).toBeEnabled();
    expect(first.onApprove).not.toHaveBeenCalled();
  });

  it('asks the guests of a new order', async () => {
    const { onApprove } = approve([order('A')], true);
    fireEvent.click(screen.getByTestId('qr-target-new'));
    fireEvent.click(screen.getByTestId('qr-guests-plus'));
    fireEvent.click(send());
    await vi.waitFor(() => expect(onApprove).toHaveBeenCalled());
    expect(onApprove).toHaveBeenCalledWith(expect.objectContaining({ targetOrder: null, covers: 2 }));
  });
});

// A guest's Chicken Mandi with extra rice and no spice level, at 44.00 (50.60 with VAT).
describe('the QR approve dialog with the guest\'s choices', () => {
  const option = (id: string, priceDelta: string) => ({ id, name: id, nameAr: null, priceDelta, itemCode: null, isDefault: id === 'Mild' });
  const groups: ModGroup[] = [
    { name: 'Spice level', label: 'Spice level', labelAr: null, min: 1, max: 1, required: true, options: [option('Mild', '0'), option('Medium', '0')] },
    { name: 'Extras', label: 'Extras', labelAr: null, min: 0, max: 3, required: false, options: [option('Extra rice', '6'), option('Garlic sauce', '2')] },
  ];
  const rice = { group: 'Extras', option: 'Extra rice', name: 'Extra rice', priceDelta: '6.00', itemCode: null, qty: '1' };
  const mandi: QrDialogRequest = {
    name: 'QR-0009', requestNo: 9, table: 'T3', guestName: null, guestPhone: null, subtotal: '44.00', total: '50.60',
    lines: [{ lineNo: 1, itemCode: 'CHICKEN-MANDI', itemName: 'Chicken Mandi', itemNameAr: null, qty: '1', rate: '38.00', amount: '44.00', notes: null, modifiers: [rice] }],
  };

  it('shows the guest\'s pick, starts Choose from it and sends it with the missing group', async () => {
    const onApprove = vi.fn(async () => true);
    render(<QrApproveDialog request={mandi} tableLabel="T3" orders={[]} multiOrderTables={false} maxQty={null} precision={2}
      groupsOf={() => groups} money={moneyFormat({ code: 'SAR', precision: 2 })} onApprove={onApprove} onClose={() => undefined} />);
    expect(screen.getByTestId('qr-choices-1')).toHaveTextContent('Extra rice');
    expect(screen.getByTestId('qr-needs-1')).toHaveTextContent('Spice level');
    expect(send()).toBeDisabled();
    fireEvent.click(screen.getByTestId('qr-choose-1'));
    expect(screen.getByTestId('mod-option-Extra rice')).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByTestId('mod-option-Mild')).toHaveAttribute('aria-checked', 'false');
    expect(screen.getByTestId('item-problem')).toHaveTextContent('Spice level');
    // The guest's dish: no quantity, seat, course or note to set here.
    expect(screen.queryByTestId('item-note')).toBeNull();
    fireEvent.click(screen.getByTestId('mod-option-Medium'));
    fireEvent.click(screen.getByTestId('mod-option-Garlic sauce'));
    fireEvent.click(screen.getByTestId('item-add'));
    expect(screen.getByTestId('qr-choices-1')).toHaveTextContent('Extra rice · Medium · Garlic sauce');
    // (38.00 + 6.00 + 2.00) × 1.15
    expect(send()).toHaveTextContent('52.90');
    fireEvent.click(send());
    await vi.waitFor(() => expect(onApprove).toHaveBeenCalled());
    expect(onApprove).toHaveBeenCalledWith(expect.objectContaining({
      lines: [{ lineNo: 1, qty: '1', modifiers: [rice, { group: 'Spice level', option: 'Medium', name: 'Medium', priceDelta: '0', itemCode: null, qty: '1' },
        { group: 'Extras', option: 'Garlic sauce', name: 'Garlic sauce', priceDelta: '2', itemCode: null, qty: '1' }] }],
    }));
  });
});

describe('the QR reject dialog', () => {
  it.each([
    ['ab', false], ['  abc  ', true], ['x'.repeat(140), true],
  ])('a reason %j may be sent: %s', (reason, ok) => {
    render(<QrRejectDialog requestNo={7} onReject={async () => true} onClose={() => undefined} />);
    fireEvent.change(screen.getByTestId('qr-reject-reason'), { target: { value: reason } });
    expect(screen.getByTestId('qr-reject-send').hasAttribute('disabled')).toBe(!ok);
  });

  it('fills a quick reason and sends it', async () => {
    const onReject = vi.fn(async () => true);
    const onClose = vi.fn();
    render(<QrRejectDialog requestNo={7} onReject={onReject} onClose={onClose} />);
    fireEvent.click(screen.getByTestId('qr-quick-closing'));
    fireEvent.click(screen.getByTestId('qr-reject-send'));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onReject).toHaveBeenCalledWith('The kitchen is closing');
  });
});
