// The bill card's lines name what was chosen for each dish as the order screen does: its
// modifiers by the outlet's names in the language shown, and its note.
import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { demoSnapshot, demoStaff } from '../../shared/demo/data';
import { readScenario } from '../../shared/demo/scenario';
import { outletOf } from '../../shared/frame/reads';
import { setLanguage } from '../../shared/i18n';
import { lineChoices, optionNames } from '../order/entryRules';
import { BillParts } from './BillParts';
import type { BillView } from './billTypes';

const quote = { itemsTotal: '38.00', serviceCharge: null, totals: { taxes: [], roundingAdjustment: '0' }, tip: null, payable: '38.00' };

function card(line: Record<string, unknown>) {
  const snapshot = demoSnapshot(readScenario('unlocked'), demoStaff(4));
  const outlet = outletOf(snapshot);
  const view = {
    orderLocalId: 'ORD-1', due: '38.00', total: '38.00', paid: '0', locked: false, split: { mode: 'none' }, holds: [], equalAmounts: null, paidParts: [], shareErrors: {},
    parts: [{ id: 'all', seat: null, paid: false, invoiceLocalId: null, quote,
      lines: [{ lineId: 'L1', itemCode: 'CHICKEN-MANDI', itemName: 'Chicken Mandi', qty: '1', rate: '38.00', amount: '38.00', share: null }] }],
    whole: quote,
  } as unknown as BillView;
  const names = optionNames(snapshot.modifierGroups);
  const nothing = () => undefined;
  render(
    <BillParts
      outlet={outlet}
      view={view}
      picked={null}
      moving={false}
      sharing={false}
      provider={false}
      tips={{ enabled: false, presets: [] }}
      choices={(id) => (id === 'L1' ? lineChoices(names, line) : { modifiers: '', note: null })}
      actions={{ pay: nothing, pick: nothing, assign: nothing, share: nothing, tip: nothing }}
    />,
  );
}

const hot = { group: 'Spice level', option: 'spice-hot', name: 'Hot' };
const rice = { group: 'Extras', option: 'extra-rice', name: 'Extra rice' };

describe("the bill card's line of a modified dish", () => {
  afterEach(() => act(() => setLanguage('en')));

  it.each<[string, 'en' | 'ar', Record<string, unknown>, string | null, string | null]>([
    ['an option', 'en', { modifiers: [hot] }, 'Hot', null],
    ['an option in Arabic', 'ar', { modifiers: [hot] }, 'حار', null],
    ['two options and a note', 'en', { modifiers: [hot, rice], notes: ' Spicy ' }, 'Hot · Extra rice', '“Spicy”'],
    ['two options and a note in Arabic', 'ar', { modifiers: [hot, rice], notes: 'بدون بصل' }, 'حار · أرز إضافي', '“بدون بصل”'],
    ['a note only', 'en', { modifiers: [], notes: 'Spicy' }, null, '“Spicy”'],
    ['an option the outlet no longer has: its stored name', 'en', { modifiers: [{ group: 'Gone', option: 'x', name: 'Spicy' }] }, 'Spicy', null],
    ['nothing chosen', 'en', { modifiers: [], notes: '  ' }, null, null],
  ])('%s (%s)', (_, lang, line, mods, note) => {
    act(() => setLanguage(lang));
    card(line);
    expect(screen.getByTestId('bill-line-L1')).toHaveTextContent(lang === 'ar' ? 'مندي دجاج' : 'Chicken Mandi');
    if (mods === null) expect(screen.queryByTestId('bill-line-mods-L1')).toBeNull();
    else expect(screen.getByTestId('bill-line-mods-L1')).toHaveTextContent(mods, { normalizeWhitespace: false });
    if (note === null) expect(screen.queryByTestId('bill-line-note-L1')).toBeNull();
    else expect(screen.getByTestId('bill-line-note-L1')).toHaveTextContent(note);
  });
});
