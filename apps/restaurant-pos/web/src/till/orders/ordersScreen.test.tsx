import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import type { DemoCommandTable } from '../../shared/demo/backend';
import { billCommands } from '../../shared/demo/commands/bill';
import { orderCommands } from '../../shared/demo/commands/orders';
import { demoOrder } from '../../shared/demo/records';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shared/i18n';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till, where } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

describe('the orders board', () => {
  it('shows the guests calling and the QR orders waiting; "Done" finishes a call', async () => {
    const { b, call } = till('unlocked', '/orders');
    await screen.findByTestId('qr-none', {}, { timeout: 5000 });
    act(() => {
      b.controls.addQrRequest('order');
      b.controls.addQrRequest('call');
    });
    const done = await screen.findByTestId('qr-done-QR-0002', {}, { timeout: 5000 });
    expect(screen.getByTestId('qr-card-QR-0001')).toHaveTextContent('2 × ');
    fireEvent.click(done);
    await waitFor(() => expect(call).toHaveBeenCalledWith('qr_done', { request: 'QR-0002' }));
    await waitFor(() => expect(screen.queryByTestId('qr-call-QR-0002')).toBeNull());
  });

  it('approves into the open order of the table and opens it, and rejects with a quick reason', async () => {
    const { b, call } = till('unlocked', '/orders');
    await screen.findByTestId('qr-none', {}, { timeout: 5000 });
    act(() => {
      b.controls.addQrRequest('order');
      b.controls.addQrRequest('order');
    });
    fireEvent.click(await screen.findByTestId('qr-reject-QR-0002', {}, { timeout: 5000 }));
    fireEvent.click(await screen.findByTestId('qr-quick-closing'));
    fireEvent.click(screen.getByTestId('qr-reject-send'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('qr_reject', { request: 'QR-0002', reason: 'The kitchen is closing' }));
    fireEvent.click(await screen.findByTestId('qr-approve-QR-0001'));
    await screen.findByTestId('qr-approve-dialog');
    expect(screen.getByTestId('qr-target-demo-4')).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByTestId('qr-approve-send'));
    await waitFor(() => expect(where()).toBe('/order/demo-4'), { timeout: 5000 });
    expect(call).toHaveBeenCalledWith('qr_approve', expect.objectContaining({ input: expect.objectContaining({ request: 'QR-0001', targetOrder: 'demo-4' }) }));
  });
});

describe('the orders board cards', () => {
  it('lists the live orders, filters them and opens one', async () => {
    till('unlocked', '/orders');
    await screen.findByTestId('ob-card-demo-4', {}, { timeout: 5000 });
    const all = screen.getByTestId('ob-cards').querySelectorAll('[data-testid^="ob-card-"]').length;
    expect(all).toBeGreaterThan(0);
    fireEvent.click(screen.getByTestId('ob-filter-counter'));
    await waitFor(() => expect(screen.getByTestId('ob-cards').querySelectorAll('[data-testid^="ob-card-"]').length).toBeLessThan(all));
    fireEvent.click(screen.getByTestId('ob-filter-dine'));
    const first = await screen.findByTestId('ob-open-demo-4');
    fireEvent.click(first);
    await waitFor(() => expect(where()).toBe('/order/demo-4'));
  });
});

