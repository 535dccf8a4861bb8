import { describe, expect, it } from 'vitest';
import type { TakenRow } from '../bill/billTypes';
import type { HeldShares } from '../bill/heldShares';
import { translateIn } from '../../shared/i18n';
import { elsewhereTexts, heldRefusal, refundHeadline, refundsBack, refundTotalLine, voidRefunds, type RefundBack } from './voidRules';

function row(mode: string, amount: string, more: Partial<TakenRow> = {}): TakenRow {
  return { mode, amount, reference: null, cash: false, invoiceLocalId: null, receiptNo: null, onAccount: false, customer: null, ...more };
}

const card = row('Card', '31.65', { reference: 'slip 9', invoiceLocalId: 'INV-1', receiptNo: 'C1-000001' });
const account = row('House Account', '46.55', { invoiceLocalId: 'INV-1', receiptNo: 'C1-000001', onAccount: true, customer: 'Noura Al Harbi' });
const heldCash = row('Cash', '20.00', { cash: true });
const heldCard = row('Card', '8.25', { reference: 'slip 1' });

describe('what a void carries of what its dialog showed', () => {
  it.each<[string, TakenRow[], ReturnType<typeof voidRefunds>]>([
    ['nothing going back', [], []],
    ['a share held on the bill', [heldCash], [{ mode: 'Cash', amount: '20.00' }]],
    ['a receipt with its account part', [account, card], [
      { mode: 'House Account', amount: '46.55', receipt_no: 'C1-000001', on_account: true },
      { mode: 'Card', amount: '31.65', receipt_no: 'C1-000001' },
    ]],
  ])('%s', (_, rows, want) => {
    expect(voidRefunds(rows)).toEqual(want);
  });
});

describe('what the toast says went back', () => {
  it.each<[string, TakenRow[], RefundBack[]]>([
    ['nothing', [], []],
    ['cash out of the drawer', [heldCash], [{ kind: 'cash', mode: 'Cash', amount: '20.00' }]],
    ['one mode from a share and a receipt, in one line', [heldCard, card, heldCash], [
      { kind: 'terminal', mode: 'Card', amount: '39.90' },
      { kind: 'cash', mode: 'Cash', amount: '20.00' },
    ]],
    ['the account part apart from the card', [account, card], [
      { kind: 'account', customer: 'Noura Al Harbi', amount: '46.55' },
      { kind: 'terminal', mode: 'Card', amount: '31.65' },
    ]],
    ['an account without a name', [row('House Account', '5.00', { onAccount: true })], [{ kind: 'account', customer: null, amount: '5.00' }]],
    ['rows that give nothing', [row('Card', '0.00'), row('Cash', '0', { cash: true })], []],
  ])('%s', (_, rows, back) => {
    expect(refundsBack(rows, 2)).toEqual(back);
  });
});

describe("the toast's headline", () => {
  // A bill on a House Account gives nothing back to the guest: the headline says where it went.
  it.each<[string, TakenRow[], ReturnType<typeof refundHeadline>]>([
    ['all on the account', [account], { key: 'void.refundDoneAccount', amounts: { amount: '46.55' } }],
    ['cash and a card', [heldCash, heldCard], { key: 'void.refundDone', amounts: { amount: '28.25' } }],
    ['a card and the account part', [account, card], { key: 'void.refundDoneBoth', amounts: { refunded: '31.65', credited: '46.55' } }],
    ['two accounts', [account, row('House Account', '5.00', { onAccount: true })], { key: 'void.refundDoneAccount', amounts: { amount: '51.55' } }],
  ])('%s', (_, rows, want) => {
    expect(refundHeadline(refundsBack(rows, 2))).toEqual(want);
  });
});

