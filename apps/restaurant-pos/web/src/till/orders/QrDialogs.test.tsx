import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render as renderBare, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { OrderRecord } from '../../shared/frame/types';
import { moneyFormat } from '../../shared/helpers/money';
import type { ModGroup } from '../order/entryRules';
import { QrApproveDialog, QrRejectDialog, type QrApproveInput, type QrDialogRequest } from './QrDialogs';

const render = (ui: ReactElement) => renderBare(<QueryClientProvider client={new QueryClient()}>{ui}</QueryClientProvider>);

/** The core's answer to qr_quote, as a stub: a total named after the quantities asked. */
const quoted = (input: QrApproveInput) => ({ total: `Q${(input.lines ?? []).map((l) => l.qty).join('/')}` });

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
  const quote = vi.fn(async (input: QrApproveInput) => quoted(input));
  render(<QrApproveDialog request={request} tableLabel="T3" orders={orders} multiOrderTables={multi} maxQty={maxQty} quote={quote}
    onApprove={onApprove} onClose={onClose} />);
  return { onApprove, onClose, quote };
}

const send = () => screen.getByTestId('qr-approve-send');

describe('the QR approve dialog', () => {
  it('starts at the guest quantities, preselects the only open order and sends the edits', async () => {
    const { onApprove, onClose, quote } = approve([order('demo-4')]);
    // The button says what the core answers for the approval on screen, and nothing of its own.
    await vi.waitFor(() => expect(send()).toHaveTextContent('Approve & send · Q2/3'));
    expect(quote).toHaveBeenLastCalledWith({ request: 'QR-0007', lines: [{ lineNo: 1, qty: '2' }, { lineNo: 2, qty: '3' }], targetOrder: 'demo-4', covers: null });
    fireEvent.click(screen.getByTestId('qr-minus-1'));
    fireEvent.click(screen.getByTestId('qr-minus-2'));
    fireEvent.click(screen.getByTestId('qr-minus-2'));
    await vi.waitFor(() => expect(send()).toHaveTextContent('Approve & send · Q1/1'));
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
    expect(send()).toHaveTextContent(/^Approve & send$/);
  });

  it('shows no total while the core refuses to price the choice', async () => {
    const quote = vi.fn(async () => {
      throw { code: 'validation', message: 'line 1: at most 2 of one dish' };
    });
    render(<QrApproveDialog request={request} tableLabel="T3" orders={[order('A')]} multiOrderTables={false} maxQty={null} quote={quote}
      onApprove={async () => true} onClose={() => undefined} />);
    await vi.waitFor(() => expect(quote).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    expect(send()).toHaveTextContent(/^Approve & send$/);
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
    const quote = vi.fn(async (input: QrApproveInput) => quoted(input));
    render(<QrApproveDialog request={mandi} tableLabel="T3" orders={[]} multiOrderTables={false} maxQty={null} quote={quote}
      groupsOf={() => groups} money={moneyFormat({ code: 'SAR', precision: 2 })} onApprove={onApprove} onClose={() => undefined} />);
    expect(screen.getByTestId('qr-choices-1')).toHaveTextContent('Extra rice');
    expect(screen.getByTestId('qr-needs-1')).toHaveTextContent('Spice level');
    expect(send()).toBeDisabled();
    // A dish still missing a choice is not priced.
    expect(quote).not.toHaveBeenCalled();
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
    // The core prices the dish with the choices picked with the guest.
    await vi.waitFor(() => expect(send()).toHaveTextContent('Approve & send · Q1'));
    expect(quote).toHaveBeenLastCalledWith(expect.objectContaining({ lines: [expect.objectContaining({ lineNo: 1, modifiers: expect.arrayContaining([expect.objectContaining({ option: 'Garlic sauce' })]) })] }));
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