describe('the orders board\'s recent receipts', () => {
  const recent: DemoCommandTable = {
    list_orders: {
      needs: 'unlocked',
      run: (_ctx, args) =>
        args.scope === 'recent'
          ? Array.from({ length: 15 }, (_, i) => demoOrder({
            local_id: `P${i}`, status: 'paid', order_type: 'takeaway', order_number: String(i + 1),
            paid_at: `2026-03-10T10:${String(i).padStart(2, '0')}:00Z`,
          }))
          : [],
    },
    order_receipts: {
      needs: 'unlocked',
      run: (_ctx, args) => [{ invoiceLocalId: `INV-${String(args.orderLocalId)}`, receiptNo: `R-${String(args.orderLocalId)}`, total: '4.500', postedAt: '2026-03-10T10:20:00Z' }],
    },
    print_receipt: { needs: 'unlocked', run: () => ({ ok: true, unconfirmed: false, printer: 'Bill', problem: null }) },
  };

  it('shows at most 12, newest first, and reprints a receipt', async () => {
    const { call } = till('unlocked', '/orders', [], [recent]);
    const section = await screen.findByTestId('ob-recent', {}, { timeout: 5000 });
    expect(section.querySelectorAll('[data-testid^="ob-recent-P"]')).toHaveLength(12);
    fireEvent.click(await screen.findByTestId('ob-reprint-INV-P14'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('print_receipt', { invoiceLocalId: 'INV-P14' }));
    expect(await screen.findByText('Receipt printed')).toBeInTheDocument();
  });
});

describe('the orders board\'s QR drafts', () => {
  it('confirms a draft by sending its dishes and rejects another by voiding it', async () => {
    const { b, call } = till('unlocked,empty', '/orders');
    await screen.findByTestId('ob-empty', {}, { timeout: 5000 });
    await act(async () => {
      for (const id of ['QD-1', 'QD-2']) {
        await b.call('order_create', { payload: { local_id: id, order_type: 'takeaway', source: 'qr', covers: 1,
          items: [{ line_id: `${id}-L1`, item_code: 'HUMMUS', item_name: 'Hummus', qty: '1', rate: '1.500', modifiers: [], seat: null, course: null, source: 'qr' }] } });
        const o = b.controls.state.orders.get(id);
        if (o) o.status = 'draft';
      }
      b.controls.emit('orders://changed', { localIds: ['QD-1', 'QD-2'] });
    });
    fireEvent.click(await screen.findByTestId('ob-draft-confirm-QD-1', {}, { timeout: 5000 }));
    await waitFor(() => expect(call).toHaveBeenCalledWith('order_fire', expect.objectContaining({ payload: expect.objectContaining({ local_id: 'QD-1' }) })));
    expect(await screen.findByText(/sent to the kitchen/)).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('ob-draft-reject-QD-2'));
    await waitFor(() => expect(call).toHaveBeenCalledWith('order_void', expect.objectContaining({ payload: expect.objectContaining({ local_id: 'QD-2', reason: 'Rejected by staff' }) })));
  });
});

describe('the orders board\'s cards: progress and "Void order"', () => {
  it('shows the kitchen\'s progress by station and no "More" on a paid order', async () => {
    till('unlocked', '/orders');
    const progress = await screen.findByTestId('ob-progress-demo-2', {}, { timeout: 5000 });
    expect(progress).toHaveTextContent('2/3');
    expect(screen.getByTestId('ob-station-demo-2-Hot Kitchen')).toHaveTextContent('2/3');
    expect(screen.getByTestId('ob-card-demo-2')).toHaveClass('ob-card-ready');
    expect(screen.getByTestId('ob-more-demo-1')).toBeInTheDocument();
    expect(screen.queryByTestId('ob-more-demo-5')).toBeNull();
  });

  it.each([
    ['without the outlet asking for a manager', 'unlocked,no-void-pin', null],
    ['with a manager\'s PIN once the kitchen has the dishes', 'unlocked', 'amal@demo.tavelo'],
  ])('voids an order whole %s', async (_name, words, manager) => {
    const { call } = till(words, '/orders');
    fireEvent.click(await screen.findByTestId('ob-more-demo-1', {}, { timeout: 5000 }));
    fireEvent.click(screen.getByTestId('ob-void-demo-1'));
    await screen.findByTestId('void-dialog');
    if (manager) {
      fireEvent.click(screen.getByTestId(`picker-chip-${manager}`));
      // The pad submits on its own once the PIN checks out.
      for (let i = 0; i < 4; i++) fireEvent.click(screen.getByTestId('pin-key-1'));
    } else {
      expect(screen.queryByTestId('manager-picker')).toBeNull();
      fireEvent.click(screen.getByTestId('void-confirm'));
    }
    await waitFor(() =>
      expect(call).toHaveBeenCalledWith('order_void', {
        payload: expect.objectContaining({ local_id: 'demo-1', reason: 'Guest changed mind', approved_by: manager, ...(manager ? { approver_pin: '1111' } : {}) }),
      }),
    );
    await waitFor(() => expect(screen.queryByTestId('ob-card-demo-1')).toBeNull());
  });
});