describe("the dialog's last line of what goes back", () => {
  // Money back on a House Account is not a refund to the guest: the line says it apart, as the toast does.
  it.each<[string, TakenRow[], ReturnType<typeof refundTotalLine>]>([
    ["all on Maryam Qasim's account", [row('House Account', '81.65', { onAccount: true, customer: 'Maryam Qasim', receiptNo: 'C1-000003' })], { key: 'void.refundTotalAccount', amounts: { amount: '81.65' } }],
    ['a card and a share in cash', [card, heldCash], { key: 'void.refundTotal', amounts: { amount: '51.65' } }],
    ['the account part and the card', [account, card], { key: 'void.refundTotalBoth', amounts: { refunded: '31.65', credited: '46.55' } }],
    ['rows at more places than the currency', [row('Card', '8.255'), row('House Account', '1.5', { onAccount: true })], { key: 'void.refundTotalBoth', amounts: { refunded: '8.26', credited: '1.50' } }],
    ['nothing', [], { key: 'void.refundTotal', amounts: { amount: '0.00' } }],
  ])('%s', (_, rows, want) => {
    expect(refundTotalLine(rows, 2)).toEqual(want);
  });
});

describe('what the void dialog says while another device takes payment for the bill', () => {
  const words = { amount: (a: string) => `${a} SR`, modes: (m: readonly string[]) => m.join(' and '), places: () => '' };
  const counter2: HeldShares = { deviceName: 'Counter 2', amount: '64.40', modes: ['Card'] };
  const took = (device: string) => (device === 'Counter 2' ? counter2 : null);
  it.each<[string, string, ReturnType<typeof heldRefusal>]>([
    ['a till that took an equal share holds the bill', 'Conflict: This bill is being paid on Counter 2 by Bilal Karim',
      { key: 'void.heldTook', params: { device: 'Counter 2', amount: '64.40 SR', modes: 'Card' } }],
    ['as last seen, the hub down', 'Conflict: This bill is being paid on Counter 2 by Bilal Karim (as last seen; the outlet hub is not reachable)',
      { key: 'void.heldTook', params: { device: 'Counter 2', amount: '64.40 SR', modes: 'Card' } }],
    ['a till with its payment dialog open, nothing taken', 'Conflict: This bill is being paid on Terrace till by Amal Rahman',
      { key: 'void.heldPaying', params: { device: 'Terrace till', who: 'Amal Rahman' } }],
    ['one part of a split held there', 'Conflict: bill-2 is being paid on Terrace till by Amal Rahman',
      { key: 'void.heldPayingPart', params: { device: 'Terrace till', who: 'Amal Rahman' } }],
    ['a refusal of another kind', "Enter the manager's PIN to approve this void", null],
    ['a bill paid on another till', 'Conflict: order O-1 has a bill paid on another till (Counter 2): void the dishes not yet paid, and refund the paid bill with a return in ERPNext', null],
  ])('%s', (_, message, want) => {
    expect(heldRefusal(message, took, words)).toEqual(want);
  });
});

describe('the void of an order whose bill another till took shares of, its hold released', () => {
  const words = { amount: (a: string) => `${a} SR`, modes: (m: readonly string[]) => m.join(' and ') };
  it.each<[string, HeldShares[] | null, ReturnType<typeof elsewhereTexts>]>([
    ['nothing taken elsewhere', [], []],
    ['not read yet', null, []],
    ['Counter 2 took a share by card', [{ deviceName: 'Counter 2', amount: '42.93', modes: ['Card'] }],
      [{ key: 'void.elsewhereBack', params: { device: 'Counter 2', amount: '42.93 SR', modes: 'Card' } }]],
    ['two tills, one of them with nothing left', [{ deviceName: 'كاشير الشرفة', amount: '64.40', modes: ['Card', 'Cash'] }, { deviceName: 'Counter 2', amount: '0.00', modes: [] }],
      [{ key: 'void.elsewhereBack', params: { device: 'كاشير الشرفة', amount: '64.40 SR', modes: 'Card and Cash' } }]],
  ])('%s', (_, elsewhere, want) => {
    expect(elsewhereTexts(elsewhere, words)).toEqual(want);
  });
  it.each(['en', 'ar'] as const)('names the till and the money in %s', (lang) => {
    const [text] = elsewhereTexts([{ deviceName: 'Counter 2', amount: '42.93', modes: ['Card'] }], words);
    const said = translateIn(lang, text!.key, text!.params);
    expect(said).toContain('Counter 2');
    expect(said).toContain('42.93 SR');
  });
});
