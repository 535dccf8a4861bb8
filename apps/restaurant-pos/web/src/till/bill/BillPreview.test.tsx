import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { demoSnapshot, demoStaff } from '../../shared/demo/data';
import { readScenario } from '../../shared/demo/scenario';
import { outletOf } from '../../shared/frame/reads';
import type { OrderRecord } from '../../shared/frame/types';
import { setLanguage } from '../../shared/i18n';
import { BillPreview } from './BillPreview';
import type { BillView } from './billTypes';

const order = {
  local_id: 'ORD-1', status: 'open', modified: '', covers: 2,
  lines: [{ line_id: 'L1', item_code: 'CHICKEN-MANDI', item_name: 'Chicken Mandi', qty: '1', amount: '5.000', status: 'sent', modifiers: [{ group: 'Spice level', option: 'spice-hot', name: 'Hot' }] }],
} as unknown as OrderRecord;
const quote = { itemsTotal: '5.000', serviceCharge: null, totals: { taxes: [], roundingAdjustment: '0' }, tip: null, payable: '5.000' };
const view = {
  orderLocalId: 'ORD-1', due: '5.000', total: '5.000', paid: '0', locked: false, split: { mode: 'none' }, holds: [], equalAmounts: null, paidParts: [], shareErrors: {},
  parts: [{ id: 'all', seat: null, paid: false, lines: [], quote }],
  whole: { ...quote, lines: [] },
} as unknown as BillView;

function preview(companyInfo: Record<string, unknown>, label = 'T3', number = '0001') {
  const snapshot = demoSnapshot(readScenario('unlocked'), demoStaff(4));
  snapshot.profile.companyInfo = { ...snapshot.profile.companyInfo, ...companyInfo } as unknown as typeof snapshot.profile.companyInfo;
  render(<BillPreview outlet={outletOf(snapshot)} order={order} view={view} label={label} number={number} />);
}

describe('the bill preview in Arabic', () => {
  afterEach(() => act(() => setLanguage('en')));

  it.each<['en' | 'ar', Record<string, unknown>, string, string]>([
    ['ar', { taxIdLabel: 'Tax ID', taxIdLabelAr: null }, 'الرقم الضريبي 1234567', 'حار'],
    ['ar', { taxIdLabel: 'VATIN', taxIdLabelAr: 'رقم ضريبة القيمة المضافة' }, 'رقم ضريبة القيمة المضافة 1234567', 'حار'],
    ['en', { taxIdLabel: 'VATIN', taxIdLabelAr: 'الرقم الضريبي' }, 'VATIN 1234567', 'Hot'],
    ['en', { taxIdLabel: '', taxIdLabelAr: null }, 'Tax ID 1234567', 'Hot'],
  ])('in %s with %j: %s and the modifier %s', (lang, company, taxId, modifier) => {
    act(() => setLanguage(lang));
    preview({ taxId: '1234567', ...company });
    expect(screen.getByTestId('bill-paper-tax-id')).toHaveTextContent(taxId);
    expect(screen.getByTestId('bill-paper').querySelector('.paper-mods')).toHaveTextContent(modifier);
  });
});

describe("the bill preview's heading line", () => {
  afterEach(() => act(() => setLanguage('en')));

  it.each<['en' | 'ar', string, string]>([
    ['en', 'T3', 'T3 · #0001 · 2 guests'],
    ['en', '#DF5E', '#DF5E · 2 guests'],
    ['ar', '\u2066#DF5E\u2069', '\u2066#DF5E\u2069 · ضيفان'],
  ])('in %s, an order labelled %j reads %j', (lang, label, want) => {
    act(() => setLanguage(lang));
    preview({}, label, label === 'T3' ? '0001' : 'DF5E');
    expect(screen.getByTestId('bill-paper').querySelector('.paper-head')?.lastElementChild).toHaveTextContent(want, { normalizeWhitespace: false });
  });
});