describe('"Void order" of an order another till is taking payment for', () => {
  // Terrace till took the first of two equal shares by card and holds the bill until the rest is paid there.
  it('says at once, before any PIN, what that till took and the road, with the pad closed and only Close', async () => {
    const { call } = till('unlocked,shares-elsewhere', '/orders');
    fireEvent.click(await screen.findByTestId('ob-more-demo-1', {}, { timeout: 5000 }));
    fireEvent.click(screen.getByTestId('ob-void-demo-1'));
    const refused = await screen.findByTestId('void-refused', {}, { timeout: 5000 });
    expect(refused).toHaveTextContent(
      /^Terrace till took OMR \d+\.\d{3} by Card on this bill and holds the bill until the rest is paid there: the order cannot be voided while it does\. Take the rest of the bill on Terrace till, or void the order on Terrace till, which gives that money back there\.$/,
    );
    expect(screen.queryByTestId('manager-picker')).toBeNull();
    expect(screen.queryByTestId('void-confirm')).toBeNull();
    expect(screen.getByTestId('void-close')).toBeInTheDocument();
    // Only the dry run went: nothing was voided.
    const voids = call.mock.calls.filter(([name]) => name === 'order_void').map(([, args]) => (args as { payload: Record<string, unknown> }).payload);
    expect(voids.length).toBeGreaterThan(0);
    expect(voids.every((p) => p.dry_run === true && p.approver_pin === undefined)).toBe(true);
    fireEvent.click(screen.getByTestId('void-close'));
    await waitFor(() => expect(screen.queryByTestId('void-dialog')).toBeNull());
    expect(screen.getByTestId('ob-card-demo-1')).toBeInTheDocument();
  });
});

describe('"Void order" of an order another till is taking payment for, changed while the dialog is open', () => {
  // The order changes on another till while the dialog is open: the dialog asks its dry run again,
  // and until the new answer comes it keeps saying why the void cannot go, the pad closed.
  it('keeps the refusal and the pad closed while it asks again', async () => {
    let checks = 0;
    let answer: (() => void) | null = null;
    const slowAgain: DemoCommandTable = {
      order_void: {
        needs: 'unlocked',
        run: async (ctx, args) => {
          checks += 1;
          if (checks === 2) await new Promise<void>((go) => (answer = go));
          return orderCommands.order_void!.run(ctx, args);
        },
      },
    };
    const { b } = till('unlocked,shares-elsewhere', '/orders', [], [slowAgain]);
    fireEvent.click(await screen.findByTestId('ob-more-demo-1', {}, { timeout: 5000 }));
    fireEvent.click(screen.getByTestId('ob-void-demo-1'));
    await screen.findByTestId('void-refused', {}, { timeout: 5000 });
    act(() => {
      const order = b.controls.state.orders.get('demo-1')!;
      b.controls.state.orders.set('demo-1', { ...order, modified: new Date(Date.parse(order.modified) + 1000).toISOString() });
      b.controls.emit('orders://changed', null);
    });
    await waitFor(() => expect(answer).not.toBeNull(), { timeout: 5000 });
    expect(screen.getByTestId('void-refused')).toBeInTheDocument();
    expect(screen.queryByTestId('manager-picker')).toBeNull();
    expect(screen.getByTestId('void-close')).toBeInTheDocument();
    act(() => answer!());
    await waitFor(() => expect(checks).toBeGreaterThanOrEqual(2));
    expect(await screen.findByTestId('void-refused')).toBeInTheDocument();
    expect(screen.queryByTestId('manager-picker')).toBeNull();
  });
});

