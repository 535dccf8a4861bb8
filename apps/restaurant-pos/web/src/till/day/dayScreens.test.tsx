import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { dayCommands } from '../../shared/demo/commands/day';
import type { DemoCommand } from '../../shared/demo/command';
import { setLanguage } from '../../shared/i18n';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
});

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });

async function approve(dialog: string) {
  await screen.findByTestId(dialog);
  fireEvent.click(await screen.findByTestId('picker-chip-amal@demo.tavelo'));
  for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
  const ok = screen.queryByTestId('pin-ok');
  if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
}

describe('the Day Open screen', () => {
  it('refuses a too-precise amount and has a manager approve an amount that differs from the last count', async () => {
    const { call } = till('unlocked,day-open,uae', '/day-open');
    await screen.findByTestId('screen-day-open', {}, { timeout: 5000 });
    const submit = () => screen.getByTestId('day-open-submit') as HTMLButtonElement;
    type('day-open-cash', '12.345');
    expect(screen.getByTestId('day-open-cash-hint')).toHaveTextContent('Use at most 2 decimals');
    expect(submit().disabled).toBe(true);
    type('day-open-cash', '50');
    expect(screen.queryByTestId('day-open-approval')).toBeNull();
    type('day-open-cash', '40');
    expect(screen.getByTestId('day-open-approval')).toHaveTextContent('This is not the AED 50.00 counted at the last close');
    expect(submit().disabled).toBe(true);
    type('day-open-reason', 'ab   ');
    expect(screen.getByText('Give a reason of 3 to 140 characters')).toBeInTheDocument();
    type('day-open-reason', 'a   b');
    expect(submit().disabled).toBe(false);
    fireEvent.click(submit());
    await approve('day-open-approve-dialog');
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/floor'), { timeout: 5000 });
    const opened = call.mock.calls.find(([name]) => name === 'open_day');
    expect(opened?.[1]).toEqual({ openingFloat: '40', approval: { approver: 'amal@demo.tavelo', pin: '1111', reason: 'a   b' } });
  });

  it('opens with an empty amount as "0" and no approval', async () => {
    const { call } = till('unlocked,day-open', '/day-open');
    fireEvent.click(await screen.findByTestId('day-open-submit', {}, { timeout: 5000 }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/floor'), { timeout: 5000 });
    expect(call.mock.calls.find(([name]) => name === 'open_day')?.[1]).toEqual({ openingFloat: '0', approval: null });
  });
});

describe('the Day Close tab', () => {
  it('under the block rule an open order disables Complete', async () => {
    till('manager,day-block', '/settings/day');
    await screen.findByTestId('day-block', {}, { timeout: 5000 });
    type('count-input-Cash', '20');
    expect((screen.getByTestId('day-complete') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('day-waiting')).toHaveTextContent('8 orders are still open. Void or tender them to continue.');
    expect(screen.getByTestId('day-order-void-demo-4')).toBeInTheDocument();
  });

  it('asks for the reason of a difference, asks the carry question, closes and shows the closed report', async () => {
    const { call } = till('manager', '/settings/day');
    await screen.findByTestId('day-summary', {}, { timeout: 5000 });
    // The shift's cash expense with its category, amount and bill photo.
    const expense = screen.getByTestId('day-expense-EXP-L-1');
    expect(expense).toHaveTextContent('Fresh Ice Co. · B-118 · Ice · Cash');
    expect(expense).toHaveTextContent('1.500');
    expect(screen.getByTestId('day-expense-photo-EXP-L-1')).toHaveTextContent('Bill photo');
    const complete = () => screen.getByTestId('day-complete') as HTMLButtonElement;
    expect(screen.getByTestId('day-waiting')).toHaveTextContent('Enter the amount collected for each payment mode.');
    type('count-input-Cash', '19.5');
    expect(screen.getByTestId('count-diff-Cash')).toHaveTextContent('\u22120.500');
    expect(screen.getByTestId('day-waiting')).toHaveTextContent('Reason for the difference (required)');
    expect(complete().disabled).toBe(true);
    type('day-note', '  Change given twice ');
    expect(complete().disabled).toBe(false);
    fireEvent.click(complete());
    await screen.findByTestId('carry-dialog');
    fireEvent.click(screen.getByTestId('carry-confirm'));
    // The count is short: a manager approves it for this close (the signed-in manager by OK).
    const shortage = await screen.findByTestId('day-short-approval', {}, { timeout: 5000 });
    expect(shortage).toHaveTextContent('A manager approves the shortage with their PIN now, for this close.');
    expect(call.mock.calls.find(([name]) => name === 'close_day')).toBeUndefined();
    fireEvent.click(await screen.findByTestId('picker-self-ok'));
    expect(await screen.findByTestId('day-closed-title', {}, { timeout: 5000 })).toHaveTextContent('Day closed (SH-0042)');
    expect(screen.getByTestId('day-report')).toBeInTheDocument();
    expect(call.mock.calls.find(([name]) => name === 'close_day')?.[1]).toEqual({
      input: { counted: [{ modeOfPayment: 'Cash', amount: '19.5' }, { modeOfPayment: 'Card', amount: '0' }], reason: 'Change given twice', carryOver: true, print: true },
    });
    fireEvent.click(screen.getByTestId('day-done'));
    expect(await screen.findByTestId('day-start')).toBeInTheDocument();
  });
});

// The Day Close tab's voids and refunds read as the X and the Z print them: the refunds and the
// bill payments refunded, then every refund by its mode (a return credited back to a House
// Account among them) under a line of its own, never one run of text under the share line.
describe("the Day Close tab's refunds", () => {
  afterEach(() => act(() => setLanguage('en')));

  type Refunds = { refundsCount: number; refundsTotal: string; billRefunds: number; billRefundsTotal: string; refundsByMode: { label: string; amount: string }[] };
  const dayStatus = dayCommands.day_status as DemoCommand<'day_status'>;
  const withRefunds = (refunds: Refunds) => ({
    day_status: {
      needs: dayStatus.needs,
      run: async (ctx, args) => {
        const status = await dayStatus.run(ctx, args);
        return { ...status, report: status.report ? { ...status.report, ...refunds } : null };
      },
    } satisfies DemoCommand<'day_status'>,
  });

  it.each<[string, 'en' | 'ar', Refunds, string[], [string, string][]]>([
    [
      'two House Account credit notes and a card share of a voided bill',
      'en',
      { refundsCount: 2, refundsTotal: '-163.300', billRefunds: 1, billRefundsTotal: '42.930', refundsByMode: [{ label: 'Card', amount: '42.930' }, { label: 'House Account', amount: '163.300' }] },
      ['Refunds (2)-163.300', 'Bill payments refunded (1)42.930'],
      [['Card', '42.930'], ['House Account', '163.300']],
    ],
    [
      'the same in Arabic',
      'ar',
      { refundsCount: 2, refundsTotal: '-163.300', billRefunds: 1, billRefundsTotal: '42.930', refundsByMode: [{ label: 'Card', amount: '42.930' }, { label: 'House Account', amount: '163.300' }] },
      ['المرتجعات (2)-163.300', 'مدفوعات فواتير مستردة (1)42.930'],
      [['بطاقة', '42.930'], ['الحساب الآجل', '163.300']],
    ],
    [
      'a cash return and a card return',
      'en',
      { refundsCount: 2, refundsTotal: '-7.500', billRefunds: 0, billRefundsTotal: '0.000', refundsByMode: [{ label: 'Cash', amount: '5.000' }, { label: 'Card', amount: '2.500' }] },
      ['Refunds (2)-7.500'],
      [['Cash', '5.000'], ['Card', '2.500']],
    ],
  ])('%s (%s)', async (_, lang, refunds, lines, byMode) => {
    act(() => setLanguage(lang));
    till('manager', '/settings/day', [], [withRefunds(refunds)]);
    const card = await screen.findByTestId('day-refunds', {}, { timeout: 5000 });
    const text = (el: Element) => (el.textContent ?? '').replace(/[\u2066-\u2069\u200e\u200f]/g, '');
    const shown = [...card.querySelectorAll('.day-row:not(.day-row-under)')].map(text);
    // The voided items of the demo's day first, then the refunds' lines.
    expect(shown.slice(-lines.length)).toEqual(lines);
    expect(screen.getByTestId('day-refunds-by-mode')).toHaveTextContent(lang === 'ar' ? 'كل المسترد حسب طريقة الدفع' : 'All refunds by mode');
    const modes = screen.getAllByTestId('day-refunds-refunded').map((row) => [text(row.firstElementChild!), text(row.lastElementChild!)]);
    expect(modes).toEqual(byMode);
    // The modes stand under their line: after it in the card, each on a row of its own.
    const head = screen.getByTestId('day-refunds-by-mode');
    for (const row of screen.getAllByTestId('day-refunds-refunded')) expect(head.compareDocumentPosition(row) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // The summary's one line keeps the refunds' count, not their modes.
    const extras = screen.getByTestId('day-summary').textContent ?? '';
    expect(extras).not.toContain(lang === 'ar' ? 'مدفوعات فواتير مستردة' : 'Bill payments refunded');
    expect(extras).not.toContain(byMode[0]![0]);
  });

  it('shows no refunds card on a day with nothing voided or given back', async () => {
    till('manager', '/settings/day', [], [withRefunds({ refundsCount: 0, refundsTotal: '0.000', billRefunds: 0, billRefundsTotal: '0.000', refundsByMode: [] })]);
    await screen.findByTestId('day-summary', {}, { timeout: 5000 });
    expect(screen.queryByTestId('day-refunds-by-mode')).toBeNull();
    expect(screen.queryByTestId('day-refunds-refunds')).toBeNull();
    expect(screen.queryByTestId('day-refunds-bill-refunds')).toBeNull();
  });
});