describe('"Void order" of an order with money taken on its bill', () => {
  const rows = [
    { mode: 'Card', amount: '8.250', reference: 'CARD-4417', cash: false, invoiceLocalId: null, receiptNo: null, onAccount: false, customer: null },
    { mode: 'House Account', amount: '1.000', reference: null, cash: false, invoiceLocalId: 'inv-1', receiptNo: 'T1-000004', onAccount: true, customer: 'Noura Al Harbi' },
    { mode: 'Cash', amount: '2.000', reference: null, cash: true, invoiceLocalId: 'inv-1', receiptNo: 'T1-000004', onAccount: false, customer: null },
  ];
  // The demo's own bill of the order with what a void gives back on it, and its own void, which
  // holds none of that money: it voids the order once the void carries what the dialog showed.
  const taken: DemoCommandTable = {
    quote_bill: {
      needs: 'unlocked',
      run: async (ctx, args) => ({ ...(await billCommands.quote_bill!.run(ctx, args)), taken: rows }),
    },
    order_void: {
      needs: 'unlocked',
      run: (ctx, args) => orderCommands.order_void!.run(ctx, { payload: { ...args.payload, refunds: [] } }),
    },
  };

  it('names what goes back, by which mode, before a manager voids it, and says by mode what went back', async () => {
    const { call } = till('unlocked,no-void-pin', '/orders', [], [taken]);
    fireEvent.click(await screen.findByTestId('ob-more-demo-1', {}, { timeout: 5000 }));
    fireEvent.click(screen.getByTestId('ob-void-demo-1'));
    const shown = await screen.findByTestId('void-refunds', {}, { timeout: 5000 });
    expect(shown).toHaveTextContent('8.250 by Card goes back to the guest: refund it on the card terminal; reference CARD-4417.');
    expect(shown).toHaveTextContent("1.000 goes back on Noura Al Harbi's House Account.");
    expect(shown).toHaveTextContent('2.000 in cash comes out of the drawer, which opens.');
    expect(shown).toHaveTextContent('Receipt T1-000004 is returned with a return invoice.');
    // The sum refunds what goes back to the guest; what goes back on the account is said apart, as the toast does.
    expect(screen.getByTestId('void-refund-total')).toHaveTextContent('Refund OMR 10.250 in all and OMR 1.000 back on the House Account, with a refund slip on the bill printer.');
    // Money goes back only on a manager's PIN, even where voids need none.
    expect(screen.queryByTestId('void-confirm')).toBeNull();
    fireEvent.click(screen.getByTestId('picker-chip-amal@demo.tavelo'));
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByTestId('pin-key-1'));
    // The void carries what the dialog showed going back.
    await waitFor(() =>
      expect(call).toHaveBeenCalledWith('order_void', {
        payload: expect.objectContaining({
          local_id: 'demo-1', approved_by: 'amal@demo.tavelo', approver_pin: '1111',
          refunds: [
            { mode: 'Card', amount: '8.250' },
            { mode: 'House Account', amount: '1.000', receipt_no: 'T1-000004', on_account: true },
            { mode: 'Cash', amount: '2.000', receipt_no: 'T1-000004' },
          ],
        }),
      }),
    );
    const done = await screen.findByTestId('void-done');
    // The headline tells what the guest was refunded from what went back on the account.
    expect(done.querySelector('.toast-title')).toHaveTextContent(/voided · OMR 10\.250 refunded · OMR 1\.000 back on the House Account$/);
    expect(done).toHaveTextContent("Card OMR 8.250 refunded on its terminal · OMR 1.000 back on Noura Al Harbi's House Account · OMR 2.000 in cash out of the drawer");
  });

  it('reads again what goes back when the void finds a payment its dialog did not show, before anyone approves again', async () => {
    const { b, call } = till('unlocked,no-void-pin', '/orders');
    const request = { orderLocalId: 'demo-1', split: { mode: 'equal' as const, parts: 2 }, serviceCharge: true, tips: {} };
    fireEvent.click(await screen.findByTestId('ob-more-demo-1', {}, { timeout: 5000 }));
    fireEvent.click(screen.getByTestId('ob-void-demo-1'));
    await screen.findByTestId('void-confirm');
    expect(screen.queryByTestId('void-refunds')).toBeNull();
    // Half the bill paid by card on another screen meanwhile.
    const half = (await b.call('quote_bill', { request })).equalAmounts![0]!;
    await act(() => b.call('settle_bill', {
      input: { request, partId: 'part-1', payments: [{ modeOfPayment: 'Card', amount: half, reference: null }], tendered: '0', printReceipt: false, completeForProvider: false },
    }));
    fireEvent.click(screen.getByTestId('void-confirm'));
    expect(await screen.findByTestId('void-paid-since', {}, { timeout: 5000 })).toHaveTextContent('Part of this order was paid since: look at the void again.');
    expect(call).toHaveBeenCalledWith('order_void', { payload: expect.objectContaining({ local_id: 'demo-1', refunds: [] }) });
    expect(await screen.findByTestId('void-refunds')).toHaveTextContent(`${half} by Card goes back to the guest`);
    expect(b.controls.state.orders.get('demo-1')!.status).not.toBe('void');
    // Now a manager approves what is shown, and it goes back.
    fireEvent.click(await screen.findByTestId('picker-chip-amal@demo.tavelo'));
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByTestId('pin-key-1'));
    expect(await screen.findByTestId('void-done', {}, { timeout: 5000 })).toHaveTextContent(`Card OMR ${half} refunded on its terminal`);
    expect(b.controls.state.orders.get('demo-1')!.status).toBe('void');
  });
});

describe('the orders board with QR orders to confirm and paid online', () => {
  it('shows the draft to confirm and the paid QR order apart from the rest', async () => {
    till('unlocked,qr-confirm-paid', '/orders');
    const drafts = await screen.findByTestId('ob-drafts', {}, { timeout: 5000 });
    expect(drafts).toHaveTextContent('QR orders to confirm · 1');
    expect(drafts.querySelector('[data-testid="ob-card-demo-qr-1"]')).not.toBeNull();
    expect(screen.queryByTestId('ob-more-demo-qr-1')).toBeNull();
    expect(screen.getByTestId('ob-draft-lines-demo-qr-1')).toHaveTextContent('+968 9123 45672 × Hummus1 × Lime Mint1 × Chicken Mandi · Hot “No onion”');
    const paid = screen.getByTestId('ob-paid-qr');
    expect(paid.querySelector('[data-testid="ob-card-demo-qr-2"]')).not.toBeNull();
    expect(screen.getByTestId('ob-chip-paid-qr-demo-qr-2')).toHaveTextContent('Paid online · sent');
    expect(screen.getByTestId('ob-cards').querySelector('[data-testid^="ob-card-demo-qr"]')).toBeNull();
  });
});

// A guest's choices on the QR card and on the QR draft's card, by their option's name in the
// language shown (the sample site's options are named, not numbered: the name is the id).
describe('the orders board\'s QR cards with the guest\'s choices', () => {
  afterEach(() => act(() => setLanguage('en')));

  it.each([
    ['en', '2 × Karak Chai · Sweet “Hot please”', '1 × Chicken Mandi · Hot'],
    ['ar', '2 × شاي كرك · حلو “Hot please”', '1 × مندي دجاج · حار'],
  ])('in %s', async (lang, chai, mandi) => {
    act(() => setLanguage(lang as 'en' | 'ar'));
    const { b } = till('unlocked,qr-confirm-paid', '/orders');
    // The outlet's options as the sample site sends them, without ids: the name is the option.
    for (const g of b.controls.state.snapshot.modifierGroups as unknown as { options: Record<string, unknown>[] }[])
      for (const o of g.options) delete o.id;
    const draft = b.controls.state.orders.get('demo-qr-1')!;
    for (const l of draft.lines) for (const m of (l.modifiers ?? []) as Record<string, unknown>[]) m.option = m.name;
    await screen.findByTestId('ob-drafts', {}, { timeout: 5000 });
    act(() => {
      b.controls.addQrRequest('order');
      const r = b.controls.state.qrRequests.at(-1)!;
      r.lines = [{ lineNo: 1, itemCode: 'CHAI-KARAK', itemName: 'Karak Chai', itemNameAr: 'شاي كرك', qty: '2', uom: null, rate: '0.300', amount: '0.600',
        modifiers: [{ group: 'Sugar', option: 'Sweet', name: 'Sweet', priceDelta: '0', itemCode: null, qty: '1' }], notes: 'Hot please' }];
      b.controls.emit('qr://changed', {});
    });
    expect(await screen.findByTestId('qr-card-line-QR-0001-1', {}, { timeout: 5000 })).toHaveTextContent(chai);
    expect(screen.getByTestId('ob-draft-lines-demo-qr-1')).toHaveTextContent(mandi);
  });
});

describe('the orders board\'s counter orders', () => {
  it.each([
    ['ob-takeaway', 'takeaway'],
    ['ob-delivery', 'delivery'],
  ])('%s starts a %s order for the customer and opens it', async (button, type) => {
    const { call } = till('unlocked', '/orders');
    fireEvent.click(await screen.findByTestId(button, {}, { timeout: 5000 }));
    await screen.findByTestId('counter-dialog');
    fireEvent.change(screen.getByTestId('counter-name'), { target: { value: 'Salma' } });
    fireEvent.change(screen.getByTestId('counter-phone'), { target: { value: '91234567' } });
    fireEvent.click(screen.getByTestId('counter-start'));
    await waitFor(() => expect(where()).toMatch(/^\/order\//), { timeout: 5000 });
    expect(call).toHaveBeenCalledWith('order_create', { payload: expect.objectContaining({ order_type: type, customer_name: 'Salma' }) });
  });
});
